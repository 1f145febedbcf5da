#pragma once
#include "launcher/platform/IConsole.h"

namespace launcher::platform {

// A Linux process writes to the standard output it inherited: there is nothing to attach, and
// releasing only flushes what was written.
class LinuxConsole final : public IConsole {
public:
    void AttachOrCreate() override {}
    void Release() override;
};

}  // namespace launcher::platform
