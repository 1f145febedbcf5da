#pragma once
#include "launcher/core/Errors.h"

namespace launcher::infrastructure::network {

// A transfer cancelled by its caller while the response headers were awaited. It ends the
// failover loop at once, blocking nothing.
class TaskCanceled : public core::OperationCanceled {
public:
    TaskCanceled() : core::OperationCanceled("A task was canceled.") {}
};

}  // namespace launcher::infrastructure::network
