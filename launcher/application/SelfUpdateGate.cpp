/*
 * The check runs on a worker while the calling thread serves the dispatcher's loop; the worker's
 * Quit ends that loop.
 */
#include "launcher/application/SelfUpdateGate.h"

#include <exception>
#include <thread>

namespace launcher::application {

bool SelfUpdateGate::Run(const Check& check, platform::gtk::GlibUiDispatcher& dispatcher,
                         const core::CancellationToken& cancellationToken) {
    bool result = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            result = check(cancellationToken);
        } catch (...) {
            failure = std::current_exception();
        }
        // Also before Run has begun: the loop then ends at once.
        dispatcher.Quit();
    });
    dispatcher.Run();
    // The join orders the worker's writes before the reads of result and failure below, so neither
    // needs a lock.
    worker.join();
    dispatcher.Shutdown();
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace launcher::application
