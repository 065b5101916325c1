#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include <filesystem>

#include "ExtractWorkspace.h"
#include "PackageWriter.h"
#include "ToolRunner.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// A package holding the module `name` of type "it", laid out as the games'
// editor lays it out.
std::string Package(const TempDir& dir, const std::string& file, const std::string& name, const std::string& module)
{
    WriteFile(dir / file, MakeUnrealPackage({.name = name, .module = module}).bytes);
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
    EXPECT_EQ(r.err, "umxtool: Cannot open file " + b.missing + " (No such file or directory)\n" +
                         "umxtool: " + b.taken + ": " + b.out + "/Taken.it exists (use --force to replace it)\n");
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
    EXPECT_EQ(r.err, "umxtool: Cannot open file " + b.missing + " (No such file or directory)\n");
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

// Read either way, a name that would lead elsewhere, or hide the file, or
// ring the terminal's bell is made safe: one leading out of the folder
// takes the package's name.
TEST(UmxtoolExtract, MakesNamesSafeInBothReadings)
{
    Batch b;
    const std::string evil = Package(b.dir, "evil.umx", "../Ta\bken", "x");
    const std::string unnamed = Package(b.dir, "unnamed.umx", "", "y");
    const ToolResult r = RunTool({"extract", "-o", b.out, evil, unnamed});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(b.out + "/evil.it"), "x");
    EXPECT_EQ(ReadFile(b.out + "/unnamed.it"), "y");

    PackageSpec spec = SpecWithFilePos(1001, 1000, "../Taken");
    spec.module = "z";
    WriteFile(evil, MakePackage(spec));
    const ToolResult fixed = RunTool({"extract", "--fixed", "--force", "-o", b.out, evil});
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(fixed.out, evil + " -> " + b.out + "/evil.it\n");
    EXPECT_EQ(ReadFile(b.out + "/evil.it"), "z");
    EXPECT_FALSE(fs::exists(b.dir / "Taken.it"));
}

// Every module of a package, two of the same name side by side; a stub's
// missing data is reported; a folder stands for the packages under it, and
// the output folder is made.
TEST(UmxtoolExtract, TakesEveryModuleAndFolders)
{
    TempDir dir;
    fs::create_directories(dir / "Music/Sub");
    const std::string module = Pattern(9000, 3);
    WriteFile(dir / "Music/a.umx", MakeUnrealPackage({.version = 61, .name = "Twin", .module = module, .exports = 2}).bytes);
    WriteFile(dir / "Music/Sub/B.UMX", MakeUnrealPackage({.version = 68, .name = "Deep", .type = "s3m", .module = module}).bytes);
    WriteFile(dir / "Music/stub.umx", MakeUnrealPackage({.name = "Stub", .stub = true}).bytes);
    WriteFile(dir / "Music/notes.txt", "not a package");
    const std::string out = dir / "new/out";

    const ToolResult r = RunTool({"extract", "-o", out, dir / "Music"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, (dir / "Music/Sub/B.UMX") + " -> " + out + "/Deep.s3m\n" +
                         (dir / "Music/a.umx") + " -> " + out + "/Twin.it\n" +
                         (dir / "Music/a.umx") + " -> " + out + "/Twin (2).it\n");
    EXPECT_EQ(r.err, "umxtool: " + (dir / "Music/stub.umx") +
                         ": module 1 (Stub) holds no module data, as in a dedicated server's copy of a package\n");
    EXPECT_EQ(Listing(out), (std::set<std::string>{"Deep.s3m", "Twin.it", "Twin (2).it"}));
    for (const char* name : {"/Deep.s3m", "/Twin.it", "/Twin (2).it"})
        EXPECT_EQ(ReadFile(out + name), module) << name;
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

// On disk before it takes its name, and the name made durable after: a
// power cut never leaves a name that leads to half a file. Both ways of
// taking the name: a free one, and one over an existing file.
TEST(UmxtoolExtract, SyncsTheFileBeforeItsNameAndTheFolderAfter)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace";
    Batch b;
    for (const char* force : {"", "--force"}) {
        const std::string log = b.dir / "trace";
        // LeakSanitizer cannot run under a tracer: the sanitized build's check is
        // left to the other tests.
        const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " + ShellQuote(log) +
                                    " -e trace=fsync,fdatasync,link,linkat,rename,renameat,renameat2 " +
                                    ShellQuote(UMXTOOL_PATH) + " extract " + force + " -o " + ShellQuote(b.out) +
                                    " " + ShellQuote(b.good) + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << force;
        std::vector<std::string> calls;
        std::istringstream lines(ReadFile(log));
        for (std::string line; std::getline(lines, line);)
            calls.push_back(line.find("sync(") != std::string::npos ? "sync" : "name");
        const auto firstName = std::find(calls.begin(), calls.end(), "name");
        const auto lastName = std::find(calls.rbegin(), calls.rend(), "name");
        ASSERT_NE(firstName, calls.end()) << ReadFile(log);
        EXPECT_NE(std::find(calls.begin(), firstName, "sync"), firstName) << ReadFile(log);
        EXPECT_NE(std::find(calls.rbegin(), lastName, "sync"), lastName) << ReadFile(log);
        EXPECT_EQ(ReadFile(b.out + "/Good.it"), b.goodModule);
    }
}

// Whether process pid has a file open in folder: the copy's file, named or not.
bool WritesInto(pid_t pid, const std::string& folder)
{
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (target.rfind(folder + "/", 0) == 0)
            return true;
    }
    return false;
}

class UmxtoolExtractStopped : public testing::TestWithParam<int> {};

// Ctrl-C, or a kill that no program can catch, in the middle of a copy: the
// half-written file goes with the process.
TEST_P(UmxtoolExtractStopped, LeavesNothingBehind)
{
    const int signal = GetParam();
    TempDir dir;
    const std::string out = dir / "out";
    fs::create_directory(out);
    // A 1 GiB module, a hole on disk: made at once, and long enough to copy
    // that the signal lands inside the copy.
    constexpr std::size_t kModule = std::size_t{1} << 30;
    PackageSpec spec = SpecWithFilePos(1000 + kModule, 1000, "Big");
    spec.size = 1000;
    WriteFile(dir / "big.umx", MakePackage(spec));
    fs::resize_file(dir / "big.umx", 1000 + kModule);

    const std::string package = dir / "big.umx";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execl(UMXTOOL_PATH, UMXTOOL_PATH, "extract", "--fixed", "-o", out.c_str(), package.c_str(), nullptr);
        ::_exit(127);
    }
    bool copying = false;
    for (int i = 0; i < 10'000 && !copying; ++i) {
        copying = WritesInto(child, out);
        if (!copying)
            ::usleep(1000);
    }
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(copying) << "the copy never started";
    if (signal == SIGINT)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    else
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(Listing(out), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, UmxtoolExtractStopped, testing::Values(SIGINT, SIGKILL),
                         [](const auto& info) { return info.param == SIGINT ? "CtrlC" : "Kill"; });

}  // namespace
