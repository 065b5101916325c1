#pragma once
// One module as the mixer sees it: its decoder, the chunks it has read ahead
// and, where asked, the fade that ends it.
#include <cstddef>
#include <cstdint>

#include "playback/Decoder.h"
#include "playback/ReadAhead.h"

namespace playback {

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
    std::size_t MixInto(std::int32_t* sum, std::size_t frames, std::int32_t rate) noexcept
    {
        return ahead_.Lay(sum, frames, rate);
    }

    // Whether every frame of the module has been mixed.
    bool Ended() const noexcept { return ahead_.Ended(); }

    // Whether nothing has been read from the decoder yet.
    bool Untouched() const noexcept { return ahead_.Untouched(); }

    // Set by the mixer once the device has taken the buffer that held the
    // last frame: the module has been heard to its end.
    bool Heard() const noexcept { return heard_; }
    void SetHeard() noexcept { heard_ = true; }

    // Jumps to a position; the chunks read so far are dropped: a fading
    // voice needs Prime again before it is mixed.
    void Seek(std::int32_t order, std::int32_t row) noexcept;
    // The same to about `seconds` into what it plays; returns where it landed.
    double SeekSeconds(double seconds) noexcept;

    openmpt_module* Module() const noexcept { return ahead_.Module(); }

private:
    ReadAhead<std::int16_t> ahead_;
    std::uint32_t fadeMs_;
    bool primed_ = false;
    bool heard_ = false;
};

}  // namespace playback
