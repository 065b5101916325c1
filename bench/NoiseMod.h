#pragma once
// The large ProTracker modules the sound benchmarks load and render: 31
// samples of the largest size the format allows (65,535 words), filled with
// noise, so that a module of a few patterns is over 4 MiB; the callers write
// the notes into its patterns.
#include <cstddef>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace bench {

inline constexpr std::size_t kModSamples = 31;
inline constexpr std::size_t kModPatternBytes = 1024;
inline constexpr std::size_t kModPatternsAt = 1084;

inline void PutBE16(std::string& b, std::size_t at, unsigned v)
{
    b[at] = static_cast<char>(v >> 8);
    b[at + 1] = static_cast<char>(v & 0xFF);
}

// One cell of a pattern: sample, period, effect and its parameter.
inline void PutCell(std::string& b, std::size_t at, unsigned sample, unsigned period, unsigned effect,
                    unsigned param)
{
    b[at] = static_cast<char>((sample & 0xF0) | (period >> 8));
    b[at + 1] = static_cast<char>(period & 0xFF);
    b[at + 2] = static_cast<char>(((sample & 0x0F) << 4) | effect);
    b[at + 3] = static_cast<char>(param);
}

// `patterns` empty patterns played in order once each, tagged `tag` ("M!K!"
// beyond 64 patterns), then the noise samples.
inline std::string NoiseMod(std::string_view title, std::size_t patterns, std::string_view tag)
{
    constexpr std::size_t kSampleBytes = 2 * 65535;
    std::string b(kModPatternsAt + patterns * kModPatternBytes + kModSamples * kSampleBytes, '\0');
    b.replace(0, title.size(), title);
    for (std::size_t s = 0; s < kModSamples; ++s) {
        const std::size_t h = 20 + 30 * s;
        PutBE16(b, h + 22, kSampleBytes / 2);  // length in words
        b[h + 25] = 64;                        // volume
        PutBE16(b, h + 28, 1);                 // no loop
    }
    b[950] = static_cast<char>(patterns);
    b[951] = 0x7F;
    for (std::size_t o = 0; o < patterns; ++o)
        b[952 + o] = static_cast<char>(o);
    b.replace(1080, 4, tag);
    std::mt19937 random(11);
    for (std::size_t i = kModPatternsAt + patterns * kModPatternBytes; i < b.size(); ++i)
        b[i] = static_cast<char>(random());
    return b;
}

inline bool Write(const char* path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace bench
