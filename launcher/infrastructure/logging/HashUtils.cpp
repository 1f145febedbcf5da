/*
 * XORs bytes with a 256-byte table, starting at table position 0 for each buffer, so the same call
 * made twice gives the original bytes back. The overload without a table parameter uses the
 * process-wide one.
 */
#include "launcher/infrastructure/logging/HashUtils.h"

#include "launcher/application/configuration/ProjectConfig.h"

namespace launcher::infrastructure::logging {

const HashUtils::Table& HashUtils::ScrambleTable() {
    // Initialised once even when threads race here, so settings changed afterwards have no effect
    // on the table.
    static const Table table = [] {
        Table t{};
        auto settings = application::configuration::ProjectConfig::Installation();
        if (settings && settings->LogScrambleTable()) t = *settings->LogScrambleTable();
        return t;
    }();
    return table;
}

std::vector<uint8_t> HashUtils::Xor(const std::vector<uint8_t>& data) {
    const Table& table = ScrambleTable();
    std::vector<uint8_t> result(data.size());
    for (size_t i = 0; i < data.size(); ++i) result[i] = static_cast<uint8_t>(data[i] ^ table[i % 256]);
    return result;
}

std::string HashUtils::Xor(std::string_view data, const Table& table) {
    std::string result(data);
    XorInPlace(result, table);
    return result;
}

void HashUtils::XorInPlace(std::string& data, const Table& table) noexcept {
    // Byte 256 meets table[0] again.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(static_cast<uint8_t>(data[i]) ^ table[i % 256]);
}

}  // namespace launcher::infrastructure::logging
