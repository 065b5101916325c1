#pragma once
// A module read ahead in whole chunks, as far as its fade is long, so that
// the fade lies on its last frames: the one reading of the device's voices
// (16-bit) and of the float renders alike, which thus fade the very same
// frames by the very same factors.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "playback/Decoder.h"

namespace playback {

// Frames the decoder renders at a time. libopenmpt's output with volume
// ramping depends slightly on how its reads are cut, so a module is always
// read in whole chunks of this size from its start, whatever sizes its
// samples are asked in: the device, Sound_MusicRender and a float render
// then get the very same music.
inline constexpr std::size_t kChunkFrames = 1024;

// The frames a fade of `fadeMs` covers at `rate`.
std::size_t FadeFrames(std::uint32_t fadeMs, std::int32_t rate) noexcept;

// The factor of a fade of `fadeFrames` frames for the frame `left` frames
// from the end (1 for the last, which is silent): 1 before the fade.
double FadeGain(std::uint64_t left, std::size_t fadeFrames) noexcept;

// `Sample`: std::int16_t or float, as the decoder gives them.
template <class Sample>
class ReadAhead {
public:
    // 16-bit frames are added to the sum of every playing voice, which is
    // clipped once all are in; float ones are rendered alone and unclipped,
    // so they are written as they are.
    using Out = std::conditional_t<std::is_same_v<Sample, std::int16_t>, std::int32_t, float>;

    // Allocates the chunks a fade of `fadeFrames` needs (one without).
    explicit ReadAhead(Decoder decoder, std::size_t fadeFrames = 0);

    // Fades the last `fadeFrames` frames out from now on, keeping what has
    // been read. Allocates, so never on the audio thread; may throw
    // std::bad_alloc.
    void Hold(std::size_t fadeFrames);

    // Reads chunks at `rate` until the ring is full or the decoder has ended.
    void Fill(std::int32_t rate) noexcept;

    // Lays the next `frames` frames of the module, faded, on `out`
    // (interleaved stereo) and returns how many it laid; fewer means the
    // module ended. Never allocates.
    std::size_t Lay(Out* out, std::size_t frames, std::int32_t rate) noexcept;

    // Whether every frame of the module has been laid.
    bool Ended() const noexcept { return finished_ && filled_ == 0; }
    // Whether nothing has been read from the decoder yet.
    bool Untouched() const noexcept { return decoded_ == 0 && !finished_; }

    // Jumps to a position, dropping what was read ahead of the old one.
    void Seek(std::int32_t order, std::int32_t row) noexcept;
    // Jumps to about `seconds` from the start of what the decoder plays (its
    // subsong's first pass), as libopenmpt places it, and returns where it
    // landed; what was read ahead is dropped.
    double SeekSeconds(double seconds) noexcept;

    openmpt_module* Module() const noexcept { return decoder_.get(); }

private:
    // The fade's factor for the frame `position` frames from the start.
    double Gain(std::uint64_t position) const noexcept;

    Decoder decoder_;
    std::size_t fadeFrames_ = 0;
    // A ring of whole chunks: head_ is the oldest, filled_ of them hold frames.
    std::vector<Sample> ring_;
    std::vector<std::size_t> have_;  // frames in each chunk
    std::size_t head_ = 0;
    std::size_t filled_ = 0;
    std::size_t used_ = 0;           // frames of the head chunk already laid
    std::uint64_t decoded_ = 0;      // frames read since the start or the last Seek
    std::uint64_t laid_ = 0;         // of which already laid
    bool finished_ = false;          // the decoder has given its last frame
};

extern template class ReadAhead<std::int16_t>;
extern template class ReadAhead<float>;

}  // namespace playback
