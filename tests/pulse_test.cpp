// umxtool play against a real sound server: a private PulseAudio with a
// null sink, whose monitor parec records while the tool plays and is
// stopped with Ctrl-C.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "ModuleWriter.h"
#include "PackageWriter.h"
#include "S3mWriter.h"

extern char** environ;

using namespace fixtures;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kRate = 44100;

// A program started with extra environment variables and its output in
// files; killed when it goes, if it has not ended by then.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out,
          const std::string& err)
    {
        std::vector<std::string> vars = env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string var = *e;
            const std::string name = var.substr(0, var.find('=') + 1);
            if (std::none_of(env.begin(), env.end(), [&](const std::string& v) { return v.starts_with(name); }))
                vars.push_back(var);
        }
        std::vector<char*> argv, envp;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        for (const std::string& v : vars)
            envp.push_back(const_cast<char*>(v.c_str()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), envp.data()) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&files);
    }
    ~Child()
    {
        if (Running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ != 0; }
    bool Running()
    {
        if (pid_ == 0 || status_ != -1)
            return false;
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) != pid_)
            return true;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return false;
    }
    void Signal(int signal)
    {
        if (Running())
            ::kill(pid_, signal);
    }
    // The exit status (128 + N for signal N), or -1 if it still runs after `limit`.
    int Wait(Clock::duration limit)
    {
        const auto deadline = Clock::now() + limit;
        while (Running() && Clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return status_;
    }

private:
    pid_t pid_ = 0;
    int status_ = -1;
};

// Polls until `done` holds or `limit` has passed; returns whether it held.
template <class Done>
bool WaitUntil(Done done, Clock::duration limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::vector<std::int16_t> ReadSamples(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    std::vector<std::int16_t> s(bytes.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                         static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
    return s;
}

std::size_t Frames(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::size_t>(size / 4);
}

int Peak(const std::vector<std::int16_t>& s, std::size_t fromFrame, std::size_t toFrame)
{
    int peak = 0;
    for (std::size_t i = 2 * fromFrame; i < std::min(s.size(), 2 * toFrame); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    return peak;
}

class PulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* sub : {"home", "run"})
            std::filesystem::create_directory(dir / sub);
        WriteFile(dir / "server.pa", "load-module module-null-sink sink_name=umxnull\n"
                                     "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                                         socket + "\nset-default-sink umxnull\n");
        server_ = std::make_unique<Child>(
            std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
                                     "--disable-shm", "--log-target=stderr", "-F", dir / "server.pa"},
            env, dir / "server.out", dir / "server.log");
        if (!server_->Started())
            GTEST_SKIP() << "pulseaudio cannot be started: is it installed?";
        const bool up = WaitUntil(
            [&] {
                if (!server_->Running())
                    return true;
                Child info({"pactl", "info"}, env, dir / "pactl.out", dir / "pactl.err");
                return info.Wait(5s) == 0;
            },
            10s);
        if (!up || !server_->Running())
            GTEST_SKIP() << "pulseaudio did not come up; its log:\n" << ReadFile(dir / "server.log");
    }
    void TearDown() override
    {
        if (server_) {
            server_->Signal(SIGTERM);
            server_->Wait(5s);
        }
    }

    // parec recording the null sink's monitor into `rec`, once the monitor
    // delivers (it does once the sink runs at the latency parec asked for).
    std::unique_ptr<Child> RecordMonitor(const std::string& rec)
    {
        auto parec = std::make_unique<Child>(std::vector<std::string>{"parec", "-d", "umxnull.monitor", "--raw",
                                                                      "--format=s16le", "--rate=44100",
                                                                      "--channels=2", "--latency-msec=5"},
                                             env, rec, dir / "parec.err");
        EXPECT_TRUE(parec->Started());
        EXPECT_TRUE(WaitUntil([&] { return Frames(rec) > 0; }, 10s)) << ReadFile(dir / "parec.err");
        return parec;
    }

    // umxtool with `args`, heard through the server.
    std::unique_ptr<Child> Tool(std::vector<std::string> args)
    {
        std::vector<std::string> toolEnv = env;
        toolEnv.push_back("SDL_AUDIODRIVER=pulseaudio");
        args.insert(args.begin(), UMXTOOL_PATH);
        auto tool = std::make_unique<Child>(args, toolEnv, dir / "tool.out", dir / "tool.err");
        EXPECT_TRUE(tool->Started());
        return tool;
    }

    TempDir dir;
    std::string socket = dir / "pulse.sock";
    // Everything the server and its clients know of each other; nothing of the user's own.
    std::vector<std::string> env = {"HOME=" + dir / "home", "XDG_RUNTIME_DIR=" + dir / "run",
                                    "PULSE_RUNTIME_PATH=" + dir / "run", "PULSE_SERVER=unix:" + socket};

private:
    std::unique_ptr<Child> server_;
};

}  // namespace

TEST_F(PulseTest, PlayIsHeardAndCtrlCSilencesItWithin50Milliseconds)
{
    // 2 orders of 32 rows at 4 ticks: 5.12 s of a held, loud square wave.
    const std::string mod = MakeMod({.orders = 2, .rows = 32, .speed = 4});
    const std::string package = dir / "song.umx";
    WriteFile(package, MakeUnrealPackage({.name = "Song", .type = "mod", .module = mod}).bytes);

    const std::string rec = dir / "monitor.raw";
    const std::unique_ptr<Child> parec = RecordMonitor(rec);
    const std::unique_ptr<Child> tool = Tool({"play", package});
    ASSERT_FALSE(HasFailure());

    // One second of sound from its first loud frame on.
    std::size_t firstLoud = 0;
    const bool heard = WaitUntil(
        [&] {
            const auto s = ReadSamples(rec);
            const auto loud = std::find_if(s.begin(), s.end(), [](std::int16_t v) { return std::abs(v) > 4000; });
            firstLoud = static_cast<std::size_t>(loud - s.begin()) / 2;
            return loud != s.end() && s.size() / 2 >= firstLoud + kRate;
        },
        15s);
    ASSERT_TRUE(heard) << "nothing loud on the monitor; tool: " << ReadFile(dir / "tool.err");
    ASSERT_TRUE(tool->Running()) << "the tool ended before Ctrl-C";

    const std::size_t stopAt = Frames(rec);
    tool->Signal(SIGINT);
    EXPECT_EQ(tool->Wait(5s), 130) << ReadFile(dir / "tool.err");
    EXPECT_TRUE(WaitUntil([&] { return Frames(rec) >= stopAt + kRate / 2; }, 5s)) << "the monitor stopped";
    parec->Signal(SIGTERM);
    parec->Wait(5s);

    const auto s = ReadSamples(rec);
    // Loud throughout the play: 10 ms windows with the wave's peaks. A busy
    // machine may let the server run dry now and then (a click of silence),
    // which is the server's business, not the tool's.
    std::size_t quiet = 0, windows = 0;
    for (std::size_t f = firstLoud; f + kRate / 100 <= stopAt; f += kRate / 100, ++windows) {
        if (Peak(s, f, f + kRate / 100) < 8000) {
            ++quiet;
            std::cout << "quiet 10 ms at " << (f - firstLoud) * 1000 / kRate << " ms\n";
        }
    }
    EXPECT_GE(windows, 100u);
    EXPECT_LE(quiet, windows / 10) << "of " << windows << " windows of 10 ms";
    // Then nothing at all, from 50 ms of audio after Ctrl-C on.
    std::size_t lastSound = stopAt;
    for (std::size_t i = 2 * stopAt; i < s.size(); ++i)
        if (s[i] != 0)
            lastSound = i / 2;
    std::cout << "sound after Ctrl-C: " << (lastSound - stopAt) * 1000 / kRate << " ms of audio\n";
    EXPECT_LE(lastSound, stopAt + kRate / 20)
        << "sound went on for " << (lastSound - stopAt) * 1000 / kRate << " ms of audio after Ctrl-C";
    EXPECT_GE(s.size() / 2, stopAt + kRate / 2);
}

// Section 1 of a two-section module plays 1.92 s of held notes: the tool
// ends by itself once the server has had all of it, and not before.
TEST_F(PulseTest, PlayOfASectionEndsByItselfAfterTheWholeSectionIsHeard)
{
    const std::string package = dir / "sections.umx";
    WriteFile(package, MakeUnrealPackage({.name = "Song", .type = "s3m", .module = MakeS3m(TwoSections())}).bytes);
    const std::string rec = dir / "monitor.raw";
    const std::unique_ptr<Child> parec = RecordMonitor(rec);
    const std::unique_ptr<Child> tool = Tool({"play", "--section", "1", package});
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(tool->Wait(15s), 0) << "it should end by itself; " << ReadFile(dir / "tool.err");
    const std::size_t endedAt = Frames(rec);
    // What the monitor gets after the tool's end, had anything been left behind.
    EXPECT_TRUE(WaitUntil([&] { return Frames(rec) >= endedAt + kRate / 2; }, 5s)) << "the monitor stopped";
    parec->Signal(SIGTERM);
    parec->Wait(5s);

    const auto s = ReadSamples(rec);
    std::size_t first = s.size(), last = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) > 4000) {
            first = std::min(first, i / 2);
            last = i / 2;
        }
    }
    ASSERT_LT(first, s.size()) << "nothing loud on the monitor";
    // What was heard is counted in loud 10 ms windows, not as the span from
    // the first loud frame to the last: on a busy machine the server may
    // leave a gap inside the section, which is not more music.
    constexpr std::size_t kWindow = kRate / 100;
    std::size_t loudWindows = 0;
    for (std::size_t w = first; w <= last; w += kWindow) {
        bool loud = false;
        for (std::size_t f = w; f < std::min(w + kWindow, last + 1) && !loud; ++f)
            loud = std::abs(s[2 * f]) > 4000 || std::abs(s[2 * f + 1]) > 4000;
        loudWindows += loud ? 1 : 0;
    }
    const std::size_t heardMs = loudWindows * 10;
    std::cout << "loud for " << heardMs << " ms; the tool ended "
              << (static_cast<std::ptrdiff_t>(endedAt) - static_cast<std::ptrdiff_t>(last)) * 1000 /
                     static_cast<std::ptrdiff_t>(kRate)
              << " ms of audio after the last loud frame\n";
    EXPECT_GE(heardMs, 1850u) << "the section was cut short";
    EXPECT_LE(heardMs, 2100u) << "more than the section was heard";
}
