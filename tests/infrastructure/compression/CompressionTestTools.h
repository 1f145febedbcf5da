/*
 * Gives the compression tests what they share: a way to run a reference tool and learn whether it
 * succeeded, repeatable sample bytes from a seed, progress sinks that record or throw, and paths
 * to fixture files.
 */
#pragma once
// Helpers for the compression tests: reference command-line tools, sample data, a recording
// progress sink.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher/core/Progress.h"
#include "native/NativeTestTools.h"
#include "support/TempDir.h"

// POSIX leaves it to the program to declare this variable; RunTool passes it on so that the child
// gets the same environment.
extern char** environ;

namespace launcher::tests::compression {

using launcher::tests::FindTool;

// Runs a program without a shell, its output discarded; true when it exits with 0.
inline bool RunTool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers borrow from args, which outlives the call; posix_spawn takes non-const pointers
    // but does not change the texts.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument must be a path to the program.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    // Waiting also reaps the child, so no zombie process is left.
    if (waitpid(pid, &status, 0) != pid) return false;
    // A program ended by a signal counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Text-like runs mixed with noise, so that the codecs have something to find and something
// they cannot shrink.
inline std::vector<unsigned char> SampleBytes(std::size_t size, std::uint32_t seed) {
    std::vector<unsigned char> noise = RandomBytes(size, seed);
    static constexpr std::string_view words = "patch mirror archive launcher folder ";
    std::vector<unsigned char> out(size);
    // Of every three 4096-byte blocks the third is noise, for example bytes 8192 to 12287; the
    // seed also shifts where the words start.
    for (std::size_t i = 0; i < size; ++i)
        out[i] = (i / 4096) % 3 == 2 ? noise[i] : static_cast<unsigned char>(words[(i + seed) % words.size()]);
    return out;
}

// The lock lets Report run on a worker thread while a test reads; Values returns a copy for the
// same reason.
class RecordingProgress : public core::IProgress<std::int64_t> {
public:
    void Report(const std::int64_t& value) override {
        std::lock_guard lock(_mutex);
        _values.push_back(value);
    }
    std::vector<std::int64_t> Values() const {
        std::lock_guard lock(_mutex);
        return _values;
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::int64_t> _values;
};

class ThrowingProgress : public core::IProgress<std::int64_t> {
public:
    void Report(const std::int64_t&) override {
        // Counted before the throw, so a test can see how often the sink was called.
        ++calls;
        throw std::runtime_error("sink failed");
    }
    int calls = 0;
};

inline std::filesystem::path Fixture(std::string_view name) {
    return TestDataDir() / "compression" / name;
}

}  // namespace launcher::tests::compression
