#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "Commands.h"
#include "PathText.h"
#include "Report.h"
#include "operations/Modules.h"
#include "Interrupts.h"
#include "operations/SoundTool.h"
#include "package/Failure.h"
#include "package/PackageSummary.h"
#include "playback/Sound.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr int kTickMs = 100;
// Counting the frames runs through the whole of what is to play before the
// sound starts: a few hundredths of a second for a song, but many seconds
// for hundreds of passes. Beyond this much music the line shows no length.
constexpr double kMostSecondsCounted = 3600;

// Whether the length of what is to play can be counted without holding up
// the start. Asked before the section is chosen: a choice other than the
// default decodes the module anew anyway.
bool QuickToCount(std::uint32_t handle, const SectionChoice& choice)
{
    SOUND_SECTION section{};
    return Sound_MusicGetSection(handle, static_cast<std::uint32_t>(choice.section), &section) != 0 &&
           section.seconds * (section.loops != 0 ? choice.loops : 1) <= kMostSecondsCounted;
}

std::size_t FramesIn(std::chrono::steady_clock::duration d)
{
    return static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) * kRate / 1000;
}

// "0:12 / 1:30 [#####-----] FILE", the bar as wide as the line leaves room
// for, between 10 and 30 cells; what does not fit is cut from the name.
// Without a length: "0:12 FILE".
std::string PlayLine(const StatusLine& status, std::size_t elapsed, std::size_t total, const std::string& name)
{
    if (total == 0)
        return Clock(elapsed) + " " + name;
    const std::string clock = Clock(elapsed) + " / " + Clock(total) + " ";
    const std::size_t room = status.Room(clock.size() + name.size() + 3);
    return clock + Bar(elapsed, total, std::clamp<std::size_t>(room, 10, 30)) + " " + name;
}

}  // namespace

int RunPlay(const PlayOptions& options)
{
    const std::string& path = options.file;
    CatchInterrupts();
    StatusLine status;
    try {
        std::string name;
        const LoadedMusic music(LoadChosenModule(path, options.choice, name));
        // Only for the clock on the status line: the library says when it has ended.
        const bool count = status.Shown() && QuickToCount(music.Handle(), options.section);
        if (const std::string note = ChooseSection(music.Handle(), options.section, path); !note.empty())
            ReportNote(note);
        const std::uint64_t total = count ? Sound_MusicGetLength(music.Handle(), kRate) : 0;
        if (Interrupted())
            return kInterruptedStatus;

        // From here on Ctrl-C reaches only the waits below, never an audio thread.
        BlockInterrupts();
        if (Sound_Init(-1, kRate, 0, nullptr) == 0)
            throw Failure(SoundErrorText("Can't initialize digital sound system"));
        Sound_Start();
        if (Sound_MusicPlay(music.Handle()) == 0) {
            const std::string message = SoundErrorText("Can't play music");  // before another call
            Sound_Free();
            throw Failure(message);
        }
        const auto start = std::chrono::steady_clock::now();
        while (!Interrupted() && Sound_MusicIsPlaying(music.Handle()) != 0) {
            std::size_t elapsed = FramesIn(std::chrono::steady_clock::now() - start);
            if (total != 0)
                elapsed = std::min<std::size_t>(elapsed, total);
            status.Show(PlayLine(status, elapsed, total, PathText(path)));
            WaitUnlessInterrupted(kTickMs);
        }
        if (Interrupted())
            Sound_ChannelStop(music.Handle());  // the Stop button: silent from the next buffer on
        // Closing the output lets the sound server play out what it holds.
        Sound_Free();
        status.Wipe();
        return Interrupted() ? kInterruptedStatus : 0;
    } catch (const Failure& f) {
        status.Wipe();
        ReportFailure(path, f);
        return kFileFailedStatus;
    }
}
