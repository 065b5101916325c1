/*
 * Turns a choice of package, module, section, passes and fade into a loaded library handle set to
 * play it. Loading reads the module's bytes from the package and hands them to the library;
 * ChooseSection then checks the section, sets it on the handle and works out whether a note is
 * due. Failures of the library's calls become Failure with its last error code, so that code is
 * taken before another library call is made.
 */
#include "operations/SoundTool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "operations/Modules.h"
#include "operations/OpenPackage.h"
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

std::uint32_t LoadBytes(const ModuleBytes& bytes)
{
    const std::uint32_t handle =
        Sound_MusicLoad(1, bytes.data.get(), 0, static_cast<std::uint32_t>(bytes.size), SOUND_MUSIC_RAMP);
    // The library gives 0 for a failed load, so a handle returned from here is never 0.
    if (handle == 0)
        throw Failure(SoundErrorText("Can't load music"));
    return handle;
}

}  // namespace

// Where the fade is longer than what plays, the library fades all of it,
// from the first frame on: said, so that a quiet start is no surprise. The
// passes are counted only where the decoder's duration of the first leaves
// the fade possibly longer.
std::string LongFadeNote(const std::string& path, std::uint32_t fadeMs, double firstSeconds,
                         const std::function<std::uint64_t(std::uint32_t rate)>& frames)
{
    constexpr std::uint32_t kRate = 44100;
    // Further passes only add to the music, so a fade no longer than the first pass cannot outlast
    // the whole and nothing needs counting.
    if (fadeMs <= firstSeconds * 1000)
        return {};
    // 0 where it cannot be counted: the render or play says why.
    const std::uint64_t length = frames(kRate);
    // Compares fadeMs / 1000 with length / kRate by cross-multiplying, in 64 bits and without
    // rounding. A 5000 ms fade over 132300 frames (3 s) gives 220500000 against 132300000, so the
    // note is due.
    if (length == 0 || std::uint64_t{fadeMs} * kRate < length * 1000)
        return {};
    return path + ": the fade of " + Duration(fadeMs / 1000.0) + " is longer than the music, " +
           Duration(static_cast<double>(length) / kRate) + ": it starts at once";
}

std::string PlaysOnceNote(const std::string& path, int section)
{
    return path + ": section " + std::to_string(section) +
           " does not loop back into itself: it plays once, to its end, without a fade";
}

bool AsksForMore(const SectionChoice& choice)
{
    // Tests the fade in whole milliseconds, as the library gets it: 0.0004 s rounds to 0 and does
    // not count as a fade.
    return choice.loops != 1 || FadeMs(choice) != 0;
}

LoadedMusic::~LoadedMusic()
{
    // After Sound_Free the module is gone already and this fails harmlessly.
    Sound_MusicFree(handle_);
}

std::string SoundErrorText(const std::string& message)
{
    return SoundCodeText(message, Sound_ErrorGetCode());
}

std::string SoundCodeText(const std::string& message, std::uint32_t code)
{
    return message + " (error code: " + std::to_string(code) + ", " + SoundErrorMeaning(code) + ")";
}

std::uint32_t LoadModule(const OpenPackage& package, const TMusicExport& module)
{
    return LoadBytes(package.Bytes(module));
}

ModuleBytes ChosenModuleBytes(const std::string& path, const ModuleChoice& choice, std::string& defaultName,
                              const std::string& folder)
{
    const OpenPackage package(path, ReadingOf(choice.fixed));
    return ChosenModuleBytes(package, package.Module(choice.number), defaultName, folder);
}

ModuleBytes ChosenModuleBytes(const OpenPackage& package, const TMusicExport& module, std::string& defaultName,
                              const std::string& folder)
{
    const TModuleFileName name = FileNameOf(package.Tables(), module, package.Path(), folder);
    // Set before the bytes are read, so the caller has the name even where reading them raises.
    defaultName = (std::filesystem::path(folder) / name.Text()).string();
    return package.Bytes(module);
}

std::uint32_t LoadChosenModule(const std::string& path, const ModuleChoice& choice, std::string& defaultName,
                               const std::string& folder)
{
    return LoadBytes(ChosenModuleBytes(path, choice, defaultName, folder));
}

void CheckSection(std::uint32_t handle, int section)
{
    SOUND_MUSIC_INFO info{};
    if (Sound_MusicGetInfo(handle, &info) == 0)
        throw Failure(SoundErrorText("Can't read the module"));
    CheckSectionOf(info.sections, section);
}

void CheckSectionOf(std::uint32_t sections, int section)
{
    // A negative section becomes a huge unsigned number, -1 becoming 4294967295, so the one
    // comparison below refuses it together with those past the end.
    const auto chosen = static_cast<std::uint32_t>(section);
    if (chosen >= sections) {
        const std::string count = sections == 1 ? "1 section (0)"
                                                : std::to_string(sections) + " sections (0 to " +
                                                      std::to_string(sections - 1) + ")";
        throw Failure("the module holds " + count + "; there is no section " + std::to_string(chosen));
    }
}

std::uint32_t FadeMs(const SectionChoice& choice)
{
    // Rounds to the nearest millisecond rather than cutting, since a decimal fraction of a second
    // may be stored slightly below its value.
    return static_cast<std::uint32_t>(std::lround(choice.fade * 1000));
}

std::string ChooseSection(std::uint32_t handle, const SectionChoice& choice, const std::string& path)
{
    // What a fresh load plays already: left as it is, not decoded anew.
    if (choice.section == 0 && choice.loops == 1 && choice.fade == 0)
        return {};
    // Comes before the library is asked to set the section, so that a wrong number is answered
    // with the range there is and not with an error code.
    CheckSection(handle, choice.section);
    const auto section = static_cast<std::uint32_t>(choice.section);
    const std::uint32_t fadeMs = FadeMs(choice);
    if (Sound_MusicSetSection(handle, section, static_cast<std::uint32_t>(choice.loops), fadeMs) == 0)
        throw Failure(SoundErrorText("Can't choose section " + std::to_string(section)));
    // The section is set by now; the rest only finds a note. A single unfaded pass sounds the same
    // whether the section loops or not.
    if (!AsksForMore(choice))
        return {};
    SOUND_SECTION first{};
    if (Sound_MusicGetSection(handle, section, &first) == 0)
        throw Failure(SoundErrorText("Can't read the module"));
    // Must come before the fade is looked at: such a section plays unfaded, so a note on the
    // fade's length would be untrue.
    if (first.loops == 0)
        return PlaysOnceNote(path, choice.section);
    if (fadeMs == 0)
        return {};
    // The length is asked of the handle after Sound_MusicSetSection, so it counts the passes
    // chosen above and not those of a fresh load.
    return LongFadeNote(path, fadeMs, first.seconds,
                        [handle](std::uint32_t rate) { return Sound_MusicGetLength(handle, rate); });
}

std::string Duration(double seconds)
{
    // Rounded once, before the split into parts, so a carry reaches the minutes: 59.9996 s is
    // 60000 ms and shows as 1:00.000. Negative input shows as 0:00.000, and minutes run on past
    // 59.
    const auto ms = static_cast<long long>(std::llround(std::max(seconds, 0.0) * 1000));
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}
