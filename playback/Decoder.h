#pragma once
// One libopenmpt decoder of a module's bytes, set up the library's way.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "playback/Sound.h"

struct openmpt_module;

namespace playback {

// The rates the output and the renders take.
inline constexpr std::uint32_t kMinRate = 8000;
inline constexpr std::uint32_t kMaxRate = 192000;

struct DecoderDeleter {
    void operator()(openmpt_module* module) const;
};
using Decoder = std::unique_ptr<openmpt_module, DecoderDeleter>;

// Decodes `bytes` as a module at its start: played once (repeat count 0),
// without dither (so that two decoders of the same bytes give the same
// samples), libopenmpt's log silenced, and `flags` applied. On failure
// returns null and sets `code` (SOUND_ERROR_FORMAT or SOUND_ERROR_MEMORY).
Decoder OpenDecoder(std::span<const char> bytes, std::uint32_t flags, std::uint32_t& code);

// What of a module plays: a section (libopenmpt's subsong) from its start,
// how many times through, and how much of its end fades out.
struct Selection {
    std::uint32_t section = 0;  // 0 is what a fresh decoder plays already
    std::uint32_t loops = 1;
    std::uint32_t fadeMs = 0;
};

// The longest fade a selection takes.
inline constexpr std::uint32_t kMaxFadeMs = 60000;

// Whether a module of `sections` sections holds the selection: an existing
// section, loops from 1 to 2^31 - 1, a fade of at most kMaxFadeMs.
bool SelectionFits(const Selection& selection, std::int32_t sections);

// Puts a fresh decoder at the start of the selected section, with its
// passes. Section 0 once through leaves the decoder untouched, so that it
// plays exactly what it played before sections could be chosen.
void ApplySelection(openmpt_module* module, const Selection& selection);

// The frames a fresh decoder of `bytes` with `flags` and `selection` renders
// at `rate`, counted by a run of a second decoder whose instruments are all
// muted: the song's timing stays the same, and nothing needs mixing. Sets
// `code` and returns 0 where the bytes cannot be decoded. `stop`, where
// given, is asked after every 1,024 frames: a thousand loops take seconds
// to count, and whoever asked may have given up; it returns the frames
// counted so far then.
std::uint64_t CountFrames(std::span<const char> bytes, std::uint32_t flags, const Selection& selection,
                          std::int32_t rate, std::uint32_t& code, const std::function<bool()>& stop = {});

// The selected section's first pass and each later one, in frames at `rate`,
// counted as CountFrames counts (without the fade, which only lowers the last
// frames' volume): `later` is 0 where the section does not loop back, and
// where `loops` (SOUND_SECTION's) says it does not loop back into itself,
// so that only its first pass is counted. False with `code` set where the
// bytes cannot be decoded.
bool CountPasses(std::span<const char> bytes, std::uint32_t flags, std::uint32_t section, bool loops,
                 std::int32_t rate, std::uint64_t& first, std::uint64_t& later, std::uint32_t& code);

// Applies Sound_MusicLoad flags: SOUND_MUSIC_RAMP selects libopenmpt's
// default volume ramping, its absence none.
void ApplyFlags(openmpt_module* module, std::uint32_t flags);

// The module's sections (libopenmpt's subsongs): at least 1.
std::int32_t SectionCount(openmpt_module* module);

// Whether order `order`, row `row` exists in the module.
bool HasPosition(openmpt_module* module, std::int32_t order, std::int32_t row);

}  // namespace playback
