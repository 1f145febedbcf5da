#include <gtest/gtest.h>

#include "launcher/infrastructure/update/UpdateService.h"

namespace launcher::tests::update {
namespace {

using infrastructure::update::UpdateService;

TEST(FileMaskTest, WildcardsAndSeparatorsMatchTheWholePathIgnoringCase) {
    struct Case {
        const char* path;
        const char* mask;
        bool matches;
    };
    const Case cases[] = {
        {"system\\sub\\a.dat", "system/*", true},        // "*" crosses folders
        {"system\\a.dll", "SYSTEM/*.DLL", true},         // case ignored
        {"ab.dat", "a?.dat", true},
        {"abc.dat", "a?.dat", false},                    // "?" is one character
        {"system\\a.dat.bak", "system/a.dat", false},    // the whole path
        {"system\\a.dat", "system\\a.dat", true},        // either separator in the mask
        {"ТЕКСТУРЫ\\ф.dds", "текстуры/?.dds", true},     // Unicode case, "?" one code point
        {"data\\x+y(1).ini", "data/x+y(1).ini", true},   // no character is special but * and ?
        {"data\\xy1.ini", "data/x+y(1).ini", false},
        {"a", "*", true},
        {"", "*", true},
        {"", "?", false},
        {"system\\a.ini", "*.ini", true},
        {"system\\a.ini\\b.txt", "*.ini", false},
        {"aaa", "a*a*a", true},
        {"aa", "a*a*a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateService::MatchesFileMask(c.path, c.mask), c.matches) << c.path << " ~ " << c.mask;
}

}  // namespace
}  // namespace launcher::tests::update
