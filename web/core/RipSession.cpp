/*
 * Runs an album's rip as a series of short calls in which the engine decides and the page does the
 * work. begin() makes the engine, read() fills the modules that moduleBytes() and surveyed() take
 * by index, and number() turns the surveyed modules into tracks. After plan(), next() hands out
 * steps and finished() takes their results until over(). Notes and failures told through Report()
 * gather in told_ and leave with the answer of a call that goes through Answer().
 */
#include "RipSession.h"

#include <emscripten/bind.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "RipJson.h"
#include "operations/Messages.h"
#include "package/Failure.h"
#include "rip/FileHash.h"

namespace {

std::int64_t Nanoseconds(double ms)
{
    // Rounded to a whole millisecond before scaling, so 1.6 ms gives 2,000,000 ns. Times from a
    // snapshot and from finished() both pass here and so compare alike.
    return static_cast<std::int64_t>(std::llround(ms)) * 1'000'000;
}

RipSnapshot SnapshotOf(const std::string& text)
{
    RipSnapshot snapshot;
    // Held here: a range over the items of parse's own result would outlive it.
    const Json entries = Json::parse(text);
    // An entry is null or an array with the milliseconds second: [1200, 5] gives 1200 and
    // 5,000,000 ns. No hash is known at this point, so that field stays empty.
    for (const auto& [name, entry] : entries.items())
        snapshot[name] = entry.is_null() ? RipFolderEntry{false, 0, 0, std::nullopt}
                                         : RipFolderEntry{true, entry.at(0).get<std::uintmax_t>(),
                                                          Nanoseconds(entry.at(1).get<double>()), std::nullopt};
    return snapshot;
}

// How the page's user goes on, where the library says a way there is.
std::string HowToGoOn(RipHint hint)
{
    // A hint with no advice gives an empty string, so callers append the result without a test.
    switch (hint) {
    case RipHint::InTheWay:
        return " (move it out of the folder for rip to make its own)";
    case RipHint::Changed:
        return " (take it out of the folder to rip it again)";
    case RipHint::OtherAlbum:
        return " (pick another folder, or name another album)";
    case RipHint::NotAManifest:
        return " (move it out of the album's folder to rip there)";
    case RipHint::None:
        break;
    }
    return {};
}

const char* KindName(RipStep::Kind kind)
{
    switch (kind) {
    case RipStep::Kind::Identify:
        return "identify";
    case RipStep::Kind::Write:
        return "write";
    case RipStep::Kind::Move:
        return "move";
    case RipStep::Kind::Retag:
        return "retag";
    case RipStep::Kind::Render:
        return "render";
    case RipStep::Kind::Remove:
        break;
    }
    return "remove";
}

// The call's answer with what it told, or its failure as the page shows it.
template <class Action>
std::string Answer(Json& told, Action&& action)
{
    try {
        // Runs before `told` is moved, so that what the action reports is in this very answer.
        Json result = action();
        result["told"] = std::move(told);
        // A moved-from value is null, and without this the next answer could carry null where the
        // page expects an array.
        told = Json::array();
        return Dumped(result);
    } catch (...) {
        std::string error;
        try {
            // Thrown again to sort it by type: a RipRefusal carries a hint to add, the rest is
            // worded by CaughtText(). What was told before the failure is still delivered.
            throw;
        } catch (const RipRefusal& r) {
            error = ShownMessage(std::string(r.what()) + HowToGoOn(r.Hint()));
        } catch (...) {
            error = CaughtText("");
        }
        Json result{{"error", error}, {"told", std::move(told)}};
        told = Json::array();
        return Dumped(result);
    }
}

}  // namespace

RipReport RipSession::Report()
{
    // The callbacks hold `this`, so the session must outlive them. Notes and failures queue in
    // told_ in the order they come, while the plan's totals wait in planned_ for next() to send.
    return {[this](const std::string& note, RipHint hint) {
                told_.push_back(Json{{"note", ShownMessage(note + HowToGoOn(hint))}});
            },
            [this](const RipFailure& failure) {
                told_.push_back(Json{{"failed", ShownMessage(FailureMessage(
                                                    failure.package, Failure(failure.error + HowToGoOn(failure.hint))))}});
            },
            [this](std::size_t tracks, double seconds) { planned_ = Json{{"tracks", tracks}, {"seconds", seconds}}; }};
}

std::string RipSession::begin(std::string request)
{
    return Answer(told_, [&] {
        // The earlier album's state goes before the new request is read, so a request that is
        // refused leaves no engine, and over() then answers true.
        engine_.reset();
        packages_.clear();
        plays_.reset();
        underWay_.clear();
        renders_.clear();
        rendered_.clear();
        made_.clear();
        retagged_.clear();
        const RipRequest asked = RipRequestOf(request);
        const std::string album = AlbumName(asked);
        engine_.emplace(asked, album);
        return Json{{"album", album}};
    });
}

std::string RipSession::open(std::string manifest, bool present)
{
    return Answer(told_, [&] {
        // `present` tells an empty manifest from none at all, which the text alone could not.
        engine_->Open(present ? std::optional<std::string>(manifest) : std::nullopt, Report());
        return Json::object();
    });
}

std::string RipSession::read(std::string pathsJson)
{
    return Answer(told_, [&] {
        RipAlbum& album = engine_->Album();
        // Kept in album order for readMaps(), which therefore has to come after read().
        packages_ = AlbumOrder(Json::parse(pathsJson).get<std::vector<std::string>>());
        album.modules = ReadAlbum(packages_, album.record, Report());
        album.failed = !album.record.failures.empty();
        // The position in this array is the index that moduleBytes() and surveyed() take.
        Json modules = Json::array();
        for (const RipModule& module : album.modules)
            modules.push_back(Json{{"package", module.packages.front()}, {"bytes", module.bytes.size()}});
        return Json{{"modules", std::move(modules)}};
    });
}

std::string RipSession::readMaps(std::string mapsJson)
{
    return Answer(told_, [&] {
        const auto maps = Json::parse(mapsJson).get<std::vector<std::string>>();
        const std::set<std::string> opened(maps.begin(), maps.end());
        // The result waits in plays_ for number(); the last argument answers whether a map is
        // among those the page opened.
        plays_ = AlbumMapPlays(engine_->Album().request, packages_, Report(), {},
                               [&](const std::string& map) { return opened.contains(map); });
        return Json::object();
    });
}

emscripten::val RipSession::moduleBytes(int module)
{
    // at() throws for an index out of range, a negative one included, as the cast makes it huge.
    // The view points into the module's own bytes and copies nothing, so the page must use it
    // before they are freed or the memory grows.
    const std::vector<char>& bytes = engine_->Album().modules.at(static_cast<std::size_t>(module)).bytes;
    return emscripten::val(emscripten::typed_memory_view(bytes.size(), reinterpret_cast<const unsigned char*>(bytes.data())));
}

void RipSession::surveyed(int m, std::string surveyJson)
{
    RipModule& module = engine_->Album().modules.at(static_cast<std::size_t>(m));
    // An unreadable survey becomes this module's error instead of an exception to the page. The
    // index is checked before this, outside the try.
    try {
        const Json json = Json::parse(surveyJson);
        if (json.contains("error")) {
            module.error = json.at("error").get<std::string>();
            return;
        }
        module.survey = RipSurvey{json.at("title").get<std::string>(), json.at("paragraph").get<std::string>(),
                                  json.at("seconds").get<std::vector<double>>(),
                                  json.at("passes").get<std::vector<int>>(), json.at("silent").get<std::vector<bool>>()};
    } catch (const std::exception& e) {
        module.error = e.what();
    }
}

std::string RipSession::number()
{
    return Answer(told_, [&] {
        // Without a call to readMaps() since begin() there are no plays, and the engine gets a
        // null pointer.
        engine_->Number(plays_ ? &*plays_ : nullptr, Report());
        const RipAlbum& album = engine_->Album();
        Json tracks = Json::array();
        // Each track's module must have a survey by now, with its seconds indexed by section: a
        // track of section 2 takes seconds[2].
        for (const RipTrack& track : album.tracks)
            tracks.push_back(Json{
                {"number", track.number},
                {"file", track.file},
                {"module", track.module},
                {"section", track.section},
                {"seconds", album.modules[track.module].survey->seconds[static_cast<std::size_t>(track.section)]},
                {"tags", TagsToJson(track.tags)}});
        return Json{{"tracks", std::move(tracks)}};
    });
}

std::string RipSession::plan(std::string snapshot)
{
    return Answer(told_, [&] {
        engine_->Plan(SnapshotOf(snapshot));
        return Json::object();
    });
}

std::string RipSession::next()
{
    return Answer(told_, [&] {
        Json steps = Json::array();
        for (RipStep& step : engine_->Next(Report())) {
            Json json{{"id", step.id}, {"kind", KindName(step.kind)}, {"file", step.file}};
            if (step.kind == RipStep::Kind::Move) {
                json["to"] = step.to;
                json["replace"] = step.replace;
            }
            if (step.kind == RipStep::Kind::Write)
                json["text"] = step.text;
            if (step.kind == RipStep::Kind::Retag || step.kind == RipStep::Kind::Render)
                json["track"] = step.track;
            steps.push_back(std::move(json));
            // The step is moved only after its JSON is complete, and is kept under its id so that
            // finished() needs just the id and the result.
            underWay_.emplace(step.id, std::move(step));
        }
        Json result{{"steps", std::move(steps)}};
        // Sent once: the exchange empties planned_, so later answers leave "planned" out.
        if (planned_)
            result["planned"] = *std::exchange(planned_, std::nullopt);
        return result;
    });
}

std::string RipSession::finished(int id, std::string resultJson)
{
    return Answer(told_, [&] {
        // A step is taken out when it is reported, so a second report of the same id fails here.
        const auto found = underWay_.find(static_cast<std::size_t>(id));
        if (found == underWay_.end())
            throw Failure("no step " + std::to_string(id) + " is under way");
        const RipStep step = std::move(found->second);
        underWay_.erase(found);
        const Json json = Json::parse(resultJson);
        RipStepResult result;
        result.error = json.value("error", std::string());
        result.stopped = json.value("stopped", false);
        result.frames = json.value("frames", std::uint64_t{0});
        // A move's result describes the file under its new name.
        result.file.file = step.kind == RipStep::Kind::Move ? step.to : step.file;
        result.file.bytes = json.value("bytes", std::uintmax_t{0});
        if (json.contains("modifiedMs") && json.at("modifiedMs").is_number())
            result.file.modified = Nanoseconds(json.at("modifiedMs").get<double>());
        if (json.contains("hash") && json.at("hash").is_string())
            result.file.hash = json.at("hash").get<std::string>();
        const bool ok = result.error.empty() && !result.stopped;
        if (step.kind == RipStep::Kind::Write && ok) {
            // What was written is the text asked for, whether or not the
            // file already said it.
            result.file.bytes = step.text.size();
            result.file.hash = HashOf(step.text);
        }
        // The engine hears first, so if it throws, the counts below stay as they were.
        engine_->Finished(step, result, Report());
        // A render is not yet a made track: it counts once its file has been moved. Track 3
        // rendered to "a.tmp" sets renders_["a.tmp"] to 3, and a successful move of "a.tmp" then
        // puts 3 into made_.
        if (ok && step.kind == RipStep::Kind::Render) {
            renders_[step.file] = step.track;
            rendered_.insert(step.track);
        }
        if (ok && step.kind == RipStep::Kind::Retag)
            retagged_.insert(step.track);
        // A move of a file that no render here wrote counts for nothing. The entry goes even when
        // the move fails, so a later move of that name is not taken for this render.
        if (step.kind == RipStep::Kind::Move)
            if (const auto render = renders_.find(step.file); render != renders_.end()) {
                if (ok)
                    made_.insert(render->second);
                renders_.erase(render);
            }
        return Json{{"made", made_.size()}};
    });
}

void RipSession::cancel()
{
    if (engine_)
        engine_->Cancel();
}

bool RipSession::over() const
{
    // Before begin() there is nothing to wait for, so the answer is true.
    return !engine_ || engine_->Over();
}

std::string RipSession::written(bool all)
{
    return Answer(told_, [&] {
        Json files = Json::array();
        for (const std::size_t t : engine_->Written(all))
            files.push_back(engine_->Album().tracks[t].file);
        return Json{{"files", std::move(files)}};
    });
}

std::string RipSession::summary()
{
    // Gives the reference below something to bind to, so a summary asked for before begin()
    // reports no tracks.
    const std::vector<RipTrack> none;
    const std::vector<RipTrack>& tracks = engine_ ? engine_->Album().tracks : none;
    std::size_t kept = 0;
    // Kept tracks are done without having been rendered or retagged in this session. With 10
    // tracks done, 4 made and 1 retagged, 5 are kept and "whole" is 10. A track rendered but not
    // yet moved is neither made nor kept.
    for (std::size_t t = 0; t < tracks.size(); ++t)
        if (tracks[t].state == RipTrack::State::Done && !rendered_.contains(t) && !retagged_.contains(t))
            ++kept;
    return Dumped(Json{{"total", tracks.size()},
                       {"made", made_.size()},
                       {"kept", kept},
                       {"retagged", retagged_.size()},
                       {"whole", made_.size() + kept + retagged_.size()},
                       {"cancelled", engine_ && engine_->Cancelled()}});
}

int RipSession::done()
{
    return engine_ ? static_cast<int>(engine_->Album().Done()) : 0;
}

// Whether the file at `path` is a cover a rip can take: {} or {"error"},
// the error naming it as `shown`.
std::string ripCover(std::string path, std::string shown)
{
    // Goes through the request's own reader so that the cover meets the same test and wording as
    // in begin(). The other options take defaults that pass their range checks, and an empty path
    // loads nothing and gives {}.
    try {
        (void)RipRequestOf(Json{{"cover", path}, {"coverName", shown}}.dump());
        return "{}";
    } catch (...) {
        return ErrorJson(CaughtText(""));
    }
}

EMSCRIPTEN_BINDINGS(umx_rip)
{
    using namespace emscripten;
    function("ripCover", &ripCover);
    // The page holds the session through a handle and must call its delete() to free the engine
    // and the module bytes.
    class_<RipSession>("RipSession")
        .constructor<>()
        .function("begin", &RipSession::begin)
        .function("open", &RipSession::open)
        .function("read", &RipSession::read)
        .function("readMaps", &RipSession::readMaps)
        .function("moduleBytes", &RipSession::moduleBytes)
        .function("surveyed", &RipSession::surveyed)
        .function("number", &RipSession::number)
        .function("plan", &RipSession::plan)
        .function("next", &RipSession::next)
        .function("finished", &RipSession::finished)
        .function("cancel", &RipSession::cancel)
        .function("over", &RipSession::over)
        .function("written", &RipSession::written)
        .function("summary", &RipSession::summary)
        .function("done", &RipSession::done);
}
