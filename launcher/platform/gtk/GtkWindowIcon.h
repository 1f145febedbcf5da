#pragma once
#include <string_view>

#include "launcher/platform/PlatformOutcome.h"

typedef struct _GtkWindow GtkWindow;

namespace launcher::platform::gtk {

class GtkWindowIcon {
public:
    GtkWindowIcon() = delete;
    // Sets the window's icon from an image file's bytes (any format GdkPixbuf reads, .ico
    // included). Window thread.
    static PlatformOutcome Set(GtkWindow* window, std::string_view imageData);
};

}  // namespace launcher::platform::gtk
