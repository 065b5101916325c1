// The page's build has no sound output of the library's own: its worker
// renders and the page's AudioWorklet plays what it renders. Sound_Init
// therefore fails as it does on a machine without sound (SOUND_ERROR_DEVICE),
// and SDL is neither linked nor loaded.
#include "playback/Device.h"
#include "playback/Sound.h"

namespace playback {

std::uint32_t Device::Open(int /*device*/, std::uint32_t /*freq*/, Mixer& /*mixer*/)
{
    return SOUND_ERROR_DEVICE;
}

void Device::Start() {}

void Device::Close()
{
    sdl_ = nullptr;
    id_ = 0;
}

}  // namespace playback
