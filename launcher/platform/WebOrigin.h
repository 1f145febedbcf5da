#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace launcher::platform {

// The origin of an absolute address as one comparable text: "scheme://host" or
// "scheme://host:port", scheme and host lower-cased, user information dropped, and the port left
// out when it is the scheme's default (80 for http and ws, 443 for https and wss). The same form
// is computed in the page's isolated script (protocol + "//" + host), so both sides compare alike.
class WebOrigin {
public:
    WebOrigin() = delete;

    // nullopt for a relative address, one without "//" authority, or one without a host.
    static std::optional<std::string> Of(std::string_view uri);
};

}  // namespace launcher::platform
