/*
 * Checks how a music package is read: the summary fields taken from fixed places in the file, the
 * module position computed from them, the lines that list them, and the helpers for checked
 * arithmetic and text conversion. Packages are mostly built by the fixtures, written to a
 * temporary directory and read by ReadPackageSummary. Several tests read twice into the same
 * summary, because a second or failed read must leave exactly known old and new values. The
 * expected positions follow one formula: end of name + 18 + (size - export offset) - 16 + (size -
 * import offset) - 30.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "package/CheckedMath.h"
#include "package/Failure.h"
#include "package/PackageSummary.h"
#include "package/RawText.h"

using namespace fixtures;

namespace {

// Gathers the lines in the order SummaryLines hands them to its callback. If the listing fails
// midway, the exception leaves this helper and the gathered lines are lost, so the overflow test
// collects into a vector of its own.
std::vector<std::string> Lines(const TPackageSummary& s)
{
    std::vector<std::string> lines;
    SummaryLines(s, [&](const std::string& line) { lines.push_back(line); });
    return lines;
}

// Turns an outcome into text that can be compared. The fallback differs from the messages the
// tests expect, so an action that wrongly succeeds fails the comparison. Only Failure is caught;
// another exception goes on to the test framework.
std::string FailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Failure& f) {
        return f.what();
    }
    return "(no failure)";
}

// The length given with the view, as in {"it\0", 3}, keeps the zero byte, which building a string
// from a plain C string would drop.
std::string Raw(std::string_view bytes) { return std::string(bytes); }

class PackageTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir / name;
        WriteFile(path, bytes);
        return path;
    }
    TempDir dir;
    // GoogleTest builds a new fixture for each test, so this summary carries values from one read
    // to the next within a test but never between tests.
    TPackageSummary s;
};

TEST_F(PackageTest, WorkedExample)
{
    ReadPackageSummary(Write("song.umx", MakePackage({})), s);

    EXPECT_EQ(std::string(s.ID.data(), 5), kUnrealId);
    EXPECT_EQ(std::string(s.FileType.data(), 3), Raw({"it\0", 3}));
    EXPECT_EQ(s.FileName, "Song");
    EXPECT_EQ(s.PackageSize, 900);
    EXPECT_EQ(s.ExportOffset, 850);
    EXPECT_EQ(s.ImportOffset, 800);
    // The name starts at 119, has 4 bytes and a zero, and so ends at 124. The differences are 900
    // - 850 = 50 and 900 - 800 = 100, giving 124 + 18 + 50 - 16 + 100 - 30 = 246; the listed size
    // is the remainder, 900 - 246 = 654.
    EXPECT_EQ(s.FilePos, 246);
    EXPECT_EQ(Lines(s), (std::vector<std::string>{
                            "ID= " + Raw(kUnrealId),
                            "File Name= Song",
                            "File Type= " + Raw({"it\0", 3}),
                            "File Size= 654",
                            "File Pos= 246",
                        }));
}

// Where the name starts depends on the first type byte alone, and only a
// lower-case "i" moves it.
struct NameCase {
    const char* label;
    std::string_view type;
    std::string bytesAt119;  // what the file holds from offset 119 on
    std::string name;
    std::int32_t filePos;
};

class NameTest : public PackageTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameTest, NameAndFilePos)
{
    const NameCase& c = GetParam();
    std::string bytes = MakePackage({.type = c.type, .name = ""});
    // The bytes are placed by hand so that offset 119 can hold either the first letter of the name
    // or a filler the reader must skip. "Song" at 119 ends at 119 + 4 + 1 = 124, while "XSong"
    // read from 120 ends at 125. An empty name still counts its zero byte.
    Put(bytes, 119, c.bytesAt119);
    ReadPackageSummary(Write("p.umx", bytes), s);
    EXPECT_EQ(s.FileName, c.name);
    EXPECT_EQ(s.FilePos, c.filePos);  // nameEnd + 50 + 100 - 28
}

INSTANTIATE_TEST_SUITE_P(
    Package, NameTest,
    ::testing::Values(
        NameCase{"LowerI", {"it\0", 3}, std::string("Song\0", 5), "Song", 124 + 122},
        NameCase{"UpperI", {"IT\0", 3}, std::string("XSong\0", 6), "Song", 125 + 122},
        NameCase{"S3m", "s3m", std::string("XTune\0", 6), "Tune", 125 + 122},
        NameCase{"ZeroType", {"\0m\0", 3}, std::string("Xab\0", 4), "ab", 123 + 122},
        NameCase{"EmptyAt119", {"it\0", 3}, std::string("\0", 1), "", 120 + 122},
        NameCase{"EmptyAt120", "xm ", std::string("A\0", 2), "", 121 + 122},
        NameCase{"HighBytes", "mod", std::string("X\xE9t\xE9\x80\0", 6), "\xE9t\xE9\x80", 125 + 122}),
    [](const auto& info) { return std::string(info.param.label); });

// A FIFO swapped in for the package while it is being opened is refused,
// never waited on: a read that blocks ends the child process by its alarm.
TEST_F(PackageTest, AFifoSwappedInIsRefusedNeverWaitedOn)
{
    const std::string file = Write("p.umx", MakePackage({}));
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reads run in a child process so that one blocked on the FIFO cannot hang the whole test
    // run. An unhandled SIGALRM kills the child, which the parent sees as death by signal.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(30);
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            // RENAME_EXCHANGE swaps the two names in one atomic step, so the path always exists
            // and leads to either the package or the FIFO. A plain rename pair would leave moments
            // with no file, and those would count as refusals too.
            while (!stop)
                ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, fifo.c_str(), RENAME_EXCHANGE);
        });
        int opened = 0, refused = 0;
        for (int i = 0; i < 20'000; ++i) {
            try {
                TPackageSummary summary;
                ReadPackageSummary(file, summary);
                ++opened;
            } catch (const Failure&) {
                ++refused;
            }
        }
        // The swapper must have ended before the child leaves. The child then uses _exit, which
        // skips destructors and exit handlers, so it neither removes the temporary directory the
        // parent still uses nor goes on to run further tests.
        stop = true;
        swapper.join();
        ::_exit(opened > 0 && refused > 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << "a read blocked on the FIFO";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the swap never showed both kinds";
}

TEST_F(PackageTest, NameRunningToTheEndOfTheFileStopsThere)
{
    // The size is chosen so that the 11 letters from 119 fill the file exactly: 119 + 11 = 130.
    // With both offsets at 100, each difference is 30.
    std::string bytes = MakePackage({.size = 130, .exportOffset = 100, .importOffset = 100});
    bytes.replace(119, 11, "abcdefghijk");  // no zero byte after the name
    ReadPackageSummary(Write("p.umx", bytes), s);
    EXPECT_EQ(s.FileName, "abcdefghijk");
    // The name is taken to end just past the file: 119 + 11 + 1.
    EXPECT_EQ(s.FilePos, 131 + 18 + 30 - 16 + 30 - 30);
}

// Of a long name, ended or not, 4,096 bytes are kept; where the module
// starts still counts every byte of it.
TEST_F(PackageTest, LongNameKeepsItsFirst4096BytesButCountsWhole)
{
    // A "mod" name starts at 120, so 100,000 letters reach exactly the end of the 100,120 byte
    // file and no zero byte follows them.
    std::string unended = MakePackage({.size = 100'120, .type = "mod", .name = ""});
    unended.replace(120, 100'000, std::string(100'000, 'x'));
    ReadPackageSummary(Write("unended.umx", unended), s);
    EXPECT_EQ(s.FileName, std::string(4096, 'x'));
    // NameEnd = 120 + 100000 + 1; a = 100120 - 850; b = 100120 - 800.
    EXPECT_EQ(s.FilePos, 100'121 + 99'270 + 99'320 - 28);

    const std::string ended = MakePackage({.size = 300'000, .name = std::string(200'000, 'n')});
    ReadPackageSummary(Write("ended.umx", ended), s);
    EXPECT_EQ(s.FileName, std::string(4096, 'n'));
    // An "it" name starts at 119: NameEnd = 119 + 200000 + 1.
    EXPECT_EQ(s.FilePos, 200'120 + 299'150 + 299'200 - 28);
}

// A short file delivers a prefix of each field; the rest of the field is
// zero, even when an earlier package filled it.
class ShortFileTest : public PackageTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ShortFileTest, UndeliveredBytesAreZero)
{
    const std::string full = MakePackage({.type = "xm\x01", .name = "Tune", .exportOffset = 0x01020304,
                                          .importOffset = 0x0A0B0C0D});
    // Fills the summary with other nonzero values first. Bytes left over from this package would
    // show up in the comparisons below wherever the short file ends early.
    ReadPackageSummary(Write("full.umx", MakePackage({.type = "mod", .name = "Old"})), s);

    const std::size_t n = GetParam();
    ReadPackageSummary(Write("short.umx", full.substr(0, n)), s);

    // Builds the expected field from the first n bytes of the full package, with zeros for the
    // rest. For n = 61 the type at 60 becomes "x" and two zeros.
    auto prefix = [&](std::size_t at, std::size_t len) {
        std::string field(len, '\0');
        for (std::size_t i = 0; i < len && at + i < n; ++i)
            field[i] = full[at + i];
        return field;
    };
    // Puts four bytes together, lowest first. For n = 26 only 04 and 03 of the export offset
    // arrive, giving 0x0304 = 772. The top byte is shifted as unsigned so that it cannot overflow
    // a signed int.
    auto int32At = [&](std::size_t at) {
        const std::string b = prefix(at, 4);
        return static_cast<std::int32_t>(static_cast<std::uint8_t>(b[0]) | static_cast<std::uint8_t>(b[1]) << 8 |
                                         static_cast<std::uint8_t>(b[2]) << 16 |
                                         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[3])) << 24);
    };
    EXPECT_EQ(s.PackageSize, static_cast<std::int32_t>(n));
    EXPECT_EQ(std::string(s.ID.data(), 5), prefix(0, 5));
    EXPECT_EQ(std::string(s.FileType.data(), 3), prefix(60, 3));
    EXPECT_EQ(s.ExportOffset, int32At(24));
    EXPECT_EQ(s.ImportOffset, int32At(32));
    const std::string name = prefix(120, 4);
    // When all four letters arrived, find returns npos and substr keeps the whole name; otherwise
    // the name is cut at the first missing byte, so n = 122 gives "Tu".
    EXPECT_EQ(s.FileName, name.substr(0, name.find('\0')));
}

INSTANTIATE_TEST_SUITE_P(Package, ShortFileTest,
                         ::testing::Values(0, 1, 4, 5, 24, 26, 28, 32, 35, 36, 60, 61, 63, 120, 122, 124, 125));

TEST_F(PackageTest, EmptyFileListsZeroes)
{
    ReadPackageSummary(Write("empty.umx", ""), s);
    // The zero type byte puts the name at 120, and an empty name ends at 121. Both differences are
    // 0 - 0, so only the constants, -28 in total, are added; the size is then 0 - 93.
    EXPECT_EQ(Lines(s), (std::vector<std::string>{
                            "ID= " + std::string(5, '\0'),
                            "File Name= ",
                            "File Type= " + std::string(3, '\0'),
                            "File Size= -93",  // FilePos = 121 - 28
                            "File Pos= 93",
                        }));
}

TEST_F(PackageTest, SecondPackageReplacesEveryField)
{
    // The first name is longer than the second, so letters not cleared away would remain visible
    // after "B".
    ReadPackageSummary(Write("a.umx", MakePackage({.name = "FirstSongName"})), s);
    std::string second = MakePackage({.size = 1000, .type = "s3m", .name = "B", .exportOffset = 990,
                                      .importOffset = 980});
    Put(second, 0, "ABCDE");
    ReadPackageSummary(Write("b.umx", second), s);

    EXPECT_EQ(std::string(s.ID.data(), 5), "ABCDE");
    EXPECT_EQ(std::string(s.FileType.data(), 3), "s3m");
    EXPECT_EQ(s.FileName, "B");
    EXPECT_EQ(s.PackageSize, 1000);
    EXPECT_EQ(s.ExportOffset, 990);
    EXPECT_EQ(s.ImportOffset, 980);
    EXPECT_EQ(s.FilePos, 122 + 10 + 20 - 28);
}

TEST_F(PackageTest, FilePosOutsideThePackageIsListedAsItStands)
{
    // The listing does no range check: the size is simply 900 - (-5) = 905, and 900 - 1000 = -100
    // below. Refusing such positions is left to ModuleRange.
    ReadPackageSummary(Write("neg.umx", MakePackage(SpecWithFilePos(900, -5))), s);
    EXPECT_EQ(Lines(s)[3], "File Size= 905");
    EXPECT_EQ(Lines(s)[4], "File Pos= -5");

    ReadPackageSummary(Write("far.umx", MakePackage(SpecWithFilePos(900, 1000))), s);
    EXPECT_EQ(Lines(s)[3], "File Size= -100");
    EXPECT_EQ(Lines(s)[4], "File Pos= 1000");
}

// Each step of the position formula has its own overflow check; a failed
// step leaves the fields already read with their new values and FilePos old.
struct OverflowCase {
    const char* label;
    std::int32_t exportOffset;
    std::int32_t importOffset;
};

class FormulaOverflowTest : public PackageTest, public ::testing::WithParamInterface<OverflowCase> {};

TEST_P(FormulaOverflowTest, KeepsOldFilePos)
{
    ReadPackageSummary(Write("good.umx", MakePackage({})), s);
    const auto& c = GetParam();
    const std::string path =
        Write("bad.umx", MakePackage({.size = 1000, .type = "mod", .name = "Bad", .exportOffset = c.exportOffset,
                                      .importOffset = c.importOffset}));

    EXPECT_EQ(FailureOf([&] { ReadPackageSummary(path, s); }), "Integer overflow");
    EXPECT_EQ(s.PackageSize, 1000);
    EXPECT_EQ(std::string(s.FileType.data(), 3), "mod");
    EXPECT_EQ(s.FileName, "Bad");
    EXPECT_EQ(s.ExportOffset, c.exportOffset);
    EXPECT_EQ(s.ImportOffset, c.importOffset);
    EXPECT_EQ(s.FilePos, 246);
}

// Each pair passes the earlier steps and fails at the one it names. In the third, 1000 +
// (INT32_MAX - 1000) is exactly INT32_MAX, so the difference fits but adding it to 124 + 18 does
// not. In the last, both differences are -1073741882; the running sum reaches -2147483638, just 10
// above the minimum, and taking off 30 overflows.
INSTANTIATE_TEST_SUITE_P(
    Package, FormulaOverflowTest,
    ::testing::Values(OverflowCase{"ExportDifference", INT32_MIN, 0},
                      OverflowCase{"ImportDifference", 0, -INT32_MAX},
                      OverflowCase{"AddingExportPart", -(INT32_MAX - 1000), 1000},
                      OverflowCase{"AddingImportPart", -1'073'741'000, -1'073'741'000},
                      OverflowCase{"SubtractingLast", 1'073'742'882, 1'073'742'882}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PackageTest, OverflowInFileSizeComesAfterThreeLines)
{
    // FilePos = 124 + 18 + a - 16 + b - 30 with a = b = -1073741800.
    ReadPackageSummary(Write("p.umx", MakePackage({.exportOffset = 900 + 1'073'741'800,
                                                   .importOffset = 900 + 1'073'741'800})),
                       s);
    ASSERT_EQ(s.FilePos, -2'147'483'504);

    std::vector<std::string> lines;
    // The size is worked out only when its line is due: 900 + 2147483504 exceeds INT32_MAX, after
    // the ID, name and type have already been handed over.
    const std::string failure = FailureOf([&] {
        SummaryLines(s, [&](const std::string& line) { lines.push_back(line); });
    });
    EXPECT_EQ(failure, "Integer overflow");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "File Type= " + Raw({"it\0", 3}));
}

TEST_F(PackageTest, PathsThatAreNotRegularFilesCannotBeOpened)
{
    ReadPackageSummary(Write("good.umx", MakePackage({})), s);
    const std::string fifo = dir / "pipe.umx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string unreadable = Write("locked.umx", MakePackage({}));
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
    const bool root = ::geteuid() == 0;  // root reads whatever the bits say

    // A failed open clears the name but leaves the other fields of the good package alone. The
    // FIFO has no writer, so an ordinary blocking open for reading would hang here.
    for (const std::string& path : {dir / "missing.umx", dir.Path().string(), fifo, std::string("")}) {
        EXPECT_EQ(FailureOf([&] { ReadPackageSummary(path, s); }), "Cannot open file " + path);
        EXPECT_EQ(s.FileName, "");
        EXPECT_EQ(s.FilePos, 246);
        EXPECT_EQ(s.PackageSize, 900);
    }
    if (!root) {
        EXPECT_EQ(FailureOf([&] { ReadPackageSummary(unreadable, s); }), "Cannot open file " + unreadable);
    }
}

TEST_F(PackageTest, FileTooLargeForItsSizeField)
{
    const std::string path = dir / "huge.umx";
    WriteFile(path, MakePackage({}));
    std::filesystem::resize_file(path, std::uintmax_t{1} << 31);  // sparse: costs no disk
    ReadPackageSummary(Write("good.umx", MakePackage({.size = 1000})), s);

    // The file is 2147483648 bytes long, one more than INT32_MAX. The failure comes before the
    // size is stored, so the 1000 of the previous package stays.
    EXPECT_EQ(FailureOf([&] { ReadPackageSummary(path, s); }), "Integer overflow");
    EXPECT_EQ(s.PackageSize, 1000);
}

TEST(CheckedMath, DetectsOverflowAndNegativeOffsets)
{
    EXPECT_EQ(CheckedAdd(INT32_MAX - 1, 1), INT32_MAX);
    EXPECT_EQ(CheckedSub(INT32_MIN + 1, 1), INT32_MIN);
    EXPECT_EQ(FailureOf([] { CheckedAdd(INT32_MAX, 1); }), "Integer overflow");
    EXPECT_EQ(FailureOf([] { CheckedSub(INT32_MIN, 1); }), "Integer overflow");
    // Negating INT32_MIN gives 2147483648, one too many for the type, so even subtracting it from
    // zero overflows.
    EXPECT_EQ(FailureOf([] { CheckedSub(0, INT32_MIN); }), "Integer overflow");
    EXPECT_EQ(CheckedUnsigned(0), 0u);
    EXPECT_EQ(CheckedUnsigned(INT32_MAX), 2147483647u);
    EXPECT_EQ(FailureOf([] { CheckedUnsigned(-1); }), "Range check error");
}

TEST(RawText, Windows1252EndingAtTheFirstZero)
{
    EXPECT_EQ(RawTextToUtf8("Song"), "Song");
    EXPECT_EQ(RawTextToUtf8(std::string_view("it\0x", 4)), "it");
    EXPECT_EQ(RawTextToUtf8(std::string_view("\0it", 3)), "");
    // Windows-1252 assigns no character to 81, 8D, 8F, 90 and 9D; these become the control code
    // points of the same number rather than being dropped or replaced.
    EXPECT_EQ(RawTextToUtf8("\x80\x81\x8D\x8F\x90\x9D\x9F"),
              "\u20AC\u0081\u008D\u008F\u0090\u009D\u0178");
    EXPECT_EQ(RawTextToUtf8("\xA0\xC1\xE9\xFF"), "\u00A0\u00C1\u00E9\u00FF");
    EXPECT_EQ(RawTextToUtf8("\x99\x85"), "\u2122\u2026");
}

}  // namespace

namespace {

TEST(RawText, MessagesKeepUtf8PathsAndConvertTheRest)
{
    EXPECT_EQ(MessageToUtf8("Cannot open file /m\u00FCsic/a.umx"), "Cannot open file /m\u00FCsic/a.umx");
    // E9 would open a three-byte UTF-8 sequence, but "t" cannot continue it, so the whole message
    // is converted from Windows-1252.
    EXPECT_EQ(MessageToUtf8("Cannot open file /x/\xE9t\xE9.it"), "Cannot open file /x/\u00E9t\u00E9.it");
    // Unlike RawTextToUtf8, a message does not end at a zero byte. The result has 5 bytes: the
    // letter, the zero and three for the euro sign.
    EXPECT_EQ(MessageToUtf8(std::string_view("a\0\x80", 3)), std::string("a\0\u20AC", 5));
}

}  // namespace

namespace {

// Found by fuzzing: a message whose bytes only looked like UTF-8 (an
// overlong form such as the C1 83 an Unreal tag starts with, a surrogate, a
// code point beyond U+10FFFF) was kept as it was, and showed as replacement
// marks instead of its Windows-1252 characters.
TEST(RawText, MessagesTakeMalformedUtf8AsWindows1252)
{
    EXPECT_EQ(MessageToUtf8("ID= \xC1\x83*6"), "ID= \u00C1\u0192*6");
    EXPECT_EQ(MessageToUtf8("\xC0\xAF"), "\u00C0\u00AF");
    EXPECT_EQ(MessageToUtf8("\xE0\x80\xAF"), "\u00E0\u20AC\u00AF");
    EXPECT_EQ(MessageToUtf8("\xED\xA0\x80"), "\u00ED\u00A0\u20AC");
    EXPECT_EQ(MessageToUtf8("\xF4\x90\x80\x80"), "\u00F4\u0090\u20AC\u20AC");
    EXPECT_EQ(MessageToUtf8("\xF5\x80\x80\x80"), "\u00F5\u20AC\u20AC\u20AC");
    // The forms at the edges of the valid ranges stay as they are.
    const std::string valid = "\xED\x9F\xBF \xF4\x8F\xBF\xBF \xF0\x9F\x8E\xB5 \xC2\x80";
    // These are U+D7FF, the last code point before the surrogates, U+10FFFF, the highest of all, a
    // four-byte character in between, and U+0080, the lowest that takes two bytes.
    EXPECT_EQ(MessageToUtf8(valid), valid);
}

}  // namespace

namespace {

// What Play and umxtool hand the sound library, or why they hand it nothing.
TEST(ModuleRangeTest, LengthIsCheckedBeforeOffset)
{
    struct Case {
        std::int32_t packageSize, filePos;
        std::string outcome;
    };
    for (const Case& c : std::initializer_list<Case>{{900, 246, "246+654"},
                                                     {900, 900, "900+0"},
                                                     {900, 901, "Range check error"},
                                                     {900, -1, "Range check error"},
                                                     {900, -2'147'483'000, "Integer overflow"}}) {
        TPackageSummary s;
        s.PackageSize = c.packageSize;
        s.FilePos = c.filePos;
        // A successful range is thrown as a Failure too, so both results arrive as one string. For
        // -1 the length 901 still fits and the offset is refused; for -2147483000 the length
        // itself, 2147483900, overflows first.
        const std::string outcome = FailureOf([&] {
            const TModuleRange r = ModuleRange(s);
            throw Failure(std::to_string(r.Offset) + "+" + std::to_string(r.Length));
        });
        EXPECT_EQ(outcome, c.outcome) << c.packageSize << " " << c.filePos;
    }
}

}  // namespace
