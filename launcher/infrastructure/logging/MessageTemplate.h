#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "launcher/infrastructure/logging/LogValue.h"

namespace launcher::infrastructure::logging {

// A parsed message template: literal text and holes "{Name}", "{Name:format}",
// "{Name,alignment}", "{Name,alignment:format}", with an optional "@" or "$" before the name.
// "{{" and "}}" stand for single braces; a "{" that does not open a valid hole is literal text.
// An alignment wider than MaxAlignment makes no hole, so no template can ask for more padding.
class MessageTemplate {
public:
    static constexpr int MaxAlignment = 1000;

    struct Token {
        bool IsHole = false;
        std::string Text;        // literal text, or the hole's whole source text "{...}"
        std::string Name;        // hole name
        std::string Format;      // after ":"; empty for none
        int Alignment = 0;       // negative: left-aligned
        int ArgumentIndex = -1;  // the argument this hole takes
    };

    explicit MessageTemplate(std::string_view text);

    const std::vector<Token>& Tokens() const noexcept { return _tokens; }

    // Holes are bound by position: each distinct name, in order of first appearance, takes the
    // next argument (a name used twice shows the same value). When every hole is a number
    // ("{0}", "{1}") the number is the argument's index. A hole without an argument renders
    // as its source text; extra arguments are ignored.
    std::string Render(const std::vector<LogValue>& arguments) const;

private:
    std::vector<Token> _tokens;
};

}  // namespace launcher::infrastructure::logging
