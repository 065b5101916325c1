#include "SoundTool.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "Modules.h"
#include "OpenPackage.h"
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

// Display columns of UTF-8 text, one a code point.
std::size_t Utf8Columns(const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The text cut to at most `columns` code points, never inside one.
std::string FitTo(const std::string& text, std::size_t columns)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == columns)
            return text.substr(0, i);
    }
    return text;
}

}  // namespace

LoadedMusic::~LoadedMusic()
{
    // After Sound_Free the module is gone already and this fails harmlessly.
    Sound_MusicFree(handle_);
}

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

std::uint32_t LoadChosenModule(const std::string& path, const ModuleChoice& choice, std::string& defaultName,
                               const std::string& folder)
{
    const OpenPackage package(path, ReadingOf(choice.fixed));
    const TMusicExport module = package.Module(choice.number);
    const TModuleFileName name = FileNameOf(package.Tables(), module, path, folder);
    defaultName = (std::filesystem::path(folder) / name.Text()).string();
    return LoadModule(package, module);
}

void ChooseSection(std::uint32_t handle, const SectionChoice& choice)
{
    // What a fresh load plays already: left as it is, not decoded anew.
    if (choice.section == 0 && choice.loops == 1 && choice.fade == 0)
        return;
    SOUND_MUSIC_INFO info{};
    if (Sound_MusicGetInfo(handle, &info) == 0)
        throw Failure(SoundErrorText("Can't read the module"));
    const auto section = static_cast<std::uint32_t>(choice.section);
    if (section >= info.sections) {
        const std::string count = info.sections == 1 ? "1 section (0)"
                                                     : std::to_string(info.sections) + " sections (0 to " +
                                                           std::to_string(info.sections - 1) + ")";
        throw Failure("the module holds " + count + "; there is no section " + std::to_string(section));
    }
    const auto fadeMs = static_cast<std::uint32_t>(std::lround(choice.fade * 1000));
    if (Sound_MusicSetSection(handle, section, static_cast<std::uint32_t>(choice.loops), fadeMs) == 0)
        throw Failure(SoundErrorText("Can't choose section " + std::to_string(section)));
}

std::string Duration(double seconds)
{
    const auto ms = static_cast<long long>(std::llround(std::max(seconds, 0.0) * 1000));
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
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

std::string Clock(std::size_t frames, std::size_t rate)
{
    const std::size_t seconds = frames / rate;
    char text[32];
    std::snprintf(text, sizeof text, "%zu:%02zu", seconds / 60, seconds % 60);
    return text;
}

StatusLine::StatusLine() : shown_(::isatty(STDERR_FILENO) != 0) {}

std::size_t StatusLine::Columns() const
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col - 1u;
    return 79;
}

void StatusLine::Show(const std::string& full)
{
    if (!shown_)
        return;
    const std::string text = Utf8Columns(full) > Columns() ? FitTo(full, Columns()) : full;
    if (text == text_)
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
