#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace launcher::domain {

// One page-to-host request, whatever its name: the union of every request's members.
// Only read, never written. Declaration order is the JSON contract's order.
struct WebMessage {
    std::optional<std::string> Action{};     // "action": the request name when present
    std::optional<std::string> Type{};       // "type": the request name otherwise
    std::optional<std::string> Email{};      // "email"
    std::optional<std::string> Password{};   // "password": clear text; never log it
    bool RememberMe = false;               // "rememberMe"
    std::optional<std::string> AccountId{};  // "accountId"
    std::optional<std::string> Language{};   // "language"
    std::optional<std::string> Url{};        // "url"
    std::optional<std::string> CheckType{};  // "checkType": "full", "medium" or "quick"
    std::optional<std::vector<std::string>> Files{};  // "files"
    std::optional<std::string> Response{};   // "response"
    double X = 0;                          // "x"
    double Y = 0;                          // "y"
    std::optional<std::string> AccountName{};   // "accountName"
    std::optional<std::string> DisplayName{};   // "displayName"
    std::optional<std::string> Pin{};           // "pin": never log it
    std::optional<std::string> OriginalName{};  // "originalName"
    int32_t ServerId = -1;                 // "serverId"
    int32_t CharacterNumber = -1;          // "characterNumber"
    std::optional<int32_t> Index1{};         // "index1"
    std::optional<int32_t> Index2{};         // "index2"
    std::optional<bool> Confirmed{};         // "confirmed"
    std::optional<std::string> SpeedLimit{};  // "speedLimit"

    // Action when present (also when empty), else Type; as received.
    const std::optional<std::string>& RawRequestName() const noexcept { return Action ? Action : Type; }
};

}  // namespace launcher::domain
