/*
 * Checks named shared memory from both sides: through the class under test and through direct
 * shm_open, fstat and mkfifo calls on the same name. Names are first translated from the Windows
 * style to a single POSIX name. The other tests share a fixture that gives each process its own
 * name and removes the object afterwards. They cover permissions, content across reopening, bounds
 * of views, planted FIFOs and the life of a view after its name is removed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "launcher/core/Errors.h"
#include "launcher/platform/PosixSharedMemory.h"

using launcher::platform::PosixSharedMemory;

namespace {

// A name of its own per test and process, so parallel runs never meet.
std::string UniqueName(const std::string& tag) {
    return "LauncherTest_" + tag + "_" + std::to_string(getpid());
}

struct ShmNameCase {
    std::string input;
    std::string expected;  // empty: refused
};

class PlatformSharedMemoryName : public testing::TestWithParam<ShmNameCase> {};

// An empty expected value selects the refusal check, since no valid POSIX name is empty.
TEST_P(PlatformSharedMemoryName, MapsWindowsNamespacesToOnePosixName) {
    const auto& c = GetParam();
    if (c.expected.empty()) {
        EXPECT_THROW(PosixSharedMemory::ToPosixName(c.input), launcher::core::ArgumentError);
    } else {
        EXPECT_EQ(PosixSharedMemory::ToPosixName(c.input), c.expected);
    }
}

// Refused are names with nothing left after the prefix, names with a slash inside, and 300
// characters, which exceed the 255 a file name may have. Tests are named by index because the
// inputs contain characters that test names do not allow.
INSTANTIATE_TEST_SUITE_P(
    Names, PlatformSharedMemoryName,
    testing::Values(ShmNameCase{"VELMARIDE_UPDATER_SHARE", "/VELMARIDE_UPDATER_SHARE"},
                    ShmNameCase{"Local\\RiDizez_SharedMemory_Velmaride_4321", "/RiDizez_SharedMemory_Velmaride_4321"},
                    ShmNameCase{"Global\\Velmaride_SingleInstance", "/Velmaride_SingleInstance"},
                    ShmNameCase{"", ""}, ShmNameCase{"Local\\", ""}, ShmNameCase{"a/b", ""},
                    ShmNameCase{std::string(300, 'x'), ""}),
    [](const testing::TestParamInfo<ShmNameCase>& info) { return "Case" + std::to_string(info.index); });

class PlatformSharedMemoryTest : public testing::Test {
protected:
    // Shared memory outlives the process that made it, so the name has to be removed even when an
    // assertion ended the test early. It also runs where no object was created.
    void TearDown() override { memory.Remove(name); }
    PosixSharedMemory memory;
    std::string name = UniqueName("shm");
};

TEST_F(PlatformSharedMemoryTest, CreatesOwnerOnlyZeroedObjectAndKeepsContentOnReopen) {
    {
        // Deliberately not a multiple of the page size: the reported size must be the requested
        // one, not a rounded one.
        auto object = memory.CreateOrOpen(name, 65535);
        EXPECT_EQ(object->Size(), 65535u);
        auto view = object->MapView(0, 65535);
        for (auto byte : view->Bytes()) ASSERT_EQ(byte, 0);
        // Marks the first and the last byte, so the reopened object proves that neither end was
        // cleared or cut.
        view->Bytes()[0] = 0x42;
        view->Bytes()[65534] = 0x43;
    }
    // Asks the system directly, so the permission check does not depend on the class under test.
    struct stat info {};
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &info), 0);
    close(fd);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Opening with the same size must find the old object and leave its bytes alone.
    auto again = memory.CreateOrOpen(name, 65535);
    auto view = again->MapView(0, 65535);
    EXPECT_EQ(view->Bytes()[0], 0x42);
    EXPECT_EQ(view->Bytes()[65534], 0x43);

    auto reader = memory.OpenExisting(name, false);
    // mmap takes page-aligned offsets only. With 4096-byte pages, 65534 is 15 pages plus 4094
    // bytes, so the view has to map from a page start and skip ahead.
    EXPECT_EQ(reader->MapView(65534, 1)->Bytes()[0], 0x43);
}

TEST_F(PlatformSharedMemoryTest, TakesAwayOtherUsersAccessFromAnExistingObject) {
    const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    // The umask cuts the mode given at creation, for example 0666 to 0644 under 022; fchmod sets
    // it in full.
    fchmod(fd, 0666);
    close(fd);
    // The object already exists with wide permissions, and opening it must narrow them to the
    // owner.
    auto object = memory.CreateOrOpen(name, 4096);
    struct stat info {};
    const int check = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    ASSERT_GE(check, 0);
    fstat(check, &info);
    close(check);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PlatformSharedMemoryTest, MissingObjectReportsNotFound) {
    try {
        memory.OpenExisting(name, false);
        FAIL() << "opened a missing object";
    } catch (const launcher::core::IoError& error) {
        EXPECT_EQ(error.Errno(), ENOENT);
    }
}

TEST_F(PlatformSharedMemoryTest, RefusesAViewLargerThanTheObjectInsteadOfFaulting) {
    // A zero-length object: mapping and touching it would raise SIGBUS.
    const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    auto object = memory.OpenExisting(name, false);
    // Opening an empty object is allowed; asking for a view beyond its size is what fails.
    EXPECT_EQ(object->Size(), 0u);
    EXPECT_THROW(object->MapView(0, 260), launcher::core::IoError);
}

// /dev/shm is writable by every local user: a FIFO planted under a name we are about to read
// would hold a plain read-only open until somebody writes to it.
TEST_F(PlatformSharedMemoryTest, PlantedFifoIsRefusedAtOnceInsteadOfHoldingTheOpen) {
    const std::string path = "/dev/shm/" + name;
    struct Case {
        bool foreign;
        int errnoValue;
    };
    // A FIFO of our own fails for its type with EINVAL, one owned by somebody else with EACCES.
    for (const Case c : {Case{false, EINVAL}, Case{true, EACCES}}) {
        if (c.foreign && geteuid() != 0) continue;  // only root can plant one for another user
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << path;
        if (c.foreign) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }

        // Runs on a thread of its own, so an open that blocks can be timed and reported instead of
        // hanging the test.
        auto opening = std::async(std::launch::async, [this] {
            try {
                memory.OpenExisting(name, false);
                // Zero means the open succeeded, which matches neither expected errno and so fails
                // the comparison below.
                return 0;
            } catch (const launcher::core::IoError& error) {
                return error.Errno();
            }
        });
        if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Release the blocked open so that the test can end.
            const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            // The writer's arrival lets the blocked open return. The thread must finish before the
            // test leaves, because it uses the fixture.
            opening.wait();
            if (writer >= 0) close(writer);
            unlink(path.c_str());
            FAIL() << "opening a FIFO waited for a writer (foreign: " << c.foreign << ")";
        }
        EXPECT_EQ(opening.get(), c.errnoValue) << "foreign: " << c.foreign;
        // Frees the path, or mkfifo would fail with EEXIST in the next round.
        unlink(path.c_str());
    }
}

TEST_F(PlatformSharedMemoryTest, RemovedNameIsGoneButOpenViewsStayValid) {
    auto object = memory.CreateOrOpen(name, 100);
    auto view = object->MapView(0, 100);
    // Removing takes away the name alone; the memory lives on while something still maps it.
    memory.Remove(name);
    view->Bytes()[99] = 7;
    EXPECT_EQ(view->Bytes()[99], 7);
    EXPECT_THROW(memory.OpenExisting(name, false), launcher::core::IoError);
}

}  // namespace
