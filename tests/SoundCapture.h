#pragma once
// What the sound library sends to the device, caught through SDL's disk
// driver (raw s16le stereo) and compared with renders of the same module.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "playback/Sound.h"

namespace fixtures {

using Samples = std::vector<std::int16_t>;

constexpr std::size_t kBuffer = 2 * 1024;  // samples in one device buffer

inline std::size_t FirstNonZero(const Samples& s, std::size_t from = 0)
{
    const auto it = std::find_if(s.begin() + static_cast<std::ptrdiff_t>(std::min(from, s.size())), s.end(),
                                 [](std::int16_t v) { return v != 0; });
    return static_cast<std::size_t>(it - s.begin());
}

inline Samples Slice(const Samples& s, std::size_t from, std::size_t count)
{
    from = std::min(from, s.size());
    return {s.begin() + static_cast<std::ptrdiff_t>(from),
            s.begin() + static_cast<std::ptrdiff_t>(std::min(s.size(), from + count))};
}

inline bool AllZero(const Samples& s) { return FirstNonZero(s) == s.size(); }

// Renders a loaded module to its end, in pieces of a size the device never uses.
inline Samples RenderAll(std::uint32_t handle)
{
    Samples all;
    Samples piece(2 * 1000);
    while (const std::size_t frames = Sound_MusicRender(handle, piece.data(), 1000))
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(2 * frames));
    return all;
}

inline Samples RenderOf(const std::string& path)
{
    // A module that does not load renders as nothing, which no test expects.
    const std::uint32_t handle = Sound_MusicLoad(0, path.c_str(), 0, 0, SOUND_MUSIC_RAMP);
    if (handle == 0)
        return {};
    Samples all = RenderAll(handle);
    Sound_MusicFree(handle);
    return all;
}

inline Samples ReadSamples(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    Samples s(bytes.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                         static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
    return s;
}

}  // namespace fixtures
