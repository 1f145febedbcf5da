#include "launcher/application/serialization/JsonReader.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/application/serialization/JsonReadError.h"

namespace launcher::application::serialization {
namespace {

// The parser's message without the piece of input it quotes: that may be a password, and the
// message reaches the log.
std::string WithoutInput(std::string message) {
    for (const char* quote : {"; last read: '", " parsing '"}) {
        const size_t at = message.find(quote);
        if (at != std::string::npos) message.erase(at);
    }
    return message;
}

// Builds a JsonValue from the parser's events. No exception leaves a handler: a failure is
// recorded and the parse is stopped by returning false.
class ValueBuilder {
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    bool null() { return Add(JsonValue()); }
    bool boolean(bool value) { return Add(JsonValue::Boolean(value)); }
    // Only negative tokens arrive here (others are unsigned), so 0 was written "-0"; keep it.
    bool number_integer(number_integer_t value) {
        return Add(value == 0 ? JsonValue::Number("-0") : JsonValue::Int64(value));
    }
    bool number_unsigned(number_unsigned_t value) {
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        (void)ec;
        return Add(JsonValue::Number(std::string(buffer, end)));
    }
    bool number_float(number_float_t, const string_t& token) {
        // The lexer puts the locale's decimal point into its token; the JSON text had a '.'.
        std::string text = token;
        for (char& c : text)
            if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E')) c = '.';
        return Add(JsonValue::Number(std::move(text)));
    }
    bool string(string_t& value) { return Add(JsonValue::String(std::move(value))); }
    bool binary(binary_t&) { return Fail("Binary values are not JSON."); }

    bool start_object(std::size_t) { return Open(JsonValue::MakeObject()); }
    bool key(string_t& name) {
        _keys.back() = std::move(name);
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(JsonValue::MakeArray()); }
    bool end_array() { return Close(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
        if (_error.empty()) _error = "Invalid JSON at byte " + std::to_string(position) + ": " + WithoutInput(error.what());
        return false;
    }

    const std::string& Error() const { return _error; }
    JsonValue TakeResult() { return std::move(_result); }

private:
    bool Fail(std::string message) {
        if (_error.empty()) _error = std::move(message);
        return false;
    }

    bool Add(JsonValue value) {
        if (_stack.empty()) {
            _result = std::move(value);
            return true;
        }
        JsonValue& parent = _stack.back();
        if (parent.GetKind() == JsonValue::Kind::Array) {
            parent.AsArray().push_back(std::move(value));
            return true;
        }
        // A later duplicate replaces the earlier member in its place. Large objects get an
        // index so that many members cannot make this quadratic.
        JsonValue::Object& members = parent.AsObject();
        auto& index = _indexes.back();
        std::string& name = _keys.back();
        if (index.empty() && members.size() < kIndexFrom) {
            for (auto& member : members) {
                if (member.first == name) {
                    member.second = std::move(value);
                    return true;
                }
            }
        } else {
            if (index.empty())
                for (size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
            if (auto found = index.find(name); found != index.end()) {
                members[found->second].second = std::move(value);
                return true;
            }
            index.emplace(name, members.size());
        }
        members.emplace_back(std::move(name), std::move(value));
        return true;
    }

    bool Open(JsonValue container) {
        if (static_cast<int>(_stack.size()) >= JsonReader::MaxDepth)
            return Fail("The maximum configured depth of " + std::to_string(JsonReader::MaxDepth) +
                        " has been exceeded.");
        _stack.push_back(std::move(container));
        _keys.emplace_back();
        _indexes.emplace_back();
        return true;
    }

    bool Close() {
        JsonValue done = std::move(_stack.back());
        _stack.pop_back();
        _keys.pop_back();
        _indexes.pop_back();
        return Add(std::move(done));
    }

    static constexpr size_t kIndexFrom = 16;

    std::vector<JsonValue> _stack;
    std::vector<std::string> _keys;
    std::vector<std::unordered_map<std::string, size_t>> _indexes;
    JsonValue _result;
    std::string _error;
};

}  // namespace

JsonValue JsonReader::Parse(std::string_view text) {
    // The parser takes a NUL byte for the end of the input, so text after one would pass
    // unread. A raw NUL is never valid JSON (inside a string it must be escaped).
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
        throw JsonReadError("Invalid JSON at byte " + std::to_string(nul + 1) + ": a NUL character is not JSON.");
    ValueBuilder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
    } catch (const std::exception&) {
        throw JsonReadError("Invalid JSON.");  // the error's text may quote the input
    }
    if (!ok) throw JsonReadError(builder.Error().empty() ? "Invalid JSON." : builder.Error());
    return builder.TakeResult();
}

}  // namespace launcher::application::serialization
