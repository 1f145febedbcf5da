/*
 * Pins down the INI format by round trips: text is parsed into IniData, sometimes edited, written
 * back and compared with the exact text expected. Read and decode rules are tables of named cases
 * run by parameterized tests, while single tests cover lookups, edits, line breaks and files on
 * disk. A bad line fails the whole read with an IniParseError, whose wording the table checks too.
 * For files, the bytes are decoded according to their byte order mark before parsing, and writing
 * puts a UTF-8 mark in front so that letters outside ASCII survive the next read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "launcher/core/Errors.h"
#include "launcher/infrastructure/ini/IniParser.h"
#include "support/TempDir.h"

namespace {

using launcher::infrastructure::ini::IniData;
using launcher::infrastructure::ini::IniParseError;
using launcher::infrastructure::ini::IniParser;
using launcher::tests::TempDir;

// Each case gives the text read and either the form it is written back in, or the error text.
struct ReadCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // GoogleTest accepts there.
    const char* name;
    std::string text;
    std::string writtenOrError;
    bool fails = false;
};

// The expected texts show the normal form: LF line ends, one space on each side of "=", and a
// blank line between sections and above a comment that precedes a later key. For example "  a=1  "
// is written as "a = 1". Only the first "=" splits a line, so "a = b=c;d" is key "a" with value
// "b=c;d".
std::vector<ReadCase> ReadCases() {
    // In the failing cases the message quotes the line after trimming: "  [ a ] " appears as '[ a
    // ]'. Names are trimmed before they are compared as well, which makes that line a duplicate of
    // "[a]".
    return {
        {"EmptyText", "", ""},
        {"BlankLinesOnly", "\n\r\n   \n\t\n", ""},
        {"LfAndCrLfAndTrimming", "[main]\r\n  a=1  \n\tb =  two words \r\n", "[main]\na = 1\nb = two words\n"},
        {"GlobalKeysComeFirst", "g = 1\n[s]\nk = v\n", "g = 1\n\n[s]\nk = v\n"},
        {"ValueKeepsEqualsAndSemicolon", "[s]\na = b=c;d\n", "[s]\na = b=c;d\n"},
        {"EmptyValue", "[s]\na =\n", "[s]\na = \n"},
        {"EmptyKey", "[s]\n= x\n", "[s]\n = x\n"},
        {"SpacesAroundSectionName", "  [  main  ]  \nk=v", "[main]\nk = v\n"},
        {"SectionNameMayHoldEquals", "[a=b]\nk=v\n", "[a=b]\nk = v\n"},
        {"NamesAreCaseSensitive", "[A]\nk=1\nK=2\n[a]\nk=3\n", "[A]\nk = 1\nK = 2\n\n[a]\nk = 3\n"},
        {"LoneCarriageReturnStaysInLine", "[s]\nk = a\rb\n", "[s]\nk = a\rb\n"},
        {"LoneCarriageReturnInSectionName", "[a\rb]\nk\r1=v\n", "[a\rb]\nk\r1 = v\n"},
        {"CommentBeforeSection", "; top\n;second\n[s]\nk=v\n", "; top\n;second\n[s]\nk = v\n"},
        {"CommentBeforeKey", "[s]\na=1\n; about b\nb=2\n", "[s]\na = 1\n\n; about b\nb = 2\n"},
        {"CommentAtEndGoesWithLastSection", "[a]\nx=1\n[b]\ny=2\n; end\n", "[a]\nx = 1\n\n[b]\ny = 2\n; end\n"},
        {"CommentAtEndWithoutSection", "x=1\n;end\n", "x = 1\n;end\n"},
        {"CommentOnlyFile", ";just this", ";just this\n"},
        {"SemicolonInsideLineIsText", "[s]\nk = v ; not a comment\n", "[s]\nk = v ; not a comment\n"},
        {"BracketedCommentIsComment", ";[x]\n[s]\n", ";[x]\n[s]\n"},
        {"InvalidBytesAreNotWhiteSpace", "[s]\nk = \x80\x89v\t\x80\n", "[s]\nk = \x80\x89v\t\x80\n"},
        {"NonBreakingSpaceTrimmed", "[s]\nk =\xC2\xA0v\xC2\xA0\n", "[s]\nk = v\n"},
        {"HashLineFails", "[s]\n#comment\n", "Unknown file format. Couldn't parse the line: '#comment'.", true},
        {"ColonLineFails", "[s]\nx: y\n", "Unknown file format. Couldn't parse the line: 'x: y'.", true},
        {"TextAfterSectionFails", "[a] x\n", "Unknown file format. Couldn't parse the line: '[a] x'.", true},
        {"EmptySectionNameFails", "[]\n", "Section name is empty", true},
        {"BlankSectionNameFails", "[   ]\n", "Section name is empty", true},
        {"DuplicateSectionFails", "[a]\nk=1\n  [ a ] \n", "Duplicate section with name 'a' on line '[ a ]'", true},
        {"DuplicateKeyFails", "[main]\nk=1\n k = 2\n", "Duplicated key 'k' found in section 'main", true},
        {"DuplicateGlobalKeyFails", "k=1\nk=2\n", "Duplicated key 'k' found in section '", true},
        {"FailureAfterGoodLinesFailsWholeRead", "[s]\na=1\nb=2\nbroken\n", "Unknown file format. Couldn't parse the line: 'broken'.", true},
    };
}

// GoogleTest finds this by argument type and prints the case name in failures; without it the
// struct would be dumped as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ReadsAndRewrites) {
    const ReadCase& c = GetParam();
    const IniParser parser;
    if (c.fails) {
        // A plain try block is used instead of EXPECT_THROW because the message is compared too.
        // An exception of another type is not caught here and fails the test.
        try {
            parser.Parse(c.text);
            FAIL() << "read did not fail";
        } catch (const IniParseError& e) {
            EXPECT_EQ(std::string(e.what()), c.writtenOrError);
        }
        return;
    }
    const std::string written = parser.Write(parser.Parse(c.text));
    EXPECT_EQ(written, c.writtenOrError);
    // The written form is stable.
    EXPECT_EQ(parser.Write(parser.Parse(written)), written);
}

INSTANTIATE_TEST_SUITE_P(Rules, IniReadTest, ::testing::ValuesIn(ReadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniParser, LooksUpValuesAsRead) {
    const IniData data = IniParser().Parse("g=0\n[main]\nuseZoom = 1\nlang=ru\n[render]\nEnabled=TRUE\n");
    // The empty section name reaches the keys that stand above the first section.
    EXPECT_EQ(data.GetValue("", "g"), "0");
    EXPECT_EQ(data.GetValue("main", "useZoom"), "1");
    EXPECT_EQ(data.GetValue("main", "lang"), "ru");
    // Values come back exactly as spelled; "TRUE" is not turned into a truth value or lower case.
    EXPECT_EQ(data.GetValue("render", "Enabled"), "TRUE");
    EXPECT_EQ(data.GetValue("render", "useZoom"), std::nullopt);
    // Section names are compared with case, so "Main" does not find "main".
    EXPECT_EQ(data.GetValue("Main", "useZoom"), std::nullopt);
    EXPECT_EQ(data.GetValue("missing", "k"), std::nullopt);
    EXPECT_FALSE(data.ContainsSection("missing"));  // a lookup creates nothing
}

TEST(IniParser, RewriteKeepsCommentsOrderAndForeignKeys) {
    const std::string text =
        "; game settings\r\n"
        "[main]\r\n"
        "useZoom=0\r\n"
        "; keep me\r\n"
        "other = x = y\r\n"
        "\r\n\r\n"
        "[render]\r\n"
        "Enabled=1\r\n"
        "; tail\r\n";
    const IniParser parser;
    IniData data = parser.Parse(text);
    // An existing key gets its new value in place, so it stays ahead of the comment and of
    // "other". A new key such as "lang" goes to the end of its section.
    data.SetValue("main", "useZoom", "true");
    data.SetValue("main", "lang", "en");
    // The closing comment belongs to [render] as a whole, not to its last key. It therefore stays
    // below the added key, and also stays with [render] once [extra] follows.
    data.SetValue("render", "useYebis", "false");
    data.SetValue("extra", "k", "v");
    EXPECT_EQ(parser.Write(data),
              "; game settings\n"
              "[main]\n"
              "useZoom = true\n"
              "\n"
              "; keep me\n"
              "other = x = y\n"
              "lang = en\n"
              "\n"
              "[render]\n"
              "Enabled = 1\n"
              "useYebis = false\n"
              "; tail\n"
              "\n"
              "[extra]\n"
              "k = v\n");
}

TEST(IniParser, LineBreakOfWrittenTextIsChosen) {
    const IniParser parser("\r\n");
    // The input has LF only, so each CRLF comes from the writer, including the blank line between
    // sections. A section without keys is still written.
    EXPECT_EQ(parser.Write(parser.Parse("[a]\nk=v\n[b]\n")), "[a]\r\nk = v\r\n\r\n[b]\r\n");
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    // The expected result is in UTF-8, whatever the encoding of the input bytes.
    std::string text;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class IniDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(IniDecodeTest, Decodes) { EXPECT_EQ(IniParser::DecodeFileBytes(GetParam().bytes), GetParam().text); }

// Without a mark each byte above ASCII becomes one "?", so C3 A9 FF gives three. With the UTF-8
// mark a bad byte becomes U+FFFD, written EF BF BD. The UTF-16 cases pass the length 8 because
// their text holds zero bytes, at which a plain literal would be cut; there E9 00 or 00 E9 is
// U+00E9, which is C3 A9 in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Encodings, IniDecodeTest,
    ::testing::Values(DecodeCase{"AsciiWithoutMark", "k=v", "k=v"},
                      DecodeCase{"HighBytesWithoutMarkBecomeQuestionMarks", "k=\xC3\xA9\xFF", "k=???"},
                      DecodeCase{"Utf8Mark", "\xEF\xBB\xBFk=\xC3\xA9", "k=\xC3\xA9"},
                      DecodeCase{"InvalidUtf8AfterMark", "\xEF\xBB\xBFk=\xFF", "k=\xEF\xBF\xBD"},
                      DecodeCase{"Utf16LittleEndianMark", std::string("\xFF\xFEk\0=\0\xE9\0", 8), "k=\xC3\xA9"},
                      DecodeCase{"Utf16BigEndianMark", std::string("\xFE\xFF\0k\0=\0\xE9", 8), "k=\xC3\xA9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniParserFiles, WritesMarkAndReadsBackExactly) {
    TempDir dir;
    const auto path = dir / "settings.ini";
    const IniParser parser;
    // Without a mark, letters outside ASCII read as "?"; once written with the mark they survive.
    launcher::tests::WriteText(path, "[main]\nname = \xD0\x98\xD0\xBC\xD1\x8F\n");
    IniData data = parser.ReadFile(path);
    // The three letters take two bytes each in UTF-8, hence six question marks. The original text
    // is lost at this point, which is why the test sets the value again before writing.
    EXPECT_EQ(data.GetValue("main", "name"), "??????");
    data.SetValue("main", "name", "\xD0\x98\xD0\xBC\xD1\x8F");
    parser.WriteFile(path, data);
    // ReadText shows the bytes on disk, so the mark EF BB BF is visible here, while ReadFile below
    // strips it.
    EXPECT_EQ(launcher::tests::ReadText(path), "\xEF\xBB\xBF[main]\nname = \xD0\x98\xD0\xBC\xD1\x8F\n");
    EXPECT_EQ(parser.ReadFile(path).GetValue("main", "name"), "\xD0\x98\xD0\xBC\xD1\x8F");
}

TEST(IniParserFiles, ReadFailures) {
    TempDir dir;
    const IniParser parser;
    EXPECT_THROW(parser.ReadFile(dir / "missing.ini"), launcher::core::FileNotFoundError);
    // Linux lets a folder be opened for reading and fails only at the read itself, so a successful
    // open does not prove that there is a file to parse.
    std::filesystem::create_directory(dir / "folder.ini");
    EXPECT_THROW(parser.ReadFile(dir / "folder.ini"), launcher::core::IoError);
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here.
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    EXPECT_THROW(parser.ReadFile(dir / "fifo.ini"), launcher::core::IoError);  // and does not hang
    launcher::tests::WriteText(dir / "bad.ini", "garbage");
    // A file that can be read but not parsed raises the parser's own error, so callers can tell
    // bad content from a failed read.
    EXPECT_THROW(parser.ReadFile(dir / "bad.ini"), IniParseError);
}

TEST(IniParserFiles, FailedWriteLeavesOldFile) {
    TempDir dir;
    const IniParser parser;
    IniData data;
    data.SetValue("s", "k", "v");
    // A path whose parent is a file cannot be written.
    launcher::tests::WriteText(dir / "plain", "x");
    EXPECT_THROW(parser.WriteFile(dir / "plain" / "a.ini", data), launcher::core::IoError);
    // A target that is a folder is not replaced.
    std::filesystem::create_directory(dir / "folder.ini");
    // The file inside makes the folder non-empty and shows afterwards that its contents were left
    // alone.
    launcher::tests::WriteText(dir / "folder.ini" / "inside", "keep");
    // Any exception will do here; the test fixes only that the write fails, not the type of the
    // error.
    EXPECT_ANY_THROW(parser.WriteFile(dir / "folder.ini", data));
    EXPECT_EQ(launcher::tests::ReadText(dir / "folder.ini" / "inside"), "keep");
}

}  // namespace
