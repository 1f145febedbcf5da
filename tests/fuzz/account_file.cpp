// Any bytes given to the accounts file reader: a list or a clean failure, never a crash or a
// huge allocation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "launcher/infrastructure/logging/Logger.h"
#include "launcher/infrastructure/persistence/AccountFileFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace launcher::infrastructure::persistence;
    static const AccountFileFormat format(
        std::make_shared<const AccountCredentials>(std::string("TESTKEY-ACCOUNTS"), 0x21, 0x90),
        launcher::infrastructure::logging::Logger::Null());
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const auto accounts = format.Parse(input, "fuzz");
        // What was read must be writable again whenever it is storable.
        for (const auto& account : accounts) {
            try {
                AccountFileFormat::CheckStorable(*account);
            } catch (const std::exception&) {
                return 0;
            }
        }
        (void)format.Serialize(accounts);
    } catch (const std::exception&) {
    }
    return 0;
}
