/*
 * Keeps idle multi handles as a stack: Take pops the newest or creates one, Give pushes it back,
 * and the destructor closes those that are idle.
 */
#include "launcher/infrastructure/network/dns/CurlMultiPool.h"

#include <new>

namespace launcher::infrastructure::network::dns {

CurlMultiPool::~CurlMultiPool() {
    for (CURLM* multi : _idle) curl_multi_cleanup(multi);
}

CURLM* CurlMultiPool::Take() {
    {
        std::lock_guard lock(_lock);
        if (!_idle.empty()) {
            CURLM* multi = _idle.back();
            _idle.pop_back();
            return multi;
        }
    }
    // Created outside the lock, so other threads are not held up.
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) throw std::bad_alloc();
    return multi;
}

void CurlMultiPool::Give(CURLM* multi) {
    std::lock_guard lock(_lock);
    try {
        _idle.push_back(multi);
    } catch (...) {
        // If the list cannot grow, the handle is closed instead of leaked.
        curl_multi_cleanup(multi);
    }
}

}  // namespace launcher::infrastructure::network::dns
