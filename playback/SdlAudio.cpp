#include "playback/SdlAudio.h"

#include <dlfcn.h>

namespace playback {
namespace {

// The library's file name with its ABI version, as the dynamic linker
// would have looked for it had the program been linked against it.
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// ALSA's library, which SDL loads by this name for its ALSA driver.
constexpr const char* kAlsaLibrary = "libasound.so.2";

extern "C" void QuietAlsaHandler(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
                                 const char* /*format*/, ...)
{
}

// Without a sound card ALSA's library prints lines of its own on standard
// error while SDL tries it, before the one message a failed Sound_Init
// leads to. Its error handler, set on the copy SDL will load too, drops
// them; what SDL and the program say is untouched. Nothing happens where
// the library is not installed.
void QuietAlsa()
{
    // Never closed: SDL holds the same copy.
    void* alsa = ::dlopen(kAlsaLibrary, RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr)
        return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (const auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
        set(QuietAlsaHandler);
}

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
    if (!found)
        return nullptr;
    QuietAlsa();
    return &sdl;
}

}  // namespace

const SdlAudio* LoadSdlAudio()
{
    static const SdlAudio* const sdl = Load();
    return sdl;
}

}  // namespace playback
