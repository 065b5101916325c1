// umxtool maps: which music each map plays and what the Music folders lack
// of it, as lines for a person or JSON for a script. The finding and
// checking are operations/MapSongs'; this only words it.
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "FolderWalk.h"
#include "Interrupts.h"
#include "PathText.h"
#include "Report.h"
#include "operations/MapSongs.h"
#include "package/Failure.h"

namespace {

// "PACKAGE.NAME, section N  PATH", "... MISSING", or "...  PATH  (PROBLEM)".
std::string SongText(const MapSong& song)
{
    std::string text = TerminalText(song.package + "." + song.name) + ", section " + std::to_string(song.section);
    // Without a path there is no file to name, so a problem is worded only for a song that has
    // one.
    if (!song.path)
        return text + "  MISSING";
    text += "  " + ShownPath(*song.path);
    if (song.problem)
        text += "  (" + TerminalText(*song.problem) + ")";
    return text;
}

// Only an absent text gives "(none)"; one that is present but empty prints as nothing.
std::string TitleText(const std::optional<std::string>& text)
{
    return text ? TerminalText(*text) : "(none)";
}

// What an event does besides its song: its transition and the flags it sets.
std::string EventDetails(const MapEventSong& e)
{
    // Collected first, so that the brackets appear only if there is something to put in them.
    std::vector<std::string> details;
    if (e.transition)
        details.push_back(*e.transition);
    // A flag the event leaves unset counts as false here, so the line does not tell the two apart.
    if (e.silence.value_or(false))
        details.push_back("silence");
    if (e.onceOnly.value_or(false))
        details.push_back("once only");
    if (e.allPlayers.value_or(false))
        details.push_back("all players");
    std::string text;
    // The first detail opens the bracket and later ones follow a comma: "silence" and "once only"
    // give " (silence, once only)".
    for (const std::string& d : details)
        text += (text.empty() ? " (" : ", ") + d;
    return text.empty() ? text : text + ")";
}

// Prints a map's block, ended by a blank line that sets it off from the next map or the summary.
// RunMaps calls it only for a map read without an error.
void PrintMap(const MapReport& map)
{
    std::cout << ShownPath(map.map) << "\n"
              << "  Title: " << TitleText(map.title) << "\n"
              << "  Author: " << TitleText(map.author) << "\n"
              << "  Song: " << (map.song ? SongText(*map.song) : "none") << "\n";
    if (map.cdTrack)
        std::cout << "  CD track: " << *map.cdTrack << "\n";
    for (const MapEventSong& e : map.events)
        std::cout << "  Event " << TerminalText(e.object) << ": " << (e.song ? SongText(*e.song) : "no song")
                  << EventDetails(e) << "\n";
    std::cout << "\n";
}

// Turns the listing round: each song once, with the places that play it. It needs the reports of
// all maps, so it runs after the last one is read.
void PrintByMusic(const std::vector<MapReport>& maps, bool json)
{
    for (const MusicUses& uses : ByMusic(maps)) {
        if (json) {
            // By default dump throws on text that is not valid UTF-8; replace puts a substitute
            // character there instead and the line is still written.
            std::cout << MusicUsesJson(uses).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                      << "\n";
            continue;
        }
        std::cout << SongText(uses.song) << "\n";
        for (const MusicPlay& play : uses.plays)
            std::cout << "  " << TitleText(play.title) << " (" << ShownPath(play.map) << ")"
                      << (play.object.empty() ? "" : ", " + TerminalText(play.object)) << "\n";
        std::cout << "\n";
    }
}

// Totals over the whole run. A package is listed with its path or as MISSING, and the missing ones
// come again with the maps that need them.
void PrintSummary(const MapsSummary& summary)
{
    std::cout << "Maps read: " << summary.read;
    if (summary.failed != 0)
        std::cout << " (" << summary.failed << " could not be read)";
    std::cout << "\nPackages used: " << summary.used.size() << "\n";
    for (const PackageNeed& need : summary.used)
        std::cout << "  " << TerminalText(need.package) << "  " << (need.path ? ShownPath(*need.path) : "MISSING")
                  << "\n";
    std::cout << "Packages missing: " << summary.missing.size() << "\n";
    for (const PackageNeed& need : summary.missing) {
        std::string maps;
        for (const std::string& map : need.maps)
            maps += (maps.empty() ? "" : ", ") + ShownPath(map);
        std::cout << "  " << TerminalText(need.package) << ": " << maps << "\n";
    }
    std::cout << "Packages no map plays: " << summary.unplayed.size() << "\n";
    for (const std::string& path : summary.unplayed)
        std::cout << "  " << ShownPath(path) << "\n";
}

}  // namespace

// Indexes the music folders, finds the maps, then reads them one by one against that index. The
// exit status is gathered on the way in two flags: ok for what could not be read, problems for
// what the maps' music lacks.
int RunMaps(const MapsOptions& options)
{
    // Comes before the folder walks, which can then be ended by Ctrl-C as well.
    CatchInterrupts();
    bool ok = true;
    WalkEvents walk = ReportedWalk();
    // Replaces the handler so that a failure also counts towards the exit status. It has to be set
    // before the library is built from walk, and it refers to ok, which is declared earlier and so
    // outlives both.
    walk.failed = [&ok](const std::string& file, const Failure& failure) {
        ReportFailure(file, failure);
        ok = false;
    };
    MusicLibrary library(walk);
    for (const std::string& folder : options.music)
        library.AddFolder(folder);
    const std::vector<FoundFile> found = MapsIn(options.paths, ok);

    std::vector<MapReport> maps;
    bool problems = false;
    for (const FoundFile& file : found) {
        if (Interrupted())
            return kInterruptedStatus;
        MapReport report = ReadMapReport(file.path, library);
        // Kept apart from ok, since a problem changes the exit status only where options.check
        // asks for it.
        problems = problems || report.HasProblem();
        // Written as soon as the map is read, so an interrupted run has already given the lines of
        // the maps before it.
        if (options.json && !options.byMusic)
            std::cout << MapReportJson(report).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                      << "\n";
        if (report.error) {
            ok = false;
            // A map's JSON line carries its failure; otherwise it goes to
            // standard error, as every command's does.
            if (!options.json || options.byMusic)
                ReportFailure(report.map, *report.error);
        } else if (!options.json && !options.byMusic) {
            PrintMap(report);
        }
        // Moved from only here, after its last use; the reports are kept for the listing by music
        // and the summary.
        maps.push_back(std::move(report));
    }
    // Catches an interrupt during the last map, or one that ended the walk before any map was
    // found, so no summary is printed for part of the maps.
    if (Interrupted())
        return kInterruptedStatus;
    if (options.byMusic)
        PrintByMusic(maps, options.json);
    if (!options.json)
        PrintSummary(Summarize(maps, library));
    // With check set, one map with a problem gives kFileFailedStatus even if every file was read;
    // without it the same run ends with 0.
    return FinishStandardOutput(ok && !(options.check && problems) ? 0 : kFileFailedStatus);
}
