#pragma once
#include "launcher/infrastructure/logging/LogEvent.h"

namespace launcher::infrastructure::logging {

// A destination of log events. Emit may be called from any thread at once; a sink serialises
// itself. A failure inside Emit is swallowed by the pipeline (the event is lost).
class ILogEventSink {
public:
    virtual ~ILogEventSink() = default;
    virtual void Emit(const LogEvent& logEvent) = 0;
    // Releases what the sink holds; later events are dropped. Safe to call twice.
    virtual void Dispose() {}
};

}  // namespace launcher::infrastructure::logging
