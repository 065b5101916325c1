#include "RipSession.h"

#include <emscripten/bind.h>

#include <cmath>
#include <set>

#include "RipJson.h"
#include "operations/Messages.h"
#include "package/Failure.h"

namespace {

RipSnapshot SnapshotOf(const std::string& text)
{
    RipSnapshot snapshot;
    // Held here: a range over the items of parse's own result would outlive it.
    const Json entries = Json::parse(text);
    for (const auto& [name, entry] : entries.items())
        snapshot[name] = entry.is_null() ? RipFolderEntry{false, 0, 0} : RipFolderEntry{true, entry.at(0).get<std::uintmax_t>(),
                          static_cast<std::int64_t>(std::llround(entry.at(1).get<double>())) * 1'000'000};
    return snapshot;
}

RipFile FileOf(const std::string& name, double bytes, double modifiedMs)
{
    RipFile file{name, static_cast<std::uintmax_t>(bytes), std::nullopt};
    if (modifiedMs >= 0)
        file.modified = static_cast<std::int64_t>(std::llround(modifiedMs)) * 1'000'000;
    return file;
}

// The call's answer with what it told, or its failure as the page shows it.
template <class Action>
std::string Answer(Json& told, Action&& action)
{
    try {
        Json result = action();
        result["told"] = std::move(told);
        told = Json::array();
        return Dumped(result);
    } catch (...) {
        Json result{{"error", CaughtText("")}, {"told", std::move(told)}};
        told = Json::array();
        return Dumped(result);
    }
}

}  // namespace

RipReport RipSession::Report()
{
    return {[this](const std::string& note) { told_.push_back(Json{{"note", ShownMessage(note)}}); },
            [this](const RipFailure& failure) {
                told_.push_back(Json{{"failed", ShownMessage(FailureMessage(failure.package, Failure(failure.error)))}});
            }};
}

std::string RipSession::begin(std::string request)
{
    return Answer(told_, [&] {
        album_ = RipAlbum{};
        packages_.clear();
        plays_.reset();
        album_.request = RipRequestOf(request);
        album_.name = AlbumName(album_.request);
        album_.shownDir = album_.name;
        album_.record = StartRecord(album_.request);
        return Json{{"album", album_.name}};
    });
}

std::string RipSession::earlier(std::string manifest, std::string snapshot)
{
    return Answer(told_, [&] {
        before_ = RipRecord{};
        if (!manifest.empty()) {
            try {
                before_ = RipRecord::Parse(manifest, album_.name + "/rip.json");
            } catch (const Failure& f) {
                throw Failure(std::string(f.what()) + ": nothing was ripped");
            }
        }
        album_.earlier = EarlierFiles(before_, SnapshotOf(snapshot), album_.shownDir, Report(), album_.request.asker);
        return Json::object();
    });
}

std::string RipSession::read(std::string pathsJson)
{
    return Answer(told_, [&] {
        const auto paths = Json::parse(pathsJson).get<std::vector<std::string>>();
        packages_ = AlbumOrder(paths);
        album_.modules = ReadAlbum(packages_, album_.record, Report());
        album_.failed = !album_.record.failures.empty();
        Json modules = Json::array();
        for (const RipModule& module : album_.modules)
            modules.push_back(Json{{"package", module.packages.front()}, {"bytes", module.bytes.size()}});
        return Json{{"modules", std::move(modules)}};
    });
}

std::string RipSession::readMaps(std::string mapsJson)
{
    return Answer(told_, [&] {
        const auto maps = Json::parse(mapsJson).get<std::vector<std::string>>();
        const std::set<std::string> opened(maps.begin(), maps.end());
        plays_ = AlbumMapPlays(album_.request, packages_, Report(), {},
                               [&](const std::string& map) { return opened.contains(map); });
        return Json::object();
    });
}

emscripten::val RipSession::moduleBytes(int module) const
{
    const std::vector<char>& bytes = album_.modules.at(static_cast<std::size_t>(module)).bytes;
    return emscripten::val(emscripten::typed_memory_view(bytes.size(), reinterpret_cast<const unsigned char*>(bytes.data())));
}

void RipSession::surveyed(int m, std::string surveyJson)
{
    RipModule& module = album_.modules.at(static_cast<std::size_t>(m));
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
        const std::size_t failures = album_.record.failures.size();
        album_.tracks = NumberTracks(album_.modules, album_.request, album_.record, Report(), plays_ ? &*plays_ : nullptr);
        album_.failed = album_.failed || album_.record.failures.size() != failures;
        if (album_.tracks.empty())
            throw Failure("no music to rip");
        Json tracks = Json::array();
        for (const RipTrack& track : album_.tracks)
            tracks.push_back(Json{
                {"number", track.number},
                {"file", track.file},
                {"module", track.module},
                {"section", track.section},
                {"seconds", album_.modules[track.module].survey->seconds[static_cast<std::size_t>(track.section)]},
                {"tags", TagsToJson(track.tags)}});
        return Json{{"tracks", std::move(tracks)}};
    });
}

std::string RipSession::decide(std::string snapshot)
{
    return Answer(told_, [&] {
        decision_ = album_.Decide(before_, SnapshotOf(snapshot), Report());
        Json moves = Json::array();
        for (const RipMove& move : decision_.moves)
            moves.push_back(Json{{"from", move.from}, {"to", move.to}, {"aside", move.aside}, {"refused", !move.refused.empty()}});
        return Json{{"moves", std::move(moves)},
                    {"retags", decision_.retags},
                    {"renders", decision_.renders},
                    {"seconds", decision_.seconds},
                    {"kept", decision_.kept}};
    });
}

bool RipSession::moves(int move) const
{
    return album_.Moves(decision_.moves.at(static_cast<std::size_t>(move)));
}

std::string RipSession::moved(int move, std::string error)
{
    return Answer(told_, [&] {
        album_.Moved(decision_.moves.at(static_cast<std::size_t>(move)), error, Report());
        return Json::object();
    });
}

std::string RipSession::tellMoves()
{
    return Answer(told_, [&] {
        album_.TellMoves(decision_, Report());
        return Json::object();
    });
}

std::string RipSession::retagged(int track, std::string error, double bytes, double modifiedMs)
{
    return Answer(told_, [&] {
        const auto t = static_cast<std::size_t>(track);
        album_.Retagged(t, error, FileOf(album_.tracks.at(t).file, bytes, modifiedMs), Report());
        return Json::object();
    });
}

std::string RipSession::tellRetags(int count)
{
    return Answer(told_, [&] {
        album_.TellRetags(static_cast<std::size_t>(count), Report());
        return Json::object();
    });
}

std::string RipSession::rendered(int track, std::string error, double bytes, double modifiedMs, double frames)
{
    return Answer(told_, [&] {
        const auto t = static_cast<std::size_t>(track);
        album_.Rendered(t, error, FileOf(album_.tracks.at(t).file, bytes, modifiedMs),
                        static_cast<std::uint64_t>(frames), Report());
        return Json::object();
    });
}

std::string RipSession::refuses(int track, bool exists) const
{
    const std::string& file = album_.tracks.at(static_cast<std::size_t>(track)).file;
    if (!exists || album_.Replaces(file))
        return "";
    return album_.shownDir + "/" + file + " exists" + ReplaceHint(album_.request.asker, false);
}

std::string RipSession::leftovers(std::string snapshot)
{
    return Answer(told_, [&] { return Json{{"remove", album_.Leftovers(SnapshotOf(snapshot))}}; });
}

std::string RipSession::removed(std::string file)
{
    return Answer(told_, [&] {
        album_.Removed(file, Report());
        return Json::object();
    });
}

std::string RipSession::manifest() const
{
    return album_.ManifestText();
}

std::string RipSession::playlist() const
{
    return album_.PlaylistText();
}

// Whether the file at `path` is a cover a rip can take: {} or {"error"},
// the error naming it as `shown`.
std::string ripCover(std::string path, std::string shown)
{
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
    class_<RipSession>("RipSession")
        .constructor<>()
        .function("begin", &RipSession::begin)
        .function("earlier", &RipSession::earlier)
        .function("read", &RipSession::read)
        .function("readMaps", &RipSession::readMaps)
        .function("moduleBytes", &RipSession::moduleBytes)
        .function("surveyed", &RipSession::surveyed)
        .function("number", &RipSession::number)
        .function("decide", &RipSession::decide)
        .function("moves", &RipSession::moves)
        .function("moved", &RipSession::moved)
        .function("tellMoves", &RipSession::tellMoves)
        .function("retagged", &RipSession::retagged)
        .function("tellRetags", &RipSession::tellRetags)
        .function("rendered", &RipSession::rendered)
        .function("refuses", &RipSession::refuses)
        .function("leftovers", &RipSession::leftovers)
        .function("removed", &RipSession::removed)
        .function("manifest", &RipSession::manifest)
        .function("playlist", &RipSession::playlist)
        .function("playlistName", &RipSession::playlistName)
        .function("done", &RipSession::done);
}
