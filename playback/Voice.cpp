#include "playback/Voice.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace playback {

std::size_t FadeFrames(std::uint32_t fadeMs, std::int32_t rate) noexcept
{
    return static_cast<std::size_t>(std::uint64_t{fadeMs} * static_cast<std::uint64_t>(rate) / 1000);
}

double FadeGain(std::uint64_t left, std::size_t fadeFrames) noexcept
{
    if (fadeFrames == 0 || left > fadeFrames)
        return 1.0;
    return static_cast<double>(left - 1) / static_cast<double>(fadeFrames);
}

Voice::Voice(Decoder decoder, std::uint32_t fadeMs)
    : decoder_(std::move(decoder)), fadeMs_(fadeMs), ring_(2 * kChunkFrames), have_(1)
{
}

void Voice::Prime(std::int32_t rate)
{
    if (fadeMs_ == 0)
        return;
    if (primed_) {
        Fill(rate);
        return;
    }
    fadeFrames_ = FadeFrames(fadeMs_, rate);
    // Whenever the head chunk is mixed, the chunks behind it hold at least
    // the fade's frames, so that a frame within the fade of the end is only
    // mixed once the decoder has said where the end is.
    const std::size_t chunks = (fadeFrames_ + kChunkFrames - 1) / kChunkFrames + 1;
    std::vector<std::int16_t> ring(2 * kChunkFrames * chunks);
    std::vector<std::size_t> have(chunks);
    const std::size_t oldest = head_;
    for (std::size_t i = 0; i < filled_; ++i) {
        const std::size_t from = (oldest + i) % have_.size();
        std::copy_n(ring_.begin() + static_cast<std::ptrdiff_t>(2 * kChunkFrames * from), 2 * kChunkFrames,
                    ring.begin() + static_cast<std::ptrdiff_t>(2 * kChunkFrames * i));
        have[i] = have_[from];
    }
    ring_.swap(ring);
    have_.swap(have);
    head_ = 0;
    primed_ = true;
    Fill(rate);
}

void Voice::Fill(std::int32_t rate) noexcept
{
    while (filled_ < have_.size() && !finished_) {
        const std::size_t tail = (head_ + filled_) % have_.size();
        std::int16_t* chunk = ring_.data() + 2 * kChunkFrames * tail;
        const std::size_t got = openmpt_module_read_interleaved_stereo(decoder_.get(), rate, kChunkFrames, chunk);
        finished_ = got < kChunkFrames;
        decoded_ += got;
        if (got == 0)
            break;
        have_[tail] = got;
        ++filled_;
    }
}

double Voice::Gain(std::uint64_t position) const noexcept
{
    // Until the decoder has ended, no frame mixed is within the fade of the end.
    return finished_ ? FadeGain(decoded_ - position, fadeFrames_) : 1.0;
}

std::size_t Voice::MixInto(std::int32_t* sum, std::size_t frames, std::int32_t rate) noexcept
{
    std::size_t done = 0;
    while (done < frames) {
        Fill(rate);
        if (filled_ == 0)
            break;
        const std::size_t n = std::min(frames - done, have_[head_] - used_);
        const std::int16_t* from = ring_.data() + 2 * (kChunkFrames * head_ + used_);
        std::int32_t* to = sum + 2 * done;
        if (Gain(mixed_ + n - 1) == 1.0) {  // the gain only falls
            for (std::size_t i = 0; i < 2 * n; ++i)
                to[i] += from[i];
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const double gain = Gain(mixed_ + i);
                to[2 * i] += static_cast<std::int32_t>(std::lround(from[2 * i] * gain));
                to[2 * i + 1] += static_cast<std::int32_t>(std::lround(from[2 * i + 1] * gain));
            }
        }
        done += n;
        used_ += n;
        mixed_ += n;
        if (used_ == have_[head_]) {
            head_ = (head_ + 1) % have_.size();
            --filled_;
            used_ = 0;
        }
    }
    return done;
}

void Voice::Seek(std::int32_t order, std::int32_t row) noexcept
{
    openmpt_module_set_position_order_row(decoder_.get(), order, row);
    head_ = filled_ = used_ = 0;
    decoded_ = mixed_ = 0;
    finished_ = false;
    heard_ = false;
}

}  // namespace playback
