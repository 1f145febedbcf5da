#pragma once
#include <functional>
#include <memory>

#include "launcher/domain/OptionsFile.h"

namespace launcher::infrastructure::game {

// The options file of the last update run, or null before one was loaded (the update
// service's GetCurrentOptions). Called from any thread.
using CurrentOptionsSource = std::function<std::shared_ptr<const domain::OptionsFile>()>;

}  // namespace launcher::infrastructure::game
