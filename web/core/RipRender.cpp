// The render module's part of the page's rip: what runs in each of the
// page's rip workers, one module or track at a time, on the steps Rip()
// runs (rip/RipSteps.h). Every call takes and gives JSON and never throws.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Caught.h"
#include "PageLimits.h"
#include "RipJson.h"
#include "audio/AudioTagging.h"
#include "package/Failure.h"
#include "rip/FileHash.h"
#include "rip/RipSteps.h"

namespace {

std::vector<char> Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure("Cannot open file " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The module at `modulePath` (its bytes as the core read them of `package`)
// surveyed as Rip() surveys it: {"title", "paragraph", "seconds", "passes",
// "silent"} or {"error"}. `manifest`: the album's earlier rip.json, or "".
std::string ripSurvey(std::string modulePath, std::string package, std::string request, std::string manifest)
{
    try {
        const RipRequest asked = RipRequestOf(request);
        RipRecord before;
        if (!manifest.empty())
            before = RipRecord::Parse(manifest, "rip.json");
        const RipSurvey survey = SurveyModule(Bytes(modulePath), package, asked, before, StartRecord(asked));
        return Dumped(Json{{"title", survey.title},
                           {"paragraph", survey.paragraph},
                           {"seconds", survey.seconds},
                           {"passes", survey.passes},
                           {"silent", survey.silent}});
    } catch (...) {
        // The module's failure: the core tells it with its package.
        try {
            throw;
        } catch (const Failure& f) {
            return ErrorJson(f.what());
        } catch (...) {
            return ErrorJson(CaughtText(""));
        }
    }
}

// Section `section` of the module rendered into `out`, tagged: {"frames",
// "hash"} or {"error"}. `progress(seconds)` is called after every chunk with the
// seconds of music rendered since the last call.
std::string ripRender(std::string modulePath, std::string package, std::string request, int section,
                      std::string tags, std::string out, emscripten::val progress)
{
    try {
        const RipRequest asked = RipRequestOf(request);
        std::uint64_t frames = 0;
        const double rate = asked.format.rate;
        // A track the page cannot hold fails alone: the rest of the album
        // still fits.
        const auto refuseTooLarge = [](std::uint64_t most) {
            if (most > kPageMostBytes)
                throw Failure(TooLargeText(most));
        };
        const std::string error = RipFailureOf([&] {
            RenderTrack(Bytes(modulePath), package, asked, section, TagsOf(Json::parse(tags), asked),
                        {out, Replace::RegularFile, refuseTooLarge}, [&](std::uint64_t rendered) {
                            progress(static_cast<double>(rendered - frames) / rate);
                            frames = rendered;
                            return true;
                        });
        });
        if (!error.empty())
            return ErrorJson(error);
        return Dumped(Json{{"frames", frames}, {"hash", HashOfFile(out)}});
    } catch (...) {
        return ErrorJson(CaughtText(""));
    }
}

// The file at `path` retagged as RetagFile does: {"hash"} of the whole
// file as it is now, or {"error"}.
std::string ripRetag(std::string path, std::string request, std::string tags)
{
    try {
        const RipRequest asked = RipRequestOf(request);
        const std::string error =
            RipFailureOf([&] { RetagFile(path, asked.format, TagsOf(Json::parse(tags), asked)); });
        return error.empty() ? Dumped(Json{{"hash", HashOfFile(path)}}) : ErrorJson(error);
    } catch (...) {
        return ErrorJson(CaughtText(""));
    }
}

// The hash rip knows the file at `path` by (rip/FileHash.h): {"hash"} or
// {"error"}.
std::string ripHash(std::string path)
{
    try {
        return Dumped(Json{{"hash", HashOfFile(path)}});
    } catch (...) {
        return ErrorJson(CaughtText(""));
    }
}

}  // namespace

EMSCRIPTEN_BINDINGS(umx_rip_render)
{
    using namespace emscripten;
    function("ripSurvey", &ripSurvey);
    function("ripRender", &ripRender);
    function("ripRetag", &ripRetag);
    function("ripHash", &ripHash);
}
