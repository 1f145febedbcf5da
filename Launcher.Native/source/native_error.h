// The per-thread last-failure text of a native module (not exported). Each module keeps its
// result codes and texts in one table header (lzma_error.h, zstd_error.h, hdiff/hpatch_error.h)
// and reports through native_error<its table>.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "native_file.h"

namespace launcher::native {

// Table is the module's tag; it names the text's capacity (kErrorCapacity, terminator
// included), and each instantiation has a buffer of its own.
template <class Table>
class native_error {
public:
    native_error() = delete;

    // Borrowed by the module's *_get_last_error entry point.
    static const char* text() noexcept { return _text; }
    static void clear() noexcept { _text[0] = '\0'; }
    // A copy, cut to the capacity; null counts as empty.
    static void set(const char* text) noexcept { native_copy_error(_text, Table::kErrorCapacity, text); }

    // Takes a text of the table and returns `code`, so that a failure reads
    // `return error::fail(kCode, kText)`; failf fills a text's printf holes from the values
    // after it.
    static int32_t fail(int32_t code, const char* text) noexcept {
        set(text);
        return code;
    }
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    static int32_t failf(int32_t code, const char* format, ...) noexcept {
        va_list args;
        va_start(args, format);
        native_vformat_error(_text, Table::kErrorCapacity, format, args);
        va_end(args);
        return code;
    }

private:
    static thread_local char _text[Table::kErrorCapacity];
};

template <class Table>
thread_local char native_error<Table>::_text[Table::kErrorCapacity] = {};

}  // namespace launcher::native
