#pragma once
// What a render decides before its first frame, for umxtool and the page
// alike: the name its file gets by default, and whether the file can hold it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "operations/SoundTool.h"

// The file render writes without -o: "FOLDER/NAME.TYPE.EXT", and
// "FOLDER/NAME.TYPE.sectionN.EXT" for a section N other than 0, where
// `modulePath` is LoadChosenModule's default name.
std::string RenderPath(const std::string& modulePath, int section, std::string_view extension);

// Refuses, before a frame is rendered, what a file of at most `mostFrames`
// frames at `rate` Hz cannot hold: "Cannot write file OUT (longer than a
// WAV file holds; try .flac)". The decoder's own duration of the first pass
// tells at once whether the passes may come near the limit; only then are
// they counted. A module whose later passes differ is still stopped by its
// writer at the limit. `seconds` is the decoder's duration of the section's
// first pass, and `passes` counts its first and each later pass at `rate`,
// raising where it cannot.
void CheckPassesFit(double seconds, const SectionChoice& choice, const std::string& out, std::uint64_t mostFrames,
                    std::uint32_t rate, const std::function<void(std::uint64_t& first, std::uint64_t& later)>& passes);

// Frames a render hands on at a time.
inline constexpr std::size_t kRenderChunkFrames = 16384;

