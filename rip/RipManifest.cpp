#include "rip/RipManifest.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "rip/Ripping.h"
#include "extract/PendingFile.h"
#include "package/RawText.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// As manifests have always listed them, "track" as "N/TOTAL": a track of
// an earlier run is kept only where this matches its entry.
Json TagsJson(const AudioTags& tags)
{
    return Json{{"title", tags.title},
                {"album", tags.album},
                {"artist", tags.artist},
                {"track", std::to_string(tags.trackNumber) + "/" + std::to_string(tags.trackTotal)},
                {"comment", tags.comment}};
}

double TrackSeconds(const RipTrack& track, std::uint32_t rate)
{
    return track.written ? Milliseconds(static_cast<double>(track.frames) / rate) : track.seconds;
}

// Whole or not at all: a reader never finds half of it. A file that says
// it already is left as it is: a run that finds everything done writes
// nothing.
void WriteWhole(const std::string& path, const std::string& text)
{
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream now;
        now << in.rdbuf();
        if (in && now.str() == text)
            return;
    }
    PendingFile file(path, Replace::RegularFile);
    file.Write(text);
    file.Commit();
}

}  // namespace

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

RipRecord RipRecord::Read(const std::string& path, const std::function<void(const std::string&)>& note)
{
    RipRecord record;
    std::error_code ec;
    if (!fs::exists(path, ec))
        return record;
    try {
        std::ifstream in(path, std::ios::binary);
        const Json json = Json::parse(in);
        record.album = json.at("album").get<std::string>();
        record.artist = json.at("artist").get<std::string>();
        record.options = json.at("options");
        record.tracks_ = json.at("tracks");
        for (const Json& left : json.at("leftOut"))
            record.silent.push_back({left.at("packages").get<std::vector<std::string>>(),
                                     left.at("module").get<std::string>(), left.at("section").get<int>(),
                                     left.at("sha256").get<std::string>()});
        for (const Json& track : record.tracks_)
            (void)track.at("file").get<std::string>();
    } catch (const std::exception&) {
        note(MessageToUtf8(path) + " cannot be read: every track is rendered anew");
        return RipRecord{};
    }
    return record;
}

bool RipRecord::KnowsSilent(const std::string& sha256, int section, const RipRecord& now) const
{
    if (options != now.options)
        return false;
    for (const RipSilent& left : silent)
        if (left.sha256 == sha256 && left.section == section)
            return true;
    return false;
}

bool RipRecord::Owns(const std::string& file) const
{
    for (const Json& track : tracks_)
        if (track.at("file") == file)
            return true;
    return false;
}

bool RipRecord::Kept(RipTrack& track, const std::string& albumDir, const RipRecord& now) const
{
    if (options != now.options || album != now.album || artist != now.artist)
        return false;
    for (const Json& entry : tracks_) {
        try {
            if (entry.at("file") != track.file || entry.at("sha256") != track.sha256 ||
                entry.at("section") != track.section || entry.at("tags") != TagsJson(track.tags))
                continue;
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(fs::path(albumDir) / track.file, ec);
            if (ec || !fs::is_regular_file(fs::path(albumDir) / track.file, ec) || size != entry.at("bytes"))
                return false;
            track.seconds = entry.at("length").get<double>();
            track.bytes = size;
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    return false;
}

void RipRecord::Write(const std::string& path, const std::vector<RipTrack>& tracks, std::uint32_t rate) const
{
    Json json{{"album", album}, {"artist", artist}, {"options", options}};
    Json done = Json::array();
    for (const RipTrack& track : tracks) {
        if (track.state != RipTrack::State::Done)
            continue;
        done.push_back(Json{{"order", track.number},
                            {"file", track.file},
                            {"packages", track.packages},
                            {"module", track.moduleName},
                            {"section", track.section},
                            {"length", TrackSeconds(track, rate)},
                            {"sha256", track.sha256},
                            {"bytes", track.bytes},
                            {"tags", TagsJson(track.tags)}});
    }
    json["tracks"] = std::move(done);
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
    std::stable_sort(inOrder.begin(), inOrder.end(), [](const RipFailure& a, const RipFailure& b) {
        return std::tie(a.package, a.module, a.section) < std::tie(b.package, b.module, b.section);
    });
    Json failed = Json::array();
    for (const RipFailure& f : inOrder) {
        Json entry{{"package", f.package}};
        if (!f.module.empty())
            entry["module"] = f.module;
        if (f.section >= 0)
            entry["section"] = f.section;
        entry["error"] = MessageToUtf8(f.error);
        failed.push_back(std::move(entry));
    }
    json["failed"] = std::move(failed);
    WriteWhole(path, json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

void WritePlaylist(const std::string& path, const std::vector<RipTrack>& tracks, std::uint32_t rate)
{
    std::vector<PlaylistEntry> entries;
    for (const RipTrack& track : tracks)
        if (track.state == RipTrack::State::Done)
            entries.push_back({track.file, TrackSeconds(track, rate), track.tags.title});
    WriteWhole(path, Playlist(entries));
}
