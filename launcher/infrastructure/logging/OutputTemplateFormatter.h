#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "launcher/infrastructure/logging/LogEvent.h"

namespace launcher::infrastructure::logging {

// Turns an event into a line by an output template with the holes
//   {Timestamp:<format>}  local time; format letters yyyy MM dd HH mm ss fff (others literal)
//   {Level:u3}            "VRB" ... "FTL" ({Level} alone: the level's full name)
//   {SourceContext}       the category, unquoted; nothing when there is none
//   {Message:lj}          the message with its holes filled
//   {NewLine}             the formatter's line break
//   {Exception}           the failure's text and a line break; nothing when there is none
// Any other hole renders as its source text.
class OutputTemplateFormatter {
public:
    OutputTemplateFormatter(std::string_view outputTemplate, std::string newLine);

    std::string Format(const LogEvent& logEvent) const;
    void Format(const LogEvent& logEvent, std::string& output) const;

    // Local time of tp by a format of the letters above, e.g. "yyyyMMddHHmmss".
    static std::string FormatLocalTime(std::chrono::system_clock::time_point tp,
                                       std::string_view format);

private:
    enum class Part { Literal, Timestamp, Level, LevelName, SourceContext, Message, NewLine, Exception };
    struct Piece {
        Part Kind = Part::Literal;
        std::string Text;  // literal text or timestamp format
    };

    std::vector<Piece> _pieces;
    std::string _newLine;
};

}  // namespace launcher::infrastructure::logging
