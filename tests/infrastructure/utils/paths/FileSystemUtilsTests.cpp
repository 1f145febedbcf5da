/*
 * Tests how relative paths written with either slash become paths under a root folder, and the
 * small path helpers beside that. The fixture builds a root next to an outside folder and puts
 * links between them, so that a link leaving the root can be told from one that stays inside.
 * Refusals come in two forms, a thrown ArgumentError and an empty optional, and the refusal table
 * puts the same paths through both. GetRelativePathError takes no root, so it judges a path
 * without looking for links.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/utils/FileSystemUtils.h"
#include "support/TempDir.h"

namespace launcher::infrastructure::utils {
namespace {

namespace fs = std::filesystem;
using launcher::tests::TempDir;

class FileSystemUtilsResolve : public ::testing::Test {
protected:
    // The links cover four cases: "escape" leads to a folder outside, "inner-link" to one inside,
    // "dangling" to nothing, and "file-link" to an outside file from below a real folder, so the
    // last part of a path matters too.
    void SetUp() override {
        fs::create_directories(root / "data" / "Папка с пробелами");
        fs::create_directories(outside);
        launcher::tests::WriteText(outside / "secret.txt", "x");
        fs::create_directory_symlink(outside, root / "escape");
        fs::create_directory_symlink(root / "data", root / "inner-link");
        fs::create_symlink(dir / "does-not-exist", root / "dangling");
        fs::create_symlink(outside / "secret.txt", root / "data" / "file-link");
    }

    // Declared first because root and outside are built from it, and members are initialised in
    // declaration order.
    TempDir dir;
    fs::path root = dir / "game";
    fs::path outside = dir / "outside";
};

TEST_F(FileSystemUtilsResolve, RefusesPathsThatCanLeaveTheFolder) {
    // The two strings with a NUL are given their length; from a plain literal std::string would
    // stop at the NUL and hold "a", an ordinary name.
    const std::string refused[] = {
        "..\\..\\x",
        "../x",
        "data\\..\\..\\x",
        "data/../x",  // even when it would stay inside: ".." is never needed
        "..",
        "/etc/passwd",
        "\\etc\\passwd",
        "\\\\server\\share\\x",
        "C:\\x",
        "c:x",
        std::string("a\0b", 3),
        std::string("data\\name\0.txt", 14),
        "",
        ".",
        ".\\",
        "\\",
        "escape\\secret.txt",
        "escape",
        "escape/new-file",
        "dangling",
        "dangling\\below",
        "data\\file-link",
    };
    for (const auto& path : refused) {
        EXPECT_THROW(FileSystemUtils::ResolveInside(root, path), core::ArgumentError) << path;
        EXPECT_FALSE(FileSystemUtils::TryResolveInside(root, path).has_value()) << path;
    }
    try {
        FileSystemUtils::ResolveInside(root, "..\\x");
    } catch (const core::ArgumentError& e) {
        EXPECT_EQ(e.ParamName(), "relativePath");
    }
}

TEST_F(FileSystemUtilsResolve, AcceptsOrdinaryNestedNames) {
    // Separators of both kinds split the path, and empty and "." parts drop out. "..." and "x..y"
    // pass because neither is exactly "..".
    const std::pair<std::string, fs::path> accepted[] = {
        {"system\\kv.exe", root / "system" / "kv.exe"},
        {"data\\Папка с пробелами\\файл игры.dat", root / "data" / "Папка с пробелами" / "файл игры.dat"},
        {"data/Папка с пробелами/new", root / "data" / "Папка с пробелами" / "new"},
        {"a\\\\b//c", root / "a" / "b" / "c"},
        {".\\a\\.\\b", root / "a" / "b"},
        {"...\\x..y", root / "..." / "x..y"},
        {"inner-link\\x.txt", root / "inner-link" / "x.txt"},
        {"trailing\\", root / "trailing"},
    };
    for (const auto& [path, expected] : accepted) {
        auto resolved = FileSystemUtils::TryResolveInside(root, path);
        ASSERT_TRUE(resolved.has_value()) << path;
        EXPECT_EQ(*resolved, expected) << path;
        EXPECT_EQ(FileSystemUtils::ResolveInside(root, path), expected);
    }
    // A root that does not exist yet has nothing inside that could be a link.
    EXPECT_EQ(FileSystemUtils::ResolveInside(dir / "new-game", "a\\b"), dir / "new-game" / "a" / "b");
}

TEST_F(FileSystemUtilsResolve, APartMissingAsWrittenTakesTheNameThatDiffersOnlyInCase) {
    fs::create_directories(root / "System");
    launcher::tests::WriteText(root / "System" / "a.dll", "x");
    launcher::tests::WriteText(root / "Readme.TXT", "x");
    // With both spellings on disk, "maps" matches neither exactly; MAPS is taken since 'A' (0x41)
    // sorts before 'a' (0x61).
    fs::create_directories(root / "Maps");
    fs::create_directories(root / "MAPS");
    const std::pair<std::string, fs::path> rows[] = {
        {"system\\b.dll", root / "System" / "b.dll"},  // one folder for both spellings
        {"SYSTEM\\A.DLL", root / "System" / "a.dll"},
        {"readme.txt", root / "Readme.TXT"},
        {"DATA\\ПАПКА С ПРОБЕЛАМИ\\new.dat", root / "data" / "Папка с пробелами" / "new.dat"},
        {"Maps\\x", root / "Maps" / "x"},  // the one written exactly
        {"maps\\x", root / "MAPS" / "x"},  // else the first in byte order
        {"New\\Sub\\f", root / "New" / "Sub" / "f"},
        {"INNER-LINK\\x.txt", root / "inner-link" / "x.txt"},
    };
    for (const auto& [path, expected] : rows) EXPECT_EQ(FileSystemUtils::ResolveInside(root, path), expected) << path;
    // Matching a name never lets a link out.
    EXPECT_FALSE(FileSystemUtils::TryResolveInside(root, "ESCAPE\\secret.txt").has_value());
    EXPECT_FALSE(FileSystemUtils::TryResolveInside(root, "Data\\File-Link").has_value());
}

TEST(FileSystemUtilsPaths, RelativePathErrorJudgesTheTextAlone) {
    for (const char* refused : {"..\\x", "C:\\x", "/etc/x", "\\x", "", "."})
        EXPECT_TRUE(FileSystemUtils::GetRelativePathError(refused).has_value()) << refused;
    EXPECT_TRUE(FileSystemUtils::GetRelativePathError(std::string("a\0b", 3)).has_value());
    // "escape\secret.txt" passes here although resolving it under the fixture's root fails: a link
    // shows on disk, not in the text.
    for (const char* accepted : {"system\\kv.exe", "a/b", "Папка\\файл с пробелом.dat", "escape\\secret.txt"})
        EXPECT_EQ(FileSystemUtils::GetRelativePathError(accepted), std::nullopt) << accepted;
}

TEST_F(FileSystemUtilsResolve, AnEmptyRootIsTheWorkingDirectoryAndItsLinksAreChecked) {
    // The working directory belongs to the whole process, so both results are taken and the old
    // directory is put back before an assertion can leave the test early.
    const fs::path previous = fs::current_path();
    fs::current_path(root);
    const auto escaped = FileSystemUtils::TryResolveInside({}, "escape\\secret.txt");
    const auto inside = FileSystemUtils::TryResolveInside({}, "inner-link\\x.txt");
    fs::current_path(previous);
    EXPECT_FALSE(escaped.has_value());
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(*inside, fs::path("inner-link") / "x.txt");
}

TEST(FileSystemUtilsPaths, ToRelativePath) {
    // The folder is matched with its final slash: "/opt/Игра/launcher" and "launcherX" lack a
    // slash at that place and come back unchanged, while the folder written with it leaves an
    // empty string.
    const fs::path folder = "/opt/Игра/launcher/";
    const std::pair<std::string, std::string> rows[] = {
        {"/opt/Игра/launcher/Logs/a.dlog", "Logs/a.dlog"},
        {"/OPT/игра/LAUNCHER/tmp/x", "tmp/x"},     // ignoring case, Cyrillic too
        {"/opt/Игра/launcher", "/opt/Игра/launcher"},  // the folder itself
        {"/opt/Игра/launcher/", ""},
        {"/opt/Игра/launcherX/file", "/opt/Игра/launcherX/file"},  // sibling with a longer name
        {"/srv/other/file", "/srv/other/file"},
        {"relative/file", "relative/file"},
        {"", ""},
    };
    for (const auto& [path, expected] : rows) EXPECT_EQ(FileSystemUtils::ToRelativePath(path, folder), expected) << path;
}

TEST(FileSystemUtilsPaths, SeparatorConversions) {
    // Separators are swapped one for one and doubles are kept, unlike in resolving, where empty
    // parts drop out.
    EXPECT_EQ(FileSystemUtils::NormalizePath("a/b//c\\d"), "a\\b\\\\c\\d");
    EXPECT_EQ(FileSystemUtils::NormalizePath("no-separators"), "no-separators");
    EXPECT_EQ(FileSystemUtils::ToNativePath("system\\kv.exe"), "system/kv.exe");
    EXPECT_EQ(FileSystemUtils::ToNativePath("a\\\\b/c"), "a//b/c");
}

TEST(FileSystemUtilsPaths, EnsureTmpDirectory) {
    TempDir dir;
    fs::path base = dir / "game" / "deep";
    fs::path tmp = FileSystemUtils::EnsureTmpDirectory(base);
    EXPECT_EQ(tmp, base / "tmp");
    EXPECT_TRUE(fs::is_directory(tmp));
    // A second call must leave the folder's content alone; clearing it would lose the partial
    // file.
    launcher::tests::WriteText(tmp / "partial.zst", "x");
    EXPECT_EQ(FileSystemUtils::EnsureTmpDirectory(base), tmp);
    EXPECT_TRUE(fs::exists(tmp / "partial.zst"));

    launcher::tests::WriteText(dir / "file", "x");
    // No folder can be made below a regular file, and that failure surfaces as IoError.
    EXPECT_THROW(FileSystemUtils::EnsureTmpDirectory(dir / "file"), core::IoError);
}

}  // namespace
}  // namespace launcher::infrastructure::utils
