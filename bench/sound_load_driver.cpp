// Sound_MusicLoad timed and weighed from inside one process:
//   sound_load_driver make-mod PATH          a ProTracker module of just over
//                                            4 MiB: 31 samples of 128 KiB
//   sound_load_driver make-garbage PATH MIB  MIB MiB of pseudo-random bytes
//   sound_load_driver load PATH RUNS         loads the whole file RUNS times
//                                            (each freed again) and prints
//                                            "BEST_MS MEDIAN_MS GROWTH_KIB CODE":
//                                            the peak resident memory's growth
//                                            over the runs, and 0 for a load
//                                            that succeeded, else the library's
//                                            error code
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "NoiseMod.h"
#include "playback/Sound.h"

namespace {

using namespace bench;

long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return -1;
}

// 128 patterns of one note each, played by 31 samples of the largest size a
// ProTracker module allows (65,535 words), filled with noise.
std::string BigMod()
{
    constexpr std::size_t kPatterns = 128;
    std::string b = NoiseMod("umx-bench", kPatterns, "M!K!");  // more than 64 patterns
    for (std::size_t p = 0; p < kPatterns; ++p)
        PutCell(b, kModPatternsAt + p * kModPatternBytes, static_cast<unsigned>(p % kModSamples) + 1, 428, 0, 0);
    return b;
}

bool WriteGarbage(const char* path, std::size_t mib)
{
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(12);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    for (std::size_t i = 0; i < mib && out; ++i) {
        std::generate(block.begin(), block.end(), std::ref(random));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    return static_cast<bool>(out);
}

int Load(const char* path, int runs)
{
    const long before = PeakKiB();
    std::vector<double> ms;
    std::uint32_t code = 0;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::uint32_t handle = Sound_MusicLoad(0, path, 0, 0, SOUND_MUSIC_RAMP);
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        code = handle != 0 ? 0 : Sound_ErrorGetCode();
        if (handle != 0)
            Sound_MusicFree(handle);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f %.3f %ld %u\n", ms.front(), ms[ms.size() / 2], PeakKiB() - before, code);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view action = argc > 1 ? argv[1] : "";
    if (action == "make-mod" && argc == 3)
        return Write(argv[2], BigMod()) ? 0 : 1;
    if (action == "make-garbage" && argc == 4)
        return WriteGarbage(argv[2], std::stoul(argv[3])) ? 0 : 1;
    if (action == "load" && argc == 4)
        return Load(argv[2], std::max(1, std::stoi(argv[3])));
    std::fprintf(stderr, "usage: sound_load_driver make-mod PATH | make-garbage PATH MIB | load PATH RUNS\n");
    return 2;
}
