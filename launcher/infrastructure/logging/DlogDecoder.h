#pragma once
// Reads the scrambled log files (".dlog") that EncryptedFileSink writes: records of scrambled
// bytes, each followed by a plain CR LF, each unscrambled from its first byte with the
// 256-byte table (HashUtils). Used by the dlog-decode support tool and the tests.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/infrastructure/logging/HashUtils.h"

namespace launcher::infrastructure::logging {

class DlogDecoder {
public:
    using Table = HashUtils::Table;

    // The records' texts in file order. A CR LF inside a record's scrambled bytes is told
    // apart from a record end by what follows: a true record begins with
    // "[yyyy-MM-dd HH:mm:ss.fff]". A last record without its CR LF is returned too.
    static std::vector<std::string> Decode(std::string_view bytes, const Table& table);
    // Reads the file; raises std::runtime_error when it cannot be read.
    static std::vector<std::string> DecodeFile(const std::filesystem::path& path, const Table& table);
    // Whether text (unscrambled) begins as a record does.
    static bool LooksLikeRecordStart(std::string_view text);
    // 512 hexadecimal digits to a table; false when text has another form.
    static bool ParseTable(std::string_view hex, Table& table);
};

}  // namespace launcher::infrastructure::logging
