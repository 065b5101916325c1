/*
 * Turns a list of packages into a numbered album and settles, against what an earlier run left in
 * the folder, what each track still needs. AlbumOrder and ReadAlbum give the modules; each must
 * have its survey before NumberTracks makes tracks of them. EarlierFiles then picks the files that
 * are still as recorded, and RipAlbum::Decide plans the moves, retags and renders without touching
 * the disk. Moved, Retagged and Rendered take the outcomes back into the tracks and the `earlier`
 * list, from which the manifest is written.
 */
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
#include "rip/Ripping.h"
#include "rip/Sha256.h"

namespace fs = std::filesystem;

namespace {

void Tell(const RipReport& report, const std::string& note, RipHint hint = RipHint::None)
{
    // A report may come without a note callback, and calling an empty std::function would throw.
    if (report.note)
        report.note(note, hint);
}

bool Listed(const std::vector<RipFile>& files, const std::string& file)
{
    return std::any_of(files.begin(), files.end(), [&](const RipFile& f) { return f.file == file; });
}

void Unlist(std::vector<RipFile>& files, const std::string& file)
{
    std::erase_if(files, [&](const RipFile& f) { return f.file == file; });
}

std::string Counted(std::size_t n, const std::string& one, const std::string& many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string InDir(const std::string& dir, const std::string& file)
{
    return (fs::path(dir) / file).string();
}

// The maps that play `section` of the module in any of its packages, each
// once, in the maps' order.
std::vector<RipPlace> PlacesOf(const MapPlays& plays, const RipModule& module, int section)
{
    std::vector<RipPlace> places;
    for (std::size_t p = 0; p < module.packages.size(); ++p) {
        // objects runs alongside packages, since a module may have another name in each. A package
        // with no entry there is looked up by the module's first name.
        const std::string& object = p < module.objects.size() ? module.objects[p] : module.name;
        for (const MapPlays::Place& place : plays.Of(module.packages[p], object, section)) {
            // Compared in UTF-8, the form the places are kept in. A map reached through two
            // packages is listed once, with the title found first.
            const bool listed = std::any_of(places.begin(), places.end(),
                                            [&](const RipPlace& r) { return r.map == MessageToUtf8(place.map); });
            if (!listed)
                places.push_back({place.title, MessageToUtf8(place.map)});
        }
    }
    // Sorted at the end because the places were gathered package by package, not in the order of
    // the maps.
    std::stable_sort(places.begin(), places.end(),
                     [](const RipPlace& a, const RipPlace& b) { return NaturalLess(a.map, b.map); });
    return places;
}

std::string AlbumAsGiven(const RipRequest& request)
{
    // The fallback uses the first name as the request gives it, before AlbumOrder sorts anything.
    // With neither an album nor a name the result is empty, and the callers deal with that.
    return request.album.empty() && !request.named.empty() ? DefaultAlbum(request.named.front()) : request.album;
}

}  // namespace

// Tells a missing answer from an empty one: nullopt when there was no folder to search or `opened`
// left no map, a MapPlays otherwise. NumberTracks keeps the same difference in playedIn.
std::optional<MapPlays> AlbumMapPlays(const RipRequest& request, const std::vector<std::string>& packages,
                                      const RipReport& report, const std::function<bool()>& cancelled,
                                      const std::function<bool(const std::string& map)>& opened)
{
    std::vector<std::string> named = request.maps;
    // The folders beside the packages are a fallback, not an addition: one map named in the
    // request is enough to keep them out.
    if (named.empty())
        for (const std::string& package : packages)
            for (const std::string& folder : FoldersBeside(package, "Music", "Maps"))
                if (std::find(named.begin(), named.end(), folder) == named.end())
                    named.push_back(folder);
    if (named.empty())
        return std::nullopt;
    const WalkEvents events{[&](const std::string& file, const Failure& f) {
                                Tell(report, FailureMessage(file, f) + ": no track says it plays there");
                            },
                            cancelled};
    bool ok = true;
    std::vector<FoundFile> maps = FilesIn(named, kMapFiles, events, ok);
    if (opened) {
        std::erase_if(maps, [&](const FoundFile& map) { return !opened(map.path); });
        if (maps.empty())
            return std::nullopt;
    }
    // One library over the album's packages serves all the maps, so it is built once, ahead of the
    // loop.
    MusicLibrary library(events);
    library.AddPackages(packages);
    std::vector<MapReport> reports;
    for (const FoundFile& map : maps) {
        // Leaves the loop, not the function: places from the maps read before the cancel are still
        // returned.
        if (cancelled && cancelled())
            break;
        MapReport r = ReadMapReport(map.path, library);
        if (r.error)
            Tell(report, FailureMessage(map.path, *r.error) + ": no track says it plays there");
        reports.push_back(std::move(r));
    }
    return MapPlays(reports);
}

// Lets a caller handle a failed action as text, empty for success. It catches package failures,
// lack of memory and system errors; anything else goes through.
std::string RipFailureOf(const std::function<void()>& action)
{
    try {
        action();
        return {};
    } catch (const Failure& f) {
        // With the system's reason, as every other command says it.
        return FailureMessage({}, f);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const std::system_error& e) {
        return std::string("Cannot start the audio encoder (") + e.code().message() + ")";
    }
}

// The album's name made fit for a folder, with a fallback for one that has nothing usable.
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
    // A name of blanks alone counts as none and gives way to AlbumName. Any other is passed on
    // untrimmed, as the test trims only for itself.
    return RipRecord::Start(TagText(Trimmed(given).empty() ? AlbumName(request) : given), TagText(request.artist),
                            RipOptionsJson(request.format, request.quality, request.choice));
}

// Takes the list by value and sorts its own copy, so the caller's order stands. Equal names stay
// as given, which keeps the numbering the same from run to run.
std::vector<std::string> AlbumOrder(std::vector<std::string> packages)
{
    std::stable_sort(packages.begin(), packages.end(),
                     [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
    return packages;
}

// Modules come back in the order they are first met, without surveys. Stubs and failures go to the
// record instead, so one bad package does not end the album.
std::vector<RipModule> ReadAlbum(const std::vector<std::string>& inOrder, RipRecord& record, const RipReport& report,
                                 const std::function<bool()>& cancelled)
{
    std::vector<RipModule> modules;
    // A place stays valid while modules grows; a pointer or reference to an element might not.
    std::unordered_map<std::string, std::size_t> seen;  // a module's hash: its place in modules
    for (const std::string& path : inOrder) {
        if (cancelled && cancelled())
            break;
        const std::string shown = MessageToUtf8(path);
        // A failure gives up the rest of this package only. If the third of five modules cannot be
        // read, the first two stay and the last two are not reached.
        try {
            const OpenPackage open(path, Reading::Tables);
            const TPackageTables& tables = open.Tables();
            for (const TMusicExport& music : tables.Music) {
                const std::string name = RawTextToUtf8(tables.Name(music));
                // Caught before the bytes are asked for, so a stub is neither hashed nor surveyed
                // and takes no track number.
                if (music.Size == 0) {
                    Tell(report, shown + ": " + name + " holds no module data: listed as a stub");
                    record.stubs.push_back({shown, name});
                    continue;
                }
                const ModuleBytes bytes = WithinMemory([&] { return open.Bytes(music); });
                const std::span<const char> span(bytes.data.get(), bytes.size);
                std::string sha = Sha256Hex(span);
                if (const auto same = seen.find(sha); same != seen.end()) {
                    RipModule& first = modules[same->second];
                    // The same bytes in another package add that package and the name they have
                    // there, always as a pair, because PlacesOf reads both lists by one index. In
                    // the same package they add nothing and are told as a repeat.
                    if (std::find(first.packages.begin(), first.packages.end(), shown) == first.packages.end()) {
                        first.packages.push_back(shown);
                        first.objects.push_back(name);
                    }
                    else
                        Tell(report, shown + ": " + name + " repeats " + first.name + ": ripped once");
                    continue;
                }
                seen.emplace(sha, modules.size());
                RipModule module;
                module.sha256 = std::move(sha);
                module.bytes.assign(span.begin(), span.end());
                module.packages.push_back(shown);
                module.objects.push_back(name);
                module.name = name;
                module.packageName = TagText(fs::path(path).stem().string());
                module.type = RawTextToUtf8(tables.Type(music));
                modules.push_back(std::move(module));
            }
        } catch (const Failure& f) {
            // No object and section -1: the failure concerns the package, not one track of it.
            RipFailure failure{shown, {}, -1, f.what()};
            if (report.failed)
                report.failed(failure);
            record.failures.push_back(std::move(failure));
        }
    }
    return modules;
}

// Works in two passes. The first hands out numbers and marks which modules have tracks; the second
// fills in titles, file names and tags, which need the final count and the titles of the whole
// album. The survey's seconds, silent and passes are read by section and must be equally long.
std::vector<RipTrack> NumberTracks(std::vector<RipModule>& modules, const RipRequest& request, RipRecord& record,
                                   const RipReport& report, const MapPlays* plays)
{
    std::vector<RipTrack> tracks;
    for (std::size_t m = 0; m < modules.size(); ++m) {
        RipModule& module = modules[m];
        // A module that could not be surveyed is reported with its own error and uses up no
        // number.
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
            // A silent section takes no number either, so the numbers have no gaps. With sections
            // 0, 1 and 2 and 1 silent, tracks 1 and 2 are sections 0 and 2, and both still say 3
            // sections.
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
    // Leads from a module's place to its place in sources, which skips modules without tracks so
    // that their titles cannot count as doubles. A skipped module keeps a 0 here that is never
    // read, as no track points to it.
    std::vector<std::size_t> titled(modules.size());
    for (std::size_t m = 0; m < modules.size(); ++m) {
        if (!modules[m].tracks)
            continue;
        titled[m] = sources.size();
        sources.push_back({modules[m].survey->title, modules[m].packageName});
    }
    const std::vector<std::string> titles = AlbumTitles(sources);
    const auto total = static_cast<int>(tracks.size());
    // Digits for the number in a file name, at least two: 9 tracks give 2, 120 tracks give 3.
    const int width = std::max<int>(2, static_cast<int>(std::to_string(total).size()));
    for (RipTrack& track : tracks) {
        const RipModule& module = modules[track.module];
        const std::string& title = titles[titled[track.module]];
        track.tags.title = TrackTitle(title, title, track.section, track.sections);
        // Built from the title as tagged, so that file name and tag agree. Decide compares this
        // name with the earlier one to find renames.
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
        // Without map data playedIn stays unset; with it, a track that no map plays gets an empty
        // list.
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

// Goes from cheap proof to dear: size, then time, then hash. Say 1000 bytes, time 50 and a hash
// are recorded. At 999 bytes the file is Changed; at 1000 bytes and time 50, Unchanged; at time 60
// its hash decides, and NeedsHash is the answer until that has been read.
Standing StandingIn(const RipSnapshot& snapshot, const std::string& name, const RipFile& file)
{
    const auto found = snapshot.find(name);
    if (found == snapshot.end() || !found->second.regular)
        return Standing::Gone;
    const RipFolderEntry& now = found->second;
    if (now.bytes != file.bytes)
        return Standing::Changed;
    // Equal size and time are enough; the hash is not looked at, so files left alone need not be
    // read.
    if (file.modified && *file.modified == now.modified)
        return Standing::Unchanged;
    if (file.hash) {
        if (!now.hash)
            return Standing::NeedsHash;
        return *now.hash == *file.hash ? Standing::Unchanged : Standing::Changed;
    }
    // With no hash recorded, a time that differs means a change. With no time either, the size
    // that already matched is all there is to go by.
    return file.modified ? Standing::Changed : Standing::Unchanged;
}

FileState StateIn(const RipSnapshot& snapshot, const RipFile& file)
{
    return StateIn(snapshot, file.file, file);
}

// The name is given apart from the record, so a file can be checked under a name other than the
// one it was recorded by.
FileState StateIn(const RipSnapshot& snapshot, const std::string& name, const RipFile& file)
{
    switch (StandingIn(snapshot, name, file)) {
    case Standing::Gone:
        return FileState::Gone;
    case Standing::Unchanged:
        return FileState::Unchanged;
    default:
        // A hash not read is no proof: taken as changed, so never replaced.
        return FileState::Changed;
    }
}

std::vector<RipFile> EarlierFiles(const RipRecord& before, const RipSnapshot& snapshot, const std::string& shownDir,
                                  const RipReport& report)
{
    std::vector<RipFile> earlier;
    // Each entry is a copy, so refreshing its time leaves the old record as it was. Files that are
    // gone drop out without a note.
    for (RipFile file : before.Owned()) {
        const FileState state = StateIn(snapshot, file);
        if (state == FileState::Unchanged) {
            // Known by its bytes now: next time by this time again.
            file.modified = snapshot.at(file.file).modified;
            earlier.push_back(file);
        } else if (state == FileState::Changed) {
            Tell(report, InDir(shownDir, file.file) + " was changed since it was ripped: kept", RipHint::Changed);
        }
    }
    return earlier;
}

void RipAlbum::Fail(RipFailure failure, const RipReport& report)
{
    // Reported first, since the next step moves the failure into the record and leaves nothing to
    // show.
    if (report.failed)
        report.failed(failure);
    record.failures.push_back(std::move(failure));
    failed = true;
}

void RipAlbum::FailTrack(std::size_t t, const std::string& error, const RipReport& report, RipHint hint)
{
    RipTrack& track = tracks[t];
    Fail({track.packages.front(), track.moduleName, track.section, error, hint}, report);
    // The Failed state also holds back what is still planned: Moves answers false for this track
    // from now on.
    track.state = RipTrack::State::Failed;
}

// Sorts each track into one of four: left to its user, kept, moved or retagged (perhaps both), or
// rendered. It only plans; apart from the tracks' own fields nothing is carried out here.
RipDecision RipAlbum::Decide(const RipRecord& before, const RipSnapshot& snapshot, const RipReport& report)
{
    RipDecision decision;
    struct Rename {
        std::size_t track;
        std::string from;
    };
    std::vector<Rename> renames;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        RipTrack& track = tracks[t];
        // With force no earlier track is looked up, so the state is Gone and the track is
        // rendered.
        const std::optional<RipEarlierTrack> made = request.force ? std::nullopt : before.Made(track, record);
        const FileState state = made ? StateIn(snapshot, made->file) : FileState::Gone;
        // This holds only under the name the album wants. A changed file under another name is not
        // in the way, so that track falls through and is rendered anew.
        if (state == FileState::Changed && made->file.file == track.file) {
            // The user's now, under the name the album gives it: still the
            // album's track, with what was recorded of it, so that the next
            // run says so again.
            track.state = RipTrack::State::Done;
            track.seconds = made->seconds;
            track.bytes = made->file.bytes;
            track.modified = made->file.modified;
            track.hash = made->file.hash;
            continue;
        }
        if (state == FileState::Unchanged) {
            track.seconds = made->seconds;
            track.bytes = made->file.bytes;
            // The time comes from the folder, not the record: the file may have been matched by
            // its hash, and the fresh time spares that next run.
            track.modified = snapshot.at(made->file.file).modified;
            track.hash = made->file.hash;
            const bool moves = made->file.file != track.file;
            const bool retag = !SameJson(made->tags, TagsJson(track.tags));
            if (moves)
                renames.push_back({t, made->file.file});
            if (retag)
                decision.retags.push_back(t);
            // A track that needs a move or a retag is not Done yet; Moved or Retagged makes it so.
            if (!moves && !retag) {
                track.state = RipTrack::State::Done;
                ++decision.kept;
            }
            continue;
        }
        decision.renders.push_back(t);
        decision.seconds += modules[track.module].survey->seconds[static_cast<std::size_t>(track.section)];
    }
    if (decision.kept != 0)
        Tell(report, decision.kept == 1
                         ? "1 track was ripped before the same way and is whole: kept"
                         : std::to_string(decision.kept) + " tracks were ripped before the same way and are whole: kept");

    // The moves in an order that never takes a name another move still has
    // to leave; moves that wait on each other in a ring go by a name of
    // their own first. What the folder holds and what rip owns are followed
    // move by move, so that a name standing for a file rip did not make (or
    // that its user changed) is refused where it would be taken.
    std::set<std::string> present;
    for (const auto& [name, entry] : snapshot)
        present.insert(name);
    // A copy, because the plan runs ahead of the disk; `earlier` itself changes only as the moves
    // are reported.
    std::vector<RipFile> owned = earlier;
    int parked = 0;
    while (!renames.empty()) {
        bool moved = false;
        for (auto it = renames.begin(); it != renames.end();) {
            const std::string& to = tracks[it->track].file;
            // Waits while another rename still has to leave the wanted name. For 01 to 02 and 02
            // to 03, the first waits, 02 to 03 is planned, and the next round plans 01 to 02.
            const bool waits = std::any_of(renames.begin(), renames.end(),
                                           [&](const Rename& other) { return other.from == to; });
            if (waits) {
                ++it;
                continue;
            }
            RipMove move{it->track, it->from, to, false, {}};
            // A name in use is free to take only if rip owns the file there. A refused move still
            // goes into the plan, so that Moved can fail its track with the reason.
            if (present.count(to) != 0 && !Listed(owned, to)) {
                move.refused = InDir(shownDir, to) + " exists";
            } else {
                present.erase(it->from);
                present.insert(to);
                // The name taken is now present but not owned, so a second move onto it would be
                // refused.
                Unlist(owned, to);
                Unlist(owned, it->from);
            }
            decision.moves.push_back(std::move(move));
            it = renames.erase(it);
            moved = true;
        }
        if (moved || renames.empty())
            continue;
        // A ring: one of them steps aside, under a name no file holds, in
        // any case.
        Rename& first = renames.front();
        // For a swap of 01 and 02 both wait. 01 steps aside to .rip-moving-1-01, then 02 goes to
        // 01, then the parked file to 02: three moves for two tracks.
        std::string aside;
        do
            aside = ".rip-moving-" + std::to_string(++parked) + "-" + first.from;
        // Compared with case folded, since on a file system that ignores case a name differing
        // only in case is the same file. The number goes up until none matches.
        while (std::any_of(present.begin(), present.end(),
                           [&](const std::string& name) { return FoldCase(name) == FoldCase(aside); }));
        decision.moves.push_back({first.track, first.from, aside, true, {}});
        present.erase(first.from);
        present.insert(aside);
        for (RipFile& f : owned)
            if (f.file == first.from)
                f.file = aside;
        // The rename stays in the list with its new start, which frees the old name for whichever
        // rename waited on it.
        first.from = aside;
    }

    // The longest first, so that no job is left with a long one at the end.
    std::stable_sort(decision.renders.begin(), decision.renders.end(), [&](std::size_t a, std::size_t b) {
        const RipTrack& x = tracks[a];
        const RipTrack& y = tracks[b];
        return modules[x.module].survey->seconds[static_cast<std::size_t>(x.section)] >
               modules[y.module].survey->seconds[static_cast<std::size_t>(y.section)];
    });
    return decision;
}

// Asked before a move is made. If a track's step aside failed, its second move would start from a
// name that does not exist.
bool RipAlbum::Moves(const RipMove& move) const
{
    return tracks[move.track].state != RipTrack::State::Failed;
}

void RipAlbum::Moved(const RipMove& move, const std::string& error, const RipReport& report)
{
    if (!move.refused.empty() || !error.empty()) {
        if (move.refused.empty())
            FailTrack(move.track, error, report);
        else
            FailTrack(move.track, move.refused, report, RipHint::InTheWay);
        // Still rip's, where it stands: the next run finds it there.
        return;
    }
    // A step aside changes only where the file is listed. The track is not Done until its second
    // move gives it the final name.
    if (move.aside) {
        for (RipFile& f : earlier)
            if (f.file == move.from)
                f.file = move.to;
        return;
    }
    // Both names leave the list: the file at `to` was replaced, and the one from `from` now
    // belongs to its track, which the manifest lists itself.
    Unlist(earlier, move.to);
    Unlist(earlier, move.from);
    tracks[move.track].state = RipTrack::State::Done;
}

void RipAlbum::TellMoves(const RipDecision& decision, const RipReport& report) const
{
    // Steps aside are left out, so the swap that takes three moves is told as 2 tracks.
    const auto count = static_cast<std::size_t>(
        std::count_if(decision.moves.begin(), decision.moves.end(), [](const RipMove& m) { return !m.aside; }));
    if (count != 0)
        Tell(report, Counted(count, "track", "tracks") + " renamed for the album's new order and titles");
}

void RipAlbum::Retagged(std::size_t t, const std::string& error, const RipFile& now, const RipReport& report)
{
    if (!error.empty()) {
        FailTrack(t, error, report);
        return;
    }
    // Writing tags changes the file, so its new size, time and hash replace the old ones. With the
    // old ones recorded, the next run would take the file for one its user changed.
    RipTrack& track = tracks[t];
    track.bytes = now.bytes;
    track.modified = now.modified;
    track.hash = now.hash;
    track.retagging = false;
    track.state = RipTrack::State::Done;
}

void RipAlbum::TellRetags(std::size_t retagged, const RipReport& report) const
{
    if (retagged != 0)
        Tell(report, Counted(retagged, "track", "tracks") + " retagged, not rendered again");
}

// `made` carries the final name's size, time and hash, whatever name the bytes still have.
// RipEngine sets written back to false until the rename is done.
void RipAlbum::Rendered(std::size_t t, const std::string& error, const RipFile& made, std::uint64_t frames,
                        const RipReport& report)
{
    if (!error.empty()) {
        FailTrack(t, error, report);
        return;
    }
    RipTrack& track = tracks[t];
    track.frames = frames;
    track.bytes = made.bytes;
    track.modified = made.modified;
    track.hash = made.hash;
    track.state = RipTrack::State::Done;
    track.written = true;
}

// True for any file when the run is forced; otherwise only for names still among the earlier
// files, which EarlierFiles found unchanged.
bool RipAlbum::Replaces(const std::string& file) const
{
    return request.force || Listed(earlier, file);
}

// Belongs after the moves and renders, which take names off `earlier`; before them, files waiting
// to be renamed would be named for removal.
std::vector<std::string> RipAlbum::Leftovers(const RipSnapshot& snapshot)
{
    std::set<std::string> named;
    for (const RipTrack& track : tracks)
        named.insert(track.file);
    std::vector<std::string> remove;
    std::vector<RipFile> left;
    for (const RipFile& file : earlier) {
        if (StateIn(snapshot, file) != FileState::Unchanged)
            continue;  // gone, or its user's now
        // Failed tracks count as named too, so an older file under such a track's name is not
        // removed.
        if (named.count(file.file) == 0)
            remove.push_back(file.file);
        // Files due to be removed stay listed until Removed hears of it. A run that stops in
        // between still knows them as rip's.
        left.push_back(file);
    }
    earlier = std::move(left);
    return remove;
}

// Called once the file is gone, so that list and folder agree.
void RipAlbum::Removed(const std::string& file, const RipReport& report)
{
    Unlist(earlier, file);
    Tell(report, "removed " + InDir(shownDir, file) + ": an earlier rip made it and the album no longer holds it");
}

std::string RipAlbum::ManifestText() const
{
    // The earlier files go in beside the tracks, so that the next run can still recognise those
    // that remain.
    return record.Text(tracks, request.format.rate, earlier);
}

std::string RipAlbum::PlaylistText() const
{
    return RipPlaylistText(tracks, request.format.rate);
}

// Counts kept, moved, retagged and rendered tracks, and those left as their user changed them;
// failed and unfinished ones are not in it.
std::size_t RipAlbum::Done() const
{
    return static_cast<std::size_t>(std::count_if(tracks.begin(), tracks.end(), [](const RipTrack& track) {
        return track.state == RipTrack::State::Done;
    }));
}
