#pragma once
// The cover image a rip puts into every file of an album, told by its bytes:
// a file named .jpg may well hold a PNG, and a player shown the wrong type
// may show no picture at all.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "audio/AudioFile.h"

// What a cover may take: a FLAC PICTURE block counts its length in 24 bits,
// its MIME type and sizes included, and a front cover needs not a tenth of it.
inline constexpr std::uint64_t kMostCoverBytes = 16 * 1024 * 1024 - 1024;

// "image/png" for bytes that start with PNG's signature, "image/jpeg" for
// those that start with JPEG's start of image and a marker (FF D8 FF), else
// empty.
std::string_view CoverType(std::span<const char> bytes);

// The image in the file at `path`, read whole. Raises "Cannot open file
// PATH" (with the reason) where it is no readable regular file, "PATH is
// empty: there is no image in it", "PATH is too large for a cover: N bytes,
// of at most 16776192", "PATH is neither a PNG nor a JPEG image", and
// "Unexpected end of file PATH" where it shrank while read.
AudioCover LoadCover(const std::string& path);
