/*
 * Turns the update descriptor into text and back: ToXml builds the string by hand so that its
 * bytes are fixed, while Parse leaves the reading to pugixml and then converts the attributes one
 * by one. Text that cannot be read raises FormatError, but well-formed XML with another root gives
 * nullopt, so callers must handle both outcomes.
 */
#include "launcher/infrastructure/selfupdate/LauncherXml.h"

#include <limits>
#include <pugixml.hpp>

#include "launcher/core/Errors.h"
#include "launcher/core/InvariantFormat.h"

namespace launcher::infrastructure::selfupdate {
namespace {

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again: a&b becomes a&amp;b.
std::string EscapeAttribute(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Integer number style: white space around the digits and one leading sign.
std::string_view TrimNumber(std::string_view text) {
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    // Still a view into the caller's text, which must outlive it.
    return text;
}

std::uint32_t ParseHash(std::string_view text) {
    const auto value = core::InvariantFormat::ParseUInt64(TrimNumber(text));
    // Parsing in 64 bits first lets the range be tested before the cast: 4294967295 passes, while
    // 4294967296 raises an error instead of wrapping to 0.
    if (!value || *value > std::numeric_limits<std::uint32_t>::max())
        throw core::FormatError("The hash attribute of launcher.xml is not an unsigned 32-bit number");
    return static_cast<std::uint32_t>(*value);
}

std::int64_t ParseSize(std::string_view text) {
    const auto value = core::InvariantFormat::ParseInt64(TrimNumber(text));
    if (!value) throw core::FormatError("The size attribute of launcher.xml is not a 64-bit number");
    return *value;
}

// The attribute's text when it is there (an empty one included), else the default.
std::string AttributeOr(const pugi::xml_node& node, const char* name, const char* fallback) {
    // The handle tests false only when the attribute is absent, so hash="" reaches ParseHash as
    // empty text and not as "0".
    const pugi::xml_attribute attribute = node.attribute(name);
    return attribute ? attribute.value() : fallback;
}

}  // namespace

std::string LauncherXml::ToXml() const {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<launcher";
    // The order of this array is the order of the attributes in the output.
    const std::pair<std::string_view, std::string> attributes[] = {
        {"version", Version}, {"hash", std::to_string(Hash)}, {"size", std::to_string(Size)},
        {"name", Name},       {"date", Date}};
    for (const auto& [name, value] : attributes) {
        xml += ' ';
        xml += name;
        xml += "=\"";
        xml += EscapeAttribute(value);
        xml += '"';
    }
    xml += ">\r\n</launcher>";
    return xml;
}

std::optional<LauncherXml> LauncherXml::Parse(std::string_view text) {
    pugi::xml_document document;
    // The length is passed along, so the text needs no terminating zero, and the encoding is fixed
    // to UTF-8 instead of being detected.
    const auto result = document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) throw core::FormatError(std::string("launcher.xml is not well-formed XML: ") + result.description());
    const pugi::xml_node root = document.document_element();
    if (!root || std::string_view(root.name()) != "launcher") return std::nullopt;

    LauncherXml descriptor;
    descriptor.Version = AttributeOr(root, "version", "0.0.0");
    descriptor.Hash = ParseHash(AttributeOr(root, "hash", "0"));
    descriptor.Size = ParseSize(AttributeOr(root, "size", "0"));
    descriptor.Name = AttributeOr(root, "name", "");
    descriptor.Date = AttributeOr(root, "date", "");
    return descriptor;
}

}  // namespace launcher::infrastructure::selfupdate
