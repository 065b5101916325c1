#pragma once
// One module as the mixer sees it: its decoder and the chunk it is reading.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "playback/Decoder.h"

namespace playback {

// Frames the decoder renders at a time. libopenmpt's output with volume
// ramping depends slightly on how its reads are cut, so a voice always reads
// whole chunks of this size from its start, whatever sizes its samples are
// asked in: the device and Sound_MusicRender then get the very same samples.
inline constexpr std::size_t kChunkFrames = 1024;

class Voice {
public:
    explicit Voice(Decoder decoder);  // allocates its chunk: not on the audio thread

    // Adds the next `frames` frames of the module to `sum` (interleaved
    // stereo) and returns how many it added; fewer means the module ended.
    // Never allocates.
    std::size_t MixInto(std::int32_t* sum, std::size_t frames, std::int32_t rate) noexcept;

    // Whether every frame of the module has been mixed.
    bool Ended() const noexcept { return finished_ && used_ == have_; }

    // Jumps to a position; the chunk read so far is dropped.
    void Seek(std::int32_t order, std::int32_t row) noexcept;

    openmpt_module* Module() const noexcept { return decoder_.get(); }

private:
    Decoder decoder_;
    std::unique_ptr<std::int16_t[]> chunk_;
    std::size_t have_ = 0;   // frames in chunk_
    std::size_t used_ = 0;   // of which already mixed
    bool finished_ = false;  // the decoder has given its last frame
};

}  // namespace playback
