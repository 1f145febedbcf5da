// The delta module's per-thread error text (512 bytes).
#pragma once

namespace launcher::native::hdiff {

inline constexpr int kErrorCapacity = 512;

// Bounded copy of at most 511 characters, always terminated; null counts as empty.
void set_error(const char* text);
// Empties the text (first byte 0).
void clear_error();
const char* last_error();

}  // namespace launcher::native::hdiff
