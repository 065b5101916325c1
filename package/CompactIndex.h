#pragma once
// The format's compact index, read by the table reader and written by the
// package writer: 1 to 5 bytes, the first holding the sign (bit 7), "more
// follows" (bit 6) and the 6 lowest bits, each further byte 7 more bits and
// "more follows" in bit 7.
#include <cstdint>
#include <string>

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
