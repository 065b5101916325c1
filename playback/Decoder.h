#pragma once
// One libopenmpt decoder of a module's bytes, set up the library's way.
#include <cstdint>
#include <memory>
#include <span>

struct openmpt_module;

namespace playback {

struct DecoderDeleter {
    void operator()(openmpt_module* module) const;
};
using Decoder = std::unique_ptr<openmpt_module, DecoderDeleter>;

// Decodes `bytes` as a module at its start: played once (repeat count 0),
// without dither (so that two decoders of the same bytes give the same
// samples), libopenmpt's log silenced, and `flags` applied. On failure
// returns null and sets `code` (SOUND_ERROR_FORMAT or SOUND_ERROR_MEMORY).
Decoder OpenDecoder(std::span<const char> bytes, std::uint32_t flags, std::uint32_t& code);

// Applies Sound_MusicLoad flags: SOUND_MUSIC_RAMP selects libopenmpt's
// default volume ramping, its absence none.
void ApplyFlags(openmpt_module* module, std::uint32_t flags);

// Whether order `order`, row `row` exists in the module.
bool HasPosition(openmpt_module* module, std::int32_t order, std::int32_t row);

}  // namespace playback
