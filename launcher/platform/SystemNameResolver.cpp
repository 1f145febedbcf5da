/*
 * Resolves a host name to numeric address texts while letting the caller give up early. Resolve
 * starts a detached thread running RunLookup and waits on the condition variable of a shared
 * Lookup until the result is published or the token fires. The thread owns its share of the Lookup
 * and a copy of the host, so it can finish after Resolve has thrown. The fields of Lookup are
 * written and read under its lock.
 */
#include "launcher/platform/SystemNameResolver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/Errors.h"

namespace launcher::platform {

namespace {

// Shared by the caller and the resolving thread, whichever ends last frees it.
struct Lookup {
    std::mutex lock;
    std::condition_variable done;
    // Set together with the results under one lock, so a waiter that sees true also sees the
    // complete error and addresses.
    bool finished = false;
    int error = 0;
    int systemErrno = 0;
    std::vector<std::string> addresses;
};

std::vector<std::string> ToTexts(const addrinfo* list) {
    std::vector<std::string> texts;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* address = nullptr;
        if (entry->ai_family == AF_INET) {
            address = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        } else if (entry->ai_family == AF_INET6) {
            address = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
        } else {
            // Entries of other families have no text form here and are skipped; the remaining ones
            // keep the order getaddrinfo gave them.
            continue;
        }
        if (inet_ntop(entry->ai_family, address, text, sizeof text) != nullptr) texts.emplace_back(text);
    }
    return texts;
}

void RunLookup(const std::shared_ptr<Lookup>& lookup, const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo would list the same address once for each type it
    // supports.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int error = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    // Taken before any other call can change errno; it has meaning only when the error is
    // EAI_SYSTEM.
    const int systemErrno = errno;
    // Converted into a local list before the lock is taken, so the lock is held just for the
    // handover.
    std::vector<std::string> addresses;
    if (error == 0) {
        addresses = ToTexts(list);
        freeaddrinfo(list);
    }
    std::lock_guard guard(lookup->lock);
    lookup->error = error;
    lookup->systemErrno = systemErrno;
    lookup->addresses = std::move(addresses);
    lookup->finished = true;
    lookup->done.notify_all();
}

}  // namespace

std::vector<std::string> SystemNameResolver::Resolve(const std::string& host, const core::CancellationToken& token) {
    token.ThrowIfCancellationRequested();
    // An empty host yields no addresses and starts no thread, but a token that has already fired
    // still throws first.
    if (host.empty()) return {};
    auto lookup = std::make_shared<Lookup>();
    // Registered before the lock is taken: on a fired token the callback runs at once, here.
    // It takes the lock so that its wake-up cannot fall between the check and the wait.
    core::CancellationRegistration wake(token, [lookup] {
        std::lock_guard inner(lookup->lock);
        lookup->done.notify_all();
    });
    std::thread([lookup, host] { RunLookup(lookup, host); }).detach();

    std::unique_lock guard(lookup->lock);
    // The predicate is tested again after every wake-up, so spurious ones do no harm, and a result
    // published before the wait begins is picked up without sleeping.
    lookup->done.wait(guard, [&] { return lookup->finished || token.IsCancellationRequested(); });
    // A finished lookup wins over a cancellation that arrives at the same time.
    if (!lookup->finished) throw core::OperationCanceled();

    switch (lookup->error) {
        // Moving is possible because the thread no longer touches the addresses once finished is
        // set.
        case 0: return std::move(lookup->addresses);
        // A name that is unknown or has no addresses is an ordinary answer, an empty list; other
        // failures throw.
        case EAI_NONAME:
        case EAI_NODATA:
        case EAI_ADDRFAMILY: return {};
        case EAI_SYSTEM:
            throw core::IoError("Cannot resolve '" + host + "': " + std::string(gai_strerror(lookup->error)),
                                lookup->systemErrno);
        default: throw core::IoError("Cannot resolve '" + host + "': " + std::string(gai_strerror(lookup->error)));
    }
}

}  // namespace launcher::platform
