#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "PathText.h"
#include "Report.h"
#include "Modules.h"
#include "SoundTool.h"
#include "package/Failure.h"
#include "package/PackageSummary.h"
#include "playback/Sound.h"

namespace {

// How long the sound still takes to come out of the device and the sound
// server after the mixer has given its last frame.
constexpr auto kDrain = std::chrono::milliseconds(300);
constexpr int kTickMs = 100;

// The library cannot tell how long a module plays, nor when it has ended:
// a second load of the same bytes, rendered into a scratch buffer, gives the
// exact number of frames the device will be sent. 0 when Ctrl-C came first.
std::size_t CountFrames(std::uint32_t handle)
{
    std::vector<std::int16_t> scratch(2 * 16384);
    std::size_t total = 0;
    while (const std::size_t frames = Sound_MusicRender(handle, scratch.data(), 16384)) {
        total += frames;
        if (Interrupted())
            return 0;
    }
    return total;
}

std::size_t FramesIn(std::chrono::steady_clock::duration d)
{
    return static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) * 44100 / 1000;
}

// "0:12 / 1:30 [#####-----] FILE", the bar as wide as the line leaves room
// for, between 10 and 30 cells; what does not fit is cut from the name.
std::string PlayLine(const StatusLine& status, std::size_t elapsed, std::size_t total, const std::string& name)
{
    const std::string clock = Clock(elapsed) + " / " + Clock(total) + " ";
    const std::size_t room = status.Columns() > clock.size() + name.size() + 3
                                 ? status.Columns() - clock.size() - name.size() - 3
                                 : 0;
    return clock + Bar(elapsed, total, std::clamp<std::size_t>(room, 10, 30)) + " " + name;
}

}  // namespace

int RunPlay(const PlayOptions& options)
{
    const std::string& path = options.file;
    const ModuleChoice& choice = options.choice;
    CatchInterrupts();
    StatusLine status;
    try {
        std::string name;
        const LoadedMusic music(LoadChosenModule(path, choice, name));
        std::size_t total = 0;
        {
            const LoadedMusic copy(LoadChosenModule(path, choice, name));
            total = CountFrames(copy.Handle());
        }
        if (Interrupted())
            return kInterruptedStatus;

        // From here on Ctrl-C reaches only the waits below, never an audio thread.
        BlockInterrupts();
        if (Sound_Init(-1, 44100, 0, nullptr) == 0)
            throw Failure(SoundErrorText("Can't initialize digital sound system"));
        Sound_Start();
        if (Sound_MusicPlay(music.Handle()) == 0) {
            const std::string message = SoundErrorText("Can't play music");  // before another call
            Sound_Free();
            throw Failure(message);
        }
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::milliseconds(total * 1000 / 44100) + kDrain;
        while (!Interrupted() && std::chrono::steady_clock::now() < end) {
            const std::size_t elapsed = std::min(total, FramesIn(std::chrono::steady_clock::now() - start));
            status.Show(PlayLine(status, elapsed, total, PathText(path)));
            WaitUnlessInterrupted(kTickMs);
        }
        if (Interrupted())
            Sound_ChannelStop(music.Handle());  // the Stop button: silent from the next buffer on
        Sound_Free();
        status.Wipe();
        return Interrupted() ? kInterruptedStatus : 0;
    } catch (const Failure& f) {
        status.Wipe();
        ReportFailure(path, f);
        return kFileFailedStatus;
    }
}
