/*
 * Loads an image file whole and tells its type from its first bytes, not its name. LoadCover
 * checks the size, reads the bytes, then asks CoverType, and raises a Failure at the first check
 * that fails.
 */
#include "audio/AudioCover.h"

#include <algorithm>

#include "package/Failure.h"
#include "package/InputFile.h"

namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::string_view kJpegStart{"\xFF\xD8\xFF", 3};

bool StartsWith(std::span<const char> bytes, std::string_view start)
{
    // The size test has to come first: std::equal would read past the end of bytes shorter than
    // the signature.
    return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
}

}  // namespace

std::string_view CoverType(std::span<const char> bytes)
{
    if (StartsWith(bytes, kPngSignature))
        return "image/png";
    if (StartsWith(bytes, kJpegStart))
        return "image/jpeg";
    return {};
}

AudioCover LoadCover(const std::string& path)
{
    const InputFile in(path);
    const std::int64_t size = in.Size();
    if (size == 0)
        throw Failure(path + " is empty: there is no image in it");
    // Judged before anything is read: a wrong path to a film or a disk
    // image is never held in memory.
    if (static_cast<std::uint64_t>(size) > kMostCoverBytes)
        throw Failure(path + " is too large for a cover: " + std::to_string(size) + " bytes, of at most " +
                      std::to_string(kMostCoverBytes));
    AudioCover cover;
    cover.bytes.resize(static_cast<std::size_t>(size));
    // The buffer has the size measured earlier, so a short count means the file no longer holds
    // that much; a cut image is refused.
    if (in.ReadAt(0, cover.bytes) != cover.bytes.size())
        throw Failure(kUnexpectedEndOfFile + path);
    cover.mimeType = CoverType(cover.bytes);
    if (cover.mimeType.empty())
        throw Failure(path + " is neither a PNG nor a JPEG image");
    return cover;
}
