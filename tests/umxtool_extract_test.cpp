#include <gtest/gtest.h>

#include <filesystem>

#include "ExtractWorkspace.h"
#include "ToolRunner.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// A package whose module, `name` of type "it", ends the file.
std::string Package(const TempDir& dir, const std::string& file, const std::string& name, const std::string& module)
{
    PackageSpec spec = SpecWithFilePos(1000 + module.size(), 1000, name);
    spec.module = module;
    WriteFile(dir / file, MakePackage(spec));
    return dir / file;
}

// One good package, one missing, and one whose module file is already there.
struct Batch {
    TempDir dir;
    std::string out = dir / "out";
    std::string goodModule = Pattern(70'000, 7);
    std::string takenModule = Pattern(300, 8);
    std::string good = Package(dir, "good.umx", "Good", goodModule);
    std::string missing = dir / "missing.umx";
    std::string taken = Package(dir, "taken.umx", "Taken", takenModule);
    std::string old = Pattern(50, 9);

    Batch()
    {
        fs::create_directory(out);
        WriteFile(out + "/Taken.it", old);
    }
};

TEST(UmxtoolExtract, KeepsAnExistingFileAndGoesOnAfterFailures)
{
    Batch b;
    const ToolResult r = RunTool({"extract", "-o", b.out, b.good, b.missing, b.taken});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, b.good + " -> " + b.out + "/Good.it\n");
    EXPECT_EQ(r.err, "umxtool: Cannot open file " + b.missing + "\n" +
                         "umxtool: " + b.out + "/Taken.it exists (use --force to replace it)\n");
    EXPECT_EQ(ReadFile(b.out + "/Good.it"), b.goodModule);
    EXPECT_EQ(ReadFile(b.out + "/Taken.it"), b.old);
    EXPECT_EQ(Listing(b.out), (std::set<std::string>{"Good.it", "Taken.it"}));
}

TEST(UmxtoolExtract, ForceReplaces)
{
    Batch b;
    const ToolResult r = RunTool({"extract", "--force", "-o", b.out, b.missing, b.taken, b.good});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, b.taken + " -> " + b.out + "/Taken.it\n" + b.good + " -> " + b.out + "/Good.it\n");
    EXPECT_EQ(r.err, "umxtool: Cannot open file " + b.missing + "\n");
    EXPECT_EQ(ReadFile(b.out + "/Taken.it"), b.takenModule);
    EXPECT_EQ(ReadFile(b.out + "/Good.it"), b.goodModule);

    const ToolResult again = RunTool({"extract", "-o", b.out + "/", "--force", b.good, b.taken});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(ReadFile(b.out + "/Good.it"), b.goodModule);
    EXPECT_EQ(Listing(b.out), (std::set<std::string>{"Good.it", "Taken.it"}));
}

TEST(UmxtoolExtract, SavesIntoTheCurrentFolderByDefault)
{
    Batch b;
    const ToolResult r = RunTool({"extract", b.good}, "cd " + ShellQuote(b.out) + " &&");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, b.good + " -> ./Good.it\n");
    EXPECT_EQ(ReadFile(b.out + "/Good.it"), b.goodModule);
}

TEST(UmxtoolExtract, RefusesANameThatLeadsOutOfTheFolder)
{
    Batch b;
    const std::string evil = Package(b.dir, "evil.umx", "../Taken", "x");
    const ToolResult r = RunTool({"extract", "--force", "-o", b.out, evil});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "umxtool: Cannot open file " + b.out + "/../Taken.it\n");
    EXPECT_FALSE(fs::exists(b.dir / "Taken.it"));
}

// On a terminal the batch shows "[i/n]" on standard error, rewritten in place.
TEST(UmxtoolExtract, ShowsProgressOnATerminalOnly)
{
    Batch b;
    const ToolResult piped = RunTool({"extract", "-o", b.out, "--force", b.good, b.taken});
    EXPECT_EQ(piped.err, "");
    if (std::system("script -qec true /dev/null </dev/null >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) or no terminal to give the tool";
    const std::string log = b.dir / "terminal.log";
    const std::string command = ShellQuote(UMXTOOL_PATH) + " extract -o " + ShellQuote(b.out) + " --force " +
                                ShellQuote(b.good) + " " + ShellQuote(b.taken);
    ASSERT_EQ(std::system(("script -qec " + ShellQuote(command) + " /dev/null </dev/null >" + log).c_str()), 0);
    const std::string screen = ReadFile(log);
    EXPECT_NE(screen.find("\r[1/2]"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r[2/2]"), std::string::npos) << screen;
}

TEST(UmxtoolExtract, UsageErrors)
{
    EXPECT_EQ(RunTool({"extract"}).status, 2);
    const ToolResult noFolder = RunTool({"extract", "-o"});
    EXPECT_EQ(noFolder.status, 2);
    EXPECT_EQ(noFolder.err, "umxtool: extract: -o needs a folder (see umxtool --help)\n");
    EXPECT_EQ(RunTool({"extract", "--frobnicate", "x.umx"}).status, 2);
    const ToolResult help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("extract [-o DIR] [--force] FILE..."), std::string::npos);
}

}  // namespace
