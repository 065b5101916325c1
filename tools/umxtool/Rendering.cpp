/*
 * Checks that a module's music will fit its file, then renders it in chunks for the caller to
 * write. CheckLength asks the sound library for durations and passes but leaves the arithmetic to
 * CheckPassesFit, which knows no decoder. RenderFrames then pulls chunks until the library reports
 * the end or the caller stops it. Errors leave as a Failure, while a stop by the caller is a plain
 * false.
 */
#include "Rendering.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "package/Failure.h"
#include "playback/Sound.h"

std::string RenderPath(const std::string& modulePath, int section, std::string_view extension)
{
    const std::string sectionPart = section != 0 ? ".section" + std::to_string(section) : std::string();
    return modulePath + sectionPart + "." + std::string(extension);
}

void CheckLength(std::uint32_t handle, const SectionChoice& choice, const std::string& out, std::uint64_t mostFrames,
                 std::uint32_t rate)
{
    // The largest value stands for a file without a limit, so the library is not asked at all.
    if (mostFrames == std::numeric_limits<std::uint64_t>::max())
        return;
    SOUND_SECTION section{};
    if (Sound_MusicGetSection(handle, static_cast<std::uint32_t>(choice.section), &section) == 0)
        throw Failure(SoundErrorText("Can't read the module"));
    CheckPassesFit(section.seconds, choice, out, mostFrames, rate, [&](std::uint64_t& first, std::uint64_t& later) {
        if (Sound_MusicGetPasses(handle, rate, &first, &later) == 0)
            throw Failure(SoundErrorText("Can't count the module's length"));
    });
}

void CheckPassesFit(double seconds, const SectionChoice& choice, const std::string& out, std::uint64_t mostFrames,
                    std::uint32_t rate, const std::function<void(std::uint64_t& first, std::uint64_t& later)>& passes)
{
    // Below half the limit nothing is counted, a margin for an inexact duration: for
    // kWavMostFrames at 44100 Hz that is about 12174 seconds over all loops.
    if (mostFrames == std::numeric_limits<std::uint64_t>::max() ||
        seconds * choice.loops * rate < static_cast<double>(mostFrames) / 2)
        return;
    std::uint64_t first = 0, later = 0;
    passes(first, later);
    const auto more = static_cast<std::uint64_t>(choice.loops - 1);
    // Dividing keeps a huge loop count from overflowing the product below. With a limit of 100, a
    // first pass of 40 and later ones of 25, 60 / 25 leaves room for 2 more passes.
    const bool over = later != 0 && more > (mostFrames - std::min(first, mostFrames)) / later;
    if (over || first + more * later > mostFrames)
        throw Failure(kCannotWriteFile + out, kTooLongForWav);
}

bool RenderFrames(std::uint32_t handle, std::uint32_t rate,
                  const std::function<void(std::span<const std::int16_t>)>& write,
                  const std::function<bool(std::uint64_t rendered)>& goOn)
{
    std::vector<std::int16_t> chunk(2 * kRenderChunkFrames);
    std::uint64_t rendered = 0;
    for (;;) {
        const std::size_t frames = Sound_MusicRenderAt(handle, chunk.data(), kRenderChunkFrames, rate);
        // Nothing rendered is the end only where the library says so:
        // otherwise the render failed, and the file is not whole.
        if (frames == 0) {
            // Taken before Sound_MusicEnded is called, so that the code is the render's own.
            const std::string failure = SoundErrorText("Can't render music");
            if (Sound_MusicEnded(handle) == 0)
                throw Failure(failure);
            return true;
        }
        // A frame is two samples. The span points into chunk, which the next turn overwrites.
        write(std::span<const std::int16_t>(chunk).first(2 * frames));
        rendered += frames;
        if (!goOn(rendered))
            return false;
    }
}
