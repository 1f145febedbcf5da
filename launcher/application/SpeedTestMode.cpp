/*
 * Prints a mirror benchmark as plain text, with the measuring left to the ISpeedTestMeasurement
 * passed in. Run fetches the mirror list, passes two callbacks that write one progress line per
 * mirror as it is measured, and then prints the whole result list as a table. The table is built
 * from Row and Line, which pad each cell by the shared Columns widths. Numbers go through
 * TwoDecimals, so progress lines and table use the same decimal separator.
 */
#include "launcher/application/SpeedTestMode.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "launcher/application/ConsoleFailureReport.h"
#include "launcher/core/InvariantFormat.h"

namespace launcher::application {
namespace {

// Width counts characters, not bytes; Right puts the padding before the value.
struct Column {
    std::string_view Header;
    size_t Width;
    bool Right;
};
// The order matches the values in Row, and the count of six is repeated in Line, Row and
// FormatResults: a new column must change them all.
constexpr Column Columns[] = {{"#", 4, false},     {"Mirror", 50, false}, {"Speed", 12, true},
                              {"Size", 10, true},  {"Time", 8, true},     {"Status", 8, true}};

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter such as
// é counts as one.
size_t CharacterCount(std::string_view text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

// The first `count` characters (never cutting inside a UTF-8 sequence).
std::string FirstCharacters(std::string_view text, size_t count) {
    size_t at = 0;
    for (size_t seen = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
            // Stops at the first byte of the character after the last wanted one, so that one's
            // continuation bytes are still included.
            if (seen == count) break;
            ++seen;
        }
    }
    return std::string(text.substr(0, at));
}

std::string Pad(std::string_view value, const Column& column) {
    const size_t length = CharacterCount(value);
    // A value that is too long is kept whole and pushes the rest of its row to the right, as an
    // error text of more than 8 characters does under Status.
    if (length >= column.Width) return std::string(value);
    const std::string fill(column.Width - length, ' ');
    return column.Right ? fill + std::string(value) : std::string(value) + fill;
}

// The leading space and the one before each cell indent the row by two.
std::string Line(const std::string (&values)[6]) {
    std::string line = " ";
    for (size_t i = 0; i < 6; ++i) line += " " + Pad(values[i], Columns[i]);
    return line + "\n";
}

// Units of 1024 * 1024 bytes: 1572864 bytes give 1.50.
std::string Megabytes(std::int64_t bytes, char separator) {
    return SpeedTestMode::TwoDecimals(static_cast<double>(bytes) / 1024.0 / 1024.0, separator);
}

std::string Seconds(std::int64_t milliseconds, char separator) {
    return SpeedTestMode::TwoDecimals(static_cast<double>(milliseconds) / 1000.0, separator);
}

std::string Row(size_t rank, const MirrorSpeedResult& result, char separator) {
    // A name of 60 characters becomes its first 47 plus three dots, exactly the column's 50; one
    // of 50 stays whole.
    const std::string mirror =
        CharacterCount(result.Mirror) > 50 ? FirstCharacters(result.Mirror, 47) + "..." : result.Mirror;
    const std::string values[6] = {
        std::to_string(rank),
        mirror,
        result.SpeedMbps > 0 ? SpeedTestMode::TwoDecimals(result.SpeedMbps, separator) + " Mbps" : "-",
        result.Bytes > 0 ? Megabytes(result.Bytes, separator) + " MB" : "-",
        Seconds(result.ElapsedMs, separator) + "s",
        result.Success ? "OK" : result.Error.value_or("FAIL"),
    };
    return Line(values);
}

}  // namespace

std::string SpeedTestMode::TwoDecimals(double value, char decimalSeparator) {
    std::string text = core::InvariantFormat::Fixed(value, 2);
    // Fixed writes a point and no grouping, so the point is the one character to replace.
    std::replace(text.begin(), text.end(), '.', decimalSeparator);
    return text;
}

std::string SpeedTestMode::FormatOutcome(const MirrorSpeedResult& result, char separator) {
    const std::string speed = TwoDecimals(result.SpeedMbps, separator);
    const std::string size = Megabytes(result.Bytes, separator);
    const std::string time = Seconds(result.ElapsedMs, separator);
    if (result.Success) return speed + " Mbps (" + size + " MB in " + time + "s)";
    // Error is optional: when it is empty, neither comparison matches and the line ends as "FAILED
    // ()".
    if (result.Error == "404") return "SKIP (404 - test file not found)";
    if (result.Error == "timeout") return "TIMEOUT (" + speed + " Mbps, " + size + " MB in " + time + "s)";
    return "FAILED (" + result.Error.value_or("") + ")";
}

std::string SpeedTestMode::FormatResults(const std::vector<MirrorSpeedResult>& results, char separator) {
    std::vector<MirrorSpeedResult> ranked = results;
    // Stable, so mirrors of equal speed, such as several failures at 0, keep the order in which
    // they were measured.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const MirrorSpeedResult& a, const MirrorSpeedResult& b) { return a.SpeedMbps > b.SpeedMbps; });
    std::string headers[6];
    std::string rules[6];
    for (size_t i = 0; i < 6; ++i) {
        headers[i] = std::string(Columns[i].Header);
        rules[i] = std::string(Columns[i].Width, '-');
    }
    std::string text = Line(headers) + Line(rules);
    for (size_t i = 0; i < ranked.size(); ++i) text += Row(i + 1, ranked[i], separator);
    // The first success in ranked order is the fastest one. A failed mirror may rank above it:
    // with a timeout at 90 Mbps and a success at 40, the second row wins.
    const auto winner = std::find_if(ranked.begin(), ranked.end(), [](const auto& r) { return r.Success; });
    if (winner != ranked.end())
        text += "\n  Winner: " + winner->Mirror + " (" + TwoDecimals(winner->SpeedMbps, separator) + " Mbps)\n";
    return text;
}

int SpeedTestMode::Run(std::ostream& out, ISpeedTestMeasurement* measurement, const Settings& settings) {
    try {
        out << "=== Mirror Speed Test ===\n"
            << "Project: " << settings.ProjectName << "\n"
            << "DNS domain: " << settings.UpdateServerDomain << "\n"
            << "Test file: test.bin\n\n"
            << std::flush;
        // Thrown after the heading is out, and turned into the reason and exit code 1 by the
        // handler below.
        if (measurement == nullptr) throw std::runtime_error("The mirror benchmark is not part of this build");
        const auto mirrors = measurement->GetMirrors(settings.UpdateServerDomain);
        if (mirrors.empty()) {
            out << "ERROR: No mirrors found via DNS\n" << std::flush;
            return 1;
        }
        out << "Found " << mirrors.size() << " mirror(s):\n";
        for (const auto& mirror : mirrors) out << "  - " << mirror << "\n";
        out << "\n" << std::flush;

        const char separator = settings.DecimalSeparator;
        const auto results = measurement->BenchmarkMirrors(
            mirrors, std::string(TestFileName), TimeoutSeconds,
            [&out](int index, int total, const std::string& mirror) {
                // Left without a line feed and flushed, so the name shows while its download runs;
                // the outcome callback completes the line. Both callbacks hold out by reference
                // and must not outlive this call.
                out << "[" << index << "/" << total << "] " << mirror << " ... " << std::flush;
            },
            [&out, separator](const MirrorSpeedResult& result) {
                out << FormatOutcome(result, separator) << "\n" << std::flush;
            });

        out << "\n=== Results (sorted by speed) ===\n\n" << FormatResults(results, separator) << "\n" << std::flush;
        return 0;
    } catch (const std::exception& ex) {
        ConsoleFailureReport::Write(out, ex);
        return 1;
    }
}

}  // namespace launcher::application
