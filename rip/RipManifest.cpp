/*
 * Writes rip.json from a run's tracks and options, and reads an earlier one back so that the next
 * run can tell which files it may keep. Parse holds the track and earlier lists as JSON and reads
 * their entries through once, and Made, Owned, Lists and the Knows methods then answer from them.
 * Text does not write those two lists: it writes the tracks and earlier files its caller passes,
 * with the record's public fields. Whether an earlier result counts for this run rests first on
 * SameJson finding the options of both records equal.
 */
#include "rip/RipManifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "rip/RipJournal.h"
#include "rip/Ripping.h"
#include "rip/Sha256.h"
#include "package/Failure.h"
#include "package/RawText.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

Json FileJson(Json entry, std::uintmax_t bytes, const std::optional<std::int64_t>& modified,
              const std::optional<std::string>& hash)
{
    entry["bytes"] = bytes;
    if (modified)
        entry["modified"] = *modified;
    if (hash)
        entry["hash"] = *hash;
    return entry;
}

// A missing name or size, or a member of the wrong type, throws; Parse counts on that to find
// damaged entries.
RipFile FileOf(const Json& entry)
{
    RipFile file{entry.at("file").get<std::string>(), entry.at("bytes").get<std::uintmax_t>(), std::nullopt, std::nullopt};
    if (entry.contains("modified"))
        file.modified = entry.at("modified").get<std::int64_t>();
    if (entry.contains("hash"))
        file.hash = entry.at("hash").get<std::string>();
    return file;
}

// nlohmann's own words, less its "[json.exception.type_error.302] ".
std::string Why(const std::exception& e)
{
    // A message without that prefix, such as JournalOf's own, passes unchanged.
    std::string why = e.what();
    if (why.starts_with("[json.exception.")) {
        if (const auto end = why.find("] "); end != std::string::npos)
            why.erase(0, end + 2);
    }
    return why;
}

// The division is made in floating point: 66150 frames at a rate of 44100 are 1.5 seconds, not 1.
// A track kept from an earlier run has no frames and gives the seconds its manifest listed.
double TrackSeconds(const RipTrack& track, std::uint32_t rate)
{
    // Rendered by this run, whether or not it has its name yet: a manifest
    // that records it before its move gives the next run its length.
    return track.written || track.frames != 0 ? Milliseconds(static_cast<double>(track.frames) / rate) : track.seconds;
}

}  // namespace

// ordered_json compares members in sequence, so both sides are parsed again into the plain json
// type, which sorts them by key. Arrays still have to agree in order. The plain dump() throws on
// text that is not UTF-8.
bool SameJson(const Json& a, const Json& b)
{
    // Objects by their members, whatever order a hand edit left them in.
    return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

// "track" as "N/TOTAL", as manifests have always listed it.
Json TagsJson(const AudioTags& tags)
{
    // A year of 0 and a missing cover become null, so each member is present whatever the tags
    // hold. Track 3 of 12 reads "3/12".
    return Json{{"title", tags.title},
                {"album", tags.album},
                {"artist", tags.artist},
                {"albumArtist", tags.albumArtist},
                {"genre", tags.genre},
                {"track", std::to_string(tags.trackNumber) + "/" + std::to_string(tags.trackTotal)},
                {"year", tags.year == 0 ? Json() : Json(tags.year)},
                {"comment", tags.comment},
                // The image by its hash: the manifest says which, not what.
                {"cover", tags.cover.bytes.empty() ? Json() : Json(Sha256Hex(tags.cover.bytes))}};
}

// Whatever is listed here decides whether earlier files can be kept: a member added, renamed or
// dropped makes the options of every manifest already written differ, and its tracks are rendered
// again. Made also reads "loops" by name.
Json RipOptionsJson(const AudioFormat& format, const RenderQuality& quality, const SectionChoice& choice)
{
    return Json{{"format", format.name},
                {"rate", format.rate},
                {"bits", BitsName(format.bits)},
                {"interpolation", quality.decoder.interpolation},
                {"stereoSeparation", quality.decoder.stereoSeparation},
                {"loops", choice.loops},
                {"fade", choice.fade}};
}

RipRecord RipRecord::Start(const std::string& album, const std::string& artist, Json options)
{
    RipRecord record;
    record.album = album;
    record.artist = artist;
    record.options = std::move(options);
    return record;
}

RipRecord RipRecord::Parse(const std::string& text, const std::string& shown)
{
    RipRecord record;
    Json json;
    try {
        // On a parse error json stays null, which the is_object test below refuses with the same
        // message as for a foreign file.
        json = Json::parse(text);
    } catch (const std::exception&) {
    }
    // A file of that name the user keeps there, or another program's: said
    // so in words, not in the parser's.
    if (!json.is_object() || !json.contains("album") || !json.contains("options") || !json.contains("tracks"))
        throw Failure(shown + " is not rip's manifest");
    // From here on the file is taken as rip's, so whatever is thrown is told as damage, with its
    // reason.
    try {
        record.album = json.at("album").get<std::string>();
        record.artist = json.at("artist").get<std::string>();
        record.options = json.at("options");
        record.tracks_ = json.at("tracks");
        if (json.contains("earlier"))
            record.earlier_ = json.at("earlier");
        // Required, unlike "earlier", "playlist" and "journal". The "stubs" and "failed" lists are
        // not read back.
        for (const Json& left : json.at("leftOut"))
            record.silent.push_back({left.at("packages").get<std::vector<std::string>>(),
                                     left.at("module").get<std::string>(), left.at("section").get<int>(),
                                     left.at("sha256").get<std::string>()});
        // Every entry read once here, so that nothing later meets a damaged one.
        for (const Json& track : record.tracks_) {
            (void)FileOf(track);
            (void)track.at("sha256").get<std::string>();
            (void)track.at("section").get<int>();
            (void)track.at("length").get<double>();
            (void)track.at("tags").is_object();
        }
        for (const Json& file : record.earlier_)
            (void)FileOf(file);
        // Both a missing playlist and a null one, which Text writes where there is none, leave the
        // field unset.
        if (json.contains("playlist") && !json.at("playlist").is_null())
            record.playlist = FileOf(json.at("playlist"));
        // An empty journal still counts as one; only the missing member marks the manifest as
        // legacy, and RipEngine::Decide then takes a playlist it finds under the album's name
        // without matching it.
        if (json.contains("journal"))
            record.journal = JournalOf(json.at("journal"));
        else
            record.legacy = true;
    } catch (const std::exception& e) {
        throw Failure(shown + " is damaged (" + Why(e) + ")");
    }
    return record;
}

bool RipRecord::KnowsSilent(const std::string& sha256, int section, const RipRecord& now) const
{
    // A section silent under one set of options may sound under another, so the finding holds only
    // where they agree.
    if (!SameJson(options, now.options))
        return false;
    for (const RipSilent& left : silent)
        if (left.sha256 == sha256 && left.section == section)
            return true;
    return false;
}

bool RipRecord::KnowsSounding(const std::string& sha256, int section, const RipRecord& now) const
{
    if (!SameJson(options, now.options))
        return false;
    // Passes are not compared here, so a section can be known to sound while Made still wants its
    // file rendered again.
    return std::any_of(tracks_.begin(), tracks_.end(), [&](const Json& entry) {
        return entry.at("sha256") == sha256 && entry.at("section") == section;
    });
}

// The options are compared first, then the module's hash and section, then the passes. The tags
// are handed back without being compared, so that the caller can tell a retag from a new
// rendering.
std::optional<RipEarlierTrack> RipRecord::Made(const RipTrack& track, const RipRecord& now) const
{
    if (!SameJson(options, now.options))
        return std::nullopt;
    for (const Json& entry : tracks_) {
        if (entry.at("sha256") != track.sha256 || entry.at("section") != track.section)
            continue;
        // Manifests of before "passes" played every section the loops asked
        // for: an ending made that way is made again, once through.
        const Json passes = entry.contains("passes") ? entry.at("passes") : options.at("loops");
        // With "loops" at 2 and no "passes" in the entry, a track now played once is refused and
        // one played twice is kept. The first entry of that module and section decides; no later
        // one is tried.
        if (!SameJson(passes, track.passes))
            return std::nullopt;
        // The tags are null where a retag was under way, which equals no object TagsJson makes.
        return RipEarlierTrack{FileOf(entry), entry.at("tags"), entry.at("length").get<double>()};
    }
    return std::nullopt;
}

// Names come from the tracks first, then from the earlier files. The playlist is not among them,
// as it has a field of its own.
std::vector<RipFile> RipRecord::Owned() const
{
    std::vector<RipFile> files;
    for (const Json& entry : tracks_)
        files.push_back(FileOf(entry));
    for (const Json& entry : earlier_)
        files.push_back(FileOf(entry));
    return files;
}

// Options are left aside on purpose: RipEngine::Decide asks this to see whether the folder holds
// another album, and the same modules ripped to another format are still the same album.
bool RipRecord::Lists(const std::string& sha256, int section) const
{
    return std::any_of(tracks_.begin(), tracks_.end(), [&](const Json& entry) {
        return entry.at("sha256") == sha256 && entry.at("section") == section;
    });
}

void RipRecord::Adopt(const RipFile& now)
{
    for (Json* list : {&tracks_, &earlier_})
        for (Json& entry : *list) {
            if (entry.at("file") != now.file)
                continue;
            // FileJson sets these two only where they are known, so old values would otherwise
            // stay beside the new size and describe bytes that are gone.
            entry.erase("modified");
            entry.erase("hash");
            entry = FileJson(std::move(entry), now.bytes, now.modified, now.hash);
            // Entries of the earlier list carry no tags and get none here.
            if (entry.contains("tags"))
                entry["tags"] = nullptr;
        }
}

std::string RipRecord::Text(const std::vector<RipTrack>& tracks, std::uint32_t rate,
                            const std::vector<RipFile>& earlier) const
{
    Json json{{"album", album}, {"artist", artist}, {"options", options}};
    Json done = Json::array();
    std::set<std::string> named;
    for (const RipTrack& track : tracks) {
        if (track.state != RipTrack::State::Done)
            continue;
        // Only tracks that are done claim a name. An earlier file whose replacement is pending or
        // failed therefore stays under "earlier" below, and rip does not lose hold of it.
        named.insert(track.file);
        Json entry{{"order", track.number},
                   {"file", track.file},
                   {"packages", track.packages},
                   {"module", track.moduleName},
                   {"section", track.section},
                   {"passes", track.passes},
                   {"length", TrackSeconds(track, rate)},
                   {"sha256", track.sha256}};
        entry = FileJson(std::move(entry), track.bytes, track.modified, track.hash);
        // Tags being written are recorded as unknown: a run after a stop
        // writes them again.
        entry["tags"] = track.retagging ? Json() : TagsJson(track.tags);
        // Without a look at the maps the member is absent; an empty array means they were looked
        // at and none plays the track.
        if (track.playedIn) {
            Json places = Json::array();
            for (const RipPlace& place : *track.playedIn)
                places.push_back(Json{{"title", place.title.empty() ? Json() : Json(place.title)}, {"map", place.map}});
            entry["playedIn"] = std::move(places);
        }
        done.push_back(std::move(entry));
    }
    json["tracks"] = std::move(done);
    // Files of earlier runs this run has not made again yet: still rip's to
    // replace or remove, whatever stopped this run.
    Json kept = Json::array();
    for (const RipFile& file : earlier)
        if (named.count(file.file) == 0)
            kept.push_back(FileJson(Json{{"file", file.file}}, file.bytes, file.modified, file.hash));
    json["earlier"] = std::move(kept);
    // Written as null where there is none, which Parse accepts.
    json["playlist"] = playlist ? FileJson(Json{{"file", playlist->file}}, playlist->bytes, playlist->modified,
                                           playlist->hash)
                                : Json();
    json["journal"] = JournalJson(journal);
    Json left = Json::array();
    for (const RipSilent& s : silent)
        left.push_back(Json{{"packages", s.packages},
                            {"module", s.module},
                            {"section", s.section},
                            {"sha256", s.sha256},
                            {"why", "renders to silence"}});
    json["leftOut"] = std::move(left);
    Json stubList = Json::array();
    for (const RipStub& stub : stubs)
        stubList.push_back(Json{{"package", stub.package}, {"module", stub.module}});
    json["stubs"] = std::move(stubList);
    // In the run's order, not in the order the jobs happened to fail.
    std::vector<RipFailure> inOrder = failures;
    // Sorted in a copy, as the method is const. A failure of a whole package has an empty module
    // and comes before those of its modules, and section -1 comes before section 0. Equal ones
    // keep the order they happened in.
    std::stable_sort(inOrder.begin(), inOrder.end(), [](const RipFailure& a, const RipFailure& b) {
        return std::tie(a.package, a.module, a.section) < std::tie(b.package, b.module, b.section);
    });
    Json failed = Json::array();
    for (const RipFailure& f : inOrder) {
        Json entry{{"package", f.package}};
        if (!f.module.empty())
            entry["module"] = f.module;
        // Section 0 is a real section, so only the negative value for a whole module is left out.
        if (f.section >= 0)
            entry["section"] = f.section;
        entry["error"] = MessageToUtf8(f.error);
        failed.push_back(std::move(entry));
    }
    json["failed"] = std::move(failed);
    // Bytes that are not UTF-8 are replaced instead of making dump throw, so one odd name cannot
    // keep the manifest from being written. Other non-ASCII text stays as it is, not escaped.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Tracks keep the order of the vector, with pending and failed ones passed over. The lengths come
// from TrackSeconds as in the manifest, so the two files agree.
std::string RipPlaylistText(const std::vector<RipTrack>& tracks, std::uint32_t rate)
{
    std::vector<PlaylistEntry> entries;
    for (const RipTrack& track : tracks)
        if (track.state == RipTrack::State::Done)
            entries.push_back({track.file, TrackSeconds(track, rate), track.tags.title});
    return Playlist(entries);
}
