// render for the page: the module loaded, its section chosen, checked and
// rendered by umxtool's own code; only the file's writer is the page's.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "AudioWriter.h"
#include "Caught.h"
#include "Core.h"
#include "Messages.h"
#include "Modules.h"
#include "Rendering.h"
#include "SoundTool.h"
#include "UsageError.h"

namespace {

std::string NumberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

struct Format {
    const char* name;
    std::unique_ptr<AudioWriter> (*open)(const std::string&, Replace);
    std::uint64_t mostFrames;
};

constexpr Format kFormats[] = {
    {"wav", OpenWavFile, kWavMostFrames},
    {"flac", OpenFlacFile, std::numeric_limits<std::uint64_t>::max()},
};

const Format& PickFormat(const std::string& name)
{
    for (const Format& format : kFormats)
        if (name == format.name)
            return format;
    throw UsageError("render cannot write --format " + name + ": the formats this build writes are .wav, .flac");
}

}  // namespace

std::string render(std::string path, int module, int section, int loops, double fade, std::string format,
                   std::string outFolder)
{
    try {
        CheckOption(module >= 1, "--module", kModuleRule, std::to_string(module));
        CheckOption(section >= 0, "--section", kSectionRule, std::to_string(section));
        CheckOption(loops >= 1 && loops <= kMostLoops, "--loops", kLoopsRule, std::to_string(loops));
        CheckOption(fade >= 0 && fade <= kMostFadeSeconds, "--fade", kFadeRule, NumberText(fade));
        const Format& chosen = PickFormat(format);
        const SectionChoice choice{section, loops, fade};

        std::string defaultName;
        const LoadedMusic music(LoadChosenModule(path, ModuleChoice{false, module}, defaultName, outFolder));
        const std::string note = ChooseSection(music.Handle(), choice, path);
        const std::string out = RenderPath(defaultName, section, chosen.name);
        CheckLength(music.Handle(), choice, out, chosen.mostFrames, kRenderRate);
        MakeFolder(outFolder);
        const std::unique_ptr<AudioWriter> writer = chosen.open(out, Replace::RegularFile);
        RenderFrames(
            music.Handle(), kRenderRate, [&](std::span<const std::int16_t> samples) { writer->Write(samples); },
            [](std::uint64_t) { return true; });
        writer->Commit();
        Json result = FileJson(out);
        if (!note.empty())
            result["note"] = ShownMessage("note: " + note);
        return Dumped(result);
    } catch (...) {
        return ErrorJson(CaughtText(path, "render"));
    }
}
