/*
 * Loads a module from a package into the sound library, picks the section to play and words the
 * library's errors. LoadChosenModule opens the package, derives the default file name and returns
 * a handle, which the caller must free, as LoadedMusic does on destruction. ChooseSection then
 * works on that handle: it checks the section, sets it with its loops and fade, and may return a
 * note for the user. A library call that returns 0 has failed, and in most cases becomes a
 * Failure.
 */
#include "SoundTool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Modules.h"
#include "OpenPackage.h"
#include "package/Failure.h"
#include "playback/Sound.h"

namespace {

const char* SoundErrorMeaning(std::uint32_t code)
{
    switch (code) {
    case SOUND_ERROR_MEMORY: return "out of memory";
    case SOUND_ERROR_FILEOPEN: return "the file cannot be opened";
    case SOUND_ERROR_DEVICE: return "no sound output could be opened";
    case SOUND_ERROR_HANDLE: return "no such module is loaded";
    case SOUND_ERROR_FORMAT: return "not a module the decoder knows";
    case SOUND_ERROR_RANGE: return "outside the file or the module";
    case SOUND_ERROR_INIT: return "the sound output is not open";
    default: return "unknown error";
    }
}

// Where the fade is longer than what plays, the library fades all of it,
// from the first frame on: said, so that a quiet start is no surprise. The
// passes are counted only where the decoder's duration of the first leaves
// the fade possibly longer.
std::string WholeFadeNote(std::uint32_t handle, std::uint32_t section, std::uint32_t fadeMs, const std::string& path)
{
    constexpr std::uint32_t kRate = 44100;
    SOUND_SECTION first{};
    if (Sound_MusicGetSection(handle, section, &first) == 0)
        throw Failure(SoundErrorText("Can't read the module"));
    // A pass at least as long as the fade settles it: a fade of 10 s against a first pass of 12.5
    // s ends here, uncounted.
    if (fadeMs <= first.seconds * 1000)
        return {};
    // 0 where it cannot be counted: the render or play says why.
    const std::uint64_t frames = Sound_MusicGetLength(handle, kRate);
    // Both sides are scaled to compare whole numbers: 10000 ms * 44100 is 441000000, and 8 s of
    // music is 352800 frames * 1000, or 352800000, so the note is given. The 64-bit product
    // matters for fades over about 97 s, which would overflow 32 bits.
    if (frames == 0 || std::uint64_t{fadeMs} * kRate < frames * 1000)
        return {};
    return path + ": the fade of " + Duration(fadeMs / 1000.0) + " is longer than the music, " +
           Duration(static_cast<double>(frames) / kRate) + ": it starts at once";
}

}  // namespace

LoadedMusic::~LoadedMusic()
{
    // After Sound_Free the module is gone already and this fails harmlessly.
    Sound_MusicFree(handle_);
}

// Reads the library's current error code, so call it straight after the call that failed.
std::string SoundErrorText(const std::string& message)
{
    const std::uint32_t code = Sound_ErrorGetCode();
    return message + " (error code: " + std::to_string(code) + ", " + SoundErrorMeaning(code) + ")";
}

std::uint32_t LoadModule(const OpenPackage& package, const TMusicExport& module)
{
    const ModuleBytes bytes = package.Bytes(module);
    const std::uint32_t handle =
        Sound_MusicLoad(1, bytes.data.get(), 0, static_cast<std::uint32_t>(bytes.size), SOUND_MUSIC_RAMP);
    if (handle == 0)
        throw Failure(SoundErrorText("Can't load music"));
    return handle;
}

// The package is closed on return and only the handle lives on. defaultName is set before the
// load, so it is filled in even if the load raises.
std::uint32_t LoadChosenModule(const std::string& path, const ModuleChoice& choice, std::string& defaultName,
                               const std::string& folder)
{
    const OpenPackage package(path, ReadingOf(choice.fixed));
    const TMusicExport module = package.Module(choice.number);
    const TModuleFileName name = FileNameOf(package.Tables(), module, path, folder);
    defaultName = (std::filesystem::path(folder) / name.Text()).string();
    return LoadModule(package, module);
}

void CheckSection(std::uint32_t handle, int section)
{
    SOUND_MUSIC_INFO info{};
    if (Sound_MusicGetInfo(handle, &info) == 0)
        throw Failure(SoundErrorText("Can't read the module"));
    // A negative section wraps to a huge number and is refused by the same test: -1 becomes
    // 4294967295.
    const auto chosen = static_cast<std::uint32_t>(section);
    if (chosen >= info.sections) {
        const std::string count = info.sections == 1 ? "1 section (0)"
                                                     : std::to_string(info.sections) + " sections (0 to " +
                                                           std::to_string(info.sections - 1) + ")";
        throw Failure("the module holds " + count + "; there is no section " + std::to_string(chosen));
    }
}

std::string ChooseSection(std::uint32_t handle, const SectionChoice& choice, const std::string& path)
{
    // What a fresh load plays already: left as it is, not decoded anew.
    if (choice.section == 0 && choice.loops == 1 && choice.fade == 0)
        return {};
    CheckSection(handle, choice.section);
    const auto section = static_cast<std::uint32_t>(choice.section);
    // Rounded to whole milliseconds, so 2.5 s is 2500 and a fade under half a millisecond is none.
    const auto fadeMs = static_cast<std::uint32_t>(std::lround(choice.fade * 1000));
    if (Sound_MusicSetSection(handle, section, static_cast<std::uint32_t>(choice.loops), fadeMs) == 0)
        throw Failure(SoundErrorText("Can't choose section " + std::to_string(section)));
    // Comes after the section is set, as the note measures what the handle now plays, loops
    // included.
    return fadeMs != 0 ? WholeFadeNote(handle, section, fadeMs, path) : std::string();
}

std::string Duration(double seconds)
{
    // Rounding to milliseconds before splitting carries properly: 59.9996 s gives "1:00.000", not
    // 60 in the seconds' place. Minutes are not turned into hours, so 3725.5 s is "62:05.500", and
    // a negative duration shows as zero.
    const auto ms = static_cast<long long>(std::llround(std::max(seconds, 0.0) * 1000));
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}
