/*
 * Builds the installation settings from an INI file and records what was wrong instead of failing
 * on it. Load reads the bytes and hands the decoded text to Parse, which looks each key of the
 * section up in a table of check-and-set functions. The same checks guard the public setters, but
 * there a bad value raises ArgumentError, while the table turns it into a Problem and leaves the
 * setting unset. Problem texts are built from key names and fixed reasons, so that secrets in the
 * file stay out of them.
 */
#include "launcher/application/configuration/InstallationSettings.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <system_error>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/Errors.h"
#include "launcher/core/Hex.h"
#include "launcher/infrastructure/ini/IniParseError.h"
#include "launcher/infrastructure/ini/IniParser.h"
#include "launcher/infrastructure/ini/RegularFile.h"

namespace launcher::application::configuration {
namespace fs = std::filesystem;
namespace {

// N is the expected number of bytes, so a caller fixes the accepted length through the template
// argument. When Hex::Decode refuses the text the whole array is dropped, and no partly filled one
// gets out.
template <size_t N>
std::optional<std::array<uint8_t, N>> ParseHexBytes(std::string_view text) {
    std::array<uint8_t, N> bytes{};
    if (!core::Hex::Decode(text, bytes)) return std::nullopt;
    return bytes;
}

// Reasons are fixed texts: a reason never repeats the value it refuses.
constexpr const char* HostNameReason = "must be a DNS host name (letters, digits, \"-\", \"_\", dot-separated labels)";
// This text and IsAccessKey state the same form separately, so they have to change together. The
// 41 characters are 36 digits and 5 hyphens.
constexpr const char* AccessKeyReason =
    "must be 41 characters: lower-case hexadecimal groups of 8, 4, 4, 12, 4 and 4 digits joined by \"-\"";
constexpr const char* BlowfishKeyReason = "must be 16 upper-case hexadecimal digits";
constexpr const char* XorKeyReason = "must be a 32-bit signed integer (decimal, or hexadecimal after \"0x\")";
constexpr const char* TableReason = "must be 512 hexadecimal digits (256 bytes)";
constexpr const char* DnsUrlReason = "must be an https:// base address without spaces, query or fragment";
constexpr const char* CaFileReason = "must name a readable regular file";
constexpr const char* PublisherKeyReason = "must be 64 hexadecimal digits (a raw Ed25519 public key)";

// Checks the form only and looks nothing up. Since ":" and "/" are not in the accepted set, a
// value with a port, scheme or path is refused.
bool IsHostName(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    size_t labelLength = 0;
    for (char c : text) {
        if (c == '.') {
            // A dot must close a label that has characters: this refuses ".a" and "a..b".
            if (labelLength == 0) return false;
            labelLength = 0;
            continue;
        }
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        // The count goes up before it is compared, so a label may have 63 characters and the 64th
        // is refused.
        if (!ok || ++labelLength > 63) return false;
    }
    // An open, empty label at the end means that the text ended in a dot, as in "a.b.", which is
    // refused too.
    return labelLength > 0;
}

bool IsAccessKey(std::string_view text) {
    static constexpr size_t groups[] = {8, 4, 4, 12, 4, 4};
    // This has to come first: the groups and hyphens add up to exactly 41 characters, so the
    // unchecked text[pos] below stays in range.
    if (text.size() != 41) return false;
    size_t pos = 0;
    for (size_t g = 0; g < 6; ++g) {
        // A hyphen stands before every group but the first, which puts them at positions 8, 13,
        // 18, 31 and 36; the last group then fills 37 to 40.
        if (g != 0) {
            if (text[pos] != '-') return false;
            ++pos;
        }
        for (size_t i = 0; i < groups[g]; ++i, ++pos)
            if (!core::Hex::IsLowerDigit(text[pos])) return false;
    }
    return pos == text.size();
}

// Lower-case digits are refused rather than converted, because the setting is kept as the text
// itself and not as decoded bytes.
bool IsBlowfishKey(std::string_view text) {
    return text.size() == 16 && std::all_of(text.begin(), text.end(), core::Hex::IsUpperDigit);
}

// Hexadecimal gives the bit pattern and decimal the signed value: "0xFFFFFFFF" yields -1, while
// "4294967295" is out of range and refused. A bare "0x" or a signed "-0x1" falls through to the
// decimal branch and fails there at the "x".
std::optional<int32_t> ParseXorKey(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::string_view digits = text.substr(2);
        // Eight digits fill 32 bits exactly, so the unsigned sum below cannot lose high digits.
        // Leading zeros count towards the eight.
        if (digits.size() > 8) return std::nullopt;
        uint32_t value = 0;
        for (char c : digits) {
            const int digit = core::Hex::DigitValue(c);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        return static_cast<int32_t>(value);
    }
    size_t pos = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        pos = 1;
    }
    // Refuses an empty text and a lone sign. Ten digits are enough for any 32-bit value and keep
    // the 64-bit sum far from overflow; leading zeros count here as well.
    if (pos == text.size() || text.size() - pos > 10) return std::nullopt;
    int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        if (text[pos] < '0' || text[pos] > '9') return std::nullopt;
        value = value * 10 + (text[pos] - '0');
    }
    // The sign is applied before the range check because the negative side reaches one further:
    // "-2147483648" is accepted and "2147483648" is not.
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

// Accepts the scheme in lower case only and needs at least one character after it. The rest is not
// parsed: beyond the characters refused here, host, port and path are taken as they stand.
bool IsDnsUrl(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    if (text.size() <= scheme.size() || text.substr(0, scheme.size()) != scheme) return false;
    if (text[scheme.size()] == '/') return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        // The cast matters where char is signed: without it, bytes from 0x80 up would be negative
        // and be refused along with the control characters.
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '?' || c == '#';
    });
}

// The type is checked before the file is opened, since opening a FIFO for reading can block until
// a writer appears. The error_code form makes a failed lookup count as "not readable" instead of
// throwing. The answer holds for the moment of the call only.
bool IsReadableFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream probe(path, std::ios::binary);
    return probe.good();
}

// The checks of the text values: null when the value will do, else the reason it will not.
using Reason = const char*;

Reason CheckHostName(const std::string& text) { return IsHostName(text) ? nullptr : HostNameReason; }
Reason CheckAccessKey(const std::string& text) { return IsAccessKey(text) ? nullptr : AccessKeyReason; }
Reason CheckBlowfishKey(const std::string& text) { return IsBlowfishKey(text) ? nullptr : BlowfishKeyReason; }
Reason CheckDnsUrl(const std::string& text) { return IsDnsUrl(text) ? nullptr : DnsUrlReason; }
// A relative path is refused even when the file exists, because its meaning would shift with the
// working directory. Parse therefore makes the path absolute before it calls this.
Reason CheckCaFile(const fs::path& path) {
    return path.is_absolute() && IsReadableFile(path) ? nullptr : CaFileReason;
}

// Setters raise the reason, naming the key and never the value.
[[noreturn]] void Refuse(std::string_view key, Reason reason) {
    throw core::ArgumentError(std::string(key), std::string(key) + " " + reason + ".");
}

// A loader entry: checks the file's text for a key and sets it, or gives the reason.
using Apply = std::function<Reason(InstallationSettings&, const std::string&)>;

// The check and the setter are template arguments, so each table entry is a plain function.
// Checking here first makes a bad value come back as a reason; the setter repeats the check and
// would throw instead.
template <Reason (*Check)(const std::string&), InstallationSettings& (InstallationSettings::*Set)(std::string)>
Reason CheckedText(InstallationSettings& settings, const std::string& value) {
    if (Reason reason = Check(value)) return reason;
    (settings.*Set)(value);
    return nullptr;
}

// The text is parsed here because the XOR key setters take a finished number, for which every
// 32-bit value is allowed.
template <InstallationSettings& (InstallationSettings::*Set)(int32_t)>
Reason XorKey(InstallationSettings& settings, const std::string& value) {
    const auto key = ParseXorKey(value);
    if (!key) return XorKeyReason;
    (settings.*Set)(*key);
    return nullptr;
}

}  // namespace

// As in the other checked setters, the value is examined before it is moved in, so a refused one
// leaves the previous setting untouched. Returning *this lets calls be chained.
InstallationSettings& InstallationSettings::SetUpdateServerDomain(std::string value) {
    if (Reason reason = CheckHostName(value)) Refuse(UpdateServerDomainKey, reason);
    _updateServerDomain = std::move(value);
    return *this;
}

InstallationSettings& InstallationSettings::SetLauncherStartUrl(std::string value) {
    if (Reason reason = CheckHostName(value)) Refuse(LauncherStartUrlKey, reason);
    _launcherStartUrl = std::move(value);
    return *this;
}

InstallationSettings& InstallationSettings::SetBunnyCdnAccessKey(std::string value) {
    if (Reason reason = CheckAccessKey(value)) Refuse(BunnyCdnAccessKeyKey, reason);
    _bunnyCdnAccessKey = std::move(value);
    return *this;
}

InstallationSettings& InstallationSettings::SetBlowfishKey(std::string value) {
    if (Reason reason = CheckBlowfishKey(value)) Refuse(BlowfishKeyKey, reason);
    _blowfishKey = std::move(value);
    return *this;
}

InstallationSettings& InstallationSettings::SetAccountCredentialsXorKey1(int32_t value) {
    _xorKey1 = value;
    return *this;
}

InstallationSettings& InstallationSettings::SetAccountCredentialsXorKey2(int32_t value) {
    _xorKey2 = value;
    return *this;
}

// No check is needed: the array type already fixes the length at 256 bytes.
InstallationSettings& InstallationSettings::SetLogScrambleTable(const ScrambleTable& value) {
    _logScrambleTable = value;
    return *this;
}

InstallationSettings& InstallationSettings::SetGoogleDnsUrl(std::string value) {
    if (Reason reason = CheckDnsUrl(value)) Refuse(GoogleDnsUrlKey, reason);
    _googleDnsUrl = std::move(value);
    return *this;
}

InstallationSettings& InstallationSettings::SetCloudflareDnsUrl(std::string value) {
    if (Reason reason = CheckDnsUrl(value)) Refuse(CloudflareDnsUrlKey, reason);
    _cloudflareDnsUrl = std::move(value);
    return *this;
}

InstallationSettings& InstallationSettings::SetQuad9DnsUrl(std::string value) {
    if (Reason reason = CheckDnsUrl(value)) Refuse(Quad9DnsUrlKey, reason);
    _quad9DnsUrl = std::move(value);
    return *this;
}

InstallationSettings& InstallationSettings::SetAdGuardDnsUrl(std::string value) {
    if (Reason reason = CheckDnsUrl(value)) Refuse(AdGuardDnsUrlKey, reason);
    _adGuardDnsUrl = std::move(value);
    return *this;
}

// The file is probed when the setting is made and only its path is kept, so whoever opens it later
// still has to cope with its being gone.
InstallationSettings& InstallationSettings::SetExtraCaFile(fs::path value) {
    if (Reason reason = CheckCaFile(value)) Refuse(ExtraCaFileKey, reason);
    _extraCaFile = std::move(value);
    return *this;
}

InstallationSettings& InstallationSettings::SetSelfUpdatePublisherKey(const PublisherKey& value) {
    _publisherKey = value;
    return *this;
}

// Can raise IoError when the executable's folder cannot be found. That happens before Load is
// entered, so Load's own error handling does not cover it.
fs::path InstallationSettings::DefaultPath() {
    return ProjectConfig::LauncherFolder() / fs::path(std::string(FileName));
}

InstallationSettings InstallationSettings::Load(const fs::path& path) {
    InstallationSettings settings;
    std::string bytes;
    try {
        // Only a regular file is read; a FIFO or device in its place is refused without blocking.
        infrastructure::ini::RegularFile::Rules rules;
        rules.MaxBytes = MaxFileBytes;
        bytes = infrastructure::ini::RegularFile::ReadAllBytes(path, rules);
    } catch (const core::FileNotFoundError&) {
        // The path is recorded on the failure routes too, so that a report can name the file the
        // problem belongs to.
        settings._sourcePath = path;
        settings._problems.push_back({true, {}, "not found; no installation values are set"});
        return settings;
    } catch (const core::IoError& e) {
        settings._sourcePath = path;
        // EFBIG is taken as the sign that the size limit was exceeded. The limit is spelled out in
        // the text, so it has to change together with MaxFileBytes.
        settings._problems.push_back({true, {}, e.Errno() == EFBIG
                                                    ? "is larger than 1 MiB; no installation values are set"
                                                    : "cannot be read; no installation values are set"});
        return settings;
    } catch (const std::exception&) {
        settings._sourcePath = path;
        settings._problems.push_back({true, {}, "cannot be read; no installation values are set"});
        return settings;
    }
    fs::path folder = path.parent_path();
    // A bare file name has an empty parent path, so "." stands in for the current directory as the
    // base of a relative ExtraCaFile.
    settings = Parse(infrastructure::ini::IniParser::DecodeFileBytes(bytes), folder.empty() ? fs::path(".") : folder);
    // Set after the assignment above, which replaces the whole object, including any source path
    // stored earlier.
    settings._sourcePath = path;
    return settings;
}

InstallationSettings InstallationSettings::Parse(std::string_view iniText, const fs::path& baseFolder) {
    InstallationSettings settings;
    infrastructure::ini::IniData data;
    try {
        data = infrastructure::ini::IniParser().Parse(iniText);
    } catch (const std::exception&) {
        // The parser's message may quote a line, and a line may hold a key: keep it out.
        settings._problems.push_back(
            {true, {}, "is not valid INI text (a line without \"=\", or a key or section given twice); no installation values are set"});
        return settings;
    }

    // Misplaced keys are warnings and are gathered before the section is looked up, so a file
    // without the section still reports them. Their values are not applied.
    for (const auto& key : data.Global().Keys())
        settings._problems.push_back({false, key.Name, "stands outside the [Installation] section; ignored"});
    for (const auto& section : data.Sections()) {
        if (section.Name() == SectionName) continue;
        for (const auto& key : section.Keys())
            settings._problems.push_back({false, key.Name, "stands outside the [Installation] section; ignored"});
    }
    const auto* section = data.FindSection(SectionName);
    if (section == nullptr) {
        settings._problems.push_back({true, {}, "has no [Installation] section; no installation values are set"});
        return settings;
    }

    using S = InstallationSettings;
    // A new setting needs an entry here, or its key is reported as unknown. The table is local
    // because one entry refers to baseFolder, which lives only as long as this call.
    const std::pair<std::string_view, Apply> entries[] = {
        {UpdateServerDomainKey, CheckedText<CheckHostName, &S::SetUpdateServerDomain>},
        {LauncherStartUrlKey, CheckedText<CheckHostName, &S::SetLauncherStartUrl>},
        {BunnyCdnAccessKeyKey, CheckedText<CheckAccessKey, &S::SetBunnyCdnAccessKey>},
        {BlowfishKeyKey, CheckedText<CheckBlowfishKey, &S::SetBlowfishKey>},
        {AccountCredentialsXorKey1Key, XorKey<&S::SetAccountCredentialsXorKey1>},
        {AccountCredentialsXorKey2Key, XorKey<&S::SetAccountCredentialsXorKey2>},
        {LogScrambleTableKey,
         [](S& s, const std::string& v) -> Reason {
             const auto table = ParseHexBytes<256>(v);
             if (!table) return TableReason;
             s.SetLogScrambleTable(*table);
             return nullptr;
         }},
        {GoogleDnsUrlKey, CheckedText<CheckDnsUrl, &S::SetGoogleDnsUrl>},
        {CloudflareDnsUrlKey, CheckedText<CheckDnsUrl, &S::SetCloudflareDnsUrl>},
        {Quad9DnsUrlKey, CheckedText<CheckDnsUrl, &S::SetQuad9DnsUrl>},
        {AdGuardDnsUrlKey, CheckedText<CheckDnsUrl, &S::SetAdGuardDnsUrl>},
        {ExtraCaFileKey,
         [&baseFolder](S& s, const std::string& v) -> Reason {
             fs::path file(v);
             // With the base folder /opt/app, "certs/../ca.pem" becomes /opt/app/ca.pem after both
             // steps. A base folder that is itself relative is resolved against the working
             // directory.
             if (file.is_relative()) file = fs::absolute(baseFolder / file);
             // Works on the text of the path alone and does not follow symbolic links.
             file = file.lexically_normal();
             if (Reason reason = CheckCaFile(file)) return reason;
             s.SetExtraCaFile(std::move(file));
             return nullptr;
         }},
        {SelfUpdatePublisherKeyKey,
         [](S& s, const std::string& v) -> Reason {
             const auto key = ParseHexBytes<32>(v);
             if (!key) return PublisherKeyReason;
             s.SetSelfUpdatePublisherKey(*key);
             return nullptr;
         }},
    };

    // Keys are handled one by one, so a bad value costs its own setting and the rest still load.
    for (const auto& key : section->Keys()) {
        auto it = std::find_if(std::begin(entries), std::end(entries),
                               [&](const auto& entry) { return entry.first == key.Name; });
        if (it == std::end(entries)) {
            settings._problems.push_back({false, key.Name, "is not a known installation setting; ignored"});
            continue;
        }
        if (key.Value.empty()) continue;  // left blank on purpose: not set
        try {
            // A null reason means that the value was set. A BlowfishKey of 15 digits gives an
            // error reading "must be 16 upper-case hexadecimal digits; not set".
            if (Reason reason = it->second(settings, key.Value))
                settings._problems.push_back({true, key.Name, std::string(reason) + "; not set"});
        } catch (const std::exception&) {
            // Not a malformed value but one that cannot be looked at (the working folder is gone,
            // memory ran out): the key stays unset all the same.
            settings._problems.push_back({true, key.Name, "cannot be used; not set"});
        }
    }
    return settings;
}

}  // namespace launcher::application::configuration
