/*
 * Answers every publisher check with a failed outcome, without opening the file or comparing the
 * publisher.
 */
#include "launcher/platform/LinuxCodeSignature.h"

namespace launcher::platform {

PlatformOutcome LinuxCodeSignature::VerifyPublisher(const std::filesystem::path&, const std::string&) {
    return PlatformOutcome::Failed("embedded publisher signatures cannot be checked on this system");
}

}  // namespace launcher::platform
