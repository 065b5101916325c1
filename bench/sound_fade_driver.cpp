// How long the audio thread holds the mixer after a jump of a fading module:
//   sound_fade_driver ROUNDS
// plays a long module with a 60 s fade (SDL's output as the caller's
// environment chooses it), then ROUNDS times jumps it to another order with
// Sound_MusicPlayEx (no reset) and, for the next 300 ms, calls
// Sound_MusicIsPlaying over and over from this thread. That call takes the
// mixer's lock, so its longest wait is the longest the audio callback held
// the lock for. Prints "MAX_MS MEDIAN_MS PLAYEX_MS": the worst and median of
// the rounds' longest calls, and the slowest Sound_MusicPlayEx itself.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "playback/Sound.h"
#include "tests/ModuleWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    // 64 orders of 64 rows at speed 6: over eight minutes of music.
    const std::string mod = fixtures::MakeMod({.orders = 64, .rows = 64, .speed = 6});
    if (Sound_Init(-1, 44100, 0, nullptr) == 0 || Sound_Start() == 0) {
        std::fprintf(stderr, "sound_fade_driver: no output (error code %u)\n", Sound_ErrorGetCode());
        return 1;
    }
    const std::uint32_t handle =
        Sound_MusicLoad(1, mod.data(), 0, static_cast<std::uint32_t>(mod.size()), SOUND_MUSIC_RAMP);
    if (handle == 0 || Sound_MusicSetSection(handle, 0, 1, 60000) == 0 || Sound_MusicPlay(handle) == 0) {
        std::fprintf(stderr, "sound_fade_driver: the module does not play (error code %u)\n", Sound_ErrorGetCode());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> longest;
    double slowestPlayEx = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto before = Clock::now();
        if (Sound_MusicPlayEx(handle, static_cast<std::uint32_t>(1 + round % 32), -1, 0) == 0) {
            std::fprintf(stderr, "sound_fade_driver: PlayEx failed (error code %u)\n", Sound_ErrorGetCode());
            return 1;
        }
        const auto after = Clock::now();
        slowestPlayEx = std::max(slowestPlayEx, Ms(after - before));
        double worst = 0;
        while (Clock::now() - after < std::chrono::milliseconds(300)) {
            const auto start = Clock::now();
            Sound_MusicIsPlaying(handle);
            worst = std::max(worst, Ms(Clock::now() - start));
        }
        longest.push_back(worst);
    }
    Sound_Free();
    std::sort(longest.begin(), longest.end());
    std::printf("%.2f %.2f %.2f\n", longest.back(), longest[longest.size() / 2], slowestPlayEx);
    return 0;
}
