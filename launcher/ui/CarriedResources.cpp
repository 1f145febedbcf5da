/*
 * Makes the GResource bundle linked into the executable readable by backslash names. The first
 * call of Embedded walks the bundle's folders and keeps a GBytes reference for each file it can
 * look up; later calls share that store. Open returns a view into those bytes with the entry that
 * owns them, so a caller may read the data for as long as it holds that owner.
 */
#include "launcher/ui/CarriedResources.h"

#include <gio/gio.h>

#include "launcher/core/Errors.h"

extern "C" GResource* launcher_wwwroot_get_resource(void);

namespace launcher::ui {

// Owns one GBytes reference, so a copied Entry would release it twice; pass it by shared_ptr.
struct CarriedResources::Entry {
    GBytes* Bytes = nullptr;
    ~Entry() {
        if (Bytes) g_bytes_unref(Bytes);
    }
};

namespace {

constexpr const char* kBundleRoot = "/launcher/wwwroot/";

// GLib marks a folder by a trailing slash: "css/" recurses with path "/launcher/wwwroot/css/" and
// name "wwwroot\css\".
template <class Add>
void Walk(GResource* bundle, const std::string& path, const std::string& name, Add&& add) {
    gchar** children = g_resource_enumerate_children(bundle, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!children) return;
    for (gchar** child = children; *child; ++child) {
        std::string entry = *child;
        if (!entry.empty() && entry.back() == '/') {
            entry.pop_back();
            Walk(bundle, path + entry + "/", name + entry + "\\", add);
        } else {
            add(name + entry, path + entry);
        }
    }
    g_strfreev(children);
}

}  // namespace

std::shared_ptr<const CarriedResources> CarriedResources::Embedded() {
    static const std::shared_ptr<const CarriedResources> embedded = [] {
        std::shared_ptr<CarriedResources> store(new CarriedResources());
        GResource* bundle = launcher_wwwroot_get_resource();
        if (!bundle) throw core::InvalidOperationError("The carried web UI is missing from the executable");
        Walk(bundle, kBundleRoot, "wwwroot\\", [&](const std::string& name, const std::string& path) {
            auto entry = std::make_shared<Entry>();
            entry->Bytes = g_resource_lookup_data(bundle, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
            // A failed lookup is left out, so Open never hands GLib a null pointer.
            if (entry->Bytes) store->_entries.emplace(name, std::move(entry));
        });
        return std::shared_ptr<const CarriedResources>(std::move(store));
    }();
    return embedded;
}

std::optional<CarriedResource> CarriedResources::Open(std::string_view name) const {
    const auto it = _entries.find(name);
    if (it == _entries.end()) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(it->second->Bytes, &size));
    return CarriedResource{std::string_view(data ? data : "", size), it->second};
}

std::vector<std::string> CarriedResources::Names() const {
    std::vector<std::string> names;
    names.reserve(_entries.size());
    for (const auto& [name, entry] : _entries) names.push_back(name);
    return names;
}

}  // namespace launcher::ui
