#include "playback/ReadAhead.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace playback {
namespace {

// Whenever the head chunk is laid, the chunks behind it hold at least the
// fade's frames, so that a frame within the fade of the end is only laid
// once the decoder has said where the end is.
std::size_t ChunksFor(std::size_t fadeFrames)
{
    return (fadeFrames + kChunkFrames - 1) / kChunkFrames + 1;
}

std::size_t ReadChunk(openmpt_module* module, std::int32_t rate, std::int16_t* to)
{
    return openmpt_module_read_interleaved_stereo(module, rate, kChunkFrames, to);
}

std::size_t ReadChunk(openmpt_module* module, std::int32_t rate, float* to)
{
    return openmpt_module_read_interleaved_float_stereo(module, rate, kChunkFrames, to);
}

// Unfaded, as the faded ones below with a gain of 1 would give, without
// rounding each sample on the audio thread, and in one plain loop: the
// audio thread runs it under the mixer's lock, in unoptimised builds too.
void LayOn(std::int32_t* to, const std::int16_t* from, std::size_t samples)
{
    for (std::size_t i = 0; i < samples; ++i)
        to[i] += from[i];
}

void LayOn(float* to, const float* from, std::size_t samples)
{
    std::copy(from, from + samples, to);
}

void LayOn(std::int32_t& to, std::int16_t from, double gain)
{
    to += static_cast<std::int32_t>(std::lround(from * gain));
}

void LayOn(float& to, float from, double gain)
{
    to = static_cast<float>(from * gain);
}

}  // namespace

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

template <class Sample>
ReadAhead<Sample>::ReadAhead(Decoder decoder, std::size_t fadeFrames)
    : decoder_(std::move(decoder)),
      fadeFrames_(fadeFrames),
      ring_(2 * kChunkFrames * ChunksFor(fadeFrames)),
      have_(ChunksFor(fadeFrames))
{
}

template <class Sample>
void ReadAhead<Sample>::Hold(std::size_t fadeFrames)
{
    const std::size_t chunks = ChunksFor(fadeFrames);
    std::vector<Sample> ring(2 * kChunkFrames * chunks);
    std::vector<std::size_t> have(chunks);
    for (std::size_t i = 0; i < filled_; ++i) {
        const std::size_t from = (head_ + i) % have_.size();
        std::copy_n(ring_.begin() + static_cast<std::ptrdiff_t>(2 * kChunkFrames * from), 2 * kChunkFrames,
                    ring.begin() + static_cast<std::ptrdiff_t>(2 * kChunkFrames * i));
        have[i] = have_[from];
    }
    ring_.swap(ring);
    have_.swap(have);
    head_ = 0;
    fadeFrames_ = fadeFrames;
}

template <class Sample>
void ReadAhead<Sample>::Fill(std::int32_t rate) noexcept
{
    while (filled_ < have_.size() && !finished_) {
        const std::size_t tail = (head_ + filled_) % have_.size();
        const std::size_t got = ReadChunk(decoder_.get(), rate, ring_.data() + 2 * kChunkFrames * tail);
        finished_ = got < kChunkFrames;
        decoded_ += got;
        if (got == 0)
            break;
        have_[tail] = got;
        ++filled_;
    }
}

template <class Sample>
double ReadAhead<Sample>::Gain(std::uint64_t position) const noexcept
{
    // Until the decoder has ended, no frame laid is within the fade of the end.
    return finished_ ? FadeGain(decoded_ - position, fadeFrames_) : 1.0;
}

template <class Sample>
std::size_t ReadAhead<Sample>::Lay(Out* out, std::size_t frames, std::int32_t rate) noexcept
{
    std::size_t done = 0;
    while (done < frames) {
        Fill(rate);
        if (filled_ == 0)
            break;
        const std::size_t n = std::min(frames - done, have_[head_] - used_);
        const Sample* from = ring_.data() + 2 * (kChunkFrames * head_ + used_);
        Out* to = out + 2 * done;
        if (Gain(laid_ + n - 1) == 1.0) {  // the gain only falls
            LayOn(to, from, 2 * n);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const double gain = Gain(laid_ + i);
                LayOn(to[2 * i], from[2 * i], gain);
                LayOn(to[2 * i + 1], from[2 * i + 1], gain);
            }
        }
        done += n;
        used_ += n;
        laid_ += n;
        if (used_ == have_[head_]) {
            head_ = (head_ + 1) % have_.size();
            --filled_;
            used_ = 0;
        }
    }
    return done;
}

template <class Sample>
void ReadAhead<Sample>::Seek(std::int32_t order, std::int32_t row) noexcept
{
    openmpt_module_set_position_order_row(decoder_.get(), order, row);
    head_ = filled_ = used_ = 0;
    decoded_ = laid_ = 0;
    finished_ = false;
}

template <class Sample>
double ReadAhead<Sample>::SeekSeconds(double seconds) noexcept
{
    // A note struck before the new position and still held there sounds
    // from it on, as it would have, rather than only the notes struck after.
    openmpt_module_ctl_set_boolean(decoder_.get(), "seek.sync_samples", 1);
    const double reached = openmpt_module_set_position_seconds(decoder_.get(), seconds);
    head_ = filled_ = used_ = 0;
    decoded_ = laid_ = 0;
    finished_ = false;
    return reached;
}

template class ReadAhead<std::int16_t>;
template class ReadAhead<float>;

}  // namespace playback
