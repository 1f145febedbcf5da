/*
 * Tells a full disk or used-up quota from other local failures by errno.
 */
#include "launcher/infrastructure/network/LocalFileError.h"

#include <cerrno>

namespace launcher::infrastructure::network {

bool LocalFileError::IsDiskFull() const noexcept { return Errno() == ENOSPC || Errno() == EDQUOT; }

}  // namespace launcher::infrastructure::network
