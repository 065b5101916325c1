#pragma once
// One module as the mixer sees it: its decoder, the chunks it has read ahead
// and, where asked, the fade that ends it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "playback/Decoder.h"

namespace playback {

// Frames the decoder renders at a time. libopenmpt's output with volume
// ramping depends slightly on how its reads are cut, so a voice always reads
// whole chunks of this size from its start, whatever sizes its samples are
// asked in: the device and Sound_MusicRender then get the very same samples.
inline constexpr std::size_t kChunkFrames = 1024;

// The frames a fade of `fadeMs` covers at `rate`.
std::size_t FadeFrames(std::uint32_t fadeMs, std::int32_t rate) noexcept;

// The factor of a fade of `fadeFrames` frames for the frame `left` frames
// from the end (1 for the last, which is silent): 1 before the fade.
double FadeGain(std::uint64_t left, std::size_t fadeFrames) noexcept;

class Voice {
public:
    // Allocates its first chunk: not on the audio thread. `fadeMs`: the last
    // milliseconds fade out to silence, once Prime has run.
    explicit Voice(Decoder decoder, std::uint32_t fadeMs = 0);

    // A fade can only be laid on frames whose distance to the end is known,
    // so a fading voice reads the fade's length ahead: Prime allocates those
    // chunks the first time and reads what is missing of them at `rate`, on
    // the caller's thread and while the audio thread does not have the voice,
    // so that each mix of it then reads only about what it takes. Does
    // nothing without a fade. May throw std::bad_alloc.
    void Prime(std::int32_t rate);
    bool Fades() const noexcept { return fadeMs_ != 0; }

    // Adds the next `frames` frames of the module to `sum` (interleaved
    // stereo) and returns how many it added; fewer means the module ended.
    // Never allocates.
    std::size_t MixInto(std::int32_t* sum, std::size_t frames, std::int32_t rate) noexcept;

    // Whether every frame of the module has been mixed.
    bool Ended() const noexcept { return finished_ && filled_ == 0; }

    // Whether nothing has been read from the decoder yet.
    bool Untouched() const noexcept { return decoded_ == 0 && !finished_; }

    // Set by the mixer once the device has taken the buffer that held the
    // last frame: the module has been heard to its end.
    bool Heard() const noexcept { return heard_; }
    void SetHeard() noexcept { heard_ = true; }

    // Jumps to a position; the chunks read so far are dropped: a fading
    // voice needs Prime again before it is mixed.
    void Seek(std::int32_t order, std::int32_t row) noexcept;

    openmpt_module* Module() const noexcept { return decoder_.get(); }

private:
    // Reads chunks until the ring is full or the decoder has ended.
    void Fill(std::int32_t rate) noexcept;
    // The fade's factor for the frame `position` frames from the start.
    double Gain(std::uint64_t position) const noexcept;

    Decoder decoder_;
    std::uint32_t fadeMs_;
    std::size_t fadeFrames_ = 0;
    bool primed_ = false;
    // A ring of whole chunks: head_ is the oldest, filled_ of them hold frames.
    std::vector<std::int16_t> ring_;
    std::vector<std::size_t> have_;  // frames in each chunk
    std::size_t head_ = 0;
    std::size_t filled_ = 0;
    std::size_t used_ = 0;           // frames of the head chunk already mixed
    std::uint64_t decoded_ = 0;      // frames read since the start or the last Seek
    std::uint64_t mixed_ = 0;        // of which already mixed
    bool finished_ = false;          // the decoder has given its last frame
    bool heard_ = false;
};

}  // namespace playback
