// How umxtool reads a package: once, from one open file, in memory in
// proportion to the file, and failing alone where memory runs out.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ModuleWriter.h"
#include "PackageWriter.h"
#include "RenderWorkspace.h"
#include "S3mWriter.h"
#include "ToolRunner.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// Runs umxtool with its output thrown away and gives its exit status and
// the most memory it ever held (KiB): of that process alone, not of a shell.
struct Peak {
    int status = -1;
    long maxRssKiB = 0;
};

Peak RunMeasured(const std::vector<std::string>& args)
{
    std::vector<char*> argv = {const_cast<char*>(UMXTOOL_PATH)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // AddressSanitizer keeps freed blocks in a quarantine of 256 MiB to
        // catch late uses: kept small here, what is measured is what the
        // tool itself holds.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan != nullptr ? asan : "") +
                                    ":quarantine_size_mb=1:thread_local_quarantine_size_kb=64";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(UMXTOOL_PATH, argv.data());
        ::_exit(127);
    }
    Peak peak;
    int status = 0;
    struct rusage usage {};
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
        peak.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        peak.maxRssKiB = usage.ru_maxrss;
    }
    return peak;
}

// 2,000 music objects that all name one name of 64 KiB: a package of about
// 100 KB.
std::string ManyLongNames()
{
    return MakeUnrealPackage({.name = std::string(65'535, 'N'), .module = "IMPM", .exports = 2000}).bytes;
}

TEST(UmxtoolReading, MemoryStaysInProportionToTheFile)
{
    TempDir dir;
    const std::string package = dir / "names.umx";
    WriteFile(package, ManyLongNames());
    ASSERT_LT(fs::file_size(package), 150'000u);
    // What the tool holds for a package of one short name: its code and
    // libraries, and under AddressSanitizer that runtime's own (some 60 MiB).
    const std::string small = dir / "small.umx";
    WriteFile(small, MakeUnrealPackage({.name = "N", .module = "IMPM"}).bytes);
    const Peak baseline = RunMeasured({"info", small});
    ASSERT_EQ(baseline.status, 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"info", package},
                                                std::vector<std::string>{"info", "--json", package}}) {
        const Peak peak = RunMeasured(args);
        EXPECT_EQ(peak.status, 0) << args[1];
        // Each module's name is printed 2,000 times over: 128 MiB of text
        // that must pass through, never be held.
        EXPECT_LT(peak.maxRssKiB, baseline.maxRssKiB + 32 * 1024) << testing::PrintToString(args);
    }
}

// Where a module is more than memory allows, that file fails with a
// message and the command goes on to the next; nothing aborts.
TEST(UmxtoolReading, AModuleLargerThanMemoryFailsItsFileAlone)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit leaves";
#endif
    RenderWorkspace w;
    const std::string big = w.dir / "big.umx", good = w.dir / "good.umx";
    WriteFile(good, MakePackage(w.FixedSpec()));
    // A module of 1 GiB of holes, as the window reads it: made at once, and
    // twice the address space the tool is given.
    constexpr std::size_t kModule = std::size_t{1} << 30;
    PackageSpec spec = SpecWithFilePos(1000 + kModule, 1000, "Big", {"mod", 3});
    spec.size = 1000;
    WriteFile(big, MakePackage(spec));
    fs::resize_file(big, 1000 + kModule);
    const std::string limit = "ulimit -v 524288;";
    for (const std::string command : {"sections", "render", "play"}) {
        std::vector<std::string> args = {command, "--fixed", big};
        if (command == "sections")
            args.push_back(good);
        if (command == "render")
            args.insert(args.begin() + 1, {"-o", w.dir / "out.wav"});
        const ToolResult r = RunTool(args, limit + " SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null");
        EXPECT_EQ(r.status, 1) << command << r.err;
        EXPECT_EQ(r.err, "umxtool: " + big + ": Out of memory\n") << command;
        if (command == "sections") {
            EXPECT_NE(r.out.find(good + ":\nName= Song\n"), std::string::npos) << r.out;
        }
    }
    EXPECT_FALSE(fs::exists(w.dir / "out.wav"));
}

struct OpenCase {
    const char* name;
    std::vector<std::string> args;  // "$P" stands for the package, "$O" for a fresh folder
    bool fixed;                     // the package laid out for the window's reading
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class UmxtoolReadsOnce : public testing::TestWithParam<OpenCase> {};

// Every command opens the package once and does all it does through that
// one descriptor: a package replaced meanwhile cannot be half read.
TEST_P(UmxtoolReadsOnce, OpensThePackageOnce)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace";
    const OpenCase& c = GetParam();
    RenderWorkspace w;
    if (c.fixed)
        WriteFile(w.package, MakePackage(w.FixedSpec()));
    const std::string out = w.dir / "out", log = w.dir / "trace";
    std::string command = "ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null strace -f -qq -o " +
                          ShellQuote(log) + " -e trace=open,openat,openat2,creat " + ShellQuote(UMXTOOL_PATH);
    for (std::string a : c.args) {
        if (a == "$P")
            a = w.package;
        else if (a.rfind("$O", 0) == 0)
            a.replace(0, 2, out);
        command += " " + ShellQuote(a);
    }
    const std::string err = w.dir / "err";
    ASSERT_EQ(std::system((command + " >/dev/null 2>" + ShellQuote(err)).c_str()), 0) << ReadFile(err);
    std::istringstream lines(ReadFile(log));
    int opens = 0;
    for (std::string line; std::getline(lines, line);)
        opens += line.find("\"" + w.package + "\"") != std::string::npos ? 1 : 0;
    EXPECT_EQ(opens, 1) << ReadFile(log);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UmxtoolReadsOnce,
    testing::Values(OpenCase{"info", {"info", "$P"}, false}, OpenCase{"info_json", {"info", "--json", "$P"}, false},
                    OpenCase{"info_fixed", {"info", "--fixed", "$P"}, true},
                    OpenCase{"sections", {"sections", "$P"}, false},
                    OpenCase{"sections_fixed", {"sections", "--json", "--fixed", "$P"}, true},
                    OpenCase{"extract", {"extract", "-o", "$O", "$P"}, false},
                    OpenCase{"extract_fixed", {"extract", "--fixed", "-o", "$O", "$P"}, true},
                    OpenCase{"render", {"render", "-o", "$O/", "$P"}, false},
                    OpenCase{"render_fixed", {"render", "--fixed", "-o", "$O/", "$P"}, true},
                    OpenCase{"play", {"play", "$P"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
