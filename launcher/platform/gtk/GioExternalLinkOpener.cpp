/*
 * Checks an address for control characters, then by its parsed origin, and hands the unchanged
 * text to GIO, whose error message becomes the failure's reason.
 */
#include "launcher/platform/gtk/GioExternalLinkOpener.h"

#include <gio/gio.h>

#include <string>

#include "launcher/platform/WebOrigin.h"

namespace launcher::platform::gtk {

PlatformOutcome GioExternalLinkOpener::Open(std::string_view url) {
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return PlatformOutcome::Failed("The address holds control characters");
    const auto origin = WebOrigin::Of(url);
    if (!origin || !(origin->rfind("http://", 0) == 0 || origin->rfind("https://", 0) == 0))
        return PlatformOutcome::Failed("Only http and https addresses are opened");
    // GIO needs a terminating null, which a view doesn't promise.
    const std::string text(url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        std::string reason = error ? error->message : "no program could open the address";
        if (error) g_error_free(error);
        return PlatformOutcome::Failed(reason);
    }
    return PlatformOutcome::Ok();
}

}  // namespace launcher::platform::gtk
