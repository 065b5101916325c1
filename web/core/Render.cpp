// render for the page: umxtool render's own path, from the module chosen to
// the tagged file committed whole; only the page's folder, its limit on the
// size of a file and its words for its controls are the page's.
#include <emscripten/val.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Caught.h"
#include "Core.h"
#include "PageLimits.h"
#include "audio/AudioFile.h"
#include "operations/Messages.h"
#include "operations/ModuleRendering.h"
#include "operations/Rendering.h"
#include "operations/SoundTool.h"

namespace {

std::string NumberText(double value)
{
    char text[32];
    // %g drops trailing zeros, so a fade of 2.50 is shown as 2.5 and 10.0 as 10.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string FormatRule()
{
    std::string rule = "the formats are ";
    const auto formats = WritableFormats();
    // Joins the names as prose: three formats give "a, b and c", two give "a and b".
    for (std::size_t i = 0; i < formats.size(); ++i)
        rule += (i == 0 ? "" : i + 1 == formats.size() ? " and " : ", ") + std::string(formats[i].name);
    return rule;
}

bool Writable(const std::string& format)
{
    const auto formats = WritableFormats();
    return std::any_of(formats.begin(), formats.end(), [&](const AudioFormat& f) { return f.name == format; });
}

}  // namespace

std::string renderWithProgress(std::string path, int module, int section, int loops, double fade, std::string format,
                               std::string outFolder, emscripten::val progress)
{
    try {
        // The options are checked before the module is opened, so a wrong one costs no loading,
        // and PickFormat() below gets only a format that can be written.
        CheckOption(module >= 1, "Module", kModuleRule, std::to_string(module));
        CheckOption(section >= 0, "Section", kSectionRule, std::to_string(section));
        CheckOption(loops >= 1 && loops <= kMostLoops, "Loops", kLoopsRule, std::to_string(loops));
        CheckOption(fade >= 0 && fade <= kMostFadeSeconds, "Fade", kFadeRule, NumberText(fade));
        CheckOption(Writable(format), "Format", FormatRule(), format, true);
        const RenderQuality quality = QualityOf({});
        const AudioFormat chosen = WithQuality(PickFormat("", format), quality.audio);
        const SectionChoice choice{section, loops, fade};

        ChosenModule picked = ChooseModule(path, ModuleChoice{false, module}, outFolder);
        // Only the bytes are moved out of `picked`; its two names are still needed for the path
        // and the tags.
        const auto music = OpenRender(std::move(picked.bytes), quality.decoder);
        const std::string note = SelectSection(*music, choice, path);
        const std::string out = RenderPath(picked.defaultName, section, chosen.name);
        const RenderTarget target{out, chosen, Replace::RegularFile, SectionTags(*music, picked.name, path, section)};
        std::uint64_t frames = 0;
        // Tested before RenderToFile(), so a render that is too large is refused before writing
        // starts; exactly 2 GiB still passes. The call also takes `frames`, the total that
        // progress is measured against.
        if (const std::uint64_t most = MostRenderBytes(*music, choice, target, frames); most > kPageMostBytes)
            return ErrorJson(TooLargeText(most));
        // render() passes undefined here, and calling that would throw, so the callback is used
        // only if it is a function.
        const bool told = progress.typeOf().as<std::string>() == "function";
        RenderToFile(*music, choice, target, [&](std::uint64_t rendered) {
            // Progress is a fraction: 22,050 of 44,100 frames gives 0.5. A total of 0 reports 1
            // instead of dividing by it, and the cap holds if more frames come than were counted.
            if (told)
                progress(frames == 0 ? 1.0
                                     : std::min(1.0, static_cast<double>(rendered) / static_cast<double>(frames)));
            return true;
        });
        Json result = FileJson(out);
        if (!note.empty())
            result["note"] = ShownMessage("note: " + note);
        return Dumped(result);
    } catch (...) {
        return ErrorJson(CaughtText(path));
    }
}

std::string render(std::string path, int module, int section, int loops, double fade, std::string format,
                   std::string outFolder)
{
    return renderWithProgress(std::move(path), module, section, loops, fade, std::move(format), std::move(outFolder),
                              emscripten::val::undefined());
}
