#include "playback/Voice.h"

#include <utility>

namespace playback {

Voice::Voice(Decoder decoder, std::uint32_t fadeMs) : ahead_(std::move(decoder)), fadeMs_(fadeMs) {}

void Voice::Prime(std::int32_t rate)
{
    if (fadeMs_ == 0)
        return;
    // The fade's length is only known with the rate, which the device may
    // not have had when the voice was made.
    if (!primed_) {
        ahead_.Hold(FadeFrames(fadeMs_, rate));
        primed_ = true;
    }
    ahead_.Fill(rate);
}

void Voice::Seek(std::int32_t order, std::int32_t row) noexcept
{
    ahead_.Seek(order, row);
    heard_ = false;
}

double Voice::SeekSeconds(double seconds) noexcept
{
    heard_ = false;
    return ahead_.SeekSeconds(seconds);
}

}  // namespace playback
