#include "playback/Device.h"

#include "playback/SdlAudio.h"
#include "playback/Sound.h"

namespace playback {
namespace {

void SDLCALL Callback(void* mixer, Uint8* stream, int len)
{
    static_cast<Mixer*>(mixer)->Fill(reinterpret_cast<std::int16_t*>(stream),
                                     static_cast<std::size_t>(len) / (2 * sizeof(std::int16_t)));
}

}  // namespace

std::uint32_t Device::Open(int device, std::uint32_t freq, Mixer& mixer)
{
    // SDL's audio brings its event system, which by default turns SIGINT and
    // SIGTERM into quit events nobody here reads: the program could then
    // never be ended from outside.
    sdl_ = LoadSdlAudio();
    if (sdl_ == nullptr)
        return SOUND_ERROR_DEVICE;
    sdl_->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl_->InitSubSystem(SDL_INIT_AUDIO) != 0)
        return SOUND_ERROR_DEVICE;
    const char* name = nullptr;
    if (device >= 0)
        name = sdl_->GetAudioDeviceName(device, 0);
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(freq);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = Callback;
    want.userdata = &mixer;
    SDL_AudioSpec have{};
    if (device >= -1 && (device == -1 || name != nullptr))
        id_ = sdl_->OpenAudioDevice(name, 0, &want, &have, 0);  // no changes: SDL converts if it must
    if (id_ == 0) {
        sdl_->QuitSubSystem(SDL_INIT_AUDIO);
        return SOUND_ERROR_DEVICE;
    }
    return SOUND_OK;
}

void Device::Start()
{
    sdl_->PauseAudioDevice(id_, 0);
}

void Device::Close()
{
    if (id_ == 0)
        return;
    sdl_->CloseAudioDevice(id_);
    id_ = 0;
    sdl_->QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace playback
