#pragma once
// Multi handles that keep their connections between transfers. A transfer takes one for itself
// and gives it back when it ends, so a connection cache is never used by two threads at once
// (libcurl does not support sharing connections between concurrent threads), while transfers
// one after the other on a thread reuse their connections. Safe from any thread.
#include <curl/curl.h>
#include <mutex>
#include <vector>

namespace launcher::infrastructure::network::dns {

class CurlMultiPool {
public:
    CurlMultiPool() = default;
    ~CurlMultiPool();
    CurlMultiPool(const CurlMultiPool&) = delete;
    CurlMultiPool& operator=(const CurlMultiPool&) = delete;

    // An idle handle (the one given back last, whose connections are the freshest), or a new one.
    CURLM* Take();
    // A handle taken from this pool, with no transfer added.
    void Give(CURLM* multi);

private:
    std::mutex _lock;
    std::vector<CURLM*> _idle;
};

}  // namespace launcher::infrastructure::network::dns
