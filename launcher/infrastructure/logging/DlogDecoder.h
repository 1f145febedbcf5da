#pragma once
// Reads the scrambled log files (".dlog") that EncryptedFileSink writes: records of scrambled
// bytes, each followed by a plain CR LF, each unscrambled from its first byte with the
// 256-byte table (HashUtils). Used by the dlog-decode support tool and the tests.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/infrastructure/logging/HashUtils.h"

namespace launcher::infrastructure::logging {

class DlogDecoder {
public:
    using Table = HashUtils::Table;
    // Receives a record's text in pieces, in order; `recordEnds` is true on its last piece.
    using RecordSink = std::function<void(std::string_view text, bool recordEnds)>;

    // The records' texts in file order. A CR LF inside a record's scrambled bytes is told
    // apart from a record end by what follows: a true record begins with
    // "[yyyy-MM-dd HH:mm:ss.fff]". A last record without its CR LF is returned too.
    static std::vector<std::string> Decode(std::string_view bytes, const Table& table);
    // Reads the file; raises FileNotFoundError or IoError (a subclass of std::runtime_error)
    // when it is missing, not a regular file (a FIFO, a device, a folder) or cannot be read.
    static std::vector<std::string> DecodeFile(const std::filesystem::path& path, const Table& table);
    // The same, streamed: the file is read in pieces and each record handed to `sink` as it is
    // decoded, so neither a large file nor a long record has to sit in memory whole.
    static void DecodeFile(const std::filesystem::path& path, const Table& table, const RecordSink& sink);
    // Whether text (unscrambled) begins as a record does.
    static bool LooksLikeRecordStart(std::string_view text);
    // 512 hexadecimal digits to a table; false when text has another form.
    static bool ParseTable(std::string_view hex, Table& table);
};

}  // namespace launcher::infrastructure::logging
