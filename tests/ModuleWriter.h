#pragma once
// A short ProTracker module ("M.K.", 4 channels) written by the tests
// themselves, byte by byte: one looped square-wave sample and a few patterns
// of held notes, so that every test knows exactly what it plays.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fixtures {

struct ModSpec {
    // Amiga period of every note: 428 is C-2, 320 is G-2, 214 is C-3.
    int period = 428;
    // How many of the 4 channels play the note (1 to 4); more is louder.
    // Channels 0 and 3 are heard left, 1 and 2 right.
    int voices = 4;
    // Orders in the song, each its own pattern of `rows` rows.
    int orders = 2;
    // Rows per pattern (2 to 64); the last row breaks to the next order.
    int rows = 16;
    // Ticks per row (1 to 31); a tick lasts 20 ms at the default tempo 125.
    int speed = 3;
    // Sample bytes: half at +amplitude, half at -amplitude; looped throughout.
    // With 4 voices, amplitude 70 renders at about 18,000 (peaks near 29,000
    // where notes start): loud, unclipped alone, and two such modules clip
    // when mixed.
    int sampleBytes = 256;
    int amplitude = 70;
    // The song's name, up to 20 bytes.
    std::string title = "umx-tests";
};

namespace mod_detail {

inline void PutBE16(std::string& b, std::size_t at, unsigned v)
{
    b[at] = static_cast<char>((v >> 8) & 0xFF);
    b[at + 1] = static_cast<char>(v & 0xFF);
}

// One pattern cell: sample number, period, effect and its parameter.
inline void PutCell(std::string& b, std::size_t at, unsigned sample, unsigned period, unsigned effect,
                    unsigned param)
{
    b[at] = static_cast<char>((sample & 0xF0) | ((period >> 8) & 0x0F));
    b[at + 1] = static_cast<char>(period & 0xFF);
    b[at + 2] = static_cast<char>(((sample & 0x0F) << 4) | (effect & 0x0F));
    b[at + 3] = static_cast<char>(param & 0xFF);
}

}  // namespace mod_detail

// Length: orders * rows * speed * 20 ms, e.g. 2 * 16 * 3 * 20 ms = 1.92 s.
// Order i plays pattern i, whose first row strikes the note (a step higher
// in every further order) and whose last row breaks to the next order; the
// song ends after the last order.
inline std::string MakeMod(const ModSpec& spec = {})
{
    using namespace mod_detail;
    constexpr std::size_t kSampleHeaders = 20, kOrderCount = 950, kOrderTable = 952, kTag = 1080,
                          kPatterns = 1084, kPatternBytes = 64 * 4 * 4;
    const auto orders = static_cast<std::size_t>(spec.orders);
    const auto sampleBytes = static_cast<std::size_t>(spec.sampleBytes);
    std::string b(kPatterns + orders * kPatternBytes + sampleBytes, '\0');

    b.replace(0, std::min<std::size_t>(spec.title.size(), 20), spec.title.substr(0, 20));
    for (std::size_t s = 0; s < 31; ++s) {
        const std::size_t h = kSampleHeaders + 30 * s;
        if (s == 0) {
            b.replace(h, 6, "square");
            PutBE16(b, h + 22, static_cast<unsigned>(sampleBytes / 2));  // length in words
            b[h + 25] = 64;                                               // volume
            PutBE16(b, h + 26, 0);                                        // loop start
            PutBE16(b, h + 28, static_cast<unsigned>(sampleBytes / 2));  // loop length
        } else {
            PutBE16(b, h + 28, 1);  // an unused sample: loop length of one word
        }
    }
    b[kOrderCount] = static_cast<char>(orders);
    b[kOrderCount + 1] = 0x7F;
    for (std::size_t o = 0; o < orders; ++o)
        b[kOrderTable + o] = static_cast<char>(o);
    b.replace(kTag, 4, "M.K.");

    for (std::size_t p = 0; p < orders; ++p) {
        const std::size_t pattern = kPatterns + p * kPatternBytes;
        const auto period = static_cast<unsigned>(spec.period) * 8 / (8 + static_cast<unsigned>(p));
        for (int c = 0; c < spec.voices; ++c) {
            const std::size_t cell = pattern + 4 * static_cast<std::size_t>(c);
            // Channel 0 also sets the speed; the others have no effect.
            PutCell(b, cell, 1, period, c == 0 ? 0xF : 0, c == 0 ? static_cast<unsigned>(spec.speed) : 0);
        }
        const std::size_t last = pattern + static_cast<std::size_t>(spec.rows - 1) * 16;
        PutCell(b, last + 4 * 3, 0, 0, 0xD, 0);  // pattern break on channel 3
    }

    const std::size_t sample = kPatterns + orders * kPatternBytes;
    for (std::size_t i = 0; i < sampleBytes; ++i)
        b[sample + i] = static_cast<char>(i < sampleBytes / 2 ? spec.amplitude : -spec.amplitude);
    return b;
}

}  // namespace fixtures
