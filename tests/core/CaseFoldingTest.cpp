#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/core/CaseFolding.h"

namespace launcher::core {
namespace {

using namespace CaseFolding;

struct FoldCase {
    const char* a;
    const char* b;
    bool equal;
};

const std::vector<FoldCase> kCases = {
    {"Account", "aCCOUNT", true},
    {"АККАУНТ", "аккаунт", true},         // Cyrillic
    {"Ёжик", "ЁЖИК", true},
    {"ΟΔΟΣ", "οδος", true},               // capital sigma
    {"οδος", "οδος", true},               // final sigma folds to sigma
    {"Straße", "STRASSE", false},         // simple folding: ß stays one letter
    {"ẞ", "ß", true},                     // capital sharp s folds to ß
    {"ı", "i", false},                    // Turkish dotless i stays distinct
    {"ı", "I", false},
    {"İ", "i", false},                    // and dotted capital I too
    {"K", "k", true},                     // Kelvin sign
    {"ǅ", "ǆ", true},                     // title case
    {"𐐀", "𐐨", true},                    // outside the BMP (Deseret)
    {"abc", "abcd", false},
    {"a\xFF", "A\xFF", true},             // invalid bytes kept as they are...
    {"a\xFF", "a\xFE", false},            // ...so different ones stay different
};

TEST(CaseFoldingTest, EqualityTable) {
    for (const auto& c : kCases) {
        EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(CompareIgnoreCase(c.a, c.b) == 0, c.equal) << c.a << " / " << c.b;
        if (c.equal) {
            EXPECT_EQ(IgnoreCaseHash{}(c.a), IgnoreCaseHash{}(c.b)) << c.a;
        }
    }
}

TEST(CaseFoldingTest, FoldsCodePointsAndTexts) {
    EXPECT_EQ(FoldCodePoint(U'Я'), U'я');
    EXPECT_EQ(FoldCodePoint(U'ς'), U'σ');
    EXPECT_EQ(FoldCodePoint(U'ß'), U'ß');
    EXPECT_EQ(FoldCodePoint(0x1E9E), U'ß');
    EXPECT_EQ(FoldCodePoint(0x130), 0x130u);  // only special (T/F) mappings exist for İ
    EXPECT_EQ(FoldCodePoint(0x10FFFF), 0x10FFFFu);
    EXPECT_EQ(Fold("Путь\\К\\Файлу.TXT"), "путь\\к\\файлу.txt");
}

TEST(CaseFoldingTest, OrderingAndAffixes) {
    EXPECT_LT(CompareIgnoreCase("apple", "BANANA"), 0);
    EXPECT_GT(CompareIgnoreCase("Яблоко", "абрикос"), 0);
    EXPECT_TRUE(StartsWithIgnoreCase("GameData\\Maps", "gamedata\\"));
    EXPECT_TRUE(StartsWithIgnoreCase("Данные", "ДАН"));
    EXPECT_FALSE(StartsWithIgnoreCase("Да", "ДАН"));
    EXPECT_TRUE(EndsWithIgnoreCase("archive.ZIP", ".zip"));
    EXPECT_TRUE(EndsWithIgnoreCase("ФАЙЛ.ТХТ", "тхт"));
    EXPECT_FALSE(EndsWithIgnoreCase("a.zip", ".rar"));

    std::unordered_map<std::string, int, IgnoreCaseHash, IgnoreCaseEqual> byName;
    byName["Аккаунт"] = 1;
    byName["АККАУНТ"] = 2;
    EXPECT_EQ(byName.size(), 1u);
    EXPECT_EQ(byName.at("аккаунт"), 2);

    std::map<std::string, int, IgnoreCaseLess> ordered{{"b", 1}, {"A", 2}, {"a", 3}};
    EXPECT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered.begin()->first, "A");
}

}  // namespace
}  // namespace launcher::core
