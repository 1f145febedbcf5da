#include "launcher/application/serialization/RequestLogMasker.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "launcher/application/serialization/JsonReadError.h"
#include "launcher/application/serialization/JsonReader.h"
#include "launcher/application/serialization/JsonValue.h"
#include "launcher/application/serialization/JsonWriter.h"
#include "launcher/core/Hex.h"

namespace launcher::application::serialization {
namespace {

constexpr std::string_view kSecretNames[] = {"password", "pin"};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool IsSecretName(std::string_view name) {
    for (std::string_view secret : kSecretNames)
        if (EqualsIgnoreAsciiCase(name, secret)) return true;
    return false;
}

bool IsWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A secret name at `p` that stands as a word of its own ("pin" in "Spinner" does not).
bool IsSecretWordAt(std::string_view text, size_t p, std::string_view secret) {
    if (p + secret.size() > text.size() || !EqualsIgnoreAsciiCase(text.substr(p, secret.size()), secret)) return false;
    if (p > 0 && IsWordByte(text[p - 1])) return false;
    const size_t end = p + secret.size();
    return end >= text.size() || !IsWordByte(text[end]);
}

bool ContainsSecretWord(std::string_view text) {
    for (size_t p = 0; p < text.size(); ++p)
        for (std::string_view secret : kSecretNames)
            if (IsSecretWordAt(text, p, secret)) return true;
    return false;
}

std::optional<std::string> MaskText(std::string_view text);

void MaskValue(JsonValue& value) {
    switch (value.GetKind()) {
        case JsonValue::Kind::String:
            // A request posted as doubly encoded JSON carries its members inside a string.
            if (ContainsSecretWord(value.AsString())) {
                std::optional<std::string> masked = MaskText(value.AsString());
                value = JsonValue::String(masked ? std::move(*masked) : std::string(RequestLogMasker::Mask));
            }
            break;
        case JsonValue::Kind::Array:
            for (JsonValue& item : value.AsArray()) MaskValue(item);
            break;
        case JsonValue::Kind::Object:
            for (auto& [name, member] : value.AsObject()) {
                if (IsSecretName(name) && !member.IsNull())
                    member = JsonValue::String(std::string(RequestLogMasker::Mask));
                else
                    MaskValue(member);
            }
            break;
        default:
            break;
    }
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsBareLiteral(std::string_view run) {
    while (!run.empty() && IsSpace(run.back())) run.remove_suffix(1);
    if (run == "true" || run == "false" || run == "null") return true;
    if (run.empty()) return false;
    for (char c : run)
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) return false;
    return true;
}

// The position after the string that opens at `i`, or the end of an unterminated one.
size_t SkipString(std::string_view text, size_t i) {
    ++i;
    while (i < text.size() && text[i] != '"') i += (text[i] == '\\') ? 2 : 1;
    return (i < text.size()) ? i + 1 : text.size();
}

// Masks `"name" : value` for the secret names in text that is not JSON. Returns false when a
// secret name is left that the scan could not pair with a value.
bool MaskByScan(std::string_view text, std::string& out) {
    std::vector<std::pair<size_t, size_t>> maskedNames;  // positions of masked names in `out`
    size_t i = 0;
    while (i < text.size()) {
        bool masked = false;
        if (text[i] == '"') {
            for (std::string_view secret : kSecretNames) {
                const size_t nameEnd = i + 1 + secret.size();
                if (nameEnd >= text.size() || text[nameEnd] != '"' ||
                    !EqualsIgnoreAsciiCase(text.substr(i + 1, secret.size()), secret))
                    continue;
                size_t j = nameEnd + 1;
                while (j < text.size() && IsSpace(text[j])) ++j;
                if (j >= text.size() || text[j] != ':') continue;
                ++j;
                while (j < text.size() && IsSpace(text[j])) ++j;
                // Skip the value: a string to its closing quote (or the end), else up to a separator.
                if (j < text.size() && text[j] == '"') {
                    j = SkipString(text, j);
                } else if (j < text.size() && (text[j] == '[' || text[j] == '{')) {
                    // An array or object value: to its matching bracket, or the end.
                    size_t depth = 0;
                    while (j < text.size()) {
                        const char c = text[j];
                        if (c == '"') {
                            j = SkipString(text, j);
                            continue;
                        }
                        ++j;
                        if (c == '[' || c == '{') ++depth;
                        if ((c == ']' || c == '}') && --depth == 0) break;
                    }
                } else {
                    const size_t start = j;
                    while (j < text.size() && text[j] != ',' && text[j] != '}' && text[j] != ']' && text[j] != '\n') ++j;
                    // A bare word may go on past a separator ("hun}ter2"); only numbers and literals end there.
                    if (!IsBareLiteral(text.substr(start, j - start))) return false;
                }
                // Anything but a separator after the value may be the rest of a broken one.
                size_t after = j;
                while (after < text.size() && IsSpace(text[after])) ++after;
                if (after < text.size() && text[after] != ',' && text[after] != '}' && text[after] != ']') return false;
                maskedNames.emplace_back(out.size() + 1, secret.size());
                out.append(text.substr(i, nameEnd + 1 - i));
                out += ": \"";
                out += RequestLogMasker::Mask;
                out += '"';
                i = j;
                masked = true;
                break;
            }
        }
        if (!masked) out += text[i++];
    }
    // Any other spelling of a secret name (unquoted, escaped, odd separators) means the scan may
    // have missed a value.
    if (out.find("\\u") != std::string::npos) return false;
    // maskedNames is in increasing order of position, so one pass pairs each occurrence.
    size_t next = 0;
    for (size_t p = 0; p < out.size(); ++p) {
        for (std::string_view secret : kSecretNames) {
            if (!IsSecretWordAt(out, p, secret)) continue;
            while (next < maskedNames.size() && maskedNames[next].first < p) ++next;
            if (next >= maskedNames.size() || maskedNames[next].first != p ||
                maskedNames[next].second != secret.size())
                return false;
        }
    }
    return true;
}

std::string WithoutControlCharacters(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            core::Hex::AppendByte(out, c);
        } else {
            out += ch;
        }
    }
    return out;
}

// The text with every secret value masked; nullopt when that cannot be made sure of.
std::optional<std::string> MaskText(std::string_view text) {
    try {
        JsonValue document = JsonReader::Parse(text);
        MaskValue(document);
        JsonWriter writer(/*indented=*/false);
        writer.Value(document);
        return writer.Take();
    } catch (const JsonReadError&) {
        // Not JSON: mask by scanning below.
    }
    std::string masked;
    masked.reserve(text.size());
    if (!MaskByScan(text, masked)) return std::nullopt;
    return WithoutControlCharacters(masked);
}

}  // namespace

std::string RequestLogMasker::MaskForLog(std::string_view requestText) {
    std::optional<std::string> masked = MaskText(requestText);
    if (!masked) return "<unreadable request of " + std::to_string(requestText.size()) + " bytes>";
    return std::move(*masked);
}

}  // namespace launcher::application::serialization
