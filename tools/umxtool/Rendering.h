#pragma once
// What render does between loading a module and closing its file, shared by
// umxtool and the page, whatever writes the file: the name it gets by
// default, the check that it will fit, and the loop that renders to the
// module's end. Standard library and the sound library only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "SoundTool.h"

// A WAV file counts its bytes in 32 bits.
inline constexpr std::uint64_t kWavDataLimit = 0xFFFFFFFFull - 36;
inline constexpr std::uint64_t kWavMostFrames = kWavDataLimit / (2 * sizeof(std::int16_t));
inline constexpr const char* kTooLongForWav = "longer than a WAV file holds; try .flac";

// The file render writes without -o: "FOLDER/NAME.TYPE.EXT", and
// "FOLDER/NAME.TYPE.sectionN.EXT" for a section N other than 0, where
// `modulePath` is LoadChosenModule's default name.
std::string RenderPath(const std::string& modulePath, int section, std::string_view extension);

// Refuses, before a frame is rendered, what a file of at most `mostFrames`
// frames at `rate` Hz cannot hold: "Cannot write file OUT (longer than a
// WAV file holds; try .flac)". The decoder's own duration of the first pass
// tells at once whether the passes may come near the limit; only then are
// they counted. A module whose later passes differ is still stopped by its
// writer at the limit.
void CheckLength(std::uint32_t handle, const SectionChoice& choice, const std::string& out, std::uint64_t mostFrames,
                 std::uint32_t rate);
// CheckLength's rule, whatever decodes the module: `seconds` is the
// decoder's duration of the section's first pass, and `passes` counts its
// first and each later pass at `rate`, raising where it cannot.
void CheckPassesFit(double seconds, const SectionChoice& choice, const std::string& out, std::uint64_t mostFrames,
                    std::uint32_t rate, const std::function<void(std::uint64_t& first, std::uint64_t& later)>& passes);

// Frames a render hands on at a time.
inline constexpr std::size_t kRenderChunkFrames = 16384;

// Renders the loaded module from where it stands to its end at `rate` Hz,
// handing each chunk of interleaved stereo samples to `write` and then the
// frames rendered so far to `goOn`, which stops the render by returning
// false. Returns whether it ran to the end. Raises "Can't render music
// (error code: ...)" where the library renders nothing before the end.
bool RenderFrames(std::uint32_t handle, std::uint32_t rate,
                  const std::function<void(std::span<const std::int16_t>)>& write,
                  const std::function<bool(std::uint64_t rendered)>& goOn);
