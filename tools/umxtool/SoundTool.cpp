#include "SoundTool.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "package/Failure.h"
#include "playback/Sound.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnInterrupt(int /*signal*/)
{
    interrupted = 1;
}

sigset_t InterruptSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

LoadedMusic::~LoadedMusic()
{
    // After Sound_Free the module is gone already and this fails harmlessly.
    Sound_MusicFree(handle_);
}

std::string SoundErrorText(const std::string& message)
{
    return message + " (error code: " + std::to_string(Sound_ErrorGetCode()) + ")";
}

std::uint32_t LoadPackageModule(const std::string& path, TPackageSummary& summary)
{
    ReadPackageSummary(path, summary);
    const TModuleRange range = ModuleRange(summary);
    const std::uint32_t handle = Sound_MusicLoad(0, path.c_str(), range.Offset, range.Length, SOUND_MUSIC_RAMP);
    if (handle == 0)
        throw Failure(SoundErrorText("Can't load music"));
    return handle;
}

void CatchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted()
{
    return interrupted != 0;
}

void BlockInterrupts()
{
    const sigset_t set = InterruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void WaitUnlessInterrupted(int milliseconds)
{
    if (Interrupted())
        return;
    // The signals are let in only for the wait itself, atomically, so one
    // that comes just before it still ends the wait at once.
    sigset_t open;
    pthread_sigmask(SIG_SETMASK, nullptr, &open);
    sigdelset(&open, SIGINT);
    sigdelset(&open, SIGTERM);
    const timespec timeout{milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
    ::ppoll(nullptr, 0, &timeout, &open);
}

std::string Clock(std::size_t frames)
{
    const std::size_t seconds = frames / 44100;
    char text[32];
    std::snprintf(text, sizeof text, "%zu:%02zu", seconds / 60, seconds % 60);
    return text;
}

StatusLine::StatusLine() : shown_(::isatty(STDERR_FILENO) != 0) {}

void StatusLine::Show(const std::string& text)
{
    if (!shown_ || text == text_)
        return;
    std::fprintf(stderr, "\r\x1b[K%s", text.c_str());
    std::fflush(stderr);
    text_ = text;
}

void StatusLine::Wipe()
{
    if (text_.empty())
        return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    text_.clear();
}

std::string Bar(std::size_t done, std::size_t total, std::size_t width)
{
    const std::size_t filled = total == 0 ? width : std::min(width, done * width / total);
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}
