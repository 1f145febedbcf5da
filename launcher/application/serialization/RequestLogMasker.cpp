#include "launcher/application/serialization/RequestLogMasker.h"

#include <cstddef>
#include <vector>

#include "launcher/application/serialization/JsonReadError.h"
#include "launcher/application/serialization/JsonReader.h"
#include "launcher/application/serialization/JsonValue.h"
#include "launcher/application/serialization/JsonWriter.h"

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

void MaskValue(JsonValue& value) {
    switch (value.GetKind()) {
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
                    ++j;
                    while (j < text.size() && text[j] != '"') j += (text[j] == '\\') ? 2 : 1;
                    j = (j < text.size()) ? j + 1 : text.size();
                } else {
                    while (j < text.size() && text[j] != ',' && text[j] != '}' && text[j] != ']' && text[j] != '\n') ++j;
                }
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
            if (!EqualsIgnoreAsciiCase(std::string_view(out).substr(p, secret.size()), secret)) continue;
            while (next < maskedNames.size() && maskedNames[next].first < p) ++next;
            if (next >= maskedNames.size() || maskedNames[next].first != p ||
                maskedNames[next].second != secret.size())
                return false;
        }
    }
    return true;
}

std::string WithoutControlCharacters(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace

std::string RequestLogMasker::MaskForLog(std::string_view requestText) {
    try {
        JsonValue document = JsonReader::Parse(requestText);
        MaskValue(document);
        JsonWriter writer(/*indented=*/false);
        writer.Value(document);
        return writer.Take();
    } catch (const JsonReadError&) {
        // Not JSON: mask by scanning below.
    }
    std::string masked;
    masked.reserve(requestText.size());
    if (!MaskByScan(requestText, masked))
        return "<unreadable request of " + std::to_string(requestText.size()) + " bytes>";
    return WithoutControlCharacters(masked);
}

}  // namespace launcher::application::serialization
