// umxtool's command line as a whole: help, version, usage errors and how it
// ends when standard output cannot be written.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Fixtures.h"
#include "PackageWriter.h"
#include "ToolRunner.h"

using namespace fixtures;

namespace {

struct HelpCase {
    const char* name;
    std::vector<std::string> args;
    std::string usage;    // the line that must open the usage part
    std::string example;  // the first example, "" where the page has none
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of HelpCase. A failing case is then printed by its name instead of as a dump of its bytes.
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class UmxtoolHelp : public testing::TestWithParam<HelpCase> {};

TEST_P(UmxtoolHelp, ShowsTheUsageOptionsAndAnExample)
{
    const HelpCase& c = GetParam();
    const ToolResult r = RunTool(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The line break on each side makes this match a whole line, so a usage line with anything
    // added before or after it fails.
    EXPECT_NE(r.out.find("\n" + c.usage + "\n"), std::string::npos) << r.out;
    if (!c.example.empty()) {
        const std::size_t at = r.out.find("\nExample");
        // Stops here because npos + 1 wraps to 0, and the lookup below would then search from the
        // start of the page.
        ASSERT_NE(at, std::string::npos) << r.out;
        // From the break before the heading, the search finds the heading's own end, and one
        // further is the first example line. The 3 extra characters are the two-space indent and
        // the closing line break: "umxtool maps UnrealTournament" has 29, so 32 are compared.
        EXPECT_EQ(r.out.substr(r.out.find('\n', at + 1) + 1, c.example.size() + 3), "  " + c.example + "\n") << r.out;
    }
}

// The rows also vary how help is asked for: render takes the short -h, and play has a file after
// --help, which must still give the page. Row names become test names, so they must be unique and
// hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Pages, UmxtoolHelp,
    testing::Values(
        HelpCase{"Tool", {"--help"}, "Usage: umxtool [OPTIONS] SUBCOMMAND", ""},
        HelpCase{"Info", {"info", "--help"}, "Usage: umxtool info [OPTIONS] FILE...", "umxtool info Music/Foundry.umx"},
        HelpCase{"Sections", {"sections", "--help"}, "Usage: umxtool sections [OPTIONS] FILE...",
                 "umxtool sections Music/DeusExUI.umx"},
        HelpCase{"Extract", {"extract", "--help"}, "Usage: umxtool extract [OPTIONS] FILE...",
                 "umxtool extract -o rescued Music/*.umx"},
        HelpCase{"Render", {"render", "-h"}, "Usage: umxtool render [OPTIONS] FILE",
                 "umxtool render -o Foundry.flac Music/Foundry.umx"},
        HelpCase{"Play", {"play", "--help", "x.umx"}, "Usage: umxtool play [OPTIONS] FILE",
                 "umxtool play Music/Foundry.umx"},
        HelpCase{"Maps", {"maps", "--help"}, "Usage: umxtool maps [OPTIONS] PATH...", "umxtool maps UnrealTournament"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST can share the fixture's name because the parameterised suite is registered as
// Pages/UmxtoolHelp.
TEST(UmxtoolHelp, ListsEveryCommandOnALineOfItsOwn)
{
    const std::string out = RunTool({"--help"}).out;
    // The break and indent before the name and the space after it keep a command from being found
    // inside a description or a longer word.
    for (const char* command : {"info", "sections", "extract", "render", "play", "maps"})
        EXPECT_NE(out.find("\n  " + std::string(command) + " "), std::string::npos) << command;
    // With no command at all the same list comes, as a usage error.
    const ToolResult bare = RunTool({});
    EXPECT_EQ(bare.status, 2);
    // The list goes to standard output even though the status is 2, unlike the errors in
    // UsageCase, which must leave standard output empty.
    EXPECT_EQ(bare.out, out);
}

TEST(UmxtoolVersion, IsTheProjectsVersion)
{
    const ToolResult r = RunTool({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("umxtool ") + UMX_VERSION + "\n");
}

// What the build's libsndfile writes: MP3 only where it was built with an encoder.
std::string Formats()
{
    // sf_format_check judges the whole description, so rate and channels must be filled in too:
    // with channels left at zero it would refuse every format.
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    return std::string(".wav, .flac, .ogg, .opus") + (sf_format_check(&info) ? ", .mp3" : "");
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    // May hold $FORMATS, which the test replaces with the result of Formats(), since that list
    // depends on the libsndfile in use.
    std::string err;  // the one line, after "umxtool: "
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UmxtoolUsage : public testing::TestWithParam<UsageCase> {};

// Nothing is read or written: the files named need not even exist.
TEST_P(UmxtoolUsage, NamesTheProblemAndTheHelpAndExitsWith2)
{
    const UsageCase& c = GetParam();
    TempDir dir;
    // Starting in the empty folder means that a file written under a relative or default name
    // would land there, where the last check looks.
    const ToolResult r = RunTool(c.args, "cd " + ShellQuote(dir.Path().string()) + " &&");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    std::string expected = "umxtool: " + c.err + "\n";
    // Rows without the placeholder give npos and stay as they are. The 8 is the length of
    // "$FORMATS", and only its first occurrence is replaced.
    if (const auto at = expected.find("$FORMATS"); at != std::string::npos)
        expected.replace(at, 8, Formats());
    EXPECT_EQ(r.err, expected);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// The help page named in a message follows how far parsing got: an unknown command or an option
// before any command points to umxtool --help, the other rows to their command's own page.
INSTANTIATE_TEST_SUITE_P(
    Errors, UmxtoolUsage,
    testing::Values(
        UsageCase{"UnknownCommand", {"frobnicate", "x.umx"}, "unknown command 'frobnicate' (see umxtool --help)"},
        UsageCase{"UnknownToolOption", {"--frobnicate"},
                  "unknown option '--frobnicate' (see umxtool --help)"},
        UsageCase{"InfoWithoutFile", {"info", "--json"}, "FILE is required (see umxtool info --help)"},
        UsageCase{"UnknownOption", {"extract", "--frobnicate", "x.umx"},
                  "The following argument was not expected: --frobnicate (see umxtool extract --help)"},
        UsageCase{"MissingValue", {"extract", "-o"}, "--output: 1 required DIR missing (see umxtool extract --help)"},
        UsageCase{"RenderTwoFiles", {"render", "a.umx", "b.umx"},
                  "The following argument was not expected: b.umx (see umxtool render --help)"},
        UsageCase{"RenderUnknownExtension", {"render", "-o", "song.aiff", "a.umx"},
                  "render cannot write 'song.aiff': the formats this build writes are $FORMATS "
                  "(see umxtool render --help)"},
        UsageCase{"RenderUnknownFormat", {"render", "--format", "aiff", "a.umx"},
                  "render cannot write --format aiff: the formats this build writes are $FORMATS "
                  "(see umxtool render --help)"},
        UsageCase{"PlayWithoutFile", {"play"}, "FILE is required (see umxtool play --help)"},
        UsageCase{"ModuleZero", {"render", "--module", "0", "a.umx"},
                  "--module: modules count from 1, as info lists them, not 0 (see umxtool render --help)"},
        UsageCase{"ModuleWithFixed", {"play", "--fixed", "--module", "2", "a.umx"},
                  "--fixed excludes --module (see umxtool play --help)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UmxtoolOutput, AFullStandardOutputIsAFailure)
{
    TempDir dir;
    WriteFile(dir / "song.umx", MakeUnrealPackage({.module = "x"}).bytes);
    const std::string err = dir / "err";
    for (const std::string command : {"info", "info --json"}) {
        // Every write to /dev/full fails with ENOSPC, the reason expected below. The command stays
        // unquoted so that the shell splits "info --json" into two arguments.
        const int raw = std::system((ShellQuote(UMXTOOL_PATH) + " " + command + " " +
                                     ShellQuote(dir / "song.umx") + " >/dev/full 2>" + ShellQuote(err))
                                        .c_str());
        // std::system returns a wait status, not an exit code. A run ended by a signal counts as
        // -1, so a crash cannot pass for the expected 1.
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1) << command;
        const std::string said = ReadFile(err);
        const std::string last = "umxtool: Cannot write standard output (No space left on device)\n";
        // Only the end of the messages is compared, so others may come first. Without this check a
        // shorter text would make the unsigned subtraction wrap and substr throw.
        ASSERT_GE(said.size(), last.size()) << said;
        EXPECT_EQ(said.substr(said.size() - last.size()), last) << command;
    }
}

// Help and the version are the command's output too: one that cannot be
// written is said, and a bare "umxtool" keeps its usage status. Output far
// larger than one buffer names the reason of the first write that failed,
// not a later flush's.
TEST(UmxtoolOutput, AFullStandardOutputIsNamedAsSuch)
{
    TempDir dir;
    const std::string err = dir / "err";
    const std::string package = dir / "Song.umx";
    WriteFile(package, MakeUnrealPackage({.name = "Song", .module = "IMPM"}).bytes);
    // Naming one package 2000 times makes the output large without 2000 files. The shell gets the
    // whole command as a single argument, which Linux limits to 128 KiB, so each quoted path has
    // about 65 bytes.
    std::string many;
    for (int i = 0; i < 2000; ++i)
        many += " " + ShellQuote(package);
    const std::vector<std::pair<std::string, int>> cases = {
        {"--help", 1}, {"--version", 1}, {"pack --help", 1}, {"", 2}, {"info --json" + many, 1}, {"info -q" + many, 1}};
    for (const auto& [args, status] : cases) {
        // The redirection empties the error file on each run, so a case sees only its own
        // messages.
        const int raw = std::system((ShellQuote(UMXTOOL_PATH) + " " + args + " >/dev/full 2>" + ShellQuote(err)).c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, status) << args;
        // Compares everything said, not just the end, so the failure must be reported exactly
        // once, however many writes failed.
        EXPECT_EQ(ReadFile(err), "umxtool: Cannot write standard output (No space left on device)\n") << args;
    }
}

}  // namespace
