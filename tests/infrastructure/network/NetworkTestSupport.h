#pragma once
// Shared pieces of the download engine's tests: a scripted resolver, a log capture, and the
// download service wired to the local test mirror with shortened time limits.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "launcher/infrastructure/logging/InMemorySink.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "support/CapturedLog.h"
#include "launcher/infrastructure/network/DownloadResult.h"
#include "launcher/infrastructure/network/dns/IDnsProvider.h"

namespace launcher::infrastructure::network {
inline void PrintTo(const DownloadResult& r, std::ostream* os) {
    *os << "{Success=" << r.Success << ", Status=" << (r.HttpStatusCode ? std::to_string(*r.HttpStatusCode) : "none")
        << ", Exhausted=" << r.AllMirrorsExhausted << "}";
}
}  // namespace launcher::infrastructure::network

namespace launcher::tests::network {

// Answers every name with fixed records and counts the questions.
class FakeDnsProvider : public infrastructure::network::dns::IDnsProvider {
public:
    explicit FakeDnsProvider(std::vector<std::string> records = {}, std::string name = "FakeDnsProvider",
                             std::chrono::milliseconds delay = {})
        : _records(std::move(records)), _name(std::move(name)), _delay(delay) {}

    std::vector<std::string> GetTxtRecordsAsync(const std::string&, const core::CancellationToken& token) override {
        ++_calls;
        if (_delay.count() > 0) token.WaitFor(_delay);
        if (_throws) throw std::runtime_error("resolver broke");
        std::lock_guard lock(_lock);
        return _records;
    }
    std::string_view Name() const override { return _name; }

    void SetRecords(std::vector<std::string> records) {
        std::lock_guard lock(_lock);
        _records = std::move(records);
    }
    void SetThrows(bool throws) { _throws = throws; }
    int Calls() const { return _calls; }

private:
    std::mutex _lock;
    std::vector<std::string> _records;
    std::string _name;
    std::chrono::milliseconds _delay;
    std::atomic<bool> _throws{false};
    std::atomic<int> _calls{0};
};

// The shared log capture, with look-ups by rendered message.
struct CapturedLog : tests::CapturedLog {
    using tests::CapturedLog::Has;
    size_t CountOf(const std::string& text) const {
        size_t n = 0;
        for (const auto& m : sink->Messages())
            if (m.find(text) != std::string::npos) ++n;
        return n;
    }
    bool Has(const std::string& text) const { return CountOf(text) > 0; }
};

// The dummy access key of the right form.
inline constexpr const char* TestAccessKey = "0123abcd-0000-1111-2222abcd3333-4444-5555";

}  // namespace launcher::tests::network
