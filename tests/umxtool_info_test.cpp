/*
 * Runs umxtool info as a separate command on packages written into a temporary folder, then
 * compares its exit status, standard output and standard error with exact text. Two ways of
 * reading a package are covered: by its tables, which is the default, and with --fixed, the
 * window's reading, which can place the module elsewhere. Helpers build each package and report
 * where its module lies, so the expected positions come from the builder and not from the tool.
 * The tests also pin what goes to which stream: results to standard output, notes and failures in
 * text mode to standard error, and with --json the failure inside the file's own object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "ModuleWriter.h"
#include "PackageWriter.h"
#include "ToolRunner.h"

using namespace fixtures;

namespace {

// The ID is the file's first five bytes shown as Windows-1252 characters: C1 83 2A 9E 3D gives
// these five, and the last, "=", is 0x3D or 61, the package version. Size and position add up to
// the length of the package: 654 + 246 = 900.
constexpr const char* kWorkedLines =
    "ID= \u00C1\u0192*\u017E=\n"
    "File Name= Song\n"
    "File Type= it\n"
    "File Size= 654\n"
    "File Pos= 246\n";

TEST(UmxtoolInfo, PrintsTheFiveLinesInUtf8)
{
    TempDir dir;
    WriteFile(dir / "song.umx", MakePackage({}));
    const ToolResult r = RunTool({"info", "--fixed", dir / "song.umx"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kWorkedLines);
    EXPECT_EQ(r.err, "");
}

// The unreadable files come second and third, so the test shows both that the tool goes on after a
// failure and that one failure is enough for exit status 1.
TEST(UmxtoolInfo, SeveralFilesGoOnAfterAFailure)
{
    TempDir dir;
    WriteFile(dir / "a.umx", MakePackage({}));
    // FilePos so far below zero that the size line overflows.
    WriteFile(dir / "b.umx", MakePackage({.exportOffset = 900 + 1'073'741'800, .importOffset = 900 + 1'073'741'800}));
    const std::string missing = dir / "missing.umx";

    const ToolResult r = RunTool({"info", "--fixed", dir / "a.umx", missing, dir / "b.umx"});
    EXPECT_EQ(r.status, 1);
    // With more than one file each block is headed by its path and closed by an empty line, even
    // when nothing could be read. The overflow appears only when the size is worked out, so the
    // ID, name and type lines are already there and the size and position lines are not.
    EXPECT_EQ(r.out, (dir / "a.umx") + ":\n" + kWorkedLines + "\n" +
                         missing + ":\n\n" +
                         (dir / "b.umx") + ":\nID= \u00C1\u0192*\u017E=\nFile Name= Song\nFile Type= it\n\n");
    // Each failure names its file, and the system's reason where it gave one.
    EXPECT_EQ(r.err, "umxtool: Cannot open file " + missing + " (No such file or directory)\n" +
                         "umxtool: " + (dir / "b.umx") + ": Integer overflow\n");
}

TEST(UmxtoolInfo, JsonOneObjectPerLine)
{
    TempDir dir;
    // A module position past the end is no failure in this reading: 900 bytes less position 1000
    // gives a fileSize of -100, with error null. The name holds a quote, which JSON must escape,
    // and byte E9, which must come out as UTF-8.
    std::string bytes = MakePackage(SpecWithFilePos(900, 1000, "Q\"\xE9"));
    WriteFile(dir / "far.umx", bytes);
    const std::string missing = dir / "missing.umx";

    // The exit status of 1 comes from the missing file alone. Its object keeps the same keys in
    // the same order, with null for what could not be read.
    const ToolResult r = RunTool({"info", "--json", "--fixed", dir / "far.umx", missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "{\"path\":\"" + (dir / "far.umx") +
                  "\",\"reading\":\"fixed\",\"id\":\"c1832a9e3d\",\"name\":\"Q\\\"\u00E9\",\"type\":\"it\",\"packageSize\":900,"
                  "\"exportOffset\":-5,\"importOffset\":900,\"filePos\":1000,\"fileSize\":-100,\"error\":null}\n"
                  "{\"path\":\"" + missing +
                  "\",\"reading\":\"fixed\",\"id\":null,\"name\":null,\"type\":null,\"packageSize\":null,\"exportOffset\":null,"
                  "\"importOffset\":null,\"filePos\":null,\"fileSize\":null,\"error\":\"Cannot open file " +
                  missing + " (No such file or directory)\"}\n");
}

// Where the window reads the module of the package at path.
std::string WindowFilePos(const std::string& path)
{
    const std::string out = RunTool({"info", "--fixed", path}).out;
    // The last match is taken, so a name holding the same text could not mislead the search. The
    // label is 10 characters long, and the 11 taken off the length also drop the final newline:
    // for "File Pos= 246\n" that leaves 14 - 11 = 3 characters, "246".
    const auto at = out.rfind("File Pos= ");
    return at == std::string::npos ? "" : out.substr(at + 10, out.size() - at - 11);
}

// The parameter is the package version that the test builds its package with.
class UmxtoolInfoTables : public testing::TestWithParam<int> {};

// Each version's layout: the module exactly where it lies. The window's
// reading stays with the window: where it differs, a note says so with
// --fixed and -v only, and -q drops it there too.
TEST_P(UmxtoolInfoTables, PrintsTheExactModuleAndNotesTheWindowsReadingOnlyWhereAsked)
{
    const int version = GetParam();
    TempDir dir;
    const std::string path = dir / "song.umx";
    const UnrealPackage p = MakeUnrealPackage({.version = version, .type = "mod", .module = MakeMod()});
    WriteFile(path, p.bytes);

    const ToolResult r = RunTool({"info", path});
    EXPECT_EQ(r.status, 0);
    // The version is the fifth byte of the ID, so 61, 68 and 69 end it with "=", "D" and "E".
    // These are below 128 and stay one byte in UTF-8.
    const std::string id = "\u00C1\u0192*\u017E" + std::string(1, static_cast<char>(version));
    EXPECT_EQ(r.out, "ID= " + id + "\nFile Name= Song\nFile Type= mod\nFile Size= " + std::to_string(p.moduleSize) +
                         "\nFile Pos= " + std::to_string(p.moduleAt) + "\n");
    EXPECT_EQ(r.err, "");
    const std::string window = WindowFilePos(path);
    // The note is due only where the two readings differ. If they agreed for this package, the
    // table of cases below would expect a note that has no cause, so the test stops here.
    ASSERT_NE(window, std::to_string(p.moduleAt));
    const std::string note = "umxtool: note: " + path + ": the window reads File Pos= " + window + " here\n";

    struct Case {
        std::vector<std::string> options;
        std::string err;
    };
    // The note needs -v or --fixed, and either --json or -q is enough to keep it away. Both
    // spellings of each option are tried.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"-v"}, note},
        {{"--verbose"}, note},
        {{"--fixed"}, note},
        {{"--fixed", "-q"}, ""},
        {{"--fixed", "--quiet"}, ""},
        {{"-q"}, ""},
        {{"--json"}, ""},
        {{"--json", "-v"}, ""},
        {{"--json", "--fixed"}, ""},
    };
    // The options go between the subcommand and the path. Standard output is compared with the
    // plain run only where neither --fixed nor --json is given, since the first prints the
    // window's position and the second another format.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"info"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(path);
        const ToolResult noted = RunTool(args);
        const std::string what = testing::PrintToString(c.options);
        EXPECT_EQ(noted.status, 0) << what;
        EXPECT_EQ(noted.err, c.err) << what;
        // The note never changes what standard output holds.
        if (std::find(c.options.begin(), c.options.end(), "--fixed") == c.options.end() &&
            std::find(c.options.begin(), c.options.end(), "--json") == c.options.end()) {
            EXPECT_EQ(noted.out, r.out) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, UmxtoolInfoTables, testing::Values(61, 68, 69));

TEST(UmxtoolInfo, OneBlockPerModuleAndAStubsSizeIsZero)
{
    TempDir dir;
    const std::string mod = MakeMod();
    // Both exports carry the same name and the same module, so their blocks differ only in File
    // Pos. That shows the tool takes each position from its own export.
    const UnrealPackage two = MakeUnrealPackage({.name = "Twin", .type = "mod", .module = mod, .exports = 2});
    // A stub has no module data, yet it is listed with size 0 and the place where its data would
    // begin, and the status stays 0.
    const UnrealPackage stub = MakeUnrealPackage({.name = "Stub", .type = "mod", .stub = true});
    WriteFile(dir / "two.umx", two.bytes);
    WriteFile(dir / "stub.umx", stub.bytes);
    const ToolResult r = RunTool({"info", dir / "two.umx", dir / "stub.umx"});
    EXPECT_EQ(r.status, 0);
    auto block = [](const std::string& name, std::size_t size, std::size_t at) {
        return "ID= \u00C1\u0192*\u017EE\nFile Name= " + name + "\nFile Type= mod\nFile Size= " +
               std::to_string(size) + "\nFile Pos= " + std::to_string(at) + "\n";
    };
    EXPECT_EQ(r.out, (dir / "two.umx") + ":\n" + block("Twin", mod.size(), two.exports[0].moduleAt) + "\n" +
                         block("Twin", mod.size(), two.exports[1].moduleAt) + "\n" + (dir / "stub.umx") + ":\n" +
                         block("Stub", 0, stub.exports[0].moduleAt) + "\n");
}

TEST(UmxtoolInfo, JsonByTables)
{
    TempDir dir;
    const UnrealPackage p = MakeUnrealPackage({.version = 68, .licensee = 7, .name = "Q\"\xE9", .type = "s3m",
                                               .module = "tiny"});
    WriteFile(dir / "q.umx", p.bytes);
    WriteFile(dir / "text.umx", "not a package at all");
    const ToolResult r = RunTool({"info", "--json", dir / "q.umx", dir / "text.umx"});
    EXPECT_EQ(r.status, 1);
    const std::string at = std::to_string(p.moduleAt);
    // The top-level name, type, filePos and fileSize repeat the one entry of modules. Version 68
    // is 0x44, the last byte of the ID. For the text file the ID is still given, as the hex of its
    // first five bytes, "not a", and packageSize is its 20 characters; what the tables would have
    // told is null, and modules is an empty list, not null.
    EXPECT_EQ(r.out, "{\"path\":\"" + (dir / "q.umx") +
                         "\",\"reading\":\"tables\",\"id\":\"c1832a9e44\",\"version\":68,\"licensee\":7,"
                         "\"guid\":\"554d582d746573747301020304050607\",\"packageSize\":" + std::to_string(p.bytes.size()) +
                         ",\"name\":\"Q\\\"\u00E9\",\"type\":\"s3m\",\"filePos\":" + at +
                         ",\"fileSize\":4,\"modules\":[{\"name\":\"Q\\\"\u00E9\",\"type\":\"s3m\",\"offset\":" + at +
                         ",\"size\":4}],\"error\":null}\n"
                         "{\"path\":\"" + (dir / "text.umx") +
                         "\",\"reading\":\"tables\",\"id\":\"6e6f742061\",\"version\":null,\"licensee\":null,"
                         "\"guid\":null,\"packageSize\":20,\"name\":null,\"type\":null,\"filePos\":null,\"fileSize\":null,"
                         "\"modules\":[],\"error\":\"" + (dir / "text.umx") + " is not an Unreal package\"}\n");
}

// A name's control bytes reach a pipe as they are, a terminal as "\xHH".
TEST(UmxtoolInfo, ControlBytesAreShownOnATerminal)
{
    TempDir dir;
    WriteFile(dir / "bell.umx", MakeUnrealPackage({.name = "Ring\a\x7F", .module = "x"}).bytes);
    const ToolResult piped = RunTool({"info", dir / "bell.umx"});
    EXPECT_NE(piped.out.find("File Name= Ring\a\x7F\n"), std::string::npos);
    // A trial run of script with a command that does nothing tells whether a terminal can be had
    // here. Its -e option passes on the command's exit status, which the real run below relies on
    // too.
    if (std::system("script -qec true /dev/null </dev/null >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) or no terminal to give the tool";
    const std::string log = dir / "terminal.log";
    // The command is quoted twice: here for the shell that script starts, and below once more as a
    // single argument for the shell that std::system starts.
    const std::string command = ShellQuote(UMXTOOL_PATH) + " info " + ShellQuote(dir / "bell.umx");
    ASSERT_EQ(std::system(("script -qec " + ShellQuote(command) + " /dev/null </dev/null >" + log).c_str()), 0);
    // The terminal turns each newline into "\r\n", which is why this text ends otherwise than the
    // piped one.
    EXPECT_NE(ReadFile(log).find("File Name= Ring\\x07\\x7F\r\n"), std::string::npos) << ReadFile(log);
}

}  // namespace

namespace {

// --quiet drops the note on where the window reads, never a failure; it
// and --verbose exclude each other.
TEST(UmxtoolInfo, QuietDropsTheNotesButNoFailure)
{
    TempDir dir;
    const std::string package = dir / "ut.umx", missing = dir / "missing.umx";
    WriteFile(package, MakeUnrealPackage({.version = 69, .module = "x"}).bytes);
    const std::string failure = "umxtool: Cannot open file " + missing + " (No such file or directory)\n";
    for (const char* reading : {"-v", "--fixed"}) {
        // The good package comes first, so its note is the first line of standard error. What
        // follows that line must be the failure and nothing more, so there is exactly one note.
        const ToolResult loud = RunTool({"info", reading, package, missing});
        EXPECT_EQ(loud.err.substr(0, 15), "umxtool: note: ") << reading;
        EXPECT_EQ(loud.err.substr(loud.err.find('\n') + 1), failure) << reading;
    }
    const ToolResult plain = RunTool({"info", package, missing});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, failure);
    const ToolResult quiet = RunTool({"info", "-q", package, missing});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, plain.out);
    EXPECT_EQ(quiet.err, failure);
    const ToolResult quietFixed = RunTool({"info", "--fixed", "-q", package, missing});
    EXPECT_EQ(quietFixed.status, 1);
    EXPECT_EQ(quietFixed.err, failure);
    EXPECT_EQ(RunTool({"info", "--quiet", "--fixed", package}).err, "");
    // Contradicting options are an error of the command line: status 2 rather than 1, and no
    // output for the package although it could be read. The message uses the long names even when
    // the short ones were typed.
    const ToolResult both = RunTool({"info", "-v", "-q", package});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.out, "");
    EXPECT_EQ(both.err, "umxtool: --verbose excludes --quiet (see umxtool info --help)\n");
}

// One run of info --json that must fail. The label in what also becomes part of the test's name,
// so it has to be unique and made of letters, digits or underscores.
struct JsonCase {
    const char* what;
    std::vector<std::string> options;
    std::string bytes;  // the file's; "" for no file at all
    std::string id;     // the JSON value
    std::string error;  // the JSON value, "$P" standing for the path
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// JsonCase. Failures then show the label instead of the fields' raw bytes.
void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.what; }

class UmxtoolInfoJson : public testing::TestWithParam<JsonCase> {};

// A file too short for an ID has none; an error says why, as the line on
// standard error does.
TEST_P(UmxtoolInfoJson, GivesTheIdOnlyWhereThereIsOneAndTheReasonOfAFailure)
{
    const JsonCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "p.umx";
    if (!c.bytes.empty())
        WriteFile(path, c.bytes);
    std::vector<std::string> args = {"info", "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(path);
    const ToolResult r = RunTool(args);
    EXPECT_EQ(r.status, 1);
    // Cuts one value out of the JSON as it is written, quotes included, so that null and "null"
    // stay apart. The 3 covers the two quotes and the colon around the key. A string is taken to
    // end at the next quote, so this suits only values without an escaped quote; other values end
    // at a comma or brace.
    const auto field = [&r](const std::string& name) {
        const std::size_t at = r.out.find("\"" + name + "\":");
        if (at == std::string::npos)
            return std::string("missing");
        const std::size_t start = at + name.size() + 3;
        const std::size_t end = r.out[start] == '"' ? r.out.find('"', start + 1) + 1 : r.out.find_first_of(",}", start);
        return r.out.substr(start, end - start);
    };
    std::string error = c.error;
    // Each case's error must contain "$P": without it find returns npos and replace throws.
    error.replace(error.find("$P"), 2, path);
    EXPECT_EQ(field("id"), c.id) << r.out;
    EXPECT_EQ(field("error"), error) << r.out;
}

// Three bytes end inside the four-byte signature, so the file is not taken for a package. Four
// complete it, so the file counts as a damaged one. The ID needs five bytes and is null in both.
INSTANTIATE_TEST_SUITE_P(
    Cases, UmxtoolInfoJson,
    testing::Values(
        JsonCase{"ShortByTables", {}, "\xC1\x83\x2A", "null", "\"$P is not an Unreal package\""},
        JsonCase{"FourBytesByTables", {}, "\xC1\x83\x2A\x9E", "null",
                 "\"Damaged package $P: the header runs past the end of the file\""},
        JsonCase{"MissingByTables", {}, "", "null", "\"Cannot open file $P (No such file or directory)\""},
        JsonCase{"MissingFixed", {"--fixed"}, "", "null", "\"Cannot open file $P (No such file or directory)\""}),
    [](const auto& info) { return std::string(info.param.what); });

// What the window shows of a file too short for an ID, its JSON leaves out.
TEST(UmxtoolInfo, JsonOfTheWindowsReadingHasNoIdForAShortFile)
{
    TempDir dir;
    WriteFile(dir / "short.umx", "\xC1\x83");
    // The same kind of short file that fails by the tables is read with status 0 under --fixed.
    // Only the part before the name is compared, which is where the ID stands.
    const ToolResult r = RunTool({"info", "--json", "--fixed", dir / "short.umx"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find(",\"name\"")),
              "{\"path\":\"" + (dir / "short.umx") + "\",\"reading\":\"fixed\",\"id\":null");
}

}  // namespace
