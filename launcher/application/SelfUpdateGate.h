#pragma once
// The self-update check at start-up, with its progress window. GTK has one window thread, the
// thread that started it (here the start-up thread), so the window cannot get a thread and a
// loop of its own: the check runs on a worker instead, and the start-up thread runs GLib's
// loop, serving the window's operations, until the check has ended.
#include <functional>

#include "launcher/core/CancellationToken.h"
#include "launcher/platform/gtk/GlibUiDispatcher.h"

namespace launcher::application {

class SelfUpdateGate {
public:
    SelfUpdateGate() = delete;

    using Check = std::function<bool(const core::CancellationToken&)>;

    // On the dispatcher's thread. Runs check(cancellationToken) on a worker and the
    // dispatcher's loop here until it returns; gives its result, or raises its failure again.
    // The dispatcher is shut down afterwards, so window work that arrives late is refused.
    static bool Run(const Check& check, platform::gtk::GlibUiDispatcher& dispatcher,
                    const core::CancellationToken& cancellationToken);
};

}  // namespace launcher::application
