#pragma once
#include <string>

#include "launcher/core/Errors.h"

namespace launcher::infrastructure::ini {

// Text that breaks the INI rules; what() is the rule's own message.
class IniParseError : public core::FormatError {
public:
    using core::FormatError::FormatError;
};

}  // namespace launcher::infrastructure::ini
