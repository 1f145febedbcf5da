/*
 * Keeps the last failure text in one fixed buffer per thread, so threads do not overwrite each
 * other's text.
 */
#include "hdiff/hpatch_error.h"

#include "native_file.h"

namespace launcher::native::hdiff {
namespace {
thread_local char hpatch_last_error[kErrorCapacity] = {};
}  // namespace

void set_error(const char* text) { native_copy_error(hpatch_last_error, kErrorCapacity, text); }

void clear_error() { hpatch_last_error[0] = '\0'; }

const char* last_error() { return hpatch_last_error; }

}  // namespace launcher::native::hdiff
