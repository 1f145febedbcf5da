#include "launcher/infrastructure/logging/DlogDecoder.h"

#include "launcher/core/Hex.h"
#include "launcher/infrastructure/ini/RegularFile.h"

namespace launcher::infrastructure::logging {
namespace {

constexpr std::string_view Pattern = "[dddd-dd-dd dd:dd:dd.ddd]";
constexpr size_t SinkPiece = 64 * 1024;

// Splits bytes fed in any pieces into records. A CR LF ends a record when the input ends right
// after it or the bytes after it unscramble to a record start, so a CR LF is decided only once
// the pattern's length of bytes behind it (or the end) is known.
class RecordSplitter {
public:
    RecordSplitter(const DlogDecoder::Table& table, const DlogDecoder::RecordSink& sink)
        : _table(table), _sink(sink) {}

    void Feed(std::string_view bytes) {
        _pending.append(bytes);
        Process(false);
    }

    void Finish() {
        Process(true);
        // A last record without its CR LF.
        if (_offset > 0) EndRecord();
    }

private:
    void Process(bool atEnd) {
        size_t p = 0;
        while (p < _pending.size()) {
            if (_pending[p] == '\r') {
                if (p + 1 == _pending.size() && !atEnd) break;  // is an LF next?
                if (p + 1 < _pending.size() && _pending[p + 1] == '\n') {
                    const size_t next = p + 2;
                    const size_t behind = _pending.size() - next;
                    if (behind < Pattern.size() && !atEnd) break;  // not yet decidable
                    if (behind == 0 || (behind >= Pattern.size() && StartsRecord(next))) {
                        EndRecord();
                        p = next;
                        continue;
                    }
                }
            }
            _text.push_back(static_cast<char>(static_cast<uint8_t>(_pending[p]) ^ _table[_offset % _table.size()]));
            ++_offset;
            ++p;
            if (_text.size() >= SinkPiece) {
                _sink(_text, false);
                _text.clear();
            }
        }
        _pending.erase(0, p);
    }

    bool StartsRecord(size_t at) const {
        return DlogDecoder::LooksLikeRecordStart(HashUtils::Xor(std::string_view(_pending).substr(at, Pattern.size()), _table));
    }

    void EndRecord() {
        _sink(_text, true);
        _text.clear();
        _offset = 0;
    }

    const DlogDecoder::Table& _table;
    const DlogDecoder::RecordSink& _sink;
    std::string _pending;  // bytes not yet decided
    std::string _text;     // unscrambled text of the current record not yet handed out
    size_t _offset = 0;    // bytes of the current record so far (the table position)
};

std::vector<std::string> Collect(const std::function<void(const DlogDecoder::RecordSink&)>& decode) {
    std::vector<std::string> records;
    std::string current;
    decode([&](std::string_view text, bool recordEnds) {
        current.append(text);
        if (!recordEnds) return;
        records.push_back(std::move(current));
        current.clear();
    });
    return records;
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
    return Collect([&](const RecordSink& sink) {
        RecordSplitter splitter(table, sink);
        splitter.Feed(bytes);
        splitter.Finish();
    });
}

std::vector<std::string> DlogDecoder::DecodeFile(const std::filesystem::path& path, const Table& table) {
    return Collect([&](const RecordSink& sink) { DecodeFile(path, table, sink); });
}

void DlogDecoder::DecodeFile(const std::filesystem::path& path, const Table& table, const RecordSink& sink) {
    // Only a regular file: a FIFO would block, a device like /dev/zero never end, a folder
    // read as nothing.
    ini::RegularFile file = ini::RegularFile::Open(path);
    RecordSplitter splitter(table, sink);
    char buffer[65536];
    while (const size_t count = file.Read(buffer)) splitter.Feed(std::string_view(buffer, count));
    splitter.Finish();
}

bool DlogDecoder::ParseTable(std::string_view hex, Table& table) { return core::Hex::Decode(hex, table); }

}  // namespace launcher::infrastructure::logging
