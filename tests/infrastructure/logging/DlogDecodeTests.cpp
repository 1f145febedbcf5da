#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/DlogDecoder.h"
#include "support/TempDir.h"

namespace launcher::infrastructure::logging {
namespace {

namespace fs = std::filesystem;
using launcher::tests::DlogDecoder;
using launcher::tests::TempDir;
using launcher::tests::WriteText;

// With a zero table the scrambled bytes are the text itself, so a CR LF inside a record stands
// in the file as it is and only what follows it tells it apart from a record's end.
TEST(DlogDecodeFileTest, RecordsStraddlingTheReadersPiecesDecodeAsFromOneBuffer) {
    TempDir dir;
    const DlogDecoder::Table zero{};
    const std::string second = "[2026-01-01 00:00:01.000] second\r\nstill the second";
    const std::string third = "[2026-01-01 00:00:02.000] third";
    // The first record's length moves its CR LF and the bytes that decide it across the 64 KiB
    // boundary of the file reader's pieces.
    for (size_t length = 65536 - 30; length <= 65536 + 2; ++length) {
        SCOPED_TRACE(length);
        std::string first = "[2026-01-01 00:00:00.000] first\r\nnot a record start ";
        first += std::string(length - first.size(), 'x');
        const std::string bytes = first + "\r\n" + second + "\r\n" + third + "\r\n";
        WriteText(dir / "log.dlog", bytes);
        const std::vector<std::string> expected{first, second, third};
        EXPECT_EQ(DlogDecoder::Decode(bytes, zero), expected);
        EXPECT_EQ(DlogDecoder::DecodeFile(dir / "log.dlog", zero), expected);
    }
}

struct ToolRun {
    int exitCode = -1;  // -1: it had to be killed
    std::string out;
    std::string err;
};

// Runs dlog-decode with a zero table on the files, stdout to `out` (a file of the run's own by
// default); a run that does not end within ten seconds is killed.
ToolRun RunTool(const TempDir& dir, const std::vector<std::string>& files, const std::string& out = {}) {
    const std::string outPath = out.empty() ? (dir / "stdout").string() : out;
    const std::string errPath = (dir / "stderr").string();
    std::vector<std::string> args{DLOG_DECODE_PROGRAM, "--table", std::string(512, '0')};
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ToolRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return run;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.err = launcher::tests::ReadText(errPath);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (out.empty()) run.out = launcher::tests::ReadText(outPath);
    run.err = launcher::tests::ReadText(errPath);
    return run;
}

TEST(DlogDecodeToolTest, EveryFailureIsReportedAndEndsNonZero) {
    TempDir dir;
    WriteText(dir / "good.dlog", "[2026-01-01 00:00:00.000] one\r\n[2026-01-01 00:00:01.000] two\r\n");
    const ToolRun good = RunTool(dir, {(dir / "good.dlog").string()});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(good.out, "[2026-01-01 00:00:00.000] one\n[2026-01-01 00:00:01.000] two\n");

    fs::create_directory(dir / "folder.dlog");
    ASSERT_EQ(::mkfifo((dir / "fifo.dlog").c_str(), 0600), 0);
    struct Case { const char* name; std::string file; };
    const Case cases[] = {
        {"folder", (dir / "folder.dlog").string()},
        {"FIFO without a writer", (dir / "fifo.dlog").string()},
        {"endless device", "/dev/zero"},
        {"missing", (dir / "missing.dlog").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The good file after the bad one is still decoded.
        const ToolRun run = RunTool(dir, {c.file, (dir / "good.dlog").string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("dlog-decode: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.file), std::string::npos) << run.err;
        EXPECT_EQ(run.out, good.out);
    }

    // An output that cannot be written is a failure too.
    const ToolRun full = RunTool(dir, {(dir / "good.dlog").string()}, "/dev/full");
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_NE(full.err.find("cannot write the output"), std::string::npos) << full.err;
}

}  // namespace
}  // namespace launcher::infrastructure::logging
