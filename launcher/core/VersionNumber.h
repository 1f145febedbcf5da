#pragma once
// A version number of two to four dot-separated components ("1.0", "1.0.8", "1.0.8.0").
// A missing third or fourth component is -1, so "1.0.8" never equals "1.0.8.0".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::core {

class VersionNumber {
public:
    VersionNumber() = default;
    VersionNumber(int32_t major, int32_t minor, int32_t build = -1, int32_t revision = -1);

    // Each component a non-negative 32-bit decimal, white space around it allowed; nullopt
    // for anything else.
    static std::optional<VersionNumber> TryParse(std::string_view text);
    // The same; raises FormatError.
    static VersionNumber Parse(std::string_view text);

    int32_t Major() const noexcept { return _major; }
    int32_t Minor() const noexcept { return _minor; }
    int32_t Build() const noexcept { return _build; }
    int32_t Revision() const noexcept { return _revision; }

    // The components that are present, joined by ".".
    std::string ToString() const;
    // All four components padded with 0 ("1.0.0" -> "1.0.0.0").
    std::string ToFourPartString() const;

    friend bool operator==(const VersionNumber&, const VersionNumber&) = default;

private:
    int32_t _major = 0;
    int32_t _minor = 0;
    int32_t _build = -1;
    int32_t _revision = -1;
};

}  // namespace launcher::core
