// render for the page: umxtool render's own path, from the module chosen to
// the tagged file committed whole; only the page's folder is the page's.
#include <cstdio>
#include <string>

#include "Caught.h"
#include "Core.h"
#include "audio/AudioFile.h"
#include "operations/Messages.h"
#include "operations/ModuleRendering.h"
#include "operations/Rendering.h"
#include "operations/SoundTool.h"

namespace {

std::string NumberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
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
        const RenderQuality quality = QualityOf({});
        const AudioFormat chosen = WithQuality(PickFormat("", format), quality.audio);
        const SectionChoice choice{section, loops, fade};

        ChosenModule picked = ChooseModule(path, ModuleChoice{false, module}, outFolder);
        const auto music = OpenRender(std::move(picked.bytes), quality.decoder);
        const std::string note = SelectSection(*music, choice, path);
        const std::string out = RenderPath(picked.defaultName, section, chosen.name);
        const RenderTarget target{out, chosen, Replace::RegularFile, SectionTags(*music, picked.name, path, section)};
        RenderToFile(*music, choice, target, [](std::uint64_t) { return true; });
        Json result = FileJson(out);
        if (!note.empty())
            result["note"] = ShownMessage("note: " + note);
        return Dumped(result);
    } catch (...) {
        return ErrorJson(CaughtText(path, "render"));
    }
}
