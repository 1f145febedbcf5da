#pragma once
// An IProcessStarter that starts nothing: it records every start and answers with Result.
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/platform/IProcessStarter.h"

namespace launcher::tests {

class RecordingProcessStarter final : public platform::IProcessStarter {
public:
    std::int64_t Start(const platform::ProcessStartInfo& startInfo) override {
        Starts.push_back(startInfo);
        return Result;
    }
    // The last start's arguments after the program; empty when nothing was started.
    std::vector<std::string> LastArguments() const {
        return Starts.empty() ? std::vector<std::string>{} : Starts.back().Arguments;
    }

    std::int64_t Result = 4242;
    std::vector<platform::ProcessStartInfo> Starts;
};

}  // namespace launcher::tests
