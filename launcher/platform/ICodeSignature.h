#pragma once
// Signatures embedded in executables by their publisher (Authenticode on the system the
// launcher was first written for).
#include <filesystem>
#include <string>

#include "launcher/platform/PlatformOutcome.h"

namespace launcher::platform {

class ICodeSignature {
public:
    virtual ~ICodeSignature() = default;
    // Succeeds only when file carries a valid signature whose signer is `publisher`.
    virtual PlatformOutcome VerifyPublisher(const std::filesystem::path& file, const std::string& publisher) = 0;
};

}  // namespace launcher::platform
