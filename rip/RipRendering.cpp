// The steps of a rip that decode and encode, apart from the rest: the
// page's core, which only reads and decides, links without the encoders.
#include <span>

#include "audio/TagText.h"
#include "operations/ModuleRendering.h"
#include "operations/TrackTags.h"
#include "rip/RipSteps.h"
#include "rip/Sha256.h"

RipSurvey SurveyModule(const std::vector<char>& bytes, const std::string& package, const RipRequest& request,
                       const RipRecord& before, const RipRecord& now)
{
    RipSurvey survey;
    const auto render = OpenRender(bytes, request.quality.decoder);
    survey.title = TagText(render->Title());
    survey.paragraph = FirstParagraph(render->Texts().message);
    const std::string sha = Sha256Hex(std::span<const char>(bytes.data(), bytes.size()));
    for (std::uint32_t s = 0; s < render->Sections(); ++s) {
        SectionChoice choice = request.choice;
        choice.section = static_cast<int>(s);
        // An ending that does not loop back plays once, whatever the loops.
        survey.seconds.push_back(PlannedSeconds(*render, choice));
        survey.passes.push_back(PassesPlayed(*render, choice));
        // What the manifest already knows is not rendered again: on a second
        // run this would be most of its time.
        const bool silent = before.KnowsSilent(sha, choice.section, now);
        if (silent || before.KnowsSounding(sha, choice.section, now)) {
            survey.silent.push_back(silent);
            continue;
        }
        (void)SelectSection(*render, choice, package);
        survey.silent.push_back(RendersSilence(*render, choice, request.format));
    }
    return survey;
}

bool RenderTrack(const std::vector<char>& bytes, const std::string& package, const RipRequest& request, int section,
                 const AudioTags& tags, const RipRenderTarget& target,
                 const std::function<bool(std::uint64_t rendered)>& goOn)
{
    const auto render = OpenRender(bytes, request.quality.decoder);
    SectionChoice choice = request.choice;
    choice.section = section;
    // A fade longer than a short piece fades all of it, as render does; the
    // note would only repeat for every such piece.
    (void)SelectSection(*render, choice, package);
    const RenderTarget file{target.path, request.format, target.replace, tags};
    if (target.before) {
        std::uint64_t frames = 0;
        target.before(MostRenderBytes(*render, choice, file, frames));
    }
    return RenderToFile(*render, choice, file, goOn);
}
