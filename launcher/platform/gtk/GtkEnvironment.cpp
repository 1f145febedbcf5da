/*
 * Starts GTK once per process and keeps the outcome for later callers; the painting choice comes
 * first, since it may change the environment that GTK and the engine's processes see.
 */
#include "launcher/platform/gtk/GtkEnvironment.h"

#include <gtk/gtk.h>

#include <mutex>

#include "launcher/platform/gtk/EnginePainting.h"

namespace launcher::platform::gtk {

PlatformOutcome GtkEnvironment::Initialize() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        EnginePainting::Choose();
        started = gtk_init_check(nullptr, nullptr) != FALSE;
    });
    if (!started) return PlatformOutcome::Failed("No display could be opened for the window");
    return PlatformOutcome::Ok();
}

}  // namespace launcher::platform::gtk
