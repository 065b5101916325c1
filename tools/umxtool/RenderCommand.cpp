#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "Commands.h"
#include "Interrupts.h"
#include "operations/ModuleRendering.h"
#include "operations/Modules.h"
#include "operations/OpenPackage.h"
#include "PathText.h"
#include "operations/Rendering.h"
#include "Report.h"
#include "operations/SoundTool.h"
#include "package/Failure.h"
#include "playback/Sound.h"

namespace {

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
    const RenderQuality quality = QualityOf(options.quality);
    const AudioFormat format = WithQuality(PickFormat(outFile, named ? options.format : "wav"), quality.audio);
    CatchInterrupts();
    StatusLine status;
    try {
        std::string folder = intoFolder ? options.out : std::filesystem::path(outFile).parent_path().string();
        if (folder.empty())
            folder = ".";
        ChosenModule chosen = ChooseModule(options.file, options.choice, folder);
        const auto module = OpenRender(std::move(chosen.bytes), quality.decoder);
        if (const std::string note = SelectSection(*module, options.section, options.file); !note.empty())
            ReportNote(note);
        const std::string out =
            outFile.empty() ? RenderPath(chosen.defaultName, options.section.section, format.name) : outFile;
        // Counting the frames costs a second decoder's run: only for the bar.
        std::uint32_t code = SOUND_OK;
        const std::uint64_t total =
            status.Shown() ? module->Length(static_cast<std::int32_t>(format.rate), code, [] { return Interrupted(); })
                           : 0;
        if (Interrupted())
            return kInterruptedStatus;
        auto shown = std::chrono::steady_clock::time_point{};
        const auto goOn = [&](std::uint64_t rendered) {
            if (Interrupted())
                return false;
            if (const auto now = std::chrono::steady_clock::now(); now - shown >= std::chrono::milliseconds(200)) {
                status.Show(ProgressLine(status, PathText(out), rendered, total, format.rate));
                shown = now;
            }
            return true;
        };
        const RenderTarget target{out, format, options.force ? Replace::RegularFile : Replace::Nothing,
                                  SectionTags(*module, chosen.name, options.file, options.section.section)};
        if (!RenderToFile(*module, options.section, target, goOn))
            return kInterruptedStatus;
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
