// Module bytes loaded from memory and asked about their sections, then one
// section played some times through with a fade and rendered. Every answer
// holds together: each section the module says it has can be read and
// chosen, none past them; a short choice renders exactly the frames its
// length says, and a fade ends it in silence, but for a section that does
// not loop back into itself, which plays its one pass unfaded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "playback/Sound.h"

namespace {

using fuzz::Check;

// At most this long a choice is rendered to its end; a longer one only for
// a second, so that an input stays quick even when its module would play
// for an hour.
constexpr double kWholeSeconds = 4.0;
constexpr std::size_t kMaxFrames = 44'100;
constexpr std::size_t kBlock = 4'410;
constexpr std::uint32_t kMaxSectionsAsked = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::Input in = fuzz::SplitInput(data, size);
    if (in.content.empty())
        return 0;
    const std::uint32_t handle =
        Sound_MusicLoad(1, in.content.data(), 0, static_cast<std::uint32_t>(in.content.size()), SOUND_MUSIC_RAMP);
    if (handle == 0)
        return 0;

    SOUND_MUSIC_INFO info;
    std::memset(&info, 0x55, sizeof info);  // stale bytes must not survive
    Check(Sound_MusicGetInfo(handle, &info) != 0, "a loaded module tells of itself");
    Check(std::memchr(info.title, '\0', sizeof info.title) != nullptr, "the title ends inside its field");
    Check(std::memchr(info.format, '\0', sizeof info.format) != nullptr, "the format ends inside its field");
    Check(info.sections >= 1, "a module holds at least one section");

    const std::uint32_t asked = std::min(info.sections, kMaxSectionsAsked);
    std::vector<SOUND_SECTION> sections(asked);
    for (std::uint32_t i = 0; i < asked; ++i)
        Check(Sound_MusicGetSection(handle, i, &sections[i]) != 0, "every section it holds can be read");
    SOUND_SECTION past{};
    Check(Sound_MusicGetSection(handle, info.sections, &past) == 0 && Sound_ErrorGetCode() == SOUND_ERROR_RANGE,
          "no section past the last");
    Check(Sound_MusicSetSection(handle, info.sections, 1, 0) == 0 && Sound_ErrorGetCode() == SOUND_ERROR_RANGE,
          "no section past the last can be chosen");

    const std::uint32_t section = in.first % asked;
    const std::uint32_t loops = 1 + in.second % 3;
    const std::uint32_t fadeMs = in.mode % 4 == 0 ? 0 : (in.second >> 8) % 3000;
    Check(Sound_MusicSetSection(handle, section, loops, fadeMs) != 0, "a section it holds can be chosen");
    Check(Sound_MusicIsPlaying(handle) == 0, "nothing plays without the output");

    const double seconds = sections[section].seconds;
    const bool whole = seconds >= 0 && seconds * loops < kWholeSeconds;
    const std::uint64_t length = whole ? Sound_MusicGetLength(handle, 0) : 0;
    std::vector<std::int16_t> block(2 * kBlock);
    std::uint64_t rendered = 0;
    std::int16_t lastLeft = 0, lastRight = 0;
    for (;;) {
        const std::size_t got = Sound_MusicRender(handle, block.data(), kBlock);
        Check(got <= kBlock, "no more frames than asked");
        if (got > 0) {
            lastLeft = block[2 * got - 2];
            lastRight = block[2 * got - 1];
        }
        rendered += got;
        if (got < kBlock || (!whole && rendered >= kMaxFrames))
            break;
    }
    if (whole) {
        Check(rendered == length, "the length is what renders");
        // A section that does not loop back into itself plays once, unfaded.
        if (fadeMs > 0 && rendered > 0 && sections[section].loops != 0)
            Check(lastLeft == 0 && lastRight == 0, "a fade ends in silence");
        std::uint64_t first = 0, later = 0;
        if (sections[section].loops == 0)
            Check(Sound_MusicGetPasses(handle, 0, &first, &later) != 0 && later == 0 && first == length,
                  "a section that does not loop back plays its one pass");
    }
    Check(Sound_MusicFree(handle) != 0, "a loaded module can be freed");
    return 0;
}
