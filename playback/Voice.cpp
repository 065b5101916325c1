#include "playback/Voice.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <utility>

namespace playback {

Voice::Voice(Decoder decoder) : decoder_(std::move(decoder)), chunk_(new std::int16_t[2 * kChunkFrames]) {}

std::size_t Voice::MixInto(std::int32_t* sum, std::size_t frames, std::int32_t rate) noexcept
{
    std::size_t done = 0;
    while (done < frames) {
        if (used_ == have_) {
            if (finished_)
                break;
            have_ = openmpt_module_read_interleaved_stereo(decoder_.get(), rate, kChunkFrames, chunk_.get());
            used_ = 0;
            finished_ = have_ < kChunkFrames;
            if (have_ == 0)
                break;
        }
        const std::size_t n = std::min(frames - done, have_ - used_);
        const std::int16_t* from = chunk_.get() + 2 * used_;
        std::int32_t* to = sum + 2 * done;
        for (std::size_t i = 0; i < 2 * n; ++i)
            to[i] += from[i];
        done += n;
        used_ += n;
    }
    return done;
}

void Voice::Seek(std::int32_t order, std::int32_t row) noexcept
{
    openmpt_module_set_position_order_row(decoder_.get(), order, row);
    have_ = used_ = 0;
    finished_ = false;
}

}  // namespace playback
