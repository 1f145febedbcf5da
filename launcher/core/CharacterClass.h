#pragma once
// Classes of Unicode characters.

namespace launcher::core::CharacterClass {

// A letter (general categories Lu, Ll, Lt, Lm, Lo) or a decimal digit (Nd), in any plane.
bool IsLetterOrDigit(char32_t codePoint);

}  // namespace launcher::core::CharacterClass
