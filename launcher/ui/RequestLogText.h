#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace launcher::ui {

// A text the page sent, made fit for one log line: control characters (C0, DEL, C1), the line
// and paragraph separators and invalid UTF-8 become escapes ("\n", "\u0085", "\xff"), and a
// backslash is doubled, so a request can neither forge a log line nor hide one. Letters of any
// script stay as they are.
class RequestLogText {
public:
    RequestLogText() = delete;

    static std::string Escape(std::string_view text);
    static std::string Escape(const std::string& text) { return Escape(std::string_view(text)); }
    // Absent stays absent (the log shows "null").
    static std::optional<std::string> Escape(const std::optional<std::string>& text);
};

}  // namespace launcher::ui
