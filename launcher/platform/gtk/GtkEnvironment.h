#pragma once
#include "launcher/platform/PlatformOutcome.h"

namespace launcher::platform::gtk {

// GTK's one-time start on the thread that becomes the window thread, before the process starts
// other threads: it also makes the web engine's painting choice (EnginePainting), which may set
// an environment variable.
class GtkEnvironment {
public:
    GtkEnvironment() = delete;
    // Fails when no display can be opened. Later calls repeat the first outcome.
    static PlatformOutcome Initialize();
};

}  // namespace launcher::platform::gtk
