/*
 * Stores a copy of each event in a vector guarded by a mutex. The text readers work on the copy
 * that Events() returns, so rendering runs without the lock and Emit is not held up by it.
 */
#include "launcher/infrastructure/logging/InMemorySink.h"

namespace launcher::infrastructure::logging {

void InMemorySink::Emit(const LogEvent& logEvent) {
    std::lock_guard guard(_lock);
    _events.push_back(logEvent);
}

std::vector<LogEvent> InMemorySink::Events() const {
    std::lock_guard guard(_lock);
    return _events;
}

std::vector<std::string> InMemorySink::Messages() const {
    std::vector<std::string> messages;
    // Events() takes the lock itself; holding the non-recursive mutex here as well would deadlock.
    for (const auto& e : Events()) messages.push_back(e.RenderMessage());
    return messages;
}

std::vector<std::string> InMemorySink::Templates() const {
    std::vector<std::string> templates;
    for (const auto& e : Events()) templates.push_back(e.Template);
    return templates;
}

std::string InMemorySink::AllText() const {
    std::string text;
    for (const auto& e : Events()) {
        text += e.SourceContext;
        text += ' ';
        text += e.Template;
        text += ' ';
        text += e.RenderMessage();
        // Arguments are also listed on their own, so a value that the template does not show can
        // still be found.
        for (const auto& argument : e.Arguments) {
            text += ' ';
            text += argument.Render();
        }
        text += ' ';
        text += e.RenderException("\n");
        text += '\n';
    }
    return text;
}

bool InMemorySink::Contains(std::string_view text) const {
    // An empty text is found in any content, even with no events stored.
    return AllText().find(text) != std::string::npos;
}

std::size_t InMemorySink::Count() const {
    std::lock_guard guard(_lock);
    return _events.size();
}

void InMemorySink::Clear() {
    std::lock_guard guard(_lock);
    _events.clear();
}

}  // namespace launcher::infrastructure::logging
