#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "AudioFile.h"
#include "Commands.h"
#include "PathText.h"
#include "Report.h"
#include "SoundTool.h"
#include "Modules.h"
#include "OpenPackage.h"
#include "package/Failure.h"
#include "package/PackageSummary.h"
#include "playback/Sound.h"

namespace {

constexpr std::size_t kChunkFrames = 16384;

// "Rendering OUT  42% [####------] 1:02 / 2:28": the path is cut first where
// the line leaves no room for it, as the terminal shows it and between two
// of its characters.
std::string ProgressLine(const StatusLine& status, const std::string& out, std::uint64_t done, std::uint64_t total,
                         std::uint32_t rate)
{
    const std::uint64_t percent = total == 0 ? 100 : std::min<std::uint64_t>(100, done * 100 / total);
    char share[8];
    std::snprintf(share, sizeof share, "%3u%%", static_cast<unsigned>(percent));
    const std::string tail =
        std::string(share) + " " + Bar(done, total, 20) + " " + Clock(done, rate) + " / " + Clock(total, rate);
    const std::string head = "Rendering ";
    const std::size_t room = status.Room(head.size() + tail.size() + 1);
    return head + FitTo(Escaped(out), room) + " " + tail;
}

// Refuses, before a frame is rendered, what a file of `format` cannot hold.
// The decoder's own duration of the first pass tells at once whether the
// passes may come near the limit; only then are they counted. A module
// whose later passes differ is still stopped by AudioOutput at the limit.
void CheckLength(std::uint32_t handle, const SectionChoice& choice, const std::string& out, const AudioFormat& format)
{
    const std::uint64_t most = MostFrames(format);
    if (most == std::numeric_limits<std::uint64_t>::max())
        return;
    SOUND_SECTION section{};
    if (Sound_MusicGetSection(handle, static_cast<std::uint32_t>(choice.section), &section) == 0)
        throw Failure(SoundErrorText("Can't read the module"));
    if (section.seconds * choice.loops * format.rate < static_cast<double>(most) / 2)
        return;
    std::uint64_t first = 0, later = 0;
    if (Sound_MusicGetPasses(handle, format.rate, &first, &later) == 0)
        throw Failure(SoundErrorText("Can't count the module's length"));
    const auto passes = static_cast<std::uint64_t>(choice.loops - 1);
    const bool over = later != 0 && passes > (most - std::min(first, most)) / later;
    CheckFits(out, format, over ? most + 1 : first + passes * later);
}

}  // namespace

int RunRender(const RenderOptions& options)
{
    // "-o DIR" names where the default file goes, not the file.
    std::error_code ec;
    const bool intoFolder =
        !options.out.empty() && (options.out.back() == '/' || std::filesystem::is_directory(options.out, ec));
    const std::string outFile = intoFolder ? std::string() : options.out;
    // Before anything is read or rendered: a format this build cannot write
    // is a wrong command line, not a failed file.
    const bool named = !outFile.empty() || !options.format.empty();
    const AudioFormat format = PickFormat(outFile, named ? options.format : "wav");
    CatchInterrupts();
    StatusLine status;
    try {
        std::string folder = intoFolder ? options.out : std::filesystem::path(outFile).parent_path().string();
        if (folder.empty())
            folder = ".";
        std::string defaultName;
        const LoadedMusic music(LoadChosenModule(options.file, options.choice, defaultName, folder));
        ChooseSection(music.Handle(), options.section, options.file);
        if (options.section.section != 0)
            defaultName += ".section" + std::to_string(options.section.section);
        const std::string out = outFile.empty() ? defaultName + "." + std::string(format.name) : outFile;
        CheckLength(music.Handle(), options.section, out, format);
        MakeFolder(folder);
        AudioOutput output(out, format, options.force ? Replace::RegularFile : Replace::Nothing);
        // Counting the frames costs a second decoder's run: only for the bar.
        const std::uint64_t total = status.Shown() ? Sound_MusicGetLength(music.Handle(), format.rate) : 0;
        std::vector<std::int16_t> chunk(2 * kChunkFrames);
        std::uint64_t rendered = 0;
        auto shown = std::chrono::steady_clock::time_point{};
        for (;;) {
            const std::size_t frames = Sound_MusicRenderAt(music.Handle(), chunk.data(), kChunkFrames, format.rate);
            // Nothing rendered is the end only where the library says so:
            // otherwise the render failed, and the file is not whole.
            if (frames == 0) {
                const std::string failure = SoundErrorText("Can't render music");
                if (Sound_MusicEnded(music.Handle()) == 0)
                    throw Failure(failure);
                break;
            }
            output.Write(std::span(chunk).first(2 * frames));
            rendered += frames;
            if (Interrupted())
                return kInterruptedStatus;
            if (const auto now = std::chrono::steady_clock::now(); now - shown >= std::chrono::milliseconds(200)) {
                status.Show(ProgressLine(status, PathText(out), rendered, total, format.rate));
                shown = now;
            }
        }
        output.Commit();
        status.Wipe();
        std::cout << ShownPath(out) << std::endl;
        return 0;
    } catch (const Failure& f) {
        status.Wipe();
        if (Interrupted())
            return kInterruptedStatus;
        ReportFailure(options.file, f);
        return kFileFailedStatus;
    } catch (const std::bad_alloc&) {
        status.Wipe();
        ReportFailure(options.file, Failure(kOutOfMemory));
        return kFileFailedStatus;
    } catch (const std::system_error& e) {
        // The encoder's thread could not start: too little memory for its
        // stack, or too many threads.
        status.Wipe();
        ReportFailure(options.file, Failure("Cannot start the audio encoder", e.code().message()));
        return kFileFailedStatus;
    }
}
