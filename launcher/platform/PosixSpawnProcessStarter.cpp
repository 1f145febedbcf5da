/*
 * Starts a program detached from the launcher's descriptors, signals and session, and returns its
 * process id. Start fills the file actions and attributes held by SpawnSettings, builds the
 * argument vector, spawns, then hands the child to a detached thread that collects its exit
 * status. Each preparation step and the spawn itself pass their result through Check, which turns
 * a failure into an exception through Fail, so nothing is started after a failed step.
 */
#include "launcher/platform/PosixSpawnProcessStarter.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "launcher/core/Errors.h"

extern char** environ;

namespace launcher::platform {

namespace {

// Releases the spawn descriptions on every exit path.
struct SpawnSettings {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

// A refusal for lack of rights (EACCES, EPERM) gets its own exception type, so callers can tell it
// from other failures; both types carry the error number.
[[noreturn]] void Fail(const std::string& what, const std::string& fileName, int error) {
    const std::string message = what + " '" + fileName + "': " + std::strerror(error);
    if (error == EACCES || error == EPERM) throw core::UnauthorizedAccessError(message, error);
    throw core::IoError(message, error);
}

// The posix_spawn family returns the error number instead of setting errno, so the result itself
// is what must be reported.
void Check(int result, const char* what, const std::string& fileName) {
    if (result != 0) Fail(what, fileName, result);
}

}  // namespace

std::int64_t PosixSpawnProcessStarter::Start(const ProcessStartInfo& startInfo) {
    if (startInfo.FileName.empty()) throw core::ArgumentError("startInfo", "The executable path is empty");
    SpawnSettings settings;
    const std::string& file = startInfo.FileName;
    if (!startInfo.WorkingDirectory.empty()) {
        // File actions run in the child before the program is executed, so a relative FileName is
        // looked up from this folder, not from the launcher's.
        Check(posix_spawn_file_actions_addchdir_np(&settings.actions, startInfo.WorkingDirectory.c_str()),
              "Cannot set the working folder for", file);
    }
    // STDERR_FILENO + 1 is 3: descriptors 0, 1 and 2 stay open in the child and everything from 3
    // up is closed.
    Check(posix_spawn_file_actions_addclosefrom_np(&settings.actions, STDERR_FILENO + 1),
          "Cannot close inherited descriptors for", file);

    sigset_t signals;
    sigemptyset(&signals);
    Check(posix_spawnattr_setsigmask(&settings.attributes, &signals), "Cannot set the signal mask for", file);
    // The set is reused: the empty one was already copied into the attributes as the mask, and the
    // full one now lists the signals to reset.
    sigfillset(&signals);
    Check(posix_spawnattr_setsigdefault(&settings.attributes, &signals), "Cannot reset signals for", file);
    // The mask and the default set take effect only when their flags are given here; setting the
    // attributes alone changes nothing.
    Check(posix_spawnattr_setflags(&settings.attributes,
                                   POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID),
          "Cannot set the start flags for", file);

    std::vector<char*> argv;
    // Two extra places hold the program name and the closing null: two arguments make four
    // entries. The pointers borrow the strings of startInfo, which must stay unchanged until
    // posix_spawn returns.
    argv.reserve(startInfo.Arguments.size() + 2);
    argv.push_back(const_cast<char*>(file.c_str()));
    for (const auto& argument : startInfo.Arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    Check(posix_spawn(&pid, file.c_str(), &settings.actions, &settings.attributes, argv.data(), environ),
          "Cannot start", file);

    // The child is already running, so a failure to make the thread must not escape: the caller
    // would lose the pid of a started program.
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the program runs all the same, only its end stays uncollected.
    }
    return static_cast<std::int64_t>(pid);
}

}  // namespace launcher::platform
