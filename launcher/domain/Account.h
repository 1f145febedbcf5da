#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace launcher::domain {

// One stored game account. Its identity is Name, compared ignoring case
// (launcher::core::CaseFolding::EqualsIgnoreCase); the type itself defines no comparison.
//
// ProcessId is run-time state that the process monitor changes while other threads read
// their snapshots of the same object, so it is atomic; every other change replaces the
// whole object.
class Account {
public:
    std::string Name{};
    std::string DisplayName{};
    // The password in the accounts store's scrambled form; never the plain text.
    std::vector<uint8_t> PasswordHashed{};
    std::string Pin{};
    // -1: no server / character selected automatically at login.
    int32_t ServerId = -1;
    int32_t CharacterNumber = -1;

    Account() = default;
    Account(std::string name, std::string displayName, std::vector<uint8_t> passwordHashed,
            std::string pin, int32_t serverId = -1, int32_t characterNumber = -1);

    Account(const Account& other);
    Account& operator=(const Account& other);
    Account(Account&& other) noexcept;
    Account& operator=(Account&& other) noexcept;
    ~Account() = default;

    // Id of the game process running with this account, 0 for none; never stored in a file.
    int64_t ProcessId() const noexcept { return _processId.load(std::memory_order_acquire); }
    void SetProcessId(int64_t processId) noexcept { _processId.store(processId, std::memory_order_release); }

private:
    std::atomic<int64_t> _processId{0};
};

}  // namespace launcher::domain
