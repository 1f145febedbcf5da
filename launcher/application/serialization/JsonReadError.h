#pragma once
#include <string>

#include "launcher/core/Errors.h"

namespace launcher::application::serialization {

// A JSON text that is malformed or does not fit the expected type. Nothing of a failed read
// reaches the caller.
class JsonReadError : public core::FormatError {
public:
    using core::FormatError::FormatError;
};

}  // namespace launcher::application::serialization
