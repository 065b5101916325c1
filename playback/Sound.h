#pragma once
// The sound library: tracker modules (IT, S3M, XM, MOD and whatever else
// libopenmpt knows) decoded by libopenmpt and heard through SDL2's audio
// output, behind a small C-style interface.
//
// Output: 16-bit signed stereo at the rate given to Sound_Init, in buffers
// of 1,024 frames (about 23 ms at 44,100 Hz). The audio thread mixes every
// playing module, sums them and clips the sum to 16 bits.
//
// Calls may come from any thread; they are serialised. Every call returns
// at once: none waits for sound to be heard.
//
// Error codes: a failing call returns 0 and records its cause for the
// thread that made it, which Sound_ErrorGetCode on that thread returns until
// that thread's next failing call. Each thread has a code of its own, so a
// failure on one thread never changes what another reads. A successful call
// leaves the recorded code as it was.
#include <cstddef>
#include <cstdint>

extern "C" {

// Sound_MusicLoad / Sound_MusicPlayEx flag: libopenmpt's default volume
// ramping (soft note starts and ends). Without it: no ramping at all.
inline constexpr std::uint32_t SOUND_MUSIC_RAMP = 1;

inline constexpr std::uint32_t SOUND_OK = 0;
// Out of memory, e.g. for the bytes of a huge module.
inline constexpr std::uint32_t SOUND_ERROR_MEMORY = 1;
// The file cannot be opened for reading: missing, unreadable, empty path,
// or not a regular file (a folder, a pipe, a device).
inline constexpr std::uint32_t SOUND_ERROR_FILEOPEN = 2;
// No output: SDL's audio cannot start (e.g. SDL_AUDIODRIVER names a driver
// that does not exist), the device cannot be opened, or the rate is outside
// 8,000 to 192,000 Hz.
inline constexpr std::uint32_t SOUND_ERROR_DEVICE = 3;
// The handle is 0, was never given out, or was freed.
inline constexpr std::uint32_t SOUND_ERROR_HANDLE = 5;
// The bytes are not a module the decoder knows (an empty range included).
inline constexpr std::uint32_t SOUND_ERROR_FORMAT = 6;
// A byte range that reaches beyond the end of the file, or an order/row
// position outside the module.
inline constexpr std::uint32_t SOUND_ERROR_RANGE = 7;
// The call needs the output, which is not initialised: before Sound_Init,
// after a failed Sound_Init, or after Sound_Free.
inline constexpr std::uint32_t SOUND_ERROR_INIT = 8;
// Anything else, e.g. a null buffer given to Sound_MusicRender.
inline constexpr std::uint32_t SOUND_ERROR_UNKNOWN = 0xFFFFFFFF;

// Opens the output, paused, at `freq` Hz: SDL's audio subsystem and
// `device` (-1: the default device; n >= 0: SDL's playback device n).
// `flags` and `win` are not used. Nonzero on success; 0 with
// SOUND_ERROR_DEVICE. A second call while initialised changes nothing and
// succeeds.
int Sound_Init(int device, std::uint32_t freq, std::uint32_t flags, void* win);

// Unpauses the output: playing modules are heard from now on. Before, the
// device plays silence. Nonzero on success; 0 with SOUND_ERROR_INIT.
int Sound_Start(void);

// Loads a module, stopped at its start, and returns its handle (never 0), or
// 0 on failure.
//  - mem == 0: `file` is a zero-terminated 8-bit path. Exactly the bytes
//    offset .. offset + length of that file are read and decoded (length 0:
//    up to the end of the file). A header probe of the range's first bytes
//    runs before the range is read, so that a large file of anything else
//    fails at once. Failures: SOUND_ERROR_FILEOPEN, SOUND_ERROR_RANGE (the
//    range reaches beyond the file's end), SOUND_ERROR_FORMAT,
//    SOUND_ERROR_MEMORY.
//  - mem != 0: `file` points at memory; bytes offset .. offset + length of it
//    are copied (length 0 is an empty range: SOUND_ERROR_FORMAT; a null
//    `file`: SOUND_ERROR_FILEOPEN).
// `flags`: SOUND_MUSIC_RAMP or 0; other bits are ignored. The module plays
// once (no repeat). Works without Sound_Init, for Sound_MusicRender.
std::uint32_t Sound_MusicLoad(int mem, const void* file, std::uint64_t offset, std::uint32_t length,
                              std::uint32_t flags);

// Plays a module: a stopped one goes on from where it stopped (a fresh one
// from its start), one that has played to its end starts again from its
// start, one that is playing keeps playing undisturbed. Nonzero on success;
// 0 with SOUND_ERROR_INIT or SOUND_ERROR_HANDLE.
int Sound_MusicPlay(std::uint32_t handle);

// Plays a module from position `pos`: order LOWORD(pos), row HIWORD(pos); 0
// is order 0, row 0. `flags`: -1 keeps the module's flags, anything else
// replaces them (SOUND_MUSIC_RAMP). `reset` nonzero: the module's playing
// state is reset first, by decoding it anew from its loaded bytes, so that
// what is heard from (0, -1, 1) on is exactly what the first Play of the
// loaded module sent, also where its first order is a skip marker; a reset
// module reaches the device only once it stands at `pos`. `reset` 0: the
// module jumps to the position with its channels as they are; a fading one
// (Sound_MusicSetSection) leaves the device while this call reads its fade's
// length ahead again, so that no audio callback decodes more than about the
// buffer it fills. Nonzero on
// success; 0 with SOUND_ERROR_INIT, SOUND_ERROR_HANDLE, SOUND_ERROR_RANGE
// (no such order or row) or SOUND_ERROR_MEMORY.
int Sound_MusicPlayEx(std::uint32_t handle, std::uint32_t pos, int flags, int reset);

// Stops a module: it is silent from the next buffer on and keeps its
// position for a later Sound_MusicPlay. Stopping a stopped module succeeds.
// Nonzero on success; 0 with SOUND_ERROR_INIT or SOUND_ERROR_HANDLE.
int Sound_ChannelStop(std::uint32_t handle);

// The code of the calling thread's most recent failing call (SOUND_OK if
// none of its calls failed yet); other threads' failures do not show here.
std::uint32_t Sound_ErrorGetCode(void);

// Stops and releases a module; its handle is never valid again. Works
// without Sound_Init. Nonzero on success; 0 with SOUND_ERROR_HANDLE.
int Sound_MusicFree(std::uint32_t handle);

// Closes the output, releases every module and quits SDL's audio. Later
// calls that need the output fail with SOUND_ERROR_INIT until the next
// Sound_Init. Nonzero on success; 0 with SOUND_ERROR_INIT if the output was
// not open (every module is released all the same).
int Sound_Free(void);

// Not a device call: renders the next `frames` frames of a module, alone,
// without holding up the device while the module does not play,
// into `interleavedStereo` (2 * frames samples), through the same mixing and
// clipping code as the output, at the rate of the last successful Sound_Init
// (44,100 Hz before any). Returns the frames produced: fewer than asked when
// the module reaches its end, 0 after its end; the rest of the buffer is set
// to zero. Rendering advances the module as playing does, so the frames of
// a freshly loaded module rendered to its end are, sample for sample, what
// Sound_MusicPlay of a fresh load of the same bytes sends to the device. It
// works whether or not the module plays and without Sound_Init; don't render
// a module that is playing unless taking its samples from the device is
// meant. 0 with SOUND_ERROR_HANDLE, or SOUND_ERROR_UNKNOWN for a null buffer.
std::size_t Sound_MusicRender(std::uint32_t handle, std::int16_t* interleavedStereo, std::size_t frames);

// Sound_MusicRender at `freq` Hz instead of the output's rate (0: the
// output's), for files whose format wants a rate of its own (Opus: 48,000).
// Render a module at one rate from its start to its end. 0 with
// SOUND_ERROR_RANGE for a rate outside 8,000 to 192,000 Hz, and as
// Sound_MusicRender otherwise.
std::size_t Sound_MusicRenderAt(std::uint32_t handle, std::int16_t* interleavedStereo, std::size_t frames,
                                std::uint32_t freq);

// Sections: a module often holds several pieces of music (a game's ambient,
// combat and death music, say), each starting at an order of its own and
// ending where it would repeat itself or at an end-of-song marker. They are
// the decoder's subsongs, in its order; section 0 is what Sound_MusicPlay of
// a fresh load plays. None of these calls needs Sound_Init.

// What a module tells of itself. Texts are UTF-8, zero-terminated, and cut
// at a character's end where they do not fit.
struct SOUND_MUSIC_INFO {
    char title[256];
    char format[64];  // the decoder's name for it, e.g. "Impulse Tracker"
    std::uint32_t channels;
    std::uint32_t sections;  // at least 1
};
// Nonzero on success; 0 with SOUND_ERROR_HANDLE, or SOUND_ERROR_UNKNOWN for
// a null `info`.
int Sound_MusicGetInfo(std::uint32_t handle, SOUND_MUSIC_INFO* info);

struct SOUND_SECTION {
    std::uint32_t order;  // where it starts
    double seconds;       // how long it plays once through, as the decoder computes it
    // Nonzero where its end goes back into its own orders, so that it plays
    // again from there; 0 where it leaves them, for another section's orders
    // or the module's end (which starts the module again): such a section,
    // an ending, plays once (see Sound_MusicSetSection).
    std::uint32_t loops;
};
// Section `section` of the module, from 0. The first question reads every
// section off the module's decoder when it has not played or rendered yet
// (it is then decoded anew before it is heard), off a second decoder
// otherwise. Nonzero on success; 0 with SOUND_ERROR_HANDLE,
// SOUND_ERROR_RANGE (no such section), SOUND_ERROR_MEMORY, or
// SOUND_ERROR_UNKNOWN for a null `info`.
int Sound_MusicGetSection(std::uint32_t handle, std::uint32_t section, SOUND_SECTION* info);

// Chooses what the module plays and renders from now on: section `section`
// from its start, `loops` times through (each time after the first follows
// the section's own loop back, as the game does), its last `fadeMs`
// milliseconds faded out to silence (0: none; the fade takes the whole
// module where it is longer). A section that does not loop back into itself
// (SOUND_SECTION's loops) plays once, to its own end, unfaded, whatever
// `loops` and `fadeMs` say: a second time through would be another
// section's music. The module is decoded anew at the section's start; one
// that was playing plays on from there. Sound_MusicPlayEx with a
// reset and Sound_MusicPlay after the end start the section again. A fading
// module decodes the fade's length ahead when it is first played or
// rendered. Nonzero on success; 0 with SOUND_ERROR_HANDLE, SOUND_ERROR_RANGE
// (no such section, loops of 0 or above 2^31 - 1, a fade above 60,000 ms)
// or SOUND_ERROR_MEMORY.
int Sound_MusicSetSection(std::uint32_t handle, std::uint32_t section, std::uint32_t loops, std::uint32_t fadeMs);

// Moves what the module plays to about `seconds` after its section's start,
// within the section's first pass, as the decoder places it (at the start of
// the nearest row): a note held from before sounds on from there. `reached`,
// where given, gets where it landed, in seconds after the section's start;
// past the end it lands on the last row. A playing module plays on from there; one that does
// not is rendered from there. Works without Sound_Init. Nonzero on success;
// 0 with SOUND_ERROR_HANDLE, SOUND_ERROR_RANGE (a negative or non-finite
// `seconds`) or SOUND_ERROR_MEMORY.
int Sound_MusicSeek(std::uint32_t handle, double seconds, double* reached);

// The frames the module plays from its (section's) start to its end at
// `freq` Hz (0: the output's), loops included: exactly what
// Sound_MusicRenderAt gives a fresh load, counted by a second decoder that
// runs without mixing, many times faster than a render. 0 with
// SOUND_ERROR_HANDLE, SOUND_ERROR_RANGE (a rate outside 8,000 to 192,000 Hz)
// or SOUND_ERROR_MEMORY.
std::uint64_t Sound_MusicGetLength(std::uint32_t handle, std::uint32_t freq);

// How long the passes of what the module plays last, in frames at `freq` Hz
// (0: the output's): `first` the first time through its (section's) start to
// its end, `later` each time after, which follows the loop back (0 where it
// has none, as a section that does not loop back into itself has none).
// Counted as Sound_MusicGetLength counts, over at most three passes, so
// that the length of thousands of passes is told at once:
// first + (loops - 1) * later, for the many modules whose passes after the
// first are all alike. Nonzero on success; 0 with SOUND_ERROR_HANDLE,
// SOUND_ERROR_RANGE (a rate outside 8,000 to 192,000 Hz), SOUND_ERROR_MEMORY,
// or SOUND_ERROR_UNKNOWN for a null pointer.
int Sound_MusicGetPasses(std::uint32_t handle, std::uint32_t freq, std::uint64_t* first, std::uint64_t* later);

// Nonzero once every frame of what the module plays (its section, passes and
// fade) has been rendered or mixed, until it is played from a position or
// its section chosen again: a Sound_MusicRender that returned 0 then did so
// because nothing was left, while one that returned 0 otherwise failed. 0
// otherwise; 0 with SOUND_ERROR_HANDLE.
int Sound_MusicEnded(std::uint32_t handle);

// Nonzero while the module plays: from Sound_MusicPlay until it is stopped
// or freed, or until the device has taken the buffer that held its last
// frame. 0 otherwise; 0 with SOUND_ERROR_HANDLE for a bad handle.
int Sound_MusicIsPlaying(std::uint32_t handle);
}
