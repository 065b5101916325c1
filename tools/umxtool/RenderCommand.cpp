#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "Commands.h"
#include "PathText.h"
#include "Report.h"
#include "SoundTool.h"
#include "Modules.h"
#include "package/Failure.h"
#include "package/PackageSummary.h"
#include "playback/Sound.h"

namespace {

constexpr std::size_t kChunkFrames = 16384;

}  // namespace

int RunRender(const RenderOptions& options)
{
    // Before anything is read or rendered: a format this build cannot write
    // is a wrong command line, not a failed file.
    const bool named = !options.out.empty() || !options.format.empty();
    const AudioFormat format = PickFormat(options.out, named ? options.format : "wav");
    CatchInterrupts();
    StatusLine status;
    try {
        std::string defaultName;
        const LoadedMusic music(LoadChosenModule(options.file, options.choice, defaultName));
        const std::string out = options.out.empty() ? defaultName + "." + std::string(format.name) : options.out;
        AudioOutput output(out, format, options.force ? Replace::RegularFile : Replace::Nothing);
        std::vector<std::int16_t> chunk(2 * kChunkFrames);
        std::size_t rendered = 0;
        auto shown = std::chrono::steady_clock::time_point{};
        while (const std::size_t frames =
                   Sound_MusicRenderAt(music.Handle(), chunk.data(), kChunkFrames, format.rate)) {
            output.Write(std::span(chunk).first(2 * frames));
            rendered += frames;
            if (Interrupted())
                return kInterruptedStatus;
            if (const auto now = std::chrono::steady_clock::now(); now - shown >= std::chrono::milliseconds(200)) {
                status.Show("Rendering " + PathText(out) + ": " + Clock(rendered, format.rate));
                shown = now;
            }
        }
        output.Commit();
        status.Wipe();
        std::cout << PathText(out) << std::endl;
        return 0;
    } catch (const Failure& f) {
        status.Wipe();
        if (Interrupted())
            return kInterruptedStatus;
        ReportFailure(options.file, f);
        return kFileFailedStatus;
    }
}
