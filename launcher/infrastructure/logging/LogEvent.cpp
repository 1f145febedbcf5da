/*
 * Builds an event's texts on demand from its stored parts; nothing is cached, so each call renders
 * again.
 */
#include "launcher/infrastructure/logging/LogEvent.h"

#include "launcher/infrastructure/logging/MessageTemplate.h"

namespace launcher::infrastructure::logging {

std::string LogEvent::RenderMessage() const {
    return MessageTemplate(Template).Render(Arguments);
}

std::string LogEvent::RenderException(std::string_view newLine) const {
    std::string out;
    for (size_t i = 0; i < Exception.size(); ++i) {
        // Two failures give "A: x", then newLine, then " ---> B: y".
        if (i != 0) {
            out += newLine;
            out += " ---> ";
        }
        out += Exception[i].TypeName;
        out += ": ";
        out += Exception[i].Message;
    }
    return out;
}

}  // namespace launcher::infrastructure::logging
