#pragma once
// The byte scrambling of the log file: every byte of a record XORed with the table byte at its
// position within the record, modulo 256. The table is an installation setting; without one
// the table is all zeros and records are written as they are.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::infrastructure::logging {

class HashUtils {
public:
    using Table = std::array<uint8_t, 256>;

    HashUtils() = delete;

    // The process's table, taken from the installation settings on first use.
    static const Table& ScrambleTable();
    // A new array of data's length, byte i XORed with the table byte at i % 256.
    static std::vector<uint8_t> Xor(const std::vector<uint8_t>& data);
    static std::string Xor(std::string_view data, const Table& table);
    // In place; the index restarts at 0 at data's first byte.
    static void XorInPlace(std::string& data, const Table& table) noexcept;
};

}  // namespace launcher::infrastructure::logging
