/*
 * Names a render's default file and refuses a render too long for its file before any frames are
 * made. The refusal first makes a cheap estimate and counts passes only when that estimate comes
 * near the limit.
 */
#include "operations/Rendering.h"

#include <algorithm>
#include <limits>

#include "audio/AudioFile.h"
#include "package/Failure.h"

std::string RenderPath(const std::string& modulePath, int section, std::string_view extension)
{
    const std::string sectionPart = section != 0 ? ".section" + std::to_string(section) : std::string();
    return modulePath + sectionPart + "." + std::string(extension);
}

void CheckPassesFit(double seconds, const SectionChoice& choice, const std::string& out, std::uint64_t mostFrames,
                    std::uint32_t rate, const std::function<void(std::uint64_t& first, std::uint64_t& later)>& passes)
{
    // The estimate may be off, so only one under half the limit skips the count.
    if (mostFrames == std::numeric_limits<std::uint64_t>::max() ||
        seconds * choice.loops * rate < static_cast<double>(mostFrames) / 2)
        return;
    std::uint64_t first = 0, later = 0;
    passes(first, later);
    const auto more = static_cast<std::uint64_t>(choice.loops - 1);
    // Dividing first keeps more * later from overflowing: with room for 100 frames, a first pass
    // of 40 and later ones of 25, (100 - 40) / 25 allows 2 more passes.
    const bool over = later != 0 && more > (mostFrames - std::min(first, mostFrames)) / later;
    if (over || first + more * later > mostFrames)
        throw Failure(kCannotWriteFile + out, kTooLongForWav);
}
