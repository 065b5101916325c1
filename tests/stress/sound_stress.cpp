// Random calls of the sound library from three threads at once, with the
// output opened and closed under them, for ThreadSanitizer to watch:
//   sound_stress [SECONDS [SEED]]
// Sound goes wherever SDL_AUDIODRIVER sends it (disk or dummy). Exits 0 when
// every call kept its promises; ThreadSanitizer ends it earlier on a race.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ModuleWriter.h"
#include "S3mWriter.h"
#include "playback/Sound.h"

namespace {

using Clock = std::chrono::steady_clock;

// Handles the threads share: any of them may play, stop or free any slot's.
std::array<std::atomic<std::uint32_t>, 4> slots{};
std::atomic<bool> broken{false};
std::atomic<unsigned long> calls{0};
std::atomic<unsigned long> outputs{0};  // Sound_Init and Sound_Start calls that succeeded

void Broken(const char* what, std::uint32_t code)
{
    std::fprintf(stderr, "sound_stress: %s (error code %u)\n", what, static_cast<unsigned>(code));
    broken = true;
}

// A call that must fail with `expected` records exactly that code for the
// thread that made it, whatever the others do meanwhile.
void ExpectOwnCode(int result, std::uint32_t expected, const char* call)
{
    if (result != 0)
        return Broken(call, SOUND_OK);
    if (const std::uint32_t code = Sound_ErrorGetCode(); code != expected)
        Broken(call, code);
}

void Worker(unsigned seed, Clock::time_point until, const std::vector<std::string>& modules)
{
    std::mt19937 random(seed);
    const auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    std::vector<std::int16_t> buffer(2 * 4096);
    while (Clock::now() < until && !broken) {
        std::atomic<std::uint32_t>& slot = slots[pick(slots.size())];
        const std::uint32_t handle = slot.load();
        ++calls;
        switch (pick(15)) {
        case 0: {
            const std::string& bytes = modules[pick(static_cast<unsigned>(modules.size()))];
            const std::uint32_t loaded =
                Sound_MusicLoad(1, bytes.data(), 0, static_cast<std::uint32_t>(bytes.size()), SOUND_MUSIC_RAMP);
            if (loaded == 0)
                Broken("a good module did not load", Sound_ErrorGetCode());
            // The first question about sections of a module that plays
            // already: the one time they are read, while the device mixes it.
            if (pick(2) != 0 && Sound_MusicPlay(loaded) != 0) {
                SOUND_SECTION section{};
                Sound_MusicGetSection(loaded, 0, &section);
            }
            Sound_MusicFree(slot.exchange(loaded));
            break;
        }
        case 1: Sound_MusicPlay(handle); break;
        case 2: Sound_MusicPlayEx(handle, pick(3) | pick(8) << 16, pick(2) != 0 ? -1 : 0, static_cast<int>(pick(2))); break;
        case 3: Sound_ChannelStop(handle); break;
        case 4: {
            SOUND_SECTION section{};
            Sound_MusicGetSection(handle, pick(3), &section);
            break;
        }
        case 5: {
            // Now and then the longest fade, whose look-ahead takes a while to read.
            const std::uint32_t fade = pick(8) == 0 ? 60000 : pick(2) != 0 ? pick(3000) : 0;
            Sound_MusicSetSection(handle, pick(3), 1 + pick(3), fade);
            break;
        }
        case 6: Sound_MusicRenderAt(handle, buffer.data(), 1 + pick(4096), pick(2) != 0 ? 0 : 8000 + pick(40000)); break;
        case 7:
            if (pick(2) != 0) {
                Sound_MusicGetLength(handle, pick(2) != 0 ? 0 : 22050);
            } else {
                std::uint64_t first = 0, later = 0;
                Sound_MusicGetPasses(handle, 0, &first, &later);
            }
            break;
        case 8:
            if (pick(2) != 0)
                Sound_MusicIsPlaying(handle);
            else
                Sound_MusicEnded(handle);
            break;
        case 9: Sound_MusicFree(slot.exchange(0)); break;
        case 10: {
            SOUND_MUSIC_INFO info{};
            Sound_MusicGetInfo(handle, &info);
            break;
        }
        case 11:
            if (pick(8) == 0)  // the output comes and goes less often than the rest
                Sound_Free();
            break;
        case 12:
            if (Sound_Init(-1, 44100, 0, nullptr) != 0 && Sound_Start() != 0)
                ++outputs;
            break;
        case 13: ExpectOwnCode(Sound_MusicIsPlaying(0), SOUND_ERROR_HANDLE, "IsPlaying of handle 0"); break;
        case 14:
            if (pick(2) != 0)
                ExpectOwnCode(static_cast<int>(Sound_MusicLoad(1, nullptr, 0, 16, 0)), SOUND_ERROR_FILEOPEN,
                              "a load from a null pointer");
            else
                ExpectOwnCode(static_cast<int>(Sound_MusicLoad(1, modules[0].data(), 0, 0, 0)), SOUND_ERROR_FORMAT,
                              "a load of an empty range");
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1;
    using namespace fixtures;
    const std::vector<std::string> modules = {MakeS3m(TwoSections()), MakeMod({.orders = 2})};
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < 3; ++i)
        threads.emplace_back(Worker, seed * 3 + i, until, std::cref(modules));
    for (std::thread& t : threads)
        t.join();
    Sound_Free();
    if (broken)
        return 1;
    std::printf("sound_stress: %lu calls in %g s from 3 threads (%lu of them opened or found the output), seed %u: no broken "
                "promise\n",
                calls.load(), seconds, outputs.load(), seed);
    return 0;
}
