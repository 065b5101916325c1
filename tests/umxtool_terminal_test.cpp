// What umxtool writes for a person to read: no byte of a package or a path
// reaches a terminal or a log as a control character. Messages on standard
// error are escaped wherever they go; standard output only on a terminal,
// for into a pipe it is data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "ModuleWriter.h"
#include "PackageWriter.h"
#include "ToolRunner.h"
#include "package/PackageSummary.h"

using namespace fixtures;

namespace {

bool HaveTerminal()
{
    return std::system("script -qec true /dev/null </dev/null >/dev/null 2>&1") == 0;
}

// What a terminal receives, standard output and error together, from the
// tool run with `args` on one.
std::string OnATerminal(const std::vector<std::string>& args, const std::string& log)
{
    // Wide enough that the status line is never cut.
    std::string command = "stty cols 200; " + ShellQuote(UMXTOOL_PATH);
    for (const std::string& a : args)
        command += " " + ShellQuote(a);
    const int status = std::system(("script -qec " + ShellQuote(command) + " /dev/null </dev/null >" + log).c_str());
    EXPECT_EQ(status, 0) << ReadFile(log);
    return ReadFile(log);
}

// Raw control characters that would act on a terminal: ESC, BEL, and the
// C1 CSI and OSC as UTF-8.
bool HoldsControls(const std::string& screen)
{
    return screen.find('\x1b') != std::string::npos || screen.find('\a') != std::string::npos ||
           screen.find("\xC2\x9B") != std::string::npos || screen.find("\xC2\x9D") != std::string::npos;
}

struct MessageCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;  // after "umxtool: "
};

}  // namespace

// Into a file, as into a pipe or a log: an error, a failure naming a
// package's own bytes, a note and a usage error alike.
TEST(UmxtoolMessages, ControlCharactersAreEscapedEvenIntoAFile)
{
    TempDir dir;
    const std::string title = dir / "\x1b]0;owned\a.umx", twoLines = dir / "two\nlines.umx";
    const std::string csi = dir / "\xC2\x9B" "2J.umx";
    const std::string stub = dir / "stub.umx", noted = dir / "tab\there.umx";
    WriteFile(stub, MakeUnrealPackage({.name = "\x1b[2JGone\x9D", .type = "mod", .stub = true}).bytes);
    WriteFile(noted, MakeUnrealPackage({.version = 69, .type = "mod", .module = MakeMod()}).bytes);
    TPackageSummary window;
    ReadPackageSummary(noted, window);
    const std::string escapedDir = dir.Path().string();

    const std::vector<MessageCase> cases = {
        {"an ESC and a BEL of a path", {"info", title}, 1,
         "Cannot open file " + escapedDir + "/\\x1B]0;owned\\x07.umx (No such file or directory)"},
        {"a newline of a path", {"sections", twoLines}, 1,
         "Cannot open file " + escapedDir + "/two\\x0Alines.umx (No such file or directory)"},
        {"a C1 control of a UTF-8 path", {"info", csi}, 1,
         "Cannot open file " + escapedDir + "/\\x9B2J.umx (No such file or directory)"},
        {"a package's name", {"extract", "-o", dir / "out", stub}, 1,
         stub + ": module 1 (\\x1B[2JGone\\x9D) holds no module data, as in a dedicated server's copy of a package"},
        {"a note", {"info", "-v", noted}, 0,
         "note: " + escapedDir + "/tab\\x09here.umx: the window reads File Pos= " + std::to_string(window.FilePos) +
             " here"},
        {"a usage error", {"frob\x1b[1m", "x.umx"}, 2, "unknown command 'frob\\x1B[1m' (see umxtool --help)"},
    };
    for (const MessageCase& c : cases) {
        const ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err, "umxtool: " + c.err + "\n") << c.what;
    }
}

// The status line names the output as it is rendered, and the path printed
// at the end is the same: neither may give the terminal a command.
TEST(UmxtoolTerminal, TheStatusLineAndAPrintedPathAreEscaped)
{
    if (!HaveTerminal())
        GTEST_SKIP() << "no script(1) or no terminal to give the tool";
    TempDir dir;
    const std::string package = dir / "song.umx";
    WriteFile(package, MakeUnrealPackage({.type = "mod", .module = MakeMod({.orders = 3})}).bytes);
    const std::string shown = dir.Path().string() + "/\\x1B[7mreverse\\x07.wav";
    const std::string screen = OnATerminal({"render", "-o", dir / "\x1b[7mreverse\a.wav", package}, dir / "log");
    EXPECT_NE(screen.find("\rRendering " + shown + " "), std::string::npos) << screen;
    EXPECT_NE(screen.find("\x1b[K" + shown + "\r\n"), std::string::npos) << screen;
    // The status line's own cursor return and line clearing, and nothing else.
    std::string rest = screen;
    for (std::size_t at; (at = rest.find("\x1b[K")) != std::string::npos;)
        rest.erase(at, 3);
    EXPECT_FALSE(HoldsControls(rest)) << screen;
}

// Whether text is UTF-8 throughout: no character cut short or begun amiss.
bool IsUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// A path too long for the status line is cut between two of its characters,
// wherever the room ends: one of three names that differ by one byte in
// front of their three-byte characters would be cut inside one otherwise.
TEST(UmxtoolTerminal, TheStatusLineCutsALongPathBetweenCharacters)
{
    if (!HaveTerminal())
        GTEST_SKIP() << "no script(1) or no terminal to give the tool";
    TempDir dir;
    const std::string package = dir / "song.umx";
    WriteFile(package, MakeUnrealPackage({.type = "mod", .module = MakeMod({.orders = 3})}).bytes);
    std::string euros;
    for (int i = 0; i < 80; ++i)
        euros += "\xE2\x82\xAC";
    for (const std::string lead : {"", "a", "ab"}) {
        const std::string out = dir / (lead + euros + ".wav");
        const std::string screen = OnATerminal({"render", "--force", "-o", out, package}, dir / "log");
        EXPECT_NE(screen.find("\rRendering "), std::string::npos) << screen;
        EXPECT_TRUE(IsUtf8(screen)) << lead << ": " << screen;
    }
}

// The path extract prints for a saved module is escaped on a terminal and
// kept as it is into a pipe.
TEST(UmxtoolTerminal, ExtractsSavedPathsAreEscapedOnATerminalOnly)
{
    TempDir dir;
    // A C1 control in the folder's name, which a terminal may take as the
    // start of a command; the module's own name loses its control to "_".
    const std::string out = dir / "out\xC2\x9D";
    const std::string bell = dir / "bell.umx", plain = dir / "plain.umx";
    WriteFile(bell, MakeUnrealPackage({.name = "Osc\x9D", .module = "IMPM"}).bytes);
    WriteFile(plain, MakeUnrealPackage({.name = "Plain", .module = "IMPM"}).bytes);
    const ToolResult piped = RunTool({"extract", "-o", out, bell, plain});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, bell + " -> " + out + "/Osc_.it\n" + plain + " -> " + out + "/Plain.it\n");
    if (!HaveTerminal())
        GTEST_SKIP() << "no script(1) or no terminal to give the tool";
    const std::string screen = OnATerminal({"extract", "--force", "-o", out, bell, plain}, dir / "log");
    const std::string shown = dir / "out\\x9D";
    EXPECT_NE(screen.find("\r[1/2]"), std::string::npos) << screen;
    EXPECT_NE(screen.find(bell + " -> " + shown + "/Osc_.it\r\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("\xC2\x9D"), std::string::npos) << screen;
}

// Each saved path's line starts where the status line was wiped, in either
// reading: never after a "[i/n]" left standing.
TEST(UmxtoolTerminal, ExtractsProgressIsWipedBeforeEachSavedPath)
{
    if (!HaveTerminal())
        GTEST_SKIP() << "no script(1) or no terminal to give the tool";
    TempDir dir;
    const std::string first = dir / "first.umx", second = dir / "second.umx";
    // Version 61: both readings find the module.
    WriteFile(first, MakeUnrealPackage({.version = 61, .name = "First", .module = "IMPM"}).bytes);
    WriteFile(second, MakeUnrealPackage({.version = 61, .name = "Second", .module = "IMPM"}).bytes);
    for (const bool fixed : {false, true}) {
        std::vector<std::string> args = {"extract", "--force", "-o", dir / "out", first, second};
        if (fixed)
            args.insert(args.begin() + 1, "--fixed");
        const std::string screen = OnATerminal(args, dir / "log");
        EXPECT_NE(screen.find("\r[1/2]"), std::string::npos) << fixed << screen;
        for (const std::string& path : {first, second})
            EXPECT_NE(screen.find("\r\x1b[K" + path + " -> "), std::string::npos) << fixed << screen;
    }
}
