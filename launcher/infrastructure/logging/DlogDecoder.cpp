#include "launcher/infrastructure/logging/DlogDecoder.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "launcher/core/Hex.h"

namespace launcher::infrastructure::logging {
namespace {

constexpr std::string_view Pattern = "[dddd-dd-dd dd:dd:dd.ddd]";

// Scrambling is its own inverse.
std::string Unscramble(std::string_view bytes, const DlogDecoder::Table& table) {
    return HashUtils::Xor(bytes, table);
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

bool DlogDecoder::ParseTable(std::string_view hex, Table& table) { return core::Hex::Decode(hex, table); }

}  // namespace launcher::infrastructure::logging
