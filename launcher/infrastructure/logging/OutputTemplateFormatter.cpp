/*
 * Turns an output template into a list of pieces once, then renders each log event by walking that
 * list. The constructor lets MessageTemplate split the text and maps hole names to piece kinds, so
 * formatting an event does not parse the output template again. Timestamp pieces keep their format
 * string, which FormatLocalTime reads letter by letter for each event. The Format overload that
 * returns a string only wraps the appending one.
 */
#include "launcher/infrastructure/logging/OutputTemplateFormatter.h"

#include <ctime>

#include "launcher/infrastructure/logging/MessageTemplate.h"

namespace launcher::infrastructure::logging {
namespace {

// Pads with zeros up to width and never cuts digits: 7 with width 2 gives "07", while 2024 with
// width 2 stays "2024". The sign is added after padding, so -5 with width 2 gives "-05".
void AppendNumber(std::string& out, long value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    if (value < 0) out.push_back('-');
    out += digits;
}

const char* LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Verbose: return "Verbose";
        case LogLevel::Debug: return "Debug";
        case LogLevel::Information: return "Information";
        case LogLevel::Warning: return "Warning";
        case LogLevel::Error: return "Error";
        case LogLevel::Fatal: return "Fatal";
    }
    // Reached by a value that matches no case above; the level then adds nothing to the line.
    return "";
}

}  // namespace

OutputTemplateFormatter::OutputTemplateFormatter(std::string_view outputTemplate, std::string newLine)
    : _newLine(std::move(newLine)) {
    MessageTemplate parsed(outputTemplate);
    for (const auto& token : parsed.Tokens()) {
        Piece piece;
        if (!token.IsHole) {
            piece.Text = token.Text;
        } else if (token.Name == "Timestamp") {
            piece.Kind = Part::Timestamp;
            piece.Text = token.Format.empty() ? "yyyy-MM-dd HH:mm:ss.fff" : token.Format;
        } else if (token.Name == "Level") {
            // Whatever the format says, its presence selects the short code from LevelCode.
            piece.Kind = token.Format.empty() ? Part::LevelName : Part::Level;
        } else if (token.Name == "SourceContext") {
            piece.Kind = Part::SourceContext;
        } else if (token.Name == "Message") {
            piece.Kind = Part::Message;
        } else if (token.Name == "NewLine") {
            piece.Kind = Part::NewLine;
        } else if (token.Name == "Exception") {
            piece.Kind = Part::Exception;
        } else {
            piece.Text = token.Text;
        }
        _pieces.push_back(std::move(piece));
    }
}

std::string OutputTemplateFormatter::Format(const LogEvent& logEvent) const {
    std::string out;
    Format(logEvent, out);
    return out;
}

// Appends without clearing out, so text already in the buffer stays in front of the new line.
void OutputTemplateFormatter::Format(const LogEvent& logEvent, std::string& out) const {
    for (const auto& piece : _pieces) {
        switch (piece.Kind) {
            case Part::Literal: out += piece.Text; break;
            case Part::Timestamp: out += FormatLocalTime(logEvent.Timestamp, piece.Text); break;
            case Part::Level: out += LevelCode(logEvent.Level); break;
            case Part::LevelName: out += LevelName(logEvent.Level); break;
            case Part::SourceContext: out += logEvent.SourceContext; break;
            case Part::Message: out += logEvent.RenderMessage(); break;
            case Part::NewLine: out += _newLine; break;
            case Part::Exception:
                // The break belongs to the exception text. A template ending in
                // "{NewLine}{Exception}" therefore leaves no blank line after an event that has no
                // exception.
                if (!logEvent.Exception.empty()) {
                    out += logEvent.RenderException(_newLine);
                    out += _newLine;
                }
                break;
        }
    }
}

std::string OutputTemplateFormatter::FormatLocalTime(std::chrono::system_clock::time_point tp,
                                                     std::string_view format) {
    using namespace std::chrono;
    auto sinceEpoch = tp.time_since_epoch();
    // floor rounds down even before 1970, which keeps the remainder non-negative: -0.3 s becomes
    // whole second -1 and 7000000 ticks. A plain cast would round toward zero and give negative
    // ticks.
    auto wholeSeconds = floor<seconds>(sinceEpoch);
    long ticks = static_cast<long>(duration_cast<nanoseconds>(sinceEpoch - wholeSeconds).count() / 100);  // 0..9999999
    std::time_t t = static_cast<std::time_t>(wholeSeconds.count());
    std::tm tm{};
    // localtime_r fills the local tm, so threads formatting at the same time share no static
    // buffer.
    localtime_r(&t, &tm);

    std::string out;
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        size_t run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        // For the fields using this width, a run longer than two pads like two: "HHH" at nine
        // o'clock gives "09".
        int width = run >= 2 ? 2 : 1;
        switch (c) {
            case 'y':
                // For the year 2005, "yyyy" gives "2005", "yy" gives "05" and "y" gives "5".
                if (run >= 3)
                    AppendNumber(out, tm.tm_year + 1900L, static_cast<int>(run));
                else
                    AppendNumber(out, (tm.tm_year + 1900L) % 100, width);
                break;
            case 'M': AppendNumber(out, tm.tm_mon + 1L, width); break;
            case 'd': AppendNumber(out, tm.tm_mday, width); break;
            case 'H': AppendNumber(out, tm.tm_hour, width); break;
            // Hours 0 and 12 both show as 12, and 15 shows as 3.
            case 'h': AppendNumber(out, tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12, width); break;
            case 'm': AppendNumber(out, tm.tm_min, width); break;
            case 's': AppendNumber(out, tm.tm_sec, width); break;
            case 'f': {
                // The ticks hold seven decimal digits, so a longer run is cut to seven.
                size_t digits = run > 7 ? 7 : run;
                long value = ticks;
                // Drops the digits not asked for, without rounding: 1239999 ticks with "fff" are
                // divided four times and give 123. The padding below keeps leading zeros, so
                // 500000 ticks give "050".
                for (size_t k = digits; k < 7; ++k) value /= 10;
                AppendNumber(out, value, static_cast<int>(digits));
                break;
            }
            case '\\':
                // The character after a backslash is copied as it is, even if it is a format
                // letter. The index moves past exactly these two and skips the run advance below,
                // since the run may have counted several backslashes. A backslash at the end
                // prints nothing and ends the loop.
                if (i + 1 < format.size()) out.push_back(format[i + 1]);
                i += 2;
                continue;
            default:
                out.append(run, c);
        }
        i += run;
    }
    return out;
}

}  // namespace launcher::infrastructure::logging
