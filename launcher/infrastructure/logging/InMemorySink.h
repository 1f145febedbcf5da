#pragma once
// A sink that keeps every event in memory, for tests:
//   auto sink = std::make_shared<InMemorySink>();
//   Logger logger = Logger::ToSink(sink);
//   ... EXPECT_FALSE(sink->Contains(secret));
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/infrastructure/logging/ILogEventSink.h"

namespace launcher::infrastructure::logging {

class InMemorySink : public ILogEventSink {
public:
    void Emit(const LogEvent& logEvent) override;

    std::vector<LogEvent> Events() const;
    // Each event's message with its holes filled.
    std::vector<std::string> Messages() const;
    // Each event's template as written by the caller.
    std::vector<std::string> Templates() const;
    // Everything an event could put into a log: category, message, argument values and failure
    // text of every event, one event a line.
    std::string AllText() const;
    // True when text occurs anywhere in AllText().
    bool Contains(std::string_view text) const;
    std::size_t Count() const;
    void Clear();

private:
    mutable std::mutex _lock;
    std::vector<LogEvent> _events;
};

}  // namespace launcher::infrastructure::logging
