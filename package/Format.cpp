#include "package/Format.h"

std::string CompactIndex(std::int32_t value)
{
    // The magnitude as unsigned, so that even INT32_MIN has one.
    const auto bits = static_cast<std::uint32_t>(value);
    std::uint32_t rest = value < 0 ? 0u - bits : bits;
    std::string out(1, static_cast<char>((value < 0 ? 0x80 : 0) | (rest & 0x3F) | (rest > 0x3F ? 0x40 : 0)));
    for (rest >>= 6; rest != 0; rest >>= 7)
        out.push_back(static_cast<char>((rest & 0x7F) | (rest > 0x7F ? 0x80 : 0)));
    return out;
}
