#pragma once
// The tests read log files with the logging module's decoder.
#include "launcher/infrastructure/logging/DlogDecoder.h"

namespace launcher::tests {

using DlogDecoder = infrastructure::logging::DlogDecoder;

}  // namespace launcher::tests
