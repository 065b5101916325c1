// The album's name and the tracks of its modules: numbered, titled, named
// and tagged.
#include "rip/RipSteps.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <set>
#include <span>
#include <system_error>
#include <unordered_map>

#include "audio/TagText.h"
#include "operations/Messages.h"
#include "operations/ModuleRendering.h"
#include "operations/NaturalOrder.h"
#include "operations/OpenPackage.h"
#include "operations/TrackTags.h"
#include "package/Failure.h"
#include "package/RawText.h"
#include "extract/FileName.h"
#include "rip/RipNotes.h"
#include "rip/Ripping.h"
#include "rip/Sha256.h"



using namespace ripnotes;
namespace fs = std::filesystem;

namespace {

// The maps that play `section` of the module in any of its packages, each
// once, in the maps' order.
std::vector<RipPlace> PlacesOf(const MapPlays& plays, const RipModule& module, int section)
{
    std::vector<RipPlace> places;
    for (std::size_t p = 0; p < module.packages.size(); ++p) {
        const std::string& object = p < module.objects.size() ? module.objects[p] : module.name;
        for (const MapPlays::Place& place : plays.Of(module.packages[p], object, section)) {
            const bool listed = std::any_of(places.begin(), places.end(),
                                            [&](const RipPlace& r) { return r.map == MessageToUtf8(place.map); });
            if (!listed)
                places.push_back({place.title, MessageToUtf8(place.map)});
        }
    }
    std::stable_sort(places.begin(), places.end(),
                     [](const RipPlace& a, const RipPlace& b) { return NaturalLess(a.map, b.map); });
    return places;
}

std::string AlbumAsGiven(const RipRequest& request)
{
    return request.album.empty() && !request.named.empty() ? DefaultAlbum(request.named.front()) : request.album;
}

}  // namespace

std::string AlbumName(const RipRequest& request)
{
    return SafeName(AlbumAsGiven(request), "Album", 200);
}

RipRecord StartRecord(const RipRequest& request)
{
    // The album as it was asked for: a tag may hold any character, only a
    // folder's name may not. Through TagText as every tag, so that the
    // manifest lists what the files hold and an album named in Windows-1252
    // still finds its tracks the same next time.
    const std::string given = AlbumAsGiven(request);
    return RipRecord::Start(TagText(Trimmed(given).empty() ? AlbumName(request) : given), TagText(request.artist),
                            RipOptionsJson(request.format, request.quality, request.choice));
}

std::vector<RipTrack> NumberTracks(std::vector<RipModule>& modules, const RipRequest& request, RipRecord& record,
                                   const RipReport& report, const MapPlays* plays)
{
    std::vector<RipTrack> tracks;
    for (std::size_t m = 0; m < modules.size(); ++m) {
        RipModule& module = modules[m];
        if (!module.survey) {
            RipFailure failure{module.packages.front(), module.name, -1, module.error};
            if (report.failed)
                report.failed(failure);
            record.failures.push_back(std::move(failure));
            continue;
        }
        const RipSurvey& survey = *module.survey;
        const auto sections = static_cast<int>(survey.seconds.size());
        for (int s = 0; s < sections; ++s) {
            if (survey.silent[static_cast<std::size_t>(s)]) {
                Tell(report, module.packages.front() + ": " + module.name + ", section " + std::to_string(s) +
                                 " renders to silence: left out");
                record.silent.push_back({module.packages, module.name, s, module.sha256});
                continue;
            }
            module.tracks = true;
            RipTrack track;
            track.module = m;
            track.section = s;
            track.sections = sections;
            track.number = static_cast<int>(tracks.size()) + 1;
            tracks.push_back(std::move(track));
        }
    }
    // Titles, names and tags, now that the numbers are known and which
    // titles the album holds twice.
    std::vector<TitleSource> sources;
    std::vector<std::size_t> titled(modules.size());
    for (std::size_t m = 0; m < modules.size(); ++m) {
        if (!modules[m].tracks)
            continue;
        titled[m] = sources.size();
        sources.push_back({modules[m].survey->title, modules[m].packageName});
    }
    const std::vector<std::string> titles = AlbumTitles(sources);
    const auto total = static_cast<int>(tracks.size());
    const int width = std::max<int>(2, static_cast<int>(std::to_string(total).size()));
    for (RipTrack& track : tracks) {
        const RipModule& module = modules[track.module];
        const std::string& title = titles[titled[track.module]];
        track.tags.title = TrackTitle(title, title, track.section, track.sections);
        track.file = TrackFileName(track.number, width, track.tags.title, request.format.name);
        track.tags.album = record.album;
        track.tags.artist = record.artist;
        track.tags.albumArtist = record.artist;
        track.tags.genre = TagText(request.genre);
        track.tags.year = request.year;
        track.tags.cover = request.cover;
        track.tags.trackNumber = track.number;
        track.tags.trackTotal = total;
        std::string comment = TagText(
            TrackComment(fs::path(module.packages.front()).filename().string(), module.name, module.survey->paragraph));
        if (plays != nullptr) {
            track.playedIn = PlacesOf(*plays, module, track.section);
            std::vector<std::string> places;
            for (const RipPlace& place : *track.playedIn) {
                const std::string file = fs::path(place.map).filename().string();
                // Cut as the tag holds it: a file named in another code page
                // grows as TagText makes it UTF-8.
                places.push_back(TagText(place.title.empty() ? file : place.title + " (" + file + ")"));
            }
            comment = WithPlayedIn(comment, places);
        }
        track.tags.comment = std::move(comment);
        track.packages = module.packages;
        track.moduleName = module.name;
        track.sha256 = module.sha256;
        track.passes = module.survey->passes[static_cast<std::size_t>(track.section)];
    }
    return tracks;
}
