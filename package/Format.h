#pragma once
// The package format's integers, in one place for the table reader, the
// window's fixed reading and the writer: the tag, the versions at which the
// layout changes, little-endian numbers and the compact index.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The first four bytes of every package.
inline constexpr std::string_view kPackageTag = "\xC1\x83\x2A\x9E";

// Versions at which the layout changes. Up to kNoEndOffset a music object
// never stores where its data ends; from kLengthPrefixedNames names carry
// their length before their bytes instead of ending in a zero; from
// kGenerations the header holds the GUID and the generations, and every
// music object where its data ends.
inline constexpr std::uint16_t kNoEndOffset = 61;
inline constexpr std::uint16_t kLengthPrefixedNames = 64;
inline constexpr std::uint16_t kGenerations = 68;

// Little-endian numbers, as every number of the format is stored.
inline std::uint32_t LoadLE32(std::span<const char, 4> b)
{
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;)
        v = (v << 8) | static_cast<unsigned char>(b[i]);
    return v;
}

inline void StoreLE16(std::span<char, 2> b, std::uint16_t v)
{
    b[0] = static_cast<char>(v & 0xFF);
    b[1] = static_cast<char>(v >> 8);
}

inline void StoreLE32(std::span<char, 4> b, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The compact index: 1 to 5 bytes, the first holding the sign (bit 7),
// "more follows" (bit 6) and the 6 lowest bits, each further byte 7 more
// bits and "more follows" in bit 7.
inline constexpr int kMaxCompactBytes = 5;

// The bytes of `value`: as few as it needs.
std::string CompactIndex(std::int32_t value);

enum class CompactRead {
    Done,
    TooLong,     // a sixth byte would follow
    OutOfRange,  // the value needs more than 32 bits
};

// Reads one compact index, a byte at a time from `next`, into `value`.
template <class NextByte>
CompactRead ReadCompactIndex(NextByte&& next, std::int32_t& value)
{
    const std::uint8_t first = next();
    std::int64_t magnitude = first & 0x3F;
    bool more = (first & 0x40) != 0;
    for (int shift = 6, n = 1; more; shift += 7, ++n) {
        if (n == kMaxCompactBytes)
            return CompactRead::TooLong;
        const std::uint8_t byte = next();
        magnitude |= static_cast<std::int64_t>(byte & 0x7F) << shift;
        more = (byte & 0x80) != 0;
    }
    if (magnitude > INT32_MAX)
        return CompactRead::OutOfRange;
    value = static_cast<std::int32_t>((first & 0x80) != 0 ? -magnitude : magnitude);
    return CompactRead::Done;
}
