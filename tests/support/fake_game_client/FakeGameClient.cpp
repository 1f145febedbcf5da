// A stand-in for the game client, started by the tests (and the demonstration) exactly as the
// launcher starts the real one: as any executable file, typically copied to
// <game>/system/kv.exe.
//
// On start it
//  1. publishes its protection block "Local\RiDizez_SharedMemory_<project>_<pid>" (POSIX
//     "/RiDizez_SharedMemory_<project>_<pid>", 260 bytes) as the game side does: the account
//     name read from its "-auth:" token (decoded with this machine's adapter mask), the
//     project from "-project_name:" (default Velmaride), protection version 1;
//  2. then writes its record, atomically, to <dir>/fake-game-client-<pid>.json, where <dir>
//     is $FAKE_GAME_CLIENT_RECORD_DIR or else its working folder. The record is one JSON
//     object:
//       {"pid": 4321, "cwd": "/game/system", "exe": "/game/system/kv.exe",
//        "argv": ["/game/system/kv.exe", "-lang:1", ...],
//        "fds": [0, 1, 2] (the descriptors it was started with),
//        "block": "Local\\RiDizez_SharedMemory_Velmaride_4321" (absent without a block),
//        "token": {"account": "...", "serverId": 3, "character": 0, "ip": "..."}
//                 (absent without "-auth:"; the password and PIN are never written)}
//     Once the record exists, the block exists too.
//  3. runs until SIGTERM, SIGINT or SIGHUP, until the file <dir>/fake-game-client-<pid>.exit
//     appears, or until $FAKE_GAME_CLIENT_LIFETIME_MS passes (default 600000; 0: no limit),
//     then removes its block and exits with 0.
//
// Environment:
//   FAKE_GAME_CLIENT_ACCOUNT   the account name for the block instead of the token's
//   FAKE_GAME_CLIENT_NO_BLOCK  "1": publish no block (a client without protection module)
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/core/Hex.h"
#include "launcher/infrastructure/communication/AuthDataGenerator.h"
#include "launcher/infrastructure/game/SharedMemoryData.h"
#include "launcher/infrastructure/game/SharedMemoryReader.h"
#include "launcher/platform/LinuxNetworkAdapters.h"
#include "launcher/platform/PosixSharedMemory.h"

namespace {

namespace fs = std::filesystem;
using launcher::infrastructure::communication::AuthDataGenerator;
using launcher::infrastructure::game::SharedMemoryData;
using launcher::infrastructure::game::SharedMemoryReader;

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> ArgumentValue(const std::vector<std::string>& arguments, std::string_view prefix) {
    for (const auto& argument : arguments) {
        if (argument.starts_with(prefix)) return argument.substr(prefix.size());
    }
    return std::nullopt;
}

// The token's record with this machine's mask taken off, or none for a malformed token.
std::optional<AuthDataGenerator::Record> DecodeToken(std::string_view token) {
    if (token.size() != AuthDataGenerator::TokenLength) return std::nullopt;
    const std::string adapterText = AuthDataGenerator::GetMacAddress(launcher::platform::LinuxNetworkAdapters());
    std::array<std::uint8_t, 4> mask{0, 0, 0, 0};
    for (std::size_t i = 1; i < 4 && i < adapterText.size(); ++i) mask[i] = static_cast<std::uint8_t>(adapterText[i]);
    AuthDataGenerator::Record record{};
    if (!launcher::core::Hex::Decode(token, record)) return std::nullopt;
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(record[i] ^ mask[i % 4]);
    return record;
}

std::string ZeroEnded(const AuthDataGenerator::Record& record, std::size_t offset, std::size_t size) {
    std::string text;
    for (std::size_t i = offset; i < offset + size && record[i] != 0; ++i) text.push_back(static_cast<char>(record[i]));
    return text;
}

nlohmann::json TokenFields(const AuthDataGenerator::Record& record) {
    std::uint32_t server = 0;
    for (std::size_t i = 0; i < 4; ++i) server |= static_cast<std::uint32_t>(record[76 + i]) << (8 * i);
    return {{"account", ZeroEnded(record, 0, 32)},
            {"serverId", static_cast<std::int32_t>(server)},
            {"character", static_cast<std::int8_t>(record[80])},
            {"ip", ZeroEnded(record, 81, 16)}};
}

// The open descriptors, except the one that lists them.
std::vector<int> OpenDescriptors() {
    std::vector<int> fds;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string target = fs::read_symlink(it->path(), ec).string();
        if (!ec && target.starts_with("/proc/") && target.ends_with("/fd")) continue;
        fds.push_back(std::atoi(it->path().filename().c_str()));
    }
    std::sort(fds.begin(), fds.end());
    return fds;
}

void WriteAtomically(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    const std::int64_t pid = getpid();

    // Signals are taken synchronously below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        const fs::path cwd = fs::current_path();
        const fs::path recordDir = Environment("FAKE_GAME_CLIENT_RECORD_DIR").value_or(cwd.string());
        const std::string stem = "fake-game-client-" + std::to_string(pid);

        nlohmann::json record = {{"pid", pid}, {"cwd", cwd.string()}, {"argv", arguments}, {"fds", OpenDescriptors()}};
        std::error_code ec;
        record["exe"] = fs::read_symlink("/proc/self/exe", ec).string();

        std::string account;
        if (const auto token = ArgumentValue(arguments, "-auth:")) {
            if (const auto decoded = DecodeToken(*token)) {
                record["token"] = TokenFields(*decoded);
                account = record["token"]["account"].get<std::string>();
            }
        }
        if (const auto forced = Environment("FAKE_GAME_CLIENT_ACCOUNT")) account = *forced;

        launcher::platform::PosixSharedMemory memory;
        std::unique_ptr<launcher::platform::ISharedMemoryObject> block;
        std::string blockName;
        if (Environment("FAKE_GAME_CLIENT_NO_BLOCK") != "1") {
            const std::string project = ArgumentValue(arguments, "-project_name:").value_or("Velmaride");
            blockName = SharedMemoryReader::BlockName(pid, project);
            block = memory.CreateOrOpen(blockName, SharedMemoryData::Size);
            auto view = block->MapView(0, SharedMemoryData::Size);
            SharedMemoryData::Write(view->Bytes().first<SharedMemoryData::Size>(), account, 1);
            record["block"] = blockName;
        }

        WriteAtomically(recordDir / (stem + ".json"),
                        record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");

        const long lifetime = std::atol(Environment("FAKE_GAME_CLIENT_LIFETIME_MS").value_or("600000").c_str());
        const auto started = std::chrono::steady_clock::now();
        const fs::path exitFile = recordDir / (stem + ".exit");
        for (;;) {
            const timespec wait{0, 50'000'000};
            if (sigtimedwait(&stopSignals, nullptr, &wait) > 0) break;
            if (fs::exists(exitFile, ec)) break;
            if (lifetime > 0 && std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(lifetime)) break;
        }
        if (block) memory.Remove(blockName);
        return 0;
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "fake game client: %s\n", ex.what());
        return 70;
    }
}
