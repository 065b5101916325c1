#pragma once
// What render and play share, in umxtool and in the page: the module loaded
// as the window's Play loads it, its section chosen, and the library's
// failures as messages. Standard library and the sound library only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "package/PackageSummary.h"
#include "package/PackageTables.h"

// A loaded module, released when it goes.
class LoadedMusic {
public:
    explicit LoadedMusic(std::uint32_t handle) : handle_(handle) {}
    ~LoadedMusic();
    LoadedMusic(const LoadedMusic&) = delete;
    LoadedMusic& operator=(const LoadedMusic&) = delete;
    std::uint32_t Handle() const { return handle_; }

private:
    std::uint32_t handle_;
};

// "MESSAGE (error code: N, MEANING)" with the library's code of its most
// recent failure, in unsigned decimal, and what it means in words: to be
// taken right after the failed call.
std::string SoundErrorText(const std::string& message);
// The same with a code given rather than the library's last.
std::string SoundCodeText(const std::string& message, std::uint32_t code);

class OpenPackage;
struct ModuleBytes;

// Loads a module of the package from its bytes, read from the package's one
// open file. Raises what OpenPackage::Bytes raises, and "Can't load music
// (error code: N, MEANING)". Needs no output.
std::uint32_t LoadModule(const OpenPackage& package, const TMusicExport& module);

// Which module render and play take, and how the package is read.
struct ModuleChoice {
    bool fixed = false;  // the window's reading: one module, FilePos to the end
    int number = 1;      // of the package's music exports, from 1
};

// The chosen module's bytes, and the path render names its file after by
// default: folder/NAME.TYPE by extract's naming rule. Raises what the
// readings raise.
ModuleBytes ChosenModuleBytes(const std::string& path, const ModuleChoice& choice, std::string& defaultName,
                              const std::string& folder = ".");
// The same of a module of a package already open.
ModuleBytes ChosenModuleBytes(const OpenPackage& package, const TMusicExport& module, std::string& defaultName,
                              const std::string& folder);

// Loads the chosen module, giving the default name as ChosenModuleBytes
// does. Raises what ChosenModuleBytes and LoadModule raise.
std::uint32_t LoadChosenModule(const std::string& path, const ModuleChoice& choice, std::string& defaultName,
                               const std::string& folder = ".");

// What of the module render and play play: a section from its start, how
// many times through, and how many seconds of its end fade out.
struct SectionChoice {
    int section = 0;
    int loops = 1;
    double fade = 0;
};

// What --module, --section, --loops and --fade take, and their rules as
// their checks state them ("RULE, not VALUE").
inline constexpr int kMostLoops = 1000;
inline constexpr double kMostFadeSeconds = 60;
inline constexpr const char* kModuleRule = "modules count from 1, as info lists them";
inline constexpr const char* kSectionRule = "sections count from 0, as sections lists them";
inline constexpr const char* kLoopsRule = "a whole number of times from 1 to 1000";
inline constexpr const char* kFadeRule = "seconds from 0 to 60";

// Raises "the module holds N sections (0 to N-1); there is no section M"
// where the loaded module has no section `section`.
void CheckSection(std::uint32_t handle, int section);
// The same for a module of `sections` sections.
void CheckSectionOf(std::uint32_t sections, int section);

// The fade's length as the library takes it.
std::uint32_t FadeMs(const SectionChoice& choice);

// The note of a choice of more than one pass or of a fade, for section
// `section` whose end does not loop back into itself, which plays once, to
// its end, unfaded, naming `path`: "PATH: section N does not loop back into
// itself: it plays once, to its end, without a fade".
std::string PlaysOnceNote(const std::string& path, int section);

// Whether `choice` asks for more than one unfaded pass: only then does
// whether its section loops change what plays.
bool AsksForMore(const SectionChoice& choice);

// ChooseSection's note, or nothing, for a fade of `fadeMs` of a section
// whose first pass the decoder times at `firstSeconds`: `frames` counts
// what plays at a rate (0 where it cannot), and only runs where the first
// pass leaves the fade possibly longer.
std::string LongFadeNote(const std::string& path, std::uint32_t fadeMs, double firstSeconds,
                         const std::function<std::uint64_t(std::uint32_t rate)>& frames);

// Puts the loaded module at the chosen section's start with its passes and
// fade, raising as CheckSection does. A section that does not loop back
// into itself plays once, unfaded (Sound_MusicSetSection): where more was
// asked, PlaysOnceNote is returned. A fade longer than what then plays
// starts at once: the note that tells so, naming `path`, is returned ("PATH:
// the fade of ... is longer than the music, ...: it starts at once"), or
// nothing.
[[nodiscard]] std::string ChooseSection(std::uint32_t handle, const SectionChoice& choice, const std::string& path);

// "M:SS.mmm" of a number of seconds, to the millisecond.
std::string Duration(double seconds);

// Seconds to the millisecond, as Duration shows them: a decoder's sum of
// row times (99.84000000000076) is no more exact than that.
inline double Milliseconds(double seconds)
{
    return static_cast<double>(static_cast<long long>(seconds * 1000 + (seconds < 0 ? -0.5 : 0.5))) / 1000;
}

