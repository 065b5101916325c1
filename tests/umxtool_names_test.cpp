// The names of the files umxtool writes: one rule for every reading and
// command, and no name given twice in a run, whatever its case.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ExtractWorkspace.h"
#include "PackageWriter.h"
#include "RenderWorkspace.h"
#include "ToolRunner.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

struct NameCase {
    const char* what;
    std::string name;  // the module's name in the package, raw bytes
    std::string type;  // three bytes for the window's reading
    bool fixed;        // read at the window's fixed places, not by the tables
    std::string file;  // what it is saved as; "$L" stands for the longest a name may be here
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class UmxtoolNames : public testing::TestWithParam<NameCase> {};

// The name printed is the name on disk, and the file holds the module.
TEST_P(UmxtoolNames, EveryReadingSavesUnderTheOneRule)
{
    const NameCase& c = GetParam();
    TempDir dir;
    const std::string package = dir / "evil.umx", out = dir / "out";
    const std::string module = Pattern(500, 1);
    if (c.fixed) {
        PackageSpec spec = SpecWithFilePos(1000 + module.size(), 1000, c.name, c.type);
        spec.module = module;
        WriteFile(package, MakePackage(spec));
    } else {
        WriteFile(package, MakeUnrealPackage({.name = c.name, .type = c.type, .module = module}).bytes);
    }
    std::string file = c.file;
    if (const auto at = file.find("$L"); at != std::string::npos) {
        // The folder's longest name, less the room kept for " (N)" and
        // render's ".sectionN.opus", less ".it".
        const long longest = ::pathconf(dir.Path().c_str(), _PC_NAME_MAX);
        const std::size_t room = static_cast<std::size_t>(longest > 0 ? longest : 255) - 32 - 3;
        const std::string unit = c.name.substr(0, 1) == "\xE9" ? "\u00E9" : c.name.substr(0, 1);
        std::string run;
        while (run.size() + unit.size() <= room)
            run += unit;
        file.replace(at, 2, run);
    }
    std::vector<std::string> args = {"extract", "-o", out, package};
    if (c.fixed)
        args.insert(args.begin() + 1, "--fixed");
    const ToolResult r = RunTool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, package + " -> " + out + "/" + file + "\n");
    EXPECT_EQ(Listing(out), std::set<std::string>{file});
    EXPECT_EQ(ReadFile(out + "/" + file), module);
}

const std::string kIt("it\0", 3);

INSTANTIATE_TEST_SUITE_P(
    Cases, UmxtoolNames,
    testing::Values(
        NameCase{"ControlByte", "Ta\bken", "it", false, "Ta_ken.it"},
        NameCase{"TitleSequence", "\x1b]0;fake\a", "it", false, "_]0;fake_.it"},
        NameCase{"Separators", "a/b\\c", "it", false, "a_b_c.it"},
        NameCase{"C1Control", "a\x81", "it", false, "a_.it"},
        NameCase{"Parent", "../Taken", "it", false, "evil.it"},
        NameCase{"Hidden", ".hidden", "it", false, "evil.it"},
        NameCase{"Empty", "", "s3m", false, "evil.s3m"},
        NameCase{"CodePage", "\xE9t\xE9\x80", "it", false, "\u00E9t\u00E9\u20AC.it"},
        NameCase{"TooLong", std::string(300, 'L'), "it", false, "$L.it"},
        NameCase{"TooLongAtACharacter", std::string(300, '\xE9'), "it", false, "$L.it"},
        NameCase{"FixedControlType", "ia", std::string("\b\0\0", 3), true, "ia._"},
        NameCase{"FixedParent", "../Taken", kIt, true, "evil.it"},
        NameCase{"FixedEmpty", "", kIt, true, "evil.it"},
        NameCase{"FixedCodePage", "\xE9t\xE9", kIt, true, "\u00E9t\u00E9.it"},
        NameCase{"FixedTooLong", std::string(300, 'L'), kIt, true, "$L.it"}),
    [](const auto& info) { return std::string(info.param.what); });

// Three packages whose modules share one name but for its case: three
// files, however often the run is repeated, and --force replaces only the
// files of an earlier run.
TEST(UmxtoolNameClash, NoModuleIsLostToAnother)
{
    TempDir dir;
    fs::create_directories(dir / "Music/Mod");
    const std::string a = dir / "Music/a.umx", b = dir / "Music/b.umx", c = dir / "Music/Mod/c.umx";
    WriteFile(a, MakeUnrealPackage({.name = "Song", .module = "first"}).bytes);
    WriteFile(b, MakeUnrealPackage({.name = "Song", .module = "second"}).bytes);
    WriteFile(c, MakeUnrealPackage({.name = "SONG", .module = "third"}).bytes);
    const std::string out = dir / "out";
    const std::string lines = c + " -> " + out + "/SONG.it\n" + a + " -> " + out + "/Song (2).it\n" + b + " -> " +
                              out + "/Song (3).it\n";
    const std::set<std::string> files = {"SONG.it", "Song (2).it", "Song (3).it"};

    for (const char* force : {"", "--force"}) {
        std::vector<std::string> args = {"extract", "-o", out, dir / "Music"};
        if (*force != '\0')
            args.insert(args.begin() + 1, force);
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.status, 0) << force << r.err;
        EXPECT_EQ(r.out, lines) << force;
        EXPECT_EQ(Listing(out), files) << force;
        EXPECT_EQ(ReadFile(out + "/SONG.it"), "third") << force;
        EXPECT_EQ(ReadFile(out + "/Song (2).it"), "first") << force;
        EXPECT_EQ(ReadFile(out + "/Song (3).it"), "second") << force;
    }
    // Without --force a run keeps what an earlier one wrote.
    const ToolResult again = RunTool({"extract", "-o", out, dir / "Music"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "umxtool: " + c + ": " + out + "/SONG.it exists (use --force to replace it)\n" +
                             "umxtool: " + a + ": " + out + "/Song (2).it exists (use --force to replace it)\n" +
                             "umxtool: " + b + ": " + out + "/Song (3).it exists (use --force to replace it)\n");
}

// --tree: each package's modules in a folder of the package's path below
// the folder named; a package named alone takes a folder of its name.
TEST(UmxtoolNameClash, TreeKeepsTheFoldersLayout)
{
    TempDir dir;
    fs::create_directories(dir / "Music/Sub");
    fs::create_directories(dir / "Mods");
    WriteFile(dir / "Music/Song.umx", MakeUnrealPackage({.name = "Song", .module = "1"}).bytes);
    WriteFile(dir / "Music/Sub/Song.UMX", MakeUnrealPackage({.name = "Song", .module = "2"}).bytes);
    WriteFile(dir / "Mods/Other.umx", MakeUnrealPackage({.name = "Song", .module = "3", .exports = 2}).bytes);
    const std::string out = dir / "out";
    const ToolResult r = RunTool({"extract", "--tree", "-o", out, dir / "Music", dir / "Mods/Other.umx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Listing(out), (std::set<std::string>{"Other", "Other/Song.it", "Other/Song (2).it", "Song",
                                                   "Song/Song.it", "Sub", "Sub/Song", "Sub/Song/Song.it"}));
    EXPECT_EQ(ReadFile(out + "/Song/Song.it"), "1");
    EXPECT_EQ(ReadFile(out + "/Sub/Song/Song.it"), "2");
    EXPECT_EQ(ReadFile(out + "/Other/Song (2).it"), "3");
}

struct RenderNameCase {
    const char* what;
    std::string name;              // the module's name
    std::vector<std::string> out;  // "-o" and its value, "$D" standing for the test's folder
    std::string printed;           // what render prints, "$D" standing for the test's folder
};

void PrintTo(const RenderNameCase& c, std::ostream* os) { *os << c.what; }

class UmxtoolRenderNames : public testing::TestWithParam<RenderNameCase> {};

// render's default name follows extract's rule; "-o DIR" puts it in DIR,
// a missing folder is made, and the extension picks the format in any case.
TEST_P(UmxtoolRenderNames, NamesAndPlacesItsFile)
{
    const RenderNameCase& c = GetParam();
    RenderWorkspace w;
    WriteFile(w.package, MakeUnrealPackage({.name = c.name, .type = "mod", .module = w.mod}).bytes);
    const std::string d = w.dir.Path().string();
    const auto expand = [&d](std::string text) {
        if (const auto at = text.find("$D"); at != std::string::npos)
            text.replace(at, 2, d);
        return text;
    };
    std::vector<std::string> args = {"render"};
    for (const std::string& a : c.out)
        args.push_back(expand(a));
    args.push_back(w.package);
    const ToolResult r = RunTool(args, "cd " + ShellQuote(d) + " &&");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string printed = expand(c.printed);
    EXPECT_EQ(r.out, printed + "\n");
    const Audio audio = ReadAudio(printed.rfind("./", 0) == 0 ? d + printed.substr(1) : printed);
    EXPECT_EQ(audio.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(audio.samples, RenderOf(w.plain));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UmxtoolRenderNames,
    testing::Values(RenderNameCase{"DefaultByTheRule", "\x1b]0;x\a", {}, "./_]0;x_.mod.wav"},
                    RenderNameCase{"IntoAFolder", "Song", {"-o", "$D"}, "$D/Song.mod.wav"},
                    RenderNameCase{"IntoANewFolder", "Song", {"-o", "$D/new/"}, "$D/new/Song.mod.wav"},
                    RenderNameCase{"UpperCaseExtension", "Song", {"-o", "$D/more/X.WAV"}, "$D/more/X.WAV"}),
    [](const auto& info) { return std::string(info.param.what); });

// pack makes the folder of its output, as render and extract do theirs.
TEST(UmxtoolRenderNames, PackMakesItsFolder)
{
    RenderWorkspace w;
    const std::string out = w.dir / "new/sub/Song.umx";
    const ToolResult r = RunTool({"pack", "-o", out, w.plain});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, out + "\n");
    EXPECT_NE(ReadFile(out).find(w.mod), std::string::npos);
}

}  // namespace
