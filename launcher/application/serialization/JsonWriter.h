#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/application/serialization/JsonValue.h"

namespace launcher::application::serialization {

// Writes JSON text under the launcher's one option set: two-space indentation with "\n" line
// ends (or compact, for log lines), and conservative escaping so that the text is plain ASCII
// and safe to embed in HTML or script: every character outside U+0020..U+007E and
// < > & ' " + ` \ is escaped (\uXXXX with upper-case hex; \b \t \n \f \r \\ short forms;
// characters above U+FFFF as surrogate pairs). Each invalid UTF-8 sequence is written as \uFFFD.
class JsonWriter {
public:
    explicit JsonWriter(bool indented = true);

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The next member's name; inside an object only.
    void Name(std::string_view name);
    void String(std::string_view value);
    void Boolean(bool value);
    void Int64(int64_t value);
    // NaN and infinity raise core::ArgumentError.
    void Double(double value);
    // A JSON number token, written unchanged.
    void RawNumber(std::string_view token);
    void Null();
    void Value(const JsonValue& value);

    const std::string& Text() const noexcept { return _out; }
    std::string Take() { return std::move(_out); }

    static void AppendEscaped(std::string& out, std::string_view text);

private:
    void BeforeValue();
    void NewLine();

    struct Level {
        bool isObject;
        size_t count;
    };

    bool _indented;
    bool _afterName = false;
    std::vector<Level> _levels;
    std::string _out;
};

}  // namespace launcher::application::serialization
