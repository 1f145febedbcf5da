#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::domain {

// The request names the host handles, and the rule that turns a received name into one.
class WebRequestNames {
public:
    static constexpr std::array<std::string_view, 37> All = {
        "frontend-ready",
        "retry_connection",
        "minimize",
        "close",
        "drag-window",
        "open-external-link",
        "language-change",
        "check-updates",
        "start-update",
        "get-update-status",
        "full-check",
        "start-full-check",
        "cancel-update",
        "toggle-pause",
        "reset-blocked-mirrors",
        "delete-extra-files",
        "disk-space-response",
        "get-download-speed-limit",
        "set-download-speed-limit",
        "confirm-first-run",
        "get-local-accounts",
        "get-local-account-for-edit",
        "add-local-account",
        "edit-local-account",
        "delete-local-account",
        "select-local-account",
        "swap-local-accounts",
        "account-added-on-backend",
        "import-accounts",
        "export-accounts",
        "start-game",
        "get-game-settings",
        "update-game-settings",
        "get-server-list",
        "login",
        "register",
        "select-account",
    };

    // The received name lower-cased (culture-independent; the names are ASCII) when it is one of
    // the 37, else nullopt (also for an absent name).
    static std::optional<std::string> Match(const std::optional<std::string>& receivedName);
};

}  // namespace launcher::domain
