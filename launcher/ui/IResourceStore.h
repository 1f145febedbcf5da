#pragma once
#include <memory>
#include <optional>
#include <string_view>

namespace launcher::ui {

// One carried file: read-only bytes kept alive by Owner.
struct CarriedResource {
    std::string_view Data;
    std::shared_ptr<const void> Owner;
};

// The executable's named resources, found by exact (case-sensitive) name such as
// "wwwroot\assets\app.js".
class IResourceStore {
public:
    virtual ~IResourceStore() = default;
    // nullopt when there is no resource of that name.
    virtual std::optional<CarriedResource> Open(std::string_view name) const = 0;
};

}  // namespace launcher::ui
