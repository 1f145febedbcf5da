#pragma once
#include <cstdint>

namespace launcher::application::configuration {

// Only AlwaysEnabled changes anything: Enabled behaves as Disabled.
enum class OfflineMode : int32_t { Disabled = 0, Enabled = 1, AlwaysEnabled = 2 };

}  // namespace launcher::application::configuration
