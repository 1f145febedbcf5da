/*
 * Finds a reachable login server by opening a TCP connection to one candidate after another and
 * stopping at the first that succeeds. A choice goes from the remembered server to the remembered
 * index and then to the whole list, and a successful probe ends in UpdateSuccessfulServer, which
 * feeds the next choice. The remembered server, time and index are shared between calls under
 * _lock, which is released before name resolution, connecting and the settings write, so a slow
 * host does not hold up other callers.
 */
#include "launcher/infrastructure/game/LoginServerChecker.h"

#include <exception>

#include "launcher/core/CancellationTokenSource.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/game/LoginServerEntry.h"

namespace launcher::infrastructure::game {

LoginServerChecker::LoginServerChecker(logging::Logger logger,
                                       std::shared_ptr<persistence::OptionsRepository> optionsRepository,
                                       std::shared_ptr<platform::INameResolver> resolver,
                                       std::shared_ptr<platform::ITcpConnector> connector)
    : LoginServerChecker(std::move(logger), std::move(optionsRepository), std::move(resolver), std::move(connector),
                         Options{}) {}

LoginServerChecker::LoginServerChecker(logging::Logger logger,
                                       std::shared_ptr<persistence::OptionsRepository> optionsRepository,
                                       std::shared_ptr<platform::INameResolver> resolver,
                                       std::shared_ptr<platform::ITcpConnector> connector, Options options)
    : _logger(std::move(logger)),
      _optionsRepository(std::move(optionsRepository)),
      _resolver(std::move(resolver)),
      _connector(std::move(connector)),
      _clock(options.Clock ? std::move(options.Clock) : [] { return std::chrono::steady_clock::now(); }),
      _connectionTimeout(options.ConnectionTimeout) {
    // The members are tested because the moves above have already emptied the parameters. Past
    // this point the methods use all three without a null check.
    if (!_optionsRepository || !_resolver || !_connector) {
        throw core::ArgumentNullError("optionsRepository", "LoginServerChecker needs its settings store and network");
    }
    // When the read throws, _lastSuccessfulIndex keeps its initial 0 and construction goes on, so
    // unreadable settings do not prevent a launcher start.
    try {
        _lastSuccessfulIndex = _optionsRepository->GetInt32Async(persistence::OptionsRepository::LastLoginServerIndexKey);
    } catch (const std::exception& ex) {
        // A value the store cannot read as a number only means there is no preference.
        _logger.Warning(ex, "Could not read the last login server index, preferring none");
    }
}

std::optional<std::string> LoginServerChecker::GetAvailableLoginServerAsync(
    const std::vector<std::string>& loginServers, const core::CancellationToken& cancellationToken) {
    if (loginServers.empty()) {
        _logger.Warning("No login servers configured");
        return std::nullopt;
    }
    // With no alternative to choose from, a probe could not change the answer. The remembered
    // server and index stay as they were.
    if (loginServers.size() == 1) return loginServers.front();

    std::int32_t preferredIndex = 0;
    {
        // The cached name is copied and the index read under one lock, so they cannot mix with a
        // concurrent update. The age test is strict: a server found at second 100 is still
        // returned at 129, but at 130 the probing starts again.
        std::lock_guard guard(_lock);
        if (_lastSuccessfulServer &&
            _clock() - _lastSuccessfulTime < std::chrono::seconds(CacheValiditySeconds)) {
            const std::string cached = *_lastSuccessfulServer;
            _logger.Debug("Using cached login server: {Server}", cached);
            return cached;
        }
        preferredIndex = _lastSuccessfulIndex;
    }

    // The stored index may come from an earlier, longer list. With three entries an index of 5
    // fails this range test and the choice falls through to the full pass; a negative index does
    // the same.
    const auto count = static_cast<std::int64_t>(loginServers.size());
    if (preferredIndex >= 0 && preferredIndex < count) {
        const std::string& preferred = loginServers[static_cast<std::size_t>(preferredIndex)];
        if (IsServerAvailableAsync(preferred, cancellationToken)) return UpdateSuccessfulServer(preferred, preferredIndex);
    }

    _logger.Information("Checking {Count} login servers for availability", loginServers.size());
    // List order decides between several reachable servers, since the first success returns. The
    // index passed on is the position in this list, which is what a later start uses to find the
    // entry again.
    for (std::size_t i = 0; i < loginServers.size(); ++i) {
        if (IsServerAvailableAsync(loginServers[i], cancellationToken)) {
            return UpdateSuccessfulServer(loginServers[i], static_cast<std::int32_t>(i));
        }
    }
    _logger.Warning("No available login servers found");
    return std::nullopt;
}

std::string LoginServerChecker::UpdateSuccessfulServer(const std::string& server, std::int32_t index) {
    {
        // Server, time and index change together, so a reader never pairs a new server with an old
        // time.
        std::lock_guard guard(_lock);
        _lastSuccessfulServer = server;
        _lastSuccessfulTime = _clock();
        _lastSuccessfulIndex = index;
    }
    // The choice already stands in memory here, so a failed settings write costs only the
    // preference at the next start and the server is still returned.
    try {
        _optionsRepository->SetAsync(persistence::OptionsRepository::LastLoginServerIndexKey, index);
    } catch (const std::exception& ex) {
        _logger.Warning(ex, "Could not remember the login server index {Index}", index);
    }
    _logger.Information("Selected login server: {Server} (index: {Index})", server, index);
    return server;
}

bool LoginServerChecker::IsServerAvailableAsync(const std::string& server,
                                                const core::CancellationToken& cancellationToken) {
    const auto parts = LoginServerEntry::Split(server);
    // Exactly one ":" gives two parts. "host" gives one and "host:2106:x" three, and both are
    // refused before any network use.
    if (parts.size() != 2) {
        _logger.Warning("Invalid server format: {Server}", server);
        return false;
    }
    const auto port = LoginServerEntry::ParsePort(parts[1]);
    if (!port) {
        _logger.Warning("Invalid port in server: {Server}", server);
        return false;
    }
    const std::string host(parts[0]);
    try {
        std::string address;
        // A literal address needs no lookup; for a name, the first resolved address is the only
        // one tried.
        if (LoginServerEntry::IsIpv4Literal(host)) {
            address = host;
        } else {
            const auto addresses = _resolver->Resolve(host, cancellationToken);
            if (addresses.empty()) {
                _logger.Warning("Could not resolve host: {Host}", host);
                return false;
            }
            address = addresses.front();
        }
        // The range must be checked before the cast to 16 bits below, where 65537 would wrap to
        // port 1.
        if (*port < 0 || *port > 65535) {
            throw core::ArgumentOutOfRangeError("port", "Port " + std::to_string(*port) + " is outside 0 to 65535");
        }
        // The linked token ends the connection attempt on the caller's cancellation or the time
        // limit, whichever comes first. The limit starts here, so time spent resolving the name
        // does not count towards it.
        const auto linked = core::CancellationTokenSource::CreateLinkedTokenSource(cancellationToken);
        linked->CancelAfter(_connectionTimeout);
        _connector->ConnectAndClose(address, static_cast<std::uint16_t>(*port), linked->Token());
        _logger.Information("Login server available: {Server}", server);
        return true;
    } catch (const core::OperationCanceled&) {
        _logger.Debug("Connection timeout for server: {Server}", server);
        return false;
    } catch (const std::exception& ex) {
        _logger.Debug(ex, "Failed to connect to server: {Server}", server);
        return false;
    }
}

}  // namespace launcher::infrastructure::game
