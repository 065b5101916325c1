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

#include "playback/Sound.h"

namespace {

long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return -1;
}

void PutBE16(std::string& b, std::size_t at, unsigned v)
{
    b[at] = static_cast<char>(v >> 8);
    b[at + 1] = static_cast<char>(v & 0xFF);
}

// 128 patterns of one note each, played by 31 samples of the largest size a
// ProTracker module allows (65,535 words), filled with noise.
std::string BigMod()
{
    constexpr std::size_t kPatterns = 128, kSamples = 31, kSampleBytes = 2 * 65535;
    std::string b(1084 + kPatterns * 1024 + kSamples * kSampleBytes, '\0');
    b.replace(0, 9, "umx-bench");
    for (std::size_t s = 0; s < kSamples; ++s) {
        const std::size_t h = 20 + 30 * s;
        PutBE16(b, h + 22, kSampleBytes / 2);  // length in words
        b[h + 25] = 64;                        // volume
        PutBE16(b, h + 28, 1);                 // no loop
    }
    b[950] = static_cast<char>(kPatterns);
    b[951] = 0x7F;
    for (std::size_t o = 0; o < kPatterns; ++o)
        b[952 + o] = static_cast<char>(o);
    b.replace(1080, 4, "M!K!");  // more than 64 patterns
    for (std::size_t p = 0; p < kPatterns; ++p) {
        const std::size_t cell = 1084 + p * 1024;
        const unsigned sample = static_cast<unsigned>(p % kSamples) + 1;
        b[cell] = static_cast<char>((sample & 0xF0) | 0x01);  // period 428 (C-2)
        b[cell + 1] = static_cast<char>(0xAC);
        b[cell + 2] = static_cast<char>((sample & 0x0F) << 4);
    }
    std::mt19937 random(11);
    for (std::size_t i = 1084 + kPatterns * 1024; i < b.size(); ++i)
        b[i] = static_cast<char>(random());
    return b;
}

bool Write(const char* path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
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
