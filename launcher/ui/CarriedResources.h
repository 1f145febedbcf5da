#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/ui/IResourceStore.h"

namespace launcher::ui {

// The carried web UI: every file of wwwroot, compiled into the executable as a GResource
// bundle and named "wwwroot\" + its path with backslashes, in the file's own letter case.
class CarriedResources final : public IResourceStore {
public:
    // The bundle built into this executable (made once, shared).
    static std::shared_ptr<const CarriedResources> Embedded();

    std::optional<CarriedResource> Open(std::string_view name) const override;
    // Every resource name, sorted.
    std::vector<std::string> Names() const;

    struct Entry;

private:
    CarriedResources() = default;
    std::map<std::string, std::shared_ptr<const Entry>, std::less<>> _entries;
};

}  // namespace launcher::ui
