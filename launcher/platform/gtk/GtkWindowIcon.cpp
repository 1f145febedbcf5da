#include "launcher/platform/gtk/GtkWindowIcon.h"

#include <gtk/gtk.h>

#include <cstdint>

namespace launcher::platform::gtk {
namespace {

std::uint32_t Little(std::string_view bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// GdkPixbuf's icon loader refuses icons whose images are stored as PNG (as icons of today
// are): such an image is taken out of the icon file and read as the PNG it is. Of several,
// the largest; anything else is handed over as it is.
std::string_view IconImage(std::string_view data) {
    constexpr std::string_view PngSignature("\x89PNG\r\n\x1a\n", 8);
    if (data.size() < 6 || Little(data, 0, 2) != 0 || Little(data, 2, 2) != 1) return data;
    const std::uint32_t count = Little(data, 4, 2);
    std::string_view best = data;
    std::uint32_t bestSide = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + std::size_t{16} * i;
        if (entry + 16 > data.size()) break;
        const std::uint32_t size = Little(data, entry + 8, 4);
        const std::uint32_t offset = Little(data, entry + 12, 4);
        if (offset > data.size() || size > data.size() - offset) continue;
        const std::string_view image = data.substr(offset, size);
        // A side of 0 stands for 256.
        const std::uint32_t side = Little(data, entry, 1) == 0 ? 256 : Little(data, entry, 1);
        if (image.starts_with(PngSignature) && side > bestSide) {
            best = image;
            bestSide = side;
        }
    }
    return best;
}

}  // namespace

PlatformOutcome GtkWindowIcon::Set(GtkWindow* window, std::string_view imageData) {
    if (!window) return PlatformOutcome::Failed("The window is closed");
    const std::string_view image = IconImage(imageData);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(image.data()), image.size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error);
    PlatformOutcome outcome = PlatformOutcome::Ok();
    GdkPixbuf* pixbuf = written ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf) {
        gtk_window_set_icon(window, pixbuf);
    } else {
        outcome = PlatformOutcome::Failed(error ? error->message : "The icon data is not an image");
        if (!written) gdk_pixbuf_loader_close(loader, nullptr);
    }
    if (error) g_error_free(error);
    g_object_unref(loader);
    return outcome;
}

}  // namespace launcher::platform::gtk
