#include "playback/SdlAudio.h"

#include <dlfcn.h>

namespace playback {
namespace {

// The library's file name with its ABI version, as the dynamic linker
// would have looked for it had the program been linked against it.
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

template <class Function>
bool Find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

SdlAudio* Load()
{
    // Never closed: SDL's threads and handlers may outlive any one device.
    void* library = ::dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    static SdlAudio sdl{};
    const bool found = Find(library, "SDL_SetHint", sdl.SetHint) &&
                       Find(library, "SDL_InitSubSystem", sdl.InitSubSystem) &&
                       Find(library, "SDL_QuitSubSystem", sdl.QuitSubSystem) &&
                       Find(library, "SDL_GetAudioDeviceName", sdl.GetAudioDeviceName) &&
                       Find(library, "SDL_OpenAudioDevice", sdl.OpenAudioDevice) &&
                       Find(library, "SDL_PauseAudioDevice", sdl.PauseAudioDevice) &&
                       Find(library, "SDL_CloseAudioDevice", sdl.CloseAudioDevice);
    return found ? &sdl : nullptr;
}

}  // namespace

const SdlAudio* LoadSdlAudio()
{
    static const SdlAudio* const sdl = Load();
    return sdl;
}

}  // namespace playback
