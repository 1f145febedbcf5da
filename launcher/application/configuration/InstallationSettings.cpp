#include "launcher/application/configuration/InstallationSettings.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <system_error>

#include "launcher/application/configuration/ProjectConfig.h"
#include "launcher/core/Errors.h"
#include "launcher/infrastructure/ini/IniParseError.h"
#include "launcher/infrastructure/ini/IniParser.h"
#include "launcher/infrastructure/ini/RegularFile.h"

namespace launcher::application::configuration {
namespace fs = std::filesystem;
namespace {

bool IsHexDigit(char c, bool upperOnly, bool lowerOnly) {
    if (c >= '0' && c <= '9') return true;
    if (c >= 'A' && c <= 'F') return !lowerOnly;
    if (c >= 'a' && c <= 'f') return !upperOnly;
    return false;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}

template <size_t N>
std::optional<std::array<uint8_t, N>> ParseHexBytes(std::string_view text) {
    if (text.size() != N * 2) return std::nullopt;
    std::array<uint8_t, N> bytes{};
    for (size_t i = 0; i < N; ++i) {
        char high = text[2 * i], low = text[2 * i + 1];
        if (!IsHexDigit(high, false, false) || !IsHexDigit(low, false, false)) return std::nullopt;
        bytes[i] = static_cast<uint8_t>(HexValue(high) * 16 + HexValue(low));
    }
    return bytes;
}

// Reasons are fixed texts: a reason never repeats the value it refuses.
constexpr const char* HostNameReason = "must be a DNS host name (letters, digits, \"-\", \"_\", dot-separated labels)";
constexpr const char* AccessKeyReason =
    "must be 41 characters: lower-case hexadecimal groups of 8, 4, 4, 12, 4 and 4 digits joined by \"-\"";
constexpr const char* BlowfishKeyReason = "must be 16 upper-case hexadecimal digits";
constexpr const char* XorKeyReason = "must be a 32-bit signed integer (decimal, or hexadecimal after \"0x\")";
constexpr const char* TableReason = "must be 512 hexadecimal digits (256 bytes)";
constexpr const char* DnsUrlReason = "must be an https:// base address without spaces, query or fragment";
constexpr const char* CaFileReason = "must name a readable regular file";
constexpr const char* PublisherKeyReason = "must be 64 hexadecimal digits (a raw Ed25519 public key)";

bool IsHostName(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    size_t labelLength = 0;
    for (char c : text) {
        if (c == '.') {
            if (labelLength == 0) return false;
            labelLength = 0;
            continue;
        }
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok || ++labelLength > 63) return false;
    }
    return labelLength > 0;
}

bool IsAccessKey(std::string_view text) {
    static constexpr size_t groups[] = {8, 4, 4, 12, 4, 4};
    if (text.size() != 41) return false;
    size_t pos = 0;
    for (size_t g = 0; g < 6; ++g) {
        if (g != 0) {
            if (text[pos] != '-') return false;
            ++pos;
        }
        for (size_t i = 0; i < groups[g]; ++i, ++pos)
            if (!IsHexDigit(text[pos], false, true)) return false;
    }
    return pos == text.size();
}

bool IsBlowfishKey(std::string_view text) {
    return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) { return IsHexDigit(c, true, false); });
}

std::optional<int32_t> ParseXorKey(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::string_view digits = text.substr(2);
        if (digits.size() > 8) return std::nullopt;
        uint32_t value = 0;
        for (char c : digits) {
            if (!IsHexDigit(c, false, false)) return std::nullopt;
            value = value * 16 + static_cast<uint32_t>(HexValue(c));
        }
        return static_cast<int32_t>(value);
    }
    size_t pos = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        pos = 1;
    }
    if (pos == text.size() || text.size() - pos > 10) return std::nullopt;
    int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        if (text[pos] < '0' || text[pos] > '9') return std::nullopt;
        value = value * 10 + (text[pos] - '0');
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

bool IsDnsUrl(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    if (text.size() <= scheme.size() || text.substr(0, scheme.size()) != scheme) return false;
    if (text[scheme.size()] == '/') return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '?' || c == '#';
    });
}

bool IsReadableFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream probe(path, std::ios::binary);
    return probe.good();
}

[[noreturn]] void Refuse(std::string_view key, const char* reason) {
    throw core::ArgumentError(std::string(key), std::string(key) + " " + reason + ".");
}

}  // namespace

InstallationSettings& InstallationSettings::SetUpdateServerDomain(std::string value) {
    if (!IsHostName(value)) Refuse(UpdateServerDomainKey, HostNameReason);
    _updateServerDomain = std::move(value);
    return *this;
}

InstallationSettings& InstallationSettings::SetLauncherStartUrl(std::string value) {
    if (!IsHostName(value)) Refuse(LauncherStartUrlKey, HostNameReason);
    _launcherStartUrl = std::move(value);
    return *this;
}

InstallationSettings& InstallationSettings::SetBunnyCdnAccessKey(std::string value) {
    if (!IsAccessKey(value)) Refuse(BunnyCdnAccessKeyKey, AccessKeyReason);
    _bunnyCdnAccessKey = std::move(value);
    return *this;
}

InstallationSettings& InstallationSettings::SetBlowfishKey(std::string value) {
    if (!IsBlowfishKey(value)) Refuse(BlowfishKeyKey, BlowfishKeyReason);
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

InstallationSettings& InstallationSettings::SetLogScrambleTable(const ScrambleTable& value) {
    _logScrambleTable = value;
    return *this;
}

InstallationSettings& InstallationSettings::SetGoogleDnsUrl(std::string value) {
    if (!IsDnsUrl(value)) Refuse(GoogleDnsUrlKey, DnsUrlReason);
    _googleDnsUrl = std::move(value);
    return *this;
}

InstallationSettings& InstallationSettings::SetCloudflareDnsUrl(std::string value) {
    if (!IsDnsUrl(value)) Refuse(CloudflareDnsUrlKey, DnsUrlReason);
    _cloudflareDnsUrl = std::move(value);
    return *this;
}

InstallationSettings& InstallationSettings::SetQuad9DnsUrl(std::string value) {
    if (!IsDnsUrl(value)) Refuse(Quad9DnsUrlKey, DnsUrlReason);
    _quad9DnsUrl = std::move(value);
    return *this;
}

InstallationSettings& InstallationSettings::SetAdGuardDnsUrl(std::string value) {
    if (!IsDnsUrl(value)) Refuse(AdGuardDnsUrlKey, DnsUrlReason);
    _adGuardDnsUrl = std::move(value);
    return *this;
}

InstallationSettings& InstallationSettings::SetExtraCaFile(fs::path value) {
    if (!value.is_absolute() || !IsReadableFile(value)) Refuse(ExtraCaFileKey, CaFileReason);
    _extraCaFile = std::move(value);
    return *this;
}

InstallationSettings& InstallationSettings::SetSelfUpdatePublisherKey(const PublisherKey& value) {
    _publisherKey = value;
    return *this;
}

fs::path InstallationSettings::DefaultPath() {
    return ProjectConfig::LauncherFolder() / fs::path(std::string(FileName));
}

InstallationSettings InstallationSettings::Load(const fs::path& path) {
    InstallationSettings settings;
    std::string bytes;
    try {
        // Only a regular file is read; a FIFO or device in its place is refused without blocking.
        bytes = infrastructure::ini::RegularFile::ReadAllBytes(path);
    } catch (const core::FileNotFoundError&) {
        settings._sourcePath = path;
        settings._problems.push_back({true, {}, "not found; no installation values are set"});
        return settings;
    } catch (const std::exception&) {
        settings._sourcePath = path;
        settings._problems.push_back({true, {}, "cannot be read; no installation values are set"});
        return settings;
    }
    fs::path folder = path.parent_path();
    settings = Parse(infrastructure::ini::IniParser::DecodeFileBytes(bytes), folder.empty() ? fs::path(".") : folder);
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

    using Setter = std::function<void(InstallationSettings&, const std::string&)>;
    auto hex32 = [](InstallationSettings& s, const std::string& v) {
        auto key = ParseHexBytes<32>(v);
        if (!key) Refuse(SelfUpdatePublisherKeyKey, PublisherKeyReason);
        s.SetSelfUpdatePublisherKey(*key);
    };
    const std::pair<std::string_view, Setter> setters[] = {
        {UpdateServerDomainKey, [](InstallationSettings& s, const std::string& v) { s.SetUpdateServerDomain(v); }},
        {LauncherStartUrlKey, [](InstallationSettings& s, const std::string& v) { s.SetLauncherStartUrl(v); }},
        {BunnyCdnAccessKeyKey, [](InstallationSettings& s, const std::string& v) { s.SetBunnyCdnAccessKey(v); }},
        {BlowfishKeyKey, [](InstallationSettings& s, const std::string& v) { s.SetBlowfishKey(v); }},
        {AccountCredentialsXorKey1Key,
         [](InstallationSettings& s, const std::string& v) {
             auto key = ParseXorKey(v);
             if (!key) Refuse(AccountCredentialsXorKey1Key, XorKeyReason);
             s.SetAccountCredentialsXorKey1(*key);
         }},
        {AccountCredentialsXorKey2Key,
         [](InstallationSettings& s, const std::string& v) {
             auto key = ParseXorKey(v);
             if (!key) Refuse(AccountCredentialsXorKey2Key, XorKeyReason);
             s.SetAccountCredentialsXorKey2(*key);
         }},
        {LogScrambleTableKey,
         [](InstallationSettings& s, const std::string& v) {
             auto table = ParseHexBytes<256>(v);
             if (!table) Refuse(LogScrambleTableKey, TableReason);
             s.SetLogScrambleTable(*table);
         }},
        {GoogleDnsUrlKey, [](InstallationSettings& s, const std::string& v) { s.SetGoogleDnsUrl(v); }},
        {CloudflareDnsUrlKey, [](InstallationSettings& s, const std::string& v) { s.SetCloudflareDnsUrl(v); }},
        {Quad9DnsUrlKey, [](InstallationSettings& s, const std::string& v) { s.SetQuad9DnsUrl(v); }},
        {AdGuardDnsUrlKey, [](InstallationSettings& s, const std::string& v) { s.SetAdGuardDnsUrl(v); }},
        {ExtraCaFileKey,
         [&baseFolder](InstallationSettings& s, const std::string& v) {
             fs::path file(v);
             if (file.is_relative()) file = fs::absolute(baseFolder / file);
             s.SetExtraCaFile(file.lexically_normal());
         }},
        {SelfUpdatePublisherKeyKey, hex32},
    };

    for (const auto& key : section->Keys()) {
        auto it = std::find_if(std::begin(setters), std::end(setters),
                               [&](const auto& entry) { return entry.first == key.Name; });
        if (it == std::end(setters)) {
            settings._problems.push_back({false, key.Name, "is not a known installation setting; ignored"});
            continue;
        }
        if (key.Value.empty()) continue;  // left blank on purpose: not set
        try {
            it->second(settings, key.Value);
        } catch (const core::ArgumentError& e) {
            // e.what() is "<key> <reason>."; the problem keeps the reason alone.
            std::string reason = e.what();
            if (reason.size() > key.Name.size() + 1) reason = reason.substr(key.Name.size() + 1);
            if (!reason.empty() && reason.back() == '.') reason.pop_back();
            settings._problems.push_back({true, key.Name, reason + "; not set"});
        } catch (const std::exception&) {
            settings._problems.push_back({true, key.Name, "cannot be used; not set"});
        }
    }
    return settings;
}

}  // namespace launcher::application::configuration
