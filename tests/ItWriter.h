#pragma once
// A short Impulse Tracker module ("IMPM") written by the tests themselves,
// byte by byte: the one format at hand that holds all of what a module says
// of itself besides its music, a message and instruments' and samples'
// names. One looped square-wave sample, struck by every instrument, and one
// pattern of a held note.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct ItSpec {
    std::string title = "umx-tests";  // up to 25 bytes
    // Lines joined by '\n'; the file holds them joined by CR, as the format has it.
    std::string message;
    // Each instrument (up to 25 bytes of name) plays sample 1 on every note;
    // instrument 1 plays the song's note.
    std::vector<std::string> instruments = {"lead"};
    // Each sample (up to 25 bytes of name) is the same square wave.
    std::vector<std::string> samples = {"square"};
    // Rows that play (2 to 64), each of `speed` ticks of 20 ms.
    int rows = 16;
    int speed = 3;
    int amplitude = 70;
    int sampleBytes = 256;
};

namespace it_detail {

inline void Put16(std::string& b, std::size_t at, unsigned v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

inline void Put32(std::string& b, std::size_t at, std::uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

inline void PutText(std::string& b, std::size_t at, const std::string& text, std::size_t most)
{
    b.replace(at, std::min(text.size(), most), text.substr(0, most));
}

}  // namespace it_detail

// Length: rows * speed * 20 ms, e.g. 16 * 3 * 20 ms = 0.96 s.
inline std::string MakeIt(const ItSpec& spec = {})
{
    using namespace it_detail;
    constexpr std::size_t kHeader = 0xC0, kInstrumentBytes = 554, kSampleHeaderBytes = 80;
    const std::vector<std::uint8_t> orders = {0, 255};
    const std::size_t instruments = spec.instruments.size(), samples = spec.samples.size();
    const std::size_t pointers = kHeader + orders.size();
    std::string b(pointers + 4 * (instruments + samples + 1), '\0');

    b.replace(0, 4, "IMPM");
    PutText(b, 4, spec.title, 25);
    Put16(b, 0x20, static_cast<unsigned>(orders.size()));
    Put16(b, 0x22, static_cast<unsigned>(instruments));
    Put16(b, 0x24, static_cast<unsigned>(samples));
    Put16(b, 0x26, 1);       // patterns
    Put16(b, 0x28, 0x0214);  // made by Impulse Tracker 2.14
    Put16(b, 0x2A, 0x0214);  // and read as such
    Put16(b, 0x2C, 1 | 4);   // stereo, with instruments
    b[0x30] = static_cast<char>(128);  // global volume
    b[0x31] = 48;                      // mixing volume
    b[0x32] = static_cast<char>(spec.speed);
    b[0x33] = static_cast<char>(125);  // tempo: 20 ms a tick
    b[0x34] = static_cast<char>(128);  // panning separation
    for (std::size_t c = 0; c < 64; ++c) {
        b[0x40 + c] = 32;  // centre
        b[0x80 + c] = 64;  // full volume
    }
    for (std::size_t o = 0; o < orders.size(); ++o)
        b[kHeader + o] = static_cast<char>(orders[o]);

    if (!spec.message.empty()) {
        std::string text = spec.message;
        std::replace(text.begin(), text.end(), '\n', '\r');
        Put16(b, 0x2E, 1);  // a message is attached
        Put16(b, 0x36, static_cast<unsigned>(text.size() + 1));
        Put32(b, 0x38, static_cast<std::uint32_t>(b.size()));
        b += text;
        b.push_back('\0');
    }

    for (std::size_t i = 0; i < instruments; ++i) {
        Put32(b, pointers + 4 * i, static_cast<std::uint32_t>(b.size()));
        std::string instrument(kInstrumentBytes, '\0');
        instrument.replace(0, 4, "IMPI");
        instrument[0x18] = static_cast<char>(128);  // global volume
        instrument[0x19] = static_cast<char>(32 | 128);  // centre, and no panning of its own
        PutText(instrument, 0x20, spec.instruments[i], 25);
        instrument[0x3C] = static_cast<char>(0xFF);  // no MIDI channel
        for (std::size_t note = 0; note < 120; ++note) {
            instrument[0x40 + 2 * note] = static_cast<char>(note);
            instrument[0x41 + 2 * note] = 1;
        }
        b += instrument;
    }

    std::vector<std::size_t> sampleHeaders;
    for (std::size_t i = 0; i < samples; ++i) {
        Put32(b, pointers + 4 * (instruments + i), static_cast<std::uint32_t>(b.size()));
        sampleHeaders.push_back(b.size());
        std::string header(kSampleHeaderBytes, '\0');
        header.replace(0, 4, "IMPS");
        header[0x11] = 64;         // global volume
        header[0x12] = 1 | 16;     // data follows, 8-bit mono, looped
        header[0x13] = 64;         // volume
        PutText(header, 0x14, spec.samples[i], 25);
        header[0x2E] = 1;          // signed
        Put32(header, 0x30, static_cast<std::uint32_t>(spec.sampleBytes));
        Put32(header, 0x38, static_cast<std::uint32_t>(spec.sampleBytes));  // loop end
        Put32(header, 0x3C, 8363);  // C-5 plays the sample at this rate
        b += header;
    }

    // The pattern: every row closed by a zero byte, the note on row 0 and a
    // break on the last row that plays.
    Put32(b, pointers + 4 * (instruments + samples), static_cast<std::uint32_t>(b.size()));
    std::string packed;
    for (int row = 0; row < 64; ++row) {
        if (row == 0)
            packed += std::string{static_cast<char>(0x81), 1 | 2, 60, 1};  // channel 1: C-5, instrument 1
        if (row == spec.rows - 1)
            packed += std::string{static_cast<char>(0x81), 8, 3, 0};  // channel 1: break (C00)
        packed.push_back('\0');
    }
    std::string pattern(8, '\0');
    Put16(pattern, 0, static_cast<unsigned>(packed.size()));
    Put16(pattern, 2, 64);
    b += pattern + packed;

    for (const std::size_t header : sampleHeaders) {
        Put32(b, header + 0x48, static_cast<std::uint32_t>(b.size()));
        for (int i = 0; i < spec.sampleBytes; ++i)
            b.push_back(static_cast<char>(i < spec.sampleBytes / 2 ? spec.amplitude : -spec.amplitude));
    }
    return b;
}

}  // namespace fixtures
