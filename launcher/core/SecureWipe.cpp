/*
 * Clears memory through explicit_bzero, and does nothing for null or zero size.
 */
#include "launcher/core/SecureWipe.h"

#include <string.h>  // explicit_bzero

namespace launcher::core {

void SecureWipe(void* data, std::size_t size) noexcept {
    if (data != nullptr && size != 0) explicit_bzero(data, size);
}

}  // namespace launcher::core
