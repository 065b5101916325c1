// A module of several sections, and the decoder's own reading of them, for
// `umxtool sections` and `umxtool render --section` to be measured against:
//   sections_driver make-mod PATH     a 4-channel MOD module of about 4 MiB (31
//                                     samples of 128 KiB) whose song holds 5
//                                     sections of 2 to 5 patterns of 40 s,
//                                     each ending in a jump back to its own
//                                     start; the count the decoder finds goes
//                                     to stderr
//   sections_driver scan PATH RUNS    reads PATH once, then RUNS times opens
//                                     it from memory, asks the duration of
//                                     every section and closes it; prints
//                                     "BEST_MS MEDIAN_MS SECTIONS"
//   sections_driver durations PATH    every section's duration in seconds,
//                                     one a line
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "NoiseMod.h"

namespace {

using namespace bench;

// Patterns per section, in song order. Sections 0 and 2 are as long as each
// other: a render of either is over a tenth of a second of fixed costs
// (start-up, reading, the decoder's first use), and had they different
// lengths those costs, counted per frame, would weigh on the shorter alone.
constexpr int kSectionPatterns[] = {5, 2, 5, 3, 4};
constexpr int kSections = static_cast<int>(std::size(kSectionPatterns));

// The samples are NoiseMod's, as in sound_load_driver's 4 MiB module: 31 of the
// largest size the format allows (65,535 words), filled with noise.
// Every pattern is alike in what it asks of the mixer (a new note on each
// channel every 8 rows, all 4 sounding throughout), so that one section
// renders as fast as another. The slowest speed a pattern can set (31 ticks a
// row, 40 s a pattern) makes each section minutes long, so that rendering
// outweighs what a render pays once. The last pattern of a section jumps back
// to the section's first order, which is where the decoder sees the section
// end and looks for the next one among the orders it has not reached.
std::string SectionsMod()
{
    constexpr std::size_t kChannels = 4, kRows = 64;
    constexpr unsigned kPeriods[] = {428, 381, 339, 320, 285, 254, 226, 214};
    int patterns = 0;
    for (const int n : kSectionPatterns)
        patterns += n;
    std::string b = NoiseMod("umx-sections", static_cast<std::size_t>(patterns), "M.K.");
    int first = 0;
    for (const int length : kSectionPatterns) {
        for (int p = first; p < first + length; ++p) {
            const std::size_t pattern = kModPatternsAt + static_cast<std::size_t>(p) * kModPatternBytes;
            for (std::size_t row = 0; row < kRows; ++row)
                for (std::size_t channel = 0; channel < kChannels; ++channel) {
                    if (row % 8 != 2 * channel)
                        continue;
                    const std::size_t note = static_cast<std::size_t>(p) * 32 + row / 8 * kChannels + channel;
                    PutCell(b, pattern + row * 16 + channel * 4, static_cast<unsigned>(note % kModSamples) + 1,
                            kPeriods[note % std::size(kPeriods)], 0, 0);
                }
            PutCell(b, pattern + 1 * 4, 0, 0, 0xF, 31);  // speed, in every pattern: any may start a section
            if (p == first + length - 1)
                PutCell(b, pattern + (kRows - 1) * 16 + (kChannels - 1) * 4, 0, 0, 0xB,
                        static_cast<unsigned>(first));
        }
        first += length;
    }
    return b;
}

// In one read of the whole: the baseline must not pay for a slow reading of
// its own that umxtool does not.
bool Read(const char* path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    bytes.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(in);
}

// What a reader of the sections does with the decoder and no more: open the
// bytes, then select each subsong and ask how long it plays. An empty result
// when the bytes do not open.
std::vector<double> Durations(const std::string& bytes)
{
    const std::unique_ptr<openmpt_module, decltype(&openmpt_module_destroy)> module(
        openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr),
        openmpt_module_destroy);
    std::vector<double> seconds;
    if (!module)
        return seconds;
    const std::int32_t count = std::max(openmpt_module_get_num_subsongs(module.get()), 1);
    for (std::int32_t i = 0; i < count; ++i) {
        openmpt_module_select_subsong(module.get(), i);
        seconds.push_back(openmpt_module_get_duration_seconds(module.get()));
    }
    return seconds;
}

int MakeMod(const char* path)
{
    const std::string bytes = SectionsMod();
    if (!Write(path, bytes))
        return 1;
    const std::size_t found = Durations(bytes).size();
    std::fprintf(stderr, "%s: %zu bytes, %zu sections found by the decoder %s\n", path, bytes.size(), found,
                 openmpt_get_string("library_version"));
    return found == kSections ? 0 : 1;
}

int Scan(const char* path, int runs)
{
    std::string bytes;
    if (!Read(path, bytes))
        return 1;
    std::vector<double> ms;
    std::size_t sections = 0;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        sections = Durations(bytes).size();
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f %.3f %zu\n", ms.front(), ms[ms.size() / 2], sections);
    return sections != 0 ? 0 : 1;
}

int PrintDurations(const char* path)
{
    std::string bytes;
    if (!Read(path, bytes))
        return 1;
    const std::vector<double> seconds = Durations(bytes);
    for (const double s : seconds)
        std::printf("%.6f\n", s);
    return seconds.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view action = argc > 1 ? argv[1] : "";
    if (action == "make-mod" && argc == 3)
        return MakeMod(argv[2]);
    if (action == "scan" && argc == 4)
        return Scan(argv[2], std::max(1, std::stoi(argv[3])));
    if (action == "durations" && argc == 3)
        return PrintDurations(argv[2]);
    std::fprintf(stderr, "usage: sections_driver make-mod PATH | scan PATH RUNS | durations PATH\n");
    return 2;
}
