/*
 * Ties a uniquely named temporary folder to the lifetime of an object: the constructor makes it or
 * throws, and the destructor deletes it with its content.
 */
#include "launcher/platform/PrivateTempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/core/Errors.h"

namespace launcher::platform {

PrivateTempFolder::PrivateTempFolder() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "launcher-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer with a closing
    // NUL; the final name is read back from it.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    // mkdtemp makes the folder 0700.
    if (mkdtemp(text.data()) == nullptr) {
        // Saved first, since building the message may change errno.
        const int error = errno;
        throw core::IoError("Cannot create a private temporary folder under " + base.string() + ": " +
                                std::strerror(error),
                            error);
    }
    _path = text.data();
}

PrivateTempFolder::~PrivateTempFolder() {
    // The error_code overload reports failure without a filesystem exception, which must not leave
    // a destructor.
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);  // a leftover in the temp folder is all a failure costs
}

}  // namespace launcher::platform
