#pragma once
// What the page can hold: it keeps a render's file in memory whole and
// hands it over as one buffer, and past 2 GiB a tab runs out of memory
// before the file is done.
#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr std::uint64_t kPageMostBytes = std::uint64_t{1} << 31;

// "This render would make a file of about 31.4 GB; ...": in GB of 10^9
// bytes, as a person's disk counts them, to the tenth.
inline std::string TooLargeText(std::uint64_t bytes)
{
    char size[32];
    std::snprintf(size, sizeof size, "%.1f", static_cast<double>(bytes) / 1e9);
    return std::string("This render would make a file of about ") + size +
           " GB; the page can make files up to 2 GiB. Fewer loops, or umxtool, can make it.";
}
