/*
 * Resolves the songs that maps name to package files, checks that each can play, and turns the
 * results into JSON, a list by music, a summary and a lookup of places. ReadMapReport hands each
 * song of a map to MusicLibrary::Resolve, which finds the package by its folded name, reads its
 * tables and loads a module only when its section count is needed. The library's caches fill on
 * first use and are not refreshed, so a file changed later keeps its first answer. Summarize also
 * lists the library's packages, so it belongs after the maps are read, as reading them can index
 * more folders.
 */
#include "operations/MapSongs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <filesystem>
#include <new>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "operations/OpenPackage.h"
#include "operations/SoundTool.h"
#include "package/FileKind.h"
#include "package/PackageIndex.h"
#include "package/PackageTables.h"
#include "package/RawText.h"
#include "playback/Sound.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// A name as the index keys it: the engine ignores the case of ASCII letters.
std::string Folded(std::string_view name)
{
    std::string key(name);
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// Puts the reason in brackets after the message before converting, so that both parts come out as
// UTF-8.
std::string FailureText(const Failure& f)
{
    return MessageToUtf8(f.Reason().empty() ? std::string(f.what()) : f.what() + (" (" + f.Reason() + ")"));
}

// The folders named `beside` in `parent`, in sorted order.
void Siblings(const fs::path& parent, std::string_view beside, std::vector<std::string>& into)
{
    std::error_code ec;
    std::vector<fs::path> found;
    // An empty parent is the current folder, which the iterator needs written as ".". Results are
    // still joined to the parent as given, so "Maps" leads to "Music" and not "./Music". A parent
    // that cannot be read sets ec and adds nothing.
    for (fs::directory_iterator it(parent.empty() ? fs::path(".") : parent, ec), end; !ec && it != end;
         it.increment(ec)) {
        // An error code of its own: an entry whose type cannot be told is skipped, where setting
        // ec would end the loop.
        std::error_code kind;
        if (SameName(it->path().filename().string(), beside) && it->is_directory(kind))
            found.push_back(parent / it->path().filename());
    }
    // Directory order is unspecified; sorting keeps the choice between "Music" and "music" the
    // same on every run.
    std::sort(found.begin(), found.end());
    for (const fs::path& p : found)
        if (std::find(into.begin(), into.end(), p.string()) == into.end())
            into.push_back(p.string());
}

// Climbs from the file's folder towards the root, so nearer folders come first. For
// "/g/Maps/x/Maps/a.unr" it looks in /g/Maps/x, beside the inner Maps, and then in /g, beside the
// outer one.
std::vector<std::string> BesideOnPath(const fs::path& path, std::string_view onPath, std::string_view beside)
{
    std::vector<std::string> folders;
    for (fs::path dir = path.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (SameName(dir.filename().string(), onPath))
            Siblings(dir.parent_path(), beside, folders);
        // The parent of a root is the root itself, so the loop's own condition would never end an
        // absolute path.
        if (dir == dir.parent_path())
            break;  // the root
    }
    return folders;
}

std::optional<std::string> Utf8(const std::optional<std::string>& raw)
{
    return raw ? std::optional<std::string>(RawTextToUtf8(*raw)) : std::nullopt;
}

// A default Json is null, so an unset value is written as null and its key stays in the object.
Json OrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }
Json OrNull(const std::optional<bool>& value) { return value ? Json(*value) : Json(); }

// How songs group and sort: package, music object, section, names folded.
auto SongKey(const MapSong& s) { return std::make_tuple(Folded(s.package), Folded(s.name), s.section); }

// Gives two spellings of one file the same key, links resolved; a tail that does not exist is
// accepted. Where the file system reports an error, the path is only tidied as text.
std::string CanonicalPath(const std::string& path)
{
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? fs::path(path).lexically_normal().string() : canonical.string();
}

}  // namespace

std::vector<std::string> FoldersBeside(const std::string& path, std::string_view onPath, std::string_view beside)
{
    const fs::path written = fs::path(path).lexically_normal();
    std::vector<std::string> folders = BesideOnPath(written, onPath, beside);
    // Tried only when the path as written finds nothing, so results stay relative where they can.
    // "DM-Deck.unr" has no folder to climb from; made absolute inside /g/Maps, it finds /g/Music.
    if (folders.empty() && written.is_relative()) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(written, ec);
        if (!ec)
            folders = BesideOnPath(absolute.lexically_normal(), onPath, beside);
    }
    return folders;
}

std::vector<std::string> DefaultMusicFolders(const std::string& mapPath)
{
    return FoldersBeside(mapPath, "Maps", "Music");
}

struct MusicLibrary::Impl {
    struct Module {
        std::string name;  // raw
        std::int64_t size = 0;
        bool counted = false;  // sections, or the failure to load it, known
        std::uint32_t sections = 0;
        std::optional<std::string> failure;
    };
    // A package as far as songs need it.
    struct Package {
        std::optional<std::string> failure;  // the message where it cannot be read
        bool noMusic = false;
        std::vector<Module> music;
    };
    using Index = std::map<std::string, std::string>;  // folded name: path, the first of that name

    WalkEvents events;
    // Filled by AddPackages alone; a name found here hides the same name in any folder.
    Index given;
    std::vector<std::string> folders;                 // searched first, in order
    std::map<std::string, Index> indexed;             // each folder's, once
    std::map<std::string, std::vector<std::string>> defaults;  // a map's folder: its Music folders
    std::map<std::string, Package> read;              // by path

    // The reference stays valid while further folders are indexed, since a std::map does not move
    // its entries.
    const Index& IndexOf(const std::string& folder)
    {
        if (const auto it = indexed.find(folder); it != indexed.end())
            return it->second;
        // The entry is made before the folder is checked, so one that cannot be read stays as an
        // empty index and is reported once, not again for each song.
        Index& index = indexed[folder];
        struct stat st {};
        // errno is taken at once, before building the message can change it. 0 means that stat
        // worked and only the folder test is left.
        const int error = ::stat(folder.c_str(), &st) != 0 ? errno : 0;
        if (error != 0 || !S_ISDIR(st.st_mode)) {
            if (events.failed)
                events.failed("", Failure("Cannot open folder " + folder,
                                          error != 0 ? SystemReason(error) : "it is not a folder"));
            return index;
        }
        // A folder without packages is no failure here: a game may keep
        // none beside its maps.
        WalkEvents quiet{[this](const std::string& file, const Failure& f) {
                             // The walk leaves `file` empty for a folder it cannot read and sets
                             // it for a folder without packages; only the first kind is passed on.
                             if (file.empty() && events.failed)
                                 events.failed(file, f);
                         },
                         events.stopped};
        // FilesIn needs it, but nothing here looks at it: what it would tell has already gone
        // through `quiet`.
        bool ok = true;
        // emplace keeps the first path of a name. "a/Foundry.umx" and "b/foundry.umx" both fold to
        // "foundry", and the walk's sorted order lets the one in a win.
        for (const FoundFile& found : FilesIn({folder}, kPackageFiles, quiet, ok))
            index.emplace(Folded(fs::path(found.path).stem().string()), found.path);
        return index;
    }

    // Lists a package's music objects once per path. A failure is cached too, so a package that
    // cannot be read costs one attempt. Modules are not loaded here; Count does that when a song
    // asks for one.
    Package& Read(const std::string& path)
    {
        if (const auto it = read.find(path); it != read.end())
            return it->second;
        Package package;
        TPackageTables tables;
        try {
            WithinMemory([&] { ReadPackageTables(path, tables); });
            for (const TMusicExport& m : tables.Music)
                {
                Module& module = package.music.emplace_back();
                module.name = tables.Name(m);
                module.size = m.Size;
            }
        } catch (const Failure& f) {
            // No music object at all is what a song finds there, not damage.
            if (std::string(f.what()) == path + " holds no music")
                package.noMusic = true;
            else
                package.failure = FailureText(f);
        }
        return read.emplace(path, std::move(package)).first->second;
    }

    // The module's sections, loaded once.
    void Count(const std::string& path, std::size_t index, Module& module)
    {
        // Set before the attempt, so that a module which fails to load is not tried again for the
        // next song.
        module.counted = true;
        try {
            WithinMemory([&] {
                const OpenPackage package(path, Reading::Tables);
                // `index` is the place Read gave the module, so both readings must list the music
                // in the same order. at() throws if the file now holds fewer objects, which the
                // second handler reports.
                const LoadedMusic music(LoadModule(package, package.Tables().Music.at(index)));
                SOUND_MUSIC_INFO info{};
                if (Sound_MusicGetInfo(music.Handle(), &info) == 0)
                    throw Failure(SoundErrorText("Can't read the module"));
                module.sections = info.sections;
            });
        } catch (const Failure& f) {
            module.failure = FailureText(f);
        } catch (const std::out_of_range&) {
            module.failure = MessageToUtf8(path) + " changed while it was read";
        }
    }

    // `key` must be folded already. The order decides between packages of one name: those given,
    // then the added folders, then the Music folders beside the map. A hit ends the search, so the
    // map's own folders are indexed only when a song gets that far.
    std::optional<std::string> Find(const std::string& key, const std::string& mapPath)
    {
        if (const auto it = given.find(key); it != given.end())
            return it->second;
        for (const std::string& folder : folders)
            if (const Index& index = IndexOf(folder); index.count(key) != 0)
                return index.at(key);
        // Maps in one folder share their Music folders, so the list is kept by folder:
        // "Maps/DM-Deck.unr" is stored under "Maps".
        const std::string mapFolder = fs::path(mapPath).parent_path().string();
        auto found = defaults.find(mapFolder);
        if (found == defaults.end())
            found = defaults.emplace(mapFolder, DefaultMusicFolders(mapPath)).first;
        for (const std::string& folder : found->second)
            if (const Index& index = IndexOf(folder); index.count(key) != 0)
                return index.at(key);
        return std::nullopt;
    }
};

MusicLibrary::MusicLibrary(WalkEvents events) : impl_(std::make_unique<Impl>())
{
    impl_->events = std::move(events);
}

MusicLibrary::~MusicLibrary() = default;

// Indexes at once, so a folder that cannot be read is reported here, and Packages lists its files
// even if no song is ever looked up.
void MusicLibrary::AddFolder(const std::string& folder)
{
    impl_->folders.push_back(folder);
    impl_->IndexOf(folder);
}

void MusicLibrary::AddPackages(const std::vector<std::string>& paths)
{
    // The files are not opened yet. Of two paths with the same folded stem the first stays, and
    // the later one is missing from Packages as well.
    for (const std::string& path : paths)
        impl_->given.emplace(Folded(fs::path(path).stem().string()), path);
}

// Names and section are filled in first, so a song that is not found still says what was asked
// for. The checks then go from the outside in, and the first to fail sets the problem: package
// found, tables read, object present, data present, section in range.
MapSong MusicLibrary::Resolve(const TMusicRef& ref, int section, const std::string& mapPath)
{
    MapSong song;
    song.package = RawTextToUtf8(ref.Package);
    song.name = RawTextToUtf8(ref.Name);
    song.section = section;
    song.inMap = ref.InMap;
    // For music kept in the map, the map file takes the package's place and goes through the same
    // cache; ref.Package is not searched for.
    song.path = ref.InMap ? std::optional<std::string>(mapPath) : impl_->Find(Folded(ref.Package), mapPath);
    if (!song.path) {
        song.problem = kMissingPackage;
        return song;
    }
    // The cache is keyed by path: one package's facts, however many maps.
    Impl::Package& package = impl_->Read(*song.path);
    if (package.failure) {
        song.problem = package.failure;
        return song;
    }
    for (std::size_t i = 0; i < package.music.size(); ++i) {
        // A reference, because Count writes its result into the cached module for later songs.
        Impl::Module& module = package.music[i];
        if (!SameName(module.name, ref.Name))
            continue;
        // Comes before Count, as an object without data has nothing to load.
        if (module.size == 0) {
            song.problem = kNoModuleData;
            return song;
        }
        if (!module.counted)
            impl_->Count(*song.path, i, module);
        // Sections count from 0, so a module of 4 accepts 0 to 3. Negative numbers are turned down
        // before the cast makes them large unsigned ones.
        if (module.failure)
            song.problem = module.failure;
        else if (section < 0 || static_cast<std::uint32_t>(section) >= module.sections)
            song.problem = kNoSuchSection;
        return song;
    }
    song.problem = kNoSuchMusic;
    return song;
}

// Paths are compared as text: one both given and found in a folder, spelled alike, is listed once.
std::vector<std::string> MusicLibrary::Packages() const
{
    std::set<std::string> paths;
    for (const auto& [key, path] : impl_->given)
        paths.insert(path);
    for (const auto& [folder, index] : impl_->indexed)
        for (const auto& [key, path] : index)
            paths.insert(path);
    return {paths.begin(), paths.end()};
}

// A report with `error` set holds no songs and answers false, so a caller must ask about `error`
// separately.
bool MapReport::HasProblem() const
{
    if (song && song->problem)
        return true;
    return std::any_of(events.begin(), events.end(),
                       [](const MapEventSong& e) { return e.song && e.song->problem; });
}

MapReport ReadMapReport(const std::string& path, MusicLibrary& library)
{
    MapReport report;
    report.map = path;
    try {
        WithinMemory([&] {
            const TMapMusic music = ReadMapMusic(path);
            report.title = Utf8(music.Title);
            report.author = Utf8(music.Author);
            report.cdTrack = music.CdTrack;
            if (music.Song)
                report.song = library.Resolve(*music.Song, music.SongSection, path);
            for (const TMusicEvent& e : music.Events) {
                MapEventSong event;
                event.object = RawTextToUtf8(e.Object);
                if (e.Song)
                    event.song = library.Resolve(*e.Song, e.Section, path);
                // Where TransitionName gives an empty name, the transition stays unset and becomes
                // null in the JSON.
                if (e.Transition && !TransitionName(*e.Transition).empty())
                    event.transition = std::string(TransitionName(*e.Transition));
                event.silence = e.Silence;
                event.onceOnly = e.OnceOnly;
                event.allPlayers = e.AllPlayers;
                report.events.push_back(std::move(event));
            }
        });
    } catch (const Failure& f) {
        // Starts from an empty report, since title, author and some songs may have been filled in
        // before the failure.
        MapReport failed;
        failed.map = path;
        failed.error = f;
        return failed;
    }
    return report;
}

Json MapSongJson(const MapSong& song)
{
    // Package and name have been UTF-8 since Resolve; the path is still raw and is converted only
    // here, for showing.
    return Json{{"package", song.package},
                {"name", song.name},
                {"section", song.section},
                {"path", song.path ? Json(MessageToUtf8(*song.path)) : Json()},
                {"problem", OrNull(song.problem)}};
}

Json MapReportJson(const MapReport& report)
{
    // Made an array explicitly, so a map without events gives [] and not null.
    Json events = Json::array();
    for (const MapEventSong& e : report.events)
        events.push_back(Json{{"object", e.object},
                              {"song", e.song ? MapSongJson(*e.song) : Json()},
                              {"transition", OrNull(e.transition)},
                              {"silence", OrNull(e.silence)},
                              {"onceOnly", OrNull(e.onceOnly)},
                              {"allPlayers", OrNull(e.allPlayers)}});
    return Json{{"map", MessageToUtf8(report.map)},
                {"title", OrNull(report.title)},
                {"author", OrNull(report.author)},
                {"song", report.song ? MapSongJson(*report.song) : Json()},
                {"cdTrack", report.cdTrack ? Json(*report.cdTrack) : Json()},
                {"events", std::move(events)},
                {"error", report.error ? Json(FailureText(*report.error)) : Json()}};
}

std::vector<MusicUses> ByMusic(const std::vector<MapReport>& maps)
{
    std::vector<MusicUses> uses;
    const auto play = [&](const MapReport& map, const MapSong& song, const std::string& object) {
        // Keys are folded, so "Foundry" and "FOUNDRY" with the same section share an entry. The
        // first song met supplies its spelling, path and problem.
        auto it = std::find_if(uses.begin(), uses.end(), [&](const MusicUses& u) { return SongKey(u.song) == SongKey(song); });
        if (it == uses.end()) {
            uses.push_back({song, {}});
            it = std::prev(uses.end());
        }
        it->plays.push_back({map.map, map.title, object});
    };
    for (const MapReport& map : maps) {
        if (map.song)
            play(map, *map.song, "");
        for (const MapEventSong& e : map.events)
            if (e.song)
                play(map, *e.song, e.object);
    }
    // Sections compare as numbers, so 2 comes before 10.
    std::stable_sort(uses.begin(), uses.end(),
                     [](const MusicUses& a, const MusicUses& b) { return SongKey(a.song) < SongKey(b.song); });
    return uses;
}

Json MusicUsesJson(const MusicUses& uses)
{
    Json json = MapSongJson(uses.song);
    Json plays = Json::array();
    for (const MusicPlay& p : uses.plays)
        plays.push_back(Json{{"map", MessageToUtf8(p.map)},
                             {"title", OrNull(p.title)},
                             {"object", p.object.empty() ? Json() : Json(p.object)}});
    // Added last because ordered_json keeps the order of insertion, which puts the plays after the
    // song's own fields.
    json["playedIn"] = std::move(plays);
    return json;
}

MapsSummary Summarize(const std::vector<MapReport>& maps, const MusicLibrary& library)
{
    MapsSummary summary;
    std::map<std::string, PackageNeed> needs;  // by folded name
    std::vector<std::string> order;
    std::set<std::string> played;
    const auto need = [&](const MapReport& map, const MapSong& song) {
        if (song.inMap)
            return;
        const std::string key = Folded(song.package);
        // try_emplace leaves an existing entry alone, so the first song to name a package gives
        // its spelling and path.
        auto [it, added] = needs.try_emplace(key, PackageNeed{song.package, song.path, {}});
        if (added)
            order.push_back(key);
        // A map with three songs from one package is listed once under it.
        if (std::find(it->second.maps.begin(), it->second.maps.end(), map.map) == it->second.maps.end())
            it->second.maps.push_back(map.map);
        // Noted for each song and not taken from `needs`: maps in different folders may find
        // different files under one name, and each of those counts. A song with a problem counts
        // too, as long as its package was found.
        if (song.path)
            played.insert(*song.path);
    };
    for (const MapReport& map : maps) {
        if (map.error) {
            ++summary.failed;
            continue;
        }
        ++summary.read;
        if (map.song)
            need(map, *map.song);
        for (const MapEventSong& e : map.events)
            if (e.song)
                need(map, *e.song);
    }
    std::sort(order.begin(), order.end());
    for (const std::string& key : order) {
        // Copied only now, when each entry's list of maps is complete.
        summary.used.push_back(needs.at(key));
        if (!needs.at(key).path)
            summary.missing.push_back(needs.at(key));
    }
    // Comparing as text works because the played paths came from this same library, in its own
    // spelling.
    for (const std::string& path : library.Packages())
        if (played.count(path) == 0)
            summary.unplayed.push_back(path);
    return summary;
}

MapPlays::MapPlays(const std::vector<MapReport>& maps)
{
    std::map<std::string, std::string> canonical;
    const auto add = [&](const MapReport& map, const MapSong& song) {
        // Only songs that can play are kept; a missing section or an unreadable package gives no
        // place.
        if (!song.path || song.problem)
            return;
        // Making a path canonical asks the file system, so each spelling is resolved once, however
        // many songs share it.
        auto found = canonical.find(*song.path);
        if (found == canonical.end())
            found = canonical.emplace(*song.path, CanonicalPath(*song.path)).first;
        byPackage_[found->second].push_back({song.name, song.section, {map.title.value_or(""), map.map}});
    };
    for (const MapReport& map : maps) {
        if (map.song)
            add(map, *map.song);
        for (const MapEventSong& e : map.events)
            if (e.song)
                add(map, *e.song);
    }
}

std::vector<MapPlays::Place> MapPlays::Of(const std::string& packagePath, std::string_view music, int section) const
{
    std::vector<Place> places;
    // Has to go through the same function as the keys, or another spelling of the path would miss
    // its entry.
    const auto found = byPackage_.find(CanonicalPath(packagePath));
    if (found == byPackage_.end())
        return places;
    // Entries lie in the maps' order. A map whose own song and an event both play section 2 has
    // two equal entries, and the second is dropped.
    for (const Entry& e : found->second)
        if (e.section == section && SameName(e.music, music) &&
            std::find(places.begin(), places.end(), e.place) == places.end())
            places.push_back(e.place);
    return places;
}
