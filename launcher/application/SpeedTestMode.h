#pragma once
// "--speed-test": lists the mirrors DNS gives, measures each one with the test file and prints
// them ranked by speed. Runs before logging and logs nothing.
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/application/ISpeedTestMeasurement.h"

namespace launcher::application {

class SpeedTestMode {
public:
    static constexpr std::string_view TestFileName = "test.bin";
    static constexpr int TimeoutSeconds = 30;

    struct Settings {
        std::string ProjectName;
        std::string UpdateServerDomain;
        char DecimalSeparator = '.';  // the user's culture's
    };

    // 0 when the run completed (every mirror failing included), 1 when no mirror was found or
    // anything failed. measurement null: 1 with the reason.
    static int Run(std::ostream& out, ISpeedTestMeasurement* measurement, const Settings& settings);

    // The ranked table: header, rule, one row per result (each line ends with "\n"), then the
    // winner line (with the empty line before it) when a download was complete.
    static std::string FormatResults(const std::vector<MirrorSpeedResult>& results, char decimalSeparator);
    // The end of a mirror's progress line.
    static std::string FormatOutcome(const MirrorSpeedResult& result, char decimalSeparator);
    // value with two decimals and the separator, no grouping.
    static std::string TwoDecimals(double value, char decimalSeparator);
};

}  // namespace launcher::application
