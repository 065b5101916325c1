#pragma once
// A short Scream Tracker 3 module ("SCRM", up to 8 channels) written by the
// tests themselves, byte by byte: one looped square-wave sample and a few
// patterns of held notes, so that every test knows exactly what it plays.
// Unlike a ProTracker module, the order list is free to hold the markers
// 254 (skip) and 255 (end of song), which is what some tests are after.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

struct S3mSpec {
    // Raw order list: pattern numbers, 254 to skip an entry, 255 to end
    // the song there. Written as given, plus one 255 if its length is odd:
    // libopenmpt does not count that trailing 255 as an order.
    std::vector<std::uint8_t> orders = {0, 1};
    // Patterns written; each is 64 rows, as the format has no other length.
    int patterns = 2;
    // Rows that play (2 to 64): the last breaks to the next order.
    int rows = 16;
    // Ticks per row, and tempo: a tick lasts 2.5 / tempo seconds (20 ms at 125).
    int speed = 3;
    int tempo = 125;
    // How many channels strike the note (1 to 8); more is louder.
    // Even channels are heard left, odd ones right.
    int channels = 4;
    // Sample bytes: half at +amplitude, half at -amplitude; looped throughout.
    // With 4 channels, amplitude 70 renders at about 13,000 RMS (peaks of
    // 16,000 to 22,000): loud and unclipped, while 8 such channels clip.
    int amplitude = 70;
    int sampleBytes = 256;
    // Patterns from this one on strike no note (-1: every pattern does):
    // silence that no sound of the song's opening can hide in.
    int silentFrom = -1;
    // Patterns that end by jumping to an order (effect B) instead of breaking
    // to the next one: {pattern, order}. A jump back is where a song loops.
    std::vector<std::pair<int, int>> jumps = {};
    // The song's name, up to 27 bytes.
    std::string title = "umx-tests";
};

namespace s3m_detail {

inline void PutLE16(std::string& b, std::size_t at, unsigned v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

inline void PutLE32(std::string& b, std::size_t at, std::uint32_t v)
{
    PutLE16(b, at, v & 0xFFFF);
    PutLE16(b, at + 2, v >> 16);
}

// Everything the header points at starts on a 16-byte paragraph, since
// the pointers count paragraphs rather than bytes.
inline std::size_t Paragraph(std::size_t at)
{
    return (at + 15) / 16 * 16;
}

inline void PutByte(std::string& b, unsigned v)
{
    b.push_back(static_cast<char>(v & 0xFF));
}

// Packed pattern p: 64 rows, every one closed by a zero byte, with the note
// on row 0 and the break on the last row that plays.
inline std::string PackPattern(const S3mSpec& spec, int p)
{
    constexpr unsigned kNoteAndInstrument = 0x20, kEffect = 0x80, kBreak = 3;
    // C-4 plays the sample at its C2Spd (a 256-byte square is then 32.7 Hz);
    // each further pattern is a semitone higher, so a test can tell which
    // pattern it hears.
    const int semitone = p % 48;
    const auto note = static_cast<unsigned>(((4 + semitone / 12) << 4) | (semitone % 12));
    std::string packed(2, '\0');  // the length, filled in below
    for (int row = 0; row < 64; ++row) {
        if (row == 0 && (spec.silentFrom < 0 || p < spec.silentFrom)) {
            for (int c = 0; c < spec.channels; ++c) {
                PutByte(packed, kNoteAndInstrument | static_cast<unsigned>(c));
                PutByte(packed, note);
                PutByte(packed, 1);
            }
        }
        if (row == spec.rows - 1) {
            constexpr unsigned kJump = 2;
            unsigned effect = kBreak, parameter = 0;
            for (const auto& [pattern, order] : spec.jumps)
                if (pattern == p)
                    effect = kJump, parameter = static_cast<unsigned>(order);
            PutByte(packed, kEffect);  // channel 0
            PutByte(packed, effect);
            PutByte(packed, parameter);
        }
        PutByte(packed, 0);
    }
    // The length counts itself.
    PutLE16(packed, 0, static_cast<unsigned>(packed.size()));
    return packed;
}

}  // namespace s3m_detail

// Length: rows * speed * 2.5 / tempo seconds for every order that plays a
// pattern, e.g. 2 * 16 * 3 * 20 ms = 1.92 s; skipped orders take no time.
inline std::string MakeS3m(const S3mSpec& spec = {})
{
    using namespace s3m_detail;
    constexpr std::size_t kHeader = 0x60, kSampleHeaderBytes = 0x50;
    constexpr unsigned kEndOfSong = 255;
    std::vector<std::uint8_t> orders = spec.orders;
    if (orders.size() % 2 != 0)
        orders.push_back(kEndOfSong);  // the format wants an even count
    const auto patterns = static_cast<std::size_t>(spec.patterns);
    const auto sampleBytes = static_cast<std::size_t>(spec.sampleBytes);

    const std::size_t pointers = kHeader + orders.size();
    const std::size_t sampleHeader = Paragraph(pointers + 2 + 2 * patterns);
    std::string b(sampleHeader + kSampleHeaderBytes, '\0');

    b.replace(0, std::min<std::size_t>(spec.title.size(), 27), spec.title.substr(0, 27));
    b[0x1C] = 0x1A;
    b[0x1D] = 16;                        // a module, not a song without samples
    PutLE16(b, 0x20, static_cast<unsigned>(orders.size()));
    PutLE16(b, 0x22, 1);                 // instruments
    PutLE16(b, 0x24, static_cast<unsigned>(patterns));
    PutLE16(b, 0x28, 0x1320);            // made by Scream Tracker 3.20
    PutLE16(b, 0x2A, 2);                 // samples are stored unsigned
    b.replace(0x2C, 4, "SCRM");
    b[0x30] = 64;                        // global volume: full
    b[0x31] = static_cast<char>(spec.speed);
    b[0x32] = static_cast<char>(spec.tempo);
    b[0x33] = static_cast<char>(0x80 | 0x30);  // stereo, ST3's usual mixing volume
    // 0x35 stays 0: no panning table follows; the channel settings decide.
    for (unsigned c = 0; c < 32; ++c) {
        // Settings 0..7 are the left voices L1..L8, 8..15 the right ones
        // R1..R8; 255 leaves the channel out of the song altogether.
        const unsigned setting = c >= 8 ? 255 : c % 2 == 0 ? c / 2 : 8 + c / 2;
        b[0x40 + c] = static_cast<char>(setting);
    }
    for (std::size_t o = 0; o < orders.size(); ++o)
        b[kHeader + o] = static_cast<char>(orders[o]);
    PutLE16(b, pointers, static_cast<unsigned>(sampleHeader / 16));

    for (std::size_t p = 0; p < patterns; ++p) {
        b.resize(Paragraph(b.size()), '\0');
        PutLE16(b, pointers + 2 + 2 * p, static_cast<unsigned>(b.size() / 16));
        b += PackPattern(spec, static_cast<int>(p));
    }

    b.resize(Paragraph(b.size()), '\0');
    const std::size_t sample = b.size();
    const std::size_t h = sampleHeader;
    b[h] = 1;                            // a sampled instrument, not AdLib
    b.replace(h + 1, 10, "square.raw");
    b[h + 0x0D] = static_cast<char>((sample / 16) >> 16);  // data pointer, high byte first
    PutLE16(b, h + 0x0E, static_cast<unsigned>((sample / 16) & 0xFFFF));
    PutLE32(b, h + 0x10, static_cast<std::uint32_t>(sampleBytes));  // length
    PutLE32(b, h + 0x14, 0);                                          // loop start
    PutLE32(b, h + 0x18, static_cast<std::uint32_t>(sampleBytes));  // loop end
    b[h + 0x1C] = 64;                    // volume
    b[h + 0x1F] = 1;                     // looped, mono, 8-bit
    PutLE32(b, h + 0x20, 8363);          // C2Spd: the rate at which C-4 plays
    b.replace(h + 0x30, 6, "square");
    b.replace(h + 0x4C, 4, "SCRS");

    // Unsigned bytes: silence is 128.
    for (std::size_t i = 0; i < sampleBytes; ++i)
        PutByte(b, static_cast<unsigned>(128 + (i < sampleBytes / 2 ? spec.amplitude : -spec.amplitude)));
    return b;
}

// Two sections, a song each: orders 0-1 (patterns 0, 1), then after an end
// marker orders 3-4 (patterns 2, 3), whose last pattern loops back to
// order 4. Every pattern plays 16 rows of 3 ticks of 20 ms: 0.96 s.
inline S3mSpec TwoSections()
{
    return {.orders = {0, 1, 255, 2, 3, 255}, .patterns = 4, .jumps = {{3, 4}}, .title = "Two Sections"};
}

// Where the short ending after a song goes at its end.
enum class EndingLeaves {
    IntoTheSong,     // its pattern jumps to the song's first order
    AtTheModuleEnd,  // the order list ends after it: the module starts again at order 0
};

// A song and the short ending after it, as many of Unreal's modules hold
// them: orders 0-2 (patterns 0-2) are the song, whose last pattern loops
// back to order 1, and order 3 (pattern 3) the ending, which leaves its own
// orders at its end, so that it plays once. Section 0 plays 2.88 s once
// through and 1.92 s each time after; section 1 plays 0.96 s.
inline S3mSpec SongAndEnding(EndingLeaves leaves = EndingLeaves::IntoTheSong)
{
    S3mSpec spec{.orders = {0, 1, 2, 3}, .patterns = 4, .jumps = {{2, 1}}, .title = "Song and Ending"};
    if (leaves == EndingLeaves::IntoTheSong)
        spec.jumps.push_back({3, 0});
    return spec;
}

}  // namespace fixtures
