#pragma once
// What render and play share: the module loaded as the window's Play loads
// it, the library's failures as messages, Ctrl-C as a request to stop, and
// the one-line progress shown on a terminal (Terminal.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "Terminal.h"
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

class OpenPackage;

// Loads a module of the package from its bytes, read from the package's one
// open file. Raises what OpenPackage::Bytes raises, and "Can't load music
// (error code: N, MEANING)". Needs no output.
std::uint32_t LoadModule(const OpenPackage& package, const TMusicExport& module);

// Which module render and play take, and how the package is read.
struct ModuleChoice {
    bool fixed = false;  // the window's reading: one module, FilePos to the end
    int number = 1;      // of the package's music exports, from 1
};

// Loads the chosen module, and gives the path render names its file after by
// default: folder/NAME.TYPE by extract's naming rule. Raises what the
// readings raise, and what LoadModule raises.
std::uint32_t LoadChosenModule(const std::string& path, const ModuleChoice& choice, std::string& defaultName,
                               const std::string& folder = ".");

// What of the module render and play play: a section from its start, how
// many times through, and how many seconds of its end fade out.
struct SectionChoice {
    int section = 0;
    int loops = 1;
    double fade = 0;
};

// Puts the loaded module at the chosen section's start with its passes and
// fade. Raises "the module holds N sections (0 to N-1); there is no section M"
// where it has no such section. A fade longer than what then plays starts
// at once, which a note on standard error tells, naming `path`.
void ChooseSection(std::uint32_t handle, const SectionChoice& choice, const std::string& path);

// "M:SS.mmm" of a number of seconds, to the millisecond.
std::string Duration(double seconds);

// Ctrl-C and SIGTERM set a flag instead of ending the process, so that the
// command can stop the sound or remove its half-written file first.
void CatchInterrupts();
bool Interrupted();

// Blocks Ctrl-C and SIGTERM in this thread and in every thread started after
// this (the audio threads), so that they reach the process only inside
// WaitUnlessInterrupted, which returns at once when one arrives.
void BlockInterrupts();
void WaitUnlessInterrupted(int milliseconds);
