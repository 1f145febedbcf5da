/*
 * Turns the bytes of a scrambled log back into text records. Each record is XORed with a 256-byte
 * table starting at index 0, so Decode must find where a record begins before it can read it.
 * DecodeFile passes a whole file to Decode, and ParseTable builds the table from hex text.
 */
#include "DlogDecoder.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace launcher::tests {
namespace {

constexpr std::string_view Pattern = "[dddd-dd-dd dd:dd:dd.ddd]";

std::string Unscramble(std::string_view bytes, const DlogDecoder::Table& table) {
    std::string text(bytes);
    // XOR with the same table both scrambles and restores. The index wraps, so byte 256 uses
    // table[0] again.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(static_cast<uint8_t>(text[i]) ^ table[i % 256]);
    return text;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool DlogDecoder::LooksLikeRecordStart(std::string_view text) {
    if (text.size() < Pattern.size()) return false;
    for (size_t i = 0; i < Pattern.size(); ++i) {
        if (Pattern[i] == 'd') {
            if (text[i] < '0' || text[i] > '9') return false;
        } else if (text[i] != Pattern[i]) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> DlogDecoder::Decode(std::string_view bytes, const Table& table) {
    std::vector<std::string> records;
    size_t start = 0;
    size_t i = 0;
    while (i + 1 < bytes.size()) {
        if (bytes[i] == '\r' && bytes[i + 1] == '\n') {
            size_t next = i + 2;
            // A scrambled pair can equal CR LF by chance. The pair therefore ends a record only at
            // the end of the input, or when the bytes after it, unscrambled from table index 0,
            // look like a timestamp.
            if (next == bytes.size() ||
                LooksLikeRecordStart(Unscramble(bytes.substr(next, Pattern.size()), table))) {
                records.push_back(Unscramble(bytes.substr(start, i - start), table));
                start = next;
                i = next;
                continue;
            }
        }
        ++i;
    }
    // A last record without a line break is kept too; empty input gives no records.
    if (start < bytes.size()) records.push_back(Unscramble(bytes.substr(start), table));
    return records;
}

std::vector<std::string> DlogDecoder::DecodeFile(const std::filesystem::path& path, const Table& table) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return Decode(buffer.str(), table);
}

// Two digits make one entry, high digit first: "3F" gives 3 * 16 + 15 = 63. After a bad digit the
// earlier entries are already overwritten, so use the table only when this returns true.
bool DlogDecoder::ParseTable(std::string_view hex, Table& table) {
    if (hex.size() != 512) return false;
    for (size_t i = 0; i < 256; ++i) {
        int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        table[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

}  // namespace launcher::tests
