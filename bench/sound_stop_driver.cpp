// Stop latency on a real sound server, from inside one process:
//   sound_stop_driver SOURCE ROUNDS
// plays a loud held note through the library (SDL's output as the caller's
// environment chooses it), records SOURCE (the monitor of the sink it plays
// into) with parec, and ROUNDS times calls Sound_ChannelStop and looks how
// much sound still arrives after it; then Sound_MusicPlay goes on. Prints
// "MAX_MS MEDIAN_MS" of the sound after each stop.
//
// The count starts at the frames parec had handed over when Stop was called;
// frames still on their way to it then are counted as after the stop, so
// the figures are upper bounds.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/Sound.h"
#include "tests/ModuleWriter.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
constexpr std::size_t kRate = 44100;

// parec's raw s16le stereo output, read as it comes.
class Recorder {
public:
    explicit Recorder(const std::string& source)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const std::string device = "--device=" + source;
        const char* argv[] = {"parec",           device.c_str(),  "--raw", "--format=s16le", "--rate=44100",
                              "--channels=2",    "--latency-msec=5", nullptr};
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, fds[1], 1);
        posix_spawn_file_actions_addclose(&files, fds[0]);
        if (posix_spawnp(&pid_, "parec", &files, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&files);
        ::close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] { Read(); });
    }
    ~Recorder()
    {
        if (pid_ != 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable())
            reader_.join();
        ::close(fd_);
    }
    std::size_t Frames() const { return frames_.load(); }
    std::vector<std::int16_t> Samples(std::size_t from, std::size_t to)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        to = std::min(to, bytes_.size() / 4);
        std::vector<std::int16_t> s(2 * (to - std::min(from, to)));
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes_[4 * from + 2 * i]) |
                                             static_cast<std::uint8_t>(bytes_[4 * from + 2 * i + 1]) << 8);
        return s;
    }

private:
    void Read()
    {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            const std::lock_guard<std::mutex> lock(mutex_);
            bytes_.insert(bytes_.end(), buffer, buffer + n);
            frames_ = bytes_.size() / 4;
        }
    }

    pid_t pid_ = 0;
    int fd_ = -1;
    std::mutex mutex_;
    std::vector<char> bytes_;
    std::atomic<std::size_t> frames_{0};
    std::thread reader_;
};

bool WaitUntil(auto done, std::chrono::steady_clock::duration limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool Loud(const std::vector<std::int16_t>& s)
{
    return std::any_of(s.begin(), s.end(), [](std::int16_t v) { return std::abs(v) > 4000; });
}

int Fail(const char* what)
{
    std::fprintf(stderr, "sound_stop_driver: %s\n", what);
    Sound_Free();
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: sound_stop_driver SOURCE ROUNDS\n");
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[2]));
    Recorder recorder(argv[1]);
    if (!WaitUntil([&] { return recorder.Frames() > 0; }, 10s))
        return Fail("parec records nothing");

    // A minute of one held note on four channels: loud from start to end.
    const std::string mod = fixtures::MakeMod({.orders = 8, .rows = 64, .speed = 6});
    const std::uint32_t handle =
        Sound_MusicLoad(1, mod.data(), 0, static_cast<std::uint32_t>(mod.size()), SOUND_MUSIC_RAMP);
    if (handle == 0 || Sound_Init(-1, 44100, 0, nullptr) == 0 || Sound_Start() == 0)
        return Fail("no sound output");

    std::vector<double> after;
    for (int round = 0; round < rounds; ++round) {
        const std::size_t from = recorder.Frames();
        Sound_MusicPlay(handle);
        // A quarter of a second of sound, so that the device's buffers are full of it.
        std::size_t loudAt = 0;
        const bool heard = WaitUntil(
            [&] {
                if (loudAt == 0 && Loud(recorder.Samples(from, recorder.Frames())))
                    loudAt = recorder.Frames();
                return loudAt != 0 && recorder.Frames() >= loudAt + kRate / 4;
            },
            5s);
        if (!heard)
            return Fail("nothing loud on the monitor");
        const std::size_t stopAt = recorder.Frames();
        Sound_ChannelStop(handle);
        const std::size_t window = kRate / 2;
        if (!WaitUntil([&] { return recorder.Frames() >= stopAt + window; }, 5s))
            return Fail("the monitor stopped");
        const std::vector<std::int16_t> rest = recorder.Samples(stopAt, stopAt + window);
        const auto last = std::find_if(rest.rbegin(), rest.rend(), [](std::int16_t v) { return v != 0; });
        const auto frames = static_cast<std::size_t>(rest.rend() - last + 1) / 2;
        if (frames > window / 2)
            return Fail("not silent a quarter of a second after the stop");
        after.push_back(1000.0 * static_cast<double>(frames) / kRate);
    }
    Sound_Free();
    std::sort(after.begin(), after.end());
    std::printf("%.1f %.1f\n", after.back(), after[after.size() / 2]);
    return 0;
}
