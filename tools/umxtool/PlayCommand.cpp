#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Commands.h"
#include "PathText.h"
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

}  // namespace

int RunPlay(CommandArgs args)
{
    if (args.size() != 1 || (args[0].size() > 1 && args[0][0] == '-')) {
        ReportError("play needs one FILE (see umxtool --help)");
        return 2;
    }
    const std::string path(args[0]);
    CatchInterrupts();
    StatusLine status;
    try {
        TPackageSummary summary;
        const LoadedMusic music(LoadPackageModule(path, summary));
        std::size_t total = 0;
        {
            const LoadedMusic copy(LoadPackageModule(path, summary));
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
            status.Show(Clock(elapsed) + " / " + Clock(total) + " " + Bar(elapsed, total) + " " + PathText(path));
            WaitUnlessInterrupted(kTickMs);
        }
        if (Interrupted())
            Sound_ChannelStop(music.Handle());  // the Stop button: silent from the next buffer on
        Sound_Free();
        status.Wipe();
        return Interrupted() ? kInterruptedStatus : 0;
    } catch (const Failure& f) {
        status.Wipe();
        ReportError(PathText(f.what()));
        return 1;
    }
}
