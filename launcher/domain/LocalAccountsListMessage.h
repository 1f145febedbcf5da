#pragma once
#include <vector>

#include "launcher/domain/LocalAccountData.h"
#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// The stored accounts, in the store's order. Host-to-page message (see WebMessageBase.h): own
// members, then Type, written last.
struct LocalAccountsListMessage {
    static constexpr WebMessageType Kind = WebMessageType::LocalAccounts;

    std::vector<LocalAccountData> Accounts{};     // "accounts"
    WebMessageType Type = Kind;                   // "type"
};

}  // namespace launcher::domain
