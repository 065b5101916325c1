/*
 * Looks up the songs of maps one at a time and keeps each result, then builds one view over all of
 * them. read() appends a map's report to reports_ and its failure text to errors_, so one index
 * fits both. summary() sorts indices instead of the reports and draws its three lists, of maps,
 * missing packages and sections played, from that one order. Both turn exceptions into error JSON.
 */
#include "MapReports.h"

#include <emscripten/bind.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <numeric>
#include <optional>
#include <tuple>
#include <utility>

#include "operations/Messages.h"
#include "operations/NaturalOrder.h"
#include "operations/OpenPackage.h"
#include "package/PackageIndex.h"
#include "package/RawText.h"

namespace {

// A song counts as missing only when the map names one and no path was found for it; a map without
// a song misses nothing. One such event song is enough.
bool NamesMissing(const MapReport& report)
{
    const auto missing = [](const std::optional<MapSong>& song) { return song && !song->path; };
    return missing(report.song) ||
           std::any_of(report.events.begin(), report.events.end(), [&](const MapEventSong& e) { return missing(e.song); });
}

// The module (from 1) a song found in `path` plays: the first music object
// of its name, as the lookup took it; none where the package no longer
// reads.
std::optional<int> ModuleNamed(const std::string& path, const std::string& name)
{
    // A package that fails here costs only its own entries in "plays", as summary() skips a song
    // whose module is none. Anything but a Failure goes on to summary()'s catch.
    try {
        return WithinMemory([&]() -> std::optional<int> {
            const OpenPackage package(path, Reading::Tables);
            const TPackageTables& tables = package.Tables();
            for (std::size_t i = 0; i < tables.Music.size(); ++i)
                if (SameName(RawTextToUtf8(tables.Name(tables.Music[i])), name))
                    return static_cast<int>(i + 1);
            return std::nullopt;
        });
    } catch (const Failure&) {
        return std::nullopt;
    }
}

}  // namespace

MapReports::MapReports(std::string packagesJson)
{
    loose_.AddPackages(Json::parse(packagesJson).get<std::vector<std::string>>());
}

std::string MapReports::read(std::string path)
{
    try {
        // A map in a game's folder plays what that game's Music folder
        // holds; one picked alone, what was picked with it.
        MusicLibrary& library = DefaultMusicFolders(path).empty() ? loose_ : inGame_;
        MapReport report = ReadMapReport(path, library);
        std::string error;
        if (report.error)
            error = ShownMessage(FailureMessage(path, *report.error));
        Json json = MapReportJson(report);
        json["error"] = report.error ? Json(error) : Json();
        // The JSON is built before the report is moved away. A map whose reading throws is not
        // kept and never reaches summary(); one whose report carries an error is. Reading one path
        // twice keeps two reports.
        reports_.push_back(std::move(report));
        errors_.push_back(std::move(error));
        return Dumped(json);
    } catch (...) {
        return ErrorJson(CaughtText(path));
    }
}

std::string MapReports::summary()
{
    try {
        std::vector<std::size_t> order(reports_.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Maps that compare equal stay in the order they were read. With maps read as B, A, C the
        // order becomes 1, 0, 2, and errors_[1] still belongs to A.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return NaturalLess(reports_[a].map, reports_[b].map); });
        std::vector<MapReport> sorted;
        for (const std::size_t i : order)
            sorted.push_back(reports_[i]);

        std::vector<std::size_t> shown = order;
        // Stable, so each part keeps the natural order: from A, B, C with a package missing only
        // for C comes C, A, B.
        std::stable_partition(shown.begin(), shown.end(), [&](std::size_t i) { return NamesMissing(reports_[i]); });
        Json maps = Json::array();
        for (const std::size_t i : shown) {
            Json json = MapReportJson(reports_[i]);
            json["error"] = reports_[i].error ? Json(errors_[i]) : Json();
            maps.push_back(std::move(json));
        }

        Json missing = Json::array();
        for (const PackageNeed& need : Summarize(sorted, loose_).missing) {
            Json paths = Json::array();
            for (const std::string& map : need.maps)
                paths.push_back(MessageToUtf8(map));
            missing.push_back({{"package", need.package}, {"maps", std::move(paths)}});
        }

        // Each package, music object and section a song plays, once: two
        // games' packages of one name are two packages.
        Json plays = Json::array();
        const MapPlays places(sorted);
        std::vector<std::tuple<std::string, std::string, int>> asked;
        // Keeps the answer none as well, so an unreadable package is not tried again for the same
        // name, and two sections of one module need one lookup.
        std::map<std::pair<std::string, std::string>, std::optional<int>> modules;  // by path and name
        const auto play = [&](const std::optional<MapSong>& song) {
            // The path is dereferenced freely below because of this test.
            if (!song || !song->path || song->problem || song->inMap)
                return;
            const auto key = std::make_tuple(*song->path, song->name, song->section);
            if (std::find(asked.begin(), asked.end(), key) != asked.end())
                return;
            asked.push_back(key);
            auto found = modules.find({*song->path, song->name});
            if (found == modules.end())
                found = modules.emplace(std::make_pair(*song->path, song->name), ModuleNamed(*song->path, song->name)).first;
            if (!found->second)
                return;
            Json where = Json::array();
            for (const MapPlays::Place& place : places.Of(*song->path, song->name, song->section))
                where.push_back({{"map", MessageToUtf8(place.map)},
                                 {"title", place.title.empty() ? Json() : Json(place.title)}});
            plays.push_back({{"path", MessageToUtf8(*song->path)},
                             {"module", *found->second},
                             {"section", song->section},
                             {"maps", std::move(where)}});
        };
        // Entries come out in the order the sorted maps first play them, a map's own song before
        // its events' songs.
        for (const MapReport& report : sorted) {
            play(report.song);
            for (const MapEventSong& e : report.events)
                play(e.song);
        }
        return Dumped(Json{{"maps", std::move(maps)}, {"missing", std::move(missing)}, {"plays", std::move(plays)}});
    } catch (...) {
        return ErrorJson(CaughtText(""));
    }
}

EMSCRIPTEN_BINDINGS(umx_maps)
{
    using namespace emscripten;
    class_<MapReports>("MapReports")
        .constructor<std::string>()
        .function("read", &MapReports::read)
        .function("summary", &MapReports::summary);
}
