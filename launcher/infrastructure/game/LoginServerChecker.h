#pragma once
// Chooses a login server that accepts TCP connections. The server found last is preferred
// (remembered across starts by its index in the list, "LastLoginServerIndex" in the launcher
// settings) and answers repeated requests for 30 seconds without a probe; otherwise the
// entries are probed in list order. One instance for the process; calls may overlap.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/CancellationToken.h"
#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/persistence/OptionsRepository.h"
#include "launcher/platform/INameResolver.h"
#include "launcher/platform/ITcpConnector.h"

namespace launcher::infrastructure::game {

class LoginServerChecker {
public:
    static constexpr std::string_view LogCategory = "Launcher.Infrastructure.Game.LoginServerChecker";
    static constexpr int CacheValiditySeconds = 30;
    static constexpr int ConnectionTimeoutMs = 5000;

    struct Options {
        // A monotonic clock for the 30-second memory (so that a change of the wall clock
        // neither extends nor ends it); default std::chrono::steady_clock.
        std::function<std::chrono::steady_clock::time_point()> Clock;
        // The time a connection may take; default ConnectionTimeoutMs.
        std::chrono::milliseconds ConnectionTimeout{ConnectionTimeoutMs};
    };

    // Reads the remembered index from the settings (0 when absent or unreadable); the store
    // loads its file on this first use, so do not construct the checker on the window thread.
    LoginServerChecker(logging::Logger logger, std::shared_ptr<persistence::OptionsRepository> optionsRepository,
                       std::shared_ptr<platform::INameResolver> resolver,
                       std::shared_ptr<platform::ITcpConnector> connector);
    LoginServerChecker(logging::Logger logger, std::shared_ptr<persistence::OptionsRepository> optionsRepository,
                       std::shared_ptr<platform::INameResolver> resolver,
                       std::shared_ptr<platform::ITcpConnector> connector, Options options);

    // The chosen entry as the list writes it, or none when the list is empty or no entry is
    // reachable. A list of one entry is returned without a probe. Never raises.
    std::optional<std::string> GetAvailableLoginServerAsync(const std::vector<std::string>& loginServers,
                                                            const core::CancellationToken& cancellationToken = {});
    // True when a TCP connection to "host:port" could be opened in time. A malformed entry,
    // an unknown host, a refusal, the time limit and cancellation all give false.
    bool IsServerAvailableAsync(const std::string& server, const core::CancellationToken& cancellationToken = {});
    // Remembers the server (and stores its index in the settings, in memory until the store's
    // next save) and returns it.
    std::string UpdateSuccessfulServer(const std::string& server, std::int32_t index);

private:
    logging::Logger _logger;
    std::shared_ptr<persistence::OptionsRepository> _optionsRepository;
    std::shared_ptr<platform::INameResolver> _resolver;
    std::shared_ptr<platform::ITcpConnector> _connector;
    std::function<std::chrono::steady_clock::time_point()> _clock;
    std::chrono::milliseconds _connectionTimeout;

    // Overlapping choices may each write these; the last writer wins.
    std::mutex _lock;
    std::optional<std::string> _lastSuccessfulServer;
    std::chrono::steady_clock::time_point _lastSuccessfulTime{};
    std::int32_t _lastSuccessfulIndex = 0;
};

}  // namespace launcher::infrastructure::game
