#pragma once
// The sum of every playing module, shared by the audio thread (Fill) and the
// caller's threads (everything else) under one lock.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "playback/Voice.h"

namespace playback {

// Frames mixed at a time, and the sum they are added up in before clipping.
inline constexpr std::size_t kMixFrames = 1024;
using MixSum = std::array<std::int32_t, 2 * kMixFrames>;

// The one mixing code: sums up to kMixFrames frames of `count` voices that
// have not ended, clips the sum into `out` and returns the most frames any
// voice produced.
std::size_t MixChunk(Voice* const* voices, std::size_t count, std::int16_t* out, std::size_t frames,
                     std::int32_t rate, MixSum& sum) noexcept;

// One voice alone through MixChunk: `frames` frames of it into `out` at
// `rate`, the rest of `out` zero once it ends. Returns the frames produced.
// A voice the device may be mixing meanwhile needs the mixer's lock and its
// sum.
std::size_t RenderVoice(Voice& voice, std::int16_t* out, std::size_t frames, std::int32_t rate, MixSum& sum) noexcept;

class Mixer {
public:
    // The rate every voice renders at.
    void SetRate(std::int32_t rate);
    std::int32_t Rate();

    // The audio callback: `frames` frames of the clipped sum of every playing
    // voice, silence where none plays. Holds the lock for this one render;
    // never allocates, never does I/O. A voice that ended in the buffer
    // before is marked heard: the device has taken that buffer.
    void Fill(std::int16_t* out, std::size_t frames) noexcept;

    // The same mixing and clipping of one voice alone, whether it plays or
    // not, at `rate` (0: the device's). Returns the frames it produced; the
    // rest of `out` is zero. A voice that does not play is rendered outside
    // the lock, so that a long render never holds up the device: the caller
    // must keep it from being played meanwhile (the library's calls are
    // serialised).
    std::size_t Render(Voice& voice, std::int16_t* out, std::size_t frames, std::int32_t rate = 0) noexcept;

    // The playing voices. Play adds a voice once (it may allocate, on the
    // caller's thread); Stop removes it; Replace puts `fresh` where `old`
    // plays, if it does.
    void Play(Voice* voice);
    void Stop(Voice* voice);
    void Replace(Voice* old, Voice* fresh);
    void StopAll();
    bool IsPlaying(Voice* voice);
    // Whether the voice plays and the device has not yet taken its last frame.
    bool IsSounding(Voice* voice);

    // Runs `action` under the lock, for touching a voice the audio thread may use.
    template <class Action>
    auto Locked(Action&& action)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return action();
    }

private:
    std::mutex mutex_;
    std::vector<Voice*> playing_;
    std::int32_t rate_ = 44100;
    MixSum sum_{};
};

}  // namespace playback
