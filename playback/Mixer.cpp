/*
 * Adds the playing voices together into 16-bit stereo, for the device through Fill and for a
 * caller's buffer through Render. Both work in chunks of at most kMixFrames frames through
 * MixChunk. One mutex guards the list of playing voices, the rate and the shared sum, between the
 * audio thread and the calls. The list holds plain pointers, so a voice must be stopped or
 * replaced before it is destroyed.
 */
#include "playback/Mixer.h"

#include <algorithm>

namespace playback {
namespace {

// Voices are summed in 32 bits and cut only once, at the end: two samples of 30000 make 60000,
// which becomes 32767.
std::int16_t Clip(std::int32_t v)
{
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX));
}

}  // namespace

void Mixer::SetRate(std::int32_t rate)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    rate_ = rate;
}

std::int32_t Mixer::Rate()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return rate_;
}

// Takes no lock: the caller holds the mixer's if a voice is shared. out is filled to its full
// length, with silence where no voice sounds, and the result is the frame count of the voice that
// got furthest.
std::size_t MixChunk(Voice* const* voices, std::size_t count, std::int16_t* out, std::size_t frames,
                     std::int32_t rate, MixSum& sum) noexcept
{
    std::fill_n(sum.begin(), 2 * frames, 0);
    std::size_t produced = 0;
    for (std::size_t v = 0; v < count; ++v)
        if (!voices[v]->Ended())
            produced = std::max(produced, voices[v]->MixInto(sum.data(), frames, rate));
    std::transform(sum.begin(), sum.begin() + static_cast<std::ptrdiff_t>(2 * frames), out, Clip);
    return produced;
}

std::size_t RenderVoice(Voice& voice, std::int16_t* out, std::size_t frames, std::int32_t rate, MixSum& sum) noexcept
{
    Voice* const solo[] = {&voice};
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t n = std::min(frames - done, kMixFrames);
        const std::size_t got = MixChunk(solo, 1, out + 2 * done, n, rate, sum);
        done += got;
        // Fewer frames than asked for means the voice has ended.
        if (got < n)
            break;
    }
    // Offsets count samples, two to a frame: with 6 of 10 frames done, samples 12 to 19 are
    // cleared.
    std::fill(out + 2 * done, out + 2 * frames, std::int16_t{0});
    return done;
}

void Mixer::Fill(std::int16_t* out, std::size_t frames) noexcept
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Done before mixing, so a voice that ends within this buffer counts as heard only at the next
    // call, when the device has come back for more.
    for (Voice* voice : playing_)
        if (voice->Ended())
            voice->SetHeard();
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(frames - done, kMixFrames);
        MixChunk(playing_.data(), playing_.size(), out + 2 * done, n, rate_, sum_);
        done += n;
    }
}

std::size_t Mixer::Render(Voice& voice, std::int16_t* out, std::size_t frames, std::int32_t rate) noexcept
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (rate == 0)
        rate = rate_;
    // Only a voice the device plays is shared with the audio thread.
    const bool shared = std::find(playing_.begin(), playing_.end(), &voice) != playing_.end();
    // A render without the lock needs a sum of its own, since the audio thread may be using sum_
    // at the same time.
    MixSum own;
    // Lets the device go on mixing during a long render. For a shared voice the lock is held until
    // the render is done.
    if (!shared)
        lock.unlock();
    return RenderVoice(voice, out, frames, rate, shared ? sum_ : own);
}

void Mixer::Play(Voice* voice)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A voice listed twice would be mixed twice and run at double speed.
    if (std::find(playing_.begin(), playing_.end(), voice) == playing_.end())
        playing_.push_back(voice);
}

// Fill holds the same lock for its whole buffer, so once this returns the audio thread no longer
// uses the voice.
void Mixer::Stop(Voice* voice)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::erase(playing_, voice);
}

void Mixer::Replace(Voice* old, Voice* fresh)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The exchange happens under one lock, so no buffer mixes both voices or neither.
    std::replace(playing_.begin(), playing_.end(), old, fresh);
}

void Mixer::StopAll()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    playing_.clear();
}

bool Mixer::IsPlaying(Voice* voice)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::find(playing_.begin(), playing_.end(), voice) != playing_.end();
}

// An ended voice stays listed until it is stopped, so IsPlaying still holds for it while this
// turns false once its end was heard.
bool Mixer::IsSounding(Voice* voice)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::find(playing_.begin(), playing_.end(), voice) != playing_.end() && !voice->Heard();
}

}  // namespace playback
