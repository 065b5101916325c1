// The library's calls: checks, handles and error codes around the Mixer,
// the Device and the module loading.
#include "playback/Sound.h"

#include <cmath>
#include <memory>
#include <utility>

#include "playback/Decoder.h"
#include "playback/Library.h"
#include "playback/ModuleBytes.h"

using namespace playback;

extern "C" {

int Sound_Init(int device, std::uint32_t freq, std::uint32_t /*flags*/, void* /*win*/)
{
    return Guarded<int>([&](Library& library) {
        // Asked before the rate check, so a repeated call succeeds even with a rate outside the
        // range, and the device and rate already in use stay.
        if (library.device.IsOpen())
            return 1;
        if (freq < kMinRate || freq > kMaxRate)
            return Fail(SOUND_ERROR_DEVICE);
        if (const std::uint32_t code = library.device.Open(device, freq, library.mixer); code != SOUND_OK)
            return Fail(code);
        // Set only once the device has opened, so that a failed call leaves the rate that
        // Sound_MusicRender uses as it was.
        library.mixer.SetRate(static_cast<std::int32_t>(freq));
        return 1;
    });
}

int Sound_Start(void)
{
    return Guarded<int>([](Library& library) {
        if (!library.device.IsOpen())
            return Fail(SOUND_ERROR_INIT);
        library.device.Start();
        return 1;
    });
}

std::uint32_t Sound_MusicLoad(int mem, const void* file, std::uint64_t offset, std::uint32_t length,
                              std::uint32_t flags)
{
    return Guarded<std::uint32_t>([&](Library& library) -> std::uint32_t {
        auto music = std::make_unique<Music>();
        music->flags = flags;
        // `file` is a path in one case and the bytes themselves in the other. Either way the bytes
        // end up in the Music, and NewVoice, which is handed nothing else, needs them and the
        // flags in place first.
        std::uint32_t code = mem != 0 ? ReadModuleMemory(file, offset, length, music->bytes)
                                      : ReadModuleFile(static_cast<const char*>(file), offset, length, music->bytes);
        if (code == SOUND_OK)
            code = NewVoice(*music, music->voice);
        if (code != SOUND_OK)
            return static_cast<std::uint32_t>(Fail(code));
        // Only a Music that has its voice enters the table, which is why the other calls use
        // music->voice unchecked. On a failure above, the unique_ptr releases what was read.
        return library.table.Add(std::move(music));
    });
}

int Sound_MusicPlay(std::uint32_t handle)
{
    return Guarded<int>([&](Library& library) {
        Music* music = PlayableMusic(library, handle);
        if (music == nullptr)
            return 0;
        // Reading the sections may have left this very decoder away from its start (ReadSections
        // marks it stale), so this comes before anything is heard or asked of the voice.
        if (const std::uint32_t code = Refresh(library, *music); code != SOUND_OK)
            return Fail(code);
        // Only a voice at its end is reset: a stopped one keeps its position and a playing one is
        // not disturbed. The lock is needed because the audio thread may be mixing the voice.
        if (library.mixer.Locked([&] { return music->voice->Ended(); })) {
            if (const std::uint32_t code = Reset(library, *music); code != SOUND_OK)
                return Fail(code);
        }
        // Before Play, so that a fade's look-ahead is decoded on this thread rather than in an
        // audio callback, and at the rate the device mixes at.
        PrimeUnshared(library, *music, library.mixer.Rate());
        library.mixer.Play(music->voice.get());
        return 1;
    });
}

int Sound_MusicPlayEx(std::uint32_t handle, std::uint32_t pos, int flags, int reset)
{
    return Guarded<int>([&](Library& library) {
        Music* music = PlayableMusic(library, handle);
        if (music == nullptr)
            return 0;
        // For example, 0x00100003 is order 3, row 16. Each half is at most 65,535, so neither
        // turns negative in the signed type.
        const auto order = static_cast<std::int32_t>(pos & 0xFFFF);
        const auto row = static_cast<std::int32_t>(pos >> 16);
        Mixer& mixer = library.mixer;
        // A freshly decoded module stands at its start already, even one whose
        // first order is a skip marker, where (0, 0) is no position to seek to.
        const bool fromStart = reset != 0 && pos == 0;
        // Checked before the flags or the voice are touched, so a position the module lacks leaves
        // it playing as it was.
        if (!fromStart && !mixer.Locked([&] { return HasPosition(music->voice->Module(), order, row); }))
            return Fail(SOUND_ERROR_RANGE);
        // Stored ahead of both branches: a reset decodes the module anew with them, while a plain
        // jump has to apply them to the live decoder itself.
        if (flags != -1)
            music->flags = static_cast<std::uint32_t>(flags);
        if (reset != 0) {
            if (const std::uint32_t code = Reset(library, *music, order, row); code != SOUND_OK)
                return Fail(code);
        } else {
            if (const std::uint32_t code = Refresh(library, *music); code != SOUND_OK)
                return Fail(code);
            Voice& voice = *music->voice;
            // Shared by the two ways below, and it takes no lock of its own: it may run only under
            // the mixer's lock or while the voice is off the device.
            const auto jump = [&] {
                if (flags != -1)
                    ApplyFlags(voice.Module(), music->flags);
                voice.Seek(order, row);
            };
            if (voice.Fades()) {
                // The jump drops the fade's look-ahead, up to a minute of
                // music to read again: here, with the voice taken off the
                // device meanwhile, not by one audio callback holding the
                // mixer for all of it.
                mixer.Stop(&voice);
                jump();
                voice.Prime(mixer.Rate());
            } else {
                mixer.Locked(jump);
            }
        }
        PrimeUnshared(library, *music, mixer.Rate());
        mixer.Play(music->voice.get());
        return 1;
    });
}

int Sound_ChannelStop(std::uint32_t handle)
{
    return Guarded<int>([&](Library& library) {
        // Unlike a plain table lookup, a null here is returned without Fail: PlayableMusic has to
        // record the cause, no output or a bad handle, itself.
        Music* music = PlayableMusic(library, handle);
        if (music == nullptr)
            return 0;
        library.mixer.Stop(music->voice.get());
        return 1;
    });
}

std::uint32_t Sound_ErrorGetCode(void)
{
    // Needs no Library, as the code belongs to the calling thread alone.
    return LastError();
}

int Sound_MusicFree(std::uint32_t handle)
{
    return Guarded<int>([&](Library& library) {
        // Ownership leaves the table here, so a second free of the same handle finds nothing and
        // fails.
        std::unique_ptr<Music> music = library.table.Remove(handle);
        if (!music)
            return Fail(SOUND_ERROR_HANDLE);
        // The mixer holds a plain pointer to the voice, so it must let go before `music` is
        // destroyed.
        library.mixer.Stop(music->voice.get());
        return 1;  // the music goes here, outside the mixer's lock
    });
}

int Sound_Free(void)
{
    return Guarded<int>([](Library& library) {
        // Read before Close, which would make the answer no.
        const bool wasOpen = library.device.IsOpen();
        // The order matters: first the device, so that no callback runs, then the mixer's pointers
        // to the voices, and last the modules that own those voices.
        library.device.Close();
        library.mixer.StopAll();
        library.table.RemoveAll();
        return wasOpen ? 1 : Fail(SOUND_ERROR_INIT);
    });
}

std::size_t Sound_MusicRender(std::uint32_t handle, std::int16_t* interleavedStereo, std::size_t frames)
{
    return Sound_MusicRenderAt(handle, interleavedStereo, frames, 0);
}

std::size_t Sound_MusicRenderAt(std::uint32_t handle, std::int16_t* interleavedStereo, std::size_t frames,
                                std::uint32_t freq)
{
    return Guarded<std::size_t>([&](Library& library) -> std::size_t {
        Music* music = library.table.Find(handle);
        if (music == nullptr)
            return static_cast<std::size_t>(Fail(SOUND_ERROR_HANDLE));
        // A null buffer is accepted when no frames are asked for, as nothing would be written to
        // it.
        if (interleavedStereo == nullptr && frames != 0)
            return static_cast<std::size_t>(Fail(SOUND_ERROR_UNKNOWN));
        std::int32_t rate = 0;
        if (!RenderRate(library, freq, rate))
            return static_cast<std::size_t>(Fail(SOUND_ERROR_RANGE));
        if (const std::uint32_t code = Refresh(library, *music); code != SOUND_OK)
            return static_cast<std::size_t>(Fail(code));
        // Primed at the rate of this render, not the mixer's, since the look-ahead becomes part of
        // the frames returned.
        PrimeUnshared(library, *music, rate);
        return library.mixer.Render(*music->voice, interleavedStereo, frames, rate);
    });
}

int Sound_MusicSeek(std::uint32_t handle, double seconds, double* reached)
{
    return Guarded<int>([&](Library& library) {
        Music* music = library.table.Find(handle);
        if (music == nullptr)
            return Fail(SOUND_ERROR_HANDLE);
        // A NaN would pass `seconds < 0` alone. There is no upper bound, as a time past the end
        // lands on the last row.
        if (!std::isfinite(seconds) || seconds < 0)
            return Fail(SOUND_ERROR_RANGE);
        if (const std::uint32_t code = Refresh(library, *music); code != SOUND_OK)
            return Fail(code);
        Mixer& mixer = library.mixer;
        Voice& voice = *music->voice;
        double landed = 0;
        if (voice.Fades()) {
            // As a jump of Sound_MusicPlayEx: the fade's look-ahead is read
            // again off the device, not by one audio callback.
            const bool playing = mixer.IsPlaying(&voice);
            // `playing` had to be read before this. A voice that was not playing stays off the
            // device after the seek, whereas Sound_MusicPlayEx starts it in any case.
            mixer.Stop(&voice);
            landed = voice.SeekSeconds(seconds);
            voice.Prime(mixer.Rate());
            if (playing)
                mixer.Play(&voice);
        } else {
            mixer.Locked([&] { landed = voice.SeekSeconds(seconds); });
        }
        // Written only on success; after a failure the caller's value is unchanged.
        if (reached != nullptr)
            *reached = landed;
        return 1;
    });
}
}
