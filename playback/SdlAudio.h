#pragma once
// The few SDL2 audio functions the Device calls, loaded from libSDL2 when
// the output is first opened rather than when the program starts: SDL
// brings some fifty shared libraries (X11, Wayland, ALSA, PulseAudio and
// theirs), whose loading would cost every run of umxtool about 13 ms that
// only play needs.
#include <SDL2/SDL.h>

namespace playback {

struct SdlAudio {
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_GetAudioDeviceName) GetAudioDeviceName;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
};

// The functions, loaded at the first call and kept to the end of the
// process; null where libSDL2 or one of them cannot be found.
const SdlAudio* LoadSdlAudio();

}  // namespace playback
