/*
 * Defines construction, copying and moving of an account by hand, because the atomic process id
 * makes the implicit versions unavailable. Each of the four copy and move members lists the fields
 * itself, so a new field must be added to all of them or it is silently lost.
 */
#include "launcher/domain/Account.h"

#include <utility>

namespace launcher::domain {

Account::Account(std::string name, std::string displayName, std::vector<uint8_t> passwordHashed,
                 std::string pin, int32_t serverId, int32_t characterNumber)
    : Name(std::move(name)),
      DisplayName(std::move(displayName)),
      PasswordHashed(std::move(passwordHashed)),
      Pin(std::move(pin)),
      ServerId(serverId),
      CharacterNumber(characterNumber) {}

Account::Account(const Account& other)
    : Name(other.Name),
      DisplayName(other.DisplayName),
      PasswordHashed(other.PasswordHashed),
      Pin(other.Pin),
      ServerId(other.ServerId),
      CharacterNumber(other.CharacterNumber),
      _processId(other.ProcessId()) {}

// Only the process id is transferred atomically. The other fields are plain assignments, so no
// other thread may use either object's strings or numbers in a conflicting way meanwhile.
Account& Account::operator=(const Account& other) {
    if (this != &other) {
        Name = other.Name;
        DisplayName = other.DisplayName;
        PasswordHashed = other.PasswordHashed;
        Pin = other.Pin;
        ServerId = other.ServerId;
        CharacterNumber = other.CharacterNumber;
        SetProcessId(other.ProcessId());
    }
    return *this;
}

// The process id is copied, not cleared, so the moved-from account still reports it.
Account::Account(Account&& other) noexcept
    : Name(std::move(other.Name)),
      DisplayName(std::move(other.DisplayName)),
      PasswordHashed(std::move(other.PasswordHashed)),
      Pin(std::move(other.Pin)),
      ServerId(other.ServerId),
      CharacterNumber(other.CharacterNumber),
      _processId(other.ProcessId()) {}

Account& Account::operator=(Account&& other) noexcept {
    // Moving a string or vector onto itself could lose its content.
    if (this != &other) {
        Name = std::move(other.Name);
        DisplayName = std::move(other.DisplayName);
        PasswordHashed = std::move(other.PasswordHashed);
        Pin = std::move(other.Pin);
        ServerId = other.ServerId;
        CharacterNumber = other.CharacterNumber;
        SetProcessId(other.ProcessId());
    }
    return *this;
}

}  // namespace launcher::domain
