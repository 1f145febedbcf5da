#pragma once
#include "launcher/platform/ICodeSignature.h"

namespace launcher::platform {

// Such signatures cannot be checked here, so no file ever passes: nothing that depends on the
// check (a downloaded runtime installer) is run.
class LinuxCodeSignature final : public ICodeSignature {
public:
    PlatformOutcome VerifyPublisher(const std::filesystem::path& file, const std::string& publisher) override;
};

}  // namespace launcher::platform
