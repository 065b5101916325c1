/*
 * Holds the library's single state and the steps its calls share, which run under the call lock
 * that Guarded takes. NewVoice builds a voice from a music's bytes, flags and selection, and Reset
 * exchanges it for the old one, in the mixer too. The remaining helpers settle a rate or a handle
 * before a call goes on.
 */
#include "playback/Library.h"

#include <utility>

#include "playback/Decoder.h"

namespace playback {
namespace {

// Each thread's own: a code another thread's failure overwrote would
// explain a failure that never happened to the caller.
thread_local std::uint32_t lastError = SOUND_OK;

}  // namespace

Library& Lib()
{
    static Library library;
    return library;
}

// Returning 0 lets a call record its failure and return its failing value in one statement.
int Fail(std::uint32_t code)
{
    lastError = code;
    return 0;
}

std::uint32_t LastError()
{
    return lastError;
}

// On failure voice is left as it was, which lets Reset give up with the old voice still in place.
std::uint32_t NewVoice(const Music& music, std::unique_ptr<Voice>& voice)
{
    std::uint32_t code = SOUND_OK;
    Decoder decoder = OpenDecoder(music.bytes, music.flags, code);
    if (!decoder)
        return code;
    ApplySelection(decoder.get(), music.selection);
    voice = std::make_unique<Voice>(std::move(decoder), music.selection.fadeMs);
    return SOUND_OK;
}

std::uint32_t Reset(Library& library, Music& music, std::int32_t order, std::int32_t row)
{
    std::unique_ptr<Voice> fresh;
    if (const std::uint32_t code = NewVoice(music, fresh); code != SOUND_OK)
        return code;
    // No lock: nobody else knows this voice yet.
    if (order != 0 || row != 0)
        fresh->Seek(order, row);
    // Primed before Replace, because from then on the audio thread may mix the voice.
    if (library.mixer.IsPlaying(music.voice.get()))
        fresh->Prime(library.mixer.Rate());
    // Must come before the swap: the mixer finds the old voice by its pointer, and may not hold it
    // any more when it is destroyed. If the old voice was not playing, nothing is replaced.
    library.mixer.Replace(music.voice.get(), fresh.get());
    music.voice.swap(fresh);
    music.stale = false;
    return SOUND_OK;  // the old voice goes here, outside the mixer's lock
}

std::uint32_t Refresh(Library& library, Music& music)
{
    return music.stale ? Reset(library, music) : SOUND_OK;
}

void PrimeUnshared(Library& library, Music& music, std::int32_t rate)
{
    if (!library.mixer.IsPlaying(music.voice.get()))
        music.voice->Prime(rate);
}

bool RenderRate(Library& library, std::uint32_t freq, std::int32_t& rate)
{
    // 0 stands for the output's rate and skips the range check; 7999 is refused, 8000 taken. A
    // refusal leaves rate unset.
    if (freq != 0 && (freq < kMinRate || freq > kMaxRate))
        return false;
    rate = freq != 0 ? static_cast<std::int32_t>(freq) : library.mixer.Rate();
    return true;
}

Music* PlayableMusic(Library& library, std::uint32_t handle)
{
    if (!library.device.IsOpen()) {
        Fail(SOUND_ERROR_INIT);
        return nullptr;
    }
    Music* music = library.table.Find(handle);
    if (music == nullptr)
        Fail(SOUND_ERROR_HANDLE);
    return music;
}

}  // namespace playback
