#include <CLI/CLI.hpp>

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

struct RenderOptions {
    std::string out;
    std::string format;
    bool force = false;
    ModuleChoice choice;
    std::string file;
};

int Run(const RenderOptions& options)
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

}  // namespace

Command AddRenderCommand(CLI::App& app)
{
    auto options = std::make_shared<RenderOptions>();
    CLI::App* command = app.add_subcommand("render");
    command->description(
        "Render the package's module, as the window plays it, to an audio file.\n"
        "The file is 16-bit stereo; its path is printed. The output's extension\n"
        "picks the format:\n"
        "  .wav   PCM at 44,100 Hz, sample for sample what the window's Play sends\n"
        "  .flac  lossless at 44,100 Hz: the same samples, smaller\n"
        "  .ogg   Ogg Vorbis at 44,100 Hz\n"
        "  .opus  Ogg Opus at 48,000 Hz\n"
        "  .mp3   MP3 at 44,100 Hz\n"
        "The file appears only once it is whole.");
    command->add_option("-o,--output", options->out,
                        "Output file (default: NAME.TYPE of the module, plus the format's extension, in the "
                        "current folder)")
        ->type_name("OUT");
    command->add_option("--format", options->format, "Write this format whatever the extension")
        ->type_name("wav|flac|ogg|opus|mp3");
    command->add_flag("--force", options->force,
                      "Replace an existing file (only a regular file is ever replaced)");
    CLI::Option* fixed = command->add_flag("--fixed", options->choice.fixed, kFixedHelp);
    command->add_option("--module", options->choice.number, kModuleHelp)
        ->type_name("N")
        ->check(ModuleNumber())
        ->excludes(fixed);
    command->add_option("FILE", options->file, "An Unreal music package (.umx)")->required()->type_name("");
    command->footer("Example:\n  umxtool render -o Foundry.flac Music/Foundry.umx");
    return {command, [options] { return Run(*options); }};
}
