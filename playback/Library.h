#pragma once
// The library's one state and the helpers its calls share.
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#include "playback/Device.h"
#include "playback/HandleTable.h"
#include "playback/Mixer.h"
#include "playback/Sound.h"

namespace playback {

struct Library {
    std::mutex calls;  // serialises the calls; the audio thread never takes it
    Mixer mixer;
    HandleTable table;
    Device device;  // last: closed first, while the mixer it feeds still exists
};

// The one library, made at the first call and closed at exit.
Library& Lib();

// Records `code` as the calling thread's most recent failure and returns 0.
int Fail(std::uint32_t code);
std::uint32_t LastError();

// Runs one call under the call lock; an exception becomes an error code.
template <class Result, class Call>
Result Guarded(Call&& call) noexcept
{
    try {
        Library& library = Lib();
        const std::lock_guard<std::mutex> lock(library.calls);
        return call(library);
    } catch (const std::bad_alloc&) {
        Fail(SOUND_ERROR_MEMORY);
    } catch (...) {
        Fail(SOUND_ERROR_UNKNOWN);
    }
    return Result{};
}

// A voice decoding the music's bytes from their start: SOUND_OK or the code.
std::uint32_t NewVoice(const Music& music, std::unique_ptr<Voice>& voice);

// Decodes the music anew from its bytes, moves the fresh voice to order
// `order`, row `row` unless both are 0 (where a fresh decoder stands
// already), and only then puts it in place of the old one, playing (and
// primed at the device's rate) if the old one was playing: the device never
// mixes a buffer of the opening.
std::uint32_t Reset(Library& library, Music& music, std::int32_t order = 0, std::int32_t row = 0);

// Decodes the music anew where its voice is stale (see Music::stale).
std::uint32_t Refresh(Library& library, Music& music);

// Primes the music's voice at `rate` (Voice::Prime) unless the device plays
// it already: then it was primed before the device had it, and is the audio
// thread's to touch.
void PrimeUnshared(Library& library, Music& music, std::int32_t rate);

// The rate a render at `freq` takes (0: the output's), in `rate`; false for
// one outside kMinRate to kMaxRate.
bool RenderRate(Library& library, std::uint32_t freq, std::int32_t& rate);

// The music of a device call's handle, or null with the failure recorded
// (SOUND_ERROR_INIT without output, else SOUND_ERROR_HANDLE).
Music* PlayableMusic(Library& library, std::uint32_t handle);

}  // namespace playback
