#pragma once
// Which map plays which music, and what a game folder lacks of it: each
// map's song and music events (package/MapMusic.h) looked up among the
// music packages, as the game would find them, and checked against what
// those packages hold. umxtool's maps, rip's "Played in" and the page run
// on this; it prints nothing.
//
// A map names its music by package and object name ("Foundry.Foundry") and
// a section; the game finds the package by its name, case ignored, in its
// Music folder. Here the folders searched are those the caller gives first,
// then the Music folders beside the Maps folders on the map's own path.
//
// Texts in the results are UTF-8: what the map holds (titles, authors,
// names) is Windows-1252 made UTF-8; paths are kept as they are, for the
// caller to open and to show as its front shows paths.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "operations/FileWalk.h"
#include "package/Failure.h"
#include "package/MapMusic.h"

// The problems of a song, as the JSON and the text name them.
inline constexpr const char* kMissingPackage = "missing package";
inline constexpr const char* kNoSuchMusic = "no such music";    // the package holds no music object of the name
inline constexpr const char* kNoSuchSection = "no such section";  // the module has fewer sections
inline constexpr const char* kNoModuleData = "no module data";    // a dedicated server's copy: the object alone

// The folders named "Music" (any case) beside each folder named "Maps" (any
// case) on `mapPath`, nearest first, as the path is written; a relative path
// that names none is taken from the current folder ("DM-Deck.unr" inside
// Maps). Only folders that are there.
std::vector<std::string> DefaultMusicFolders(const std::string& mapPath);

// The folders named `beside` (any case) next to each folder named `onPath`
// (any case) on `path`, nearest first: DefaultMusicFolders is ("Maps",
// "Music"); rip's maps are ("Music", "Maps") of its packages.
std::vector<std::string> FoldersBeside(const std::string& path, std::string_view onPath, std::string_view beside);

// A song as a map names it, found or not.
struct MapSong {
    std::string package;  // as the map names it; for music kept in the map, the map's own package ("MyLevel")
    std::string name;     // the music object's
    int section = 0;
    bool inMap = false;   // the music lies in the map itself; path is then the map's
    std::optional<std::string> path;     // the package's file; none where it is missing
    std::optional<std::string> problem;  // one of the k... above, or the message of a package or
                                         // module that cannot be read; none where it plays
};

// The music packages of some folders, indexed by name (case ignored), and
// what a song needs of each: its music objects and each module's section
// count, read once however many maps name them. A package that cannot be
// read is remembered with its failure.
class MusicLibrary {
public:
    // `events` hears of a folder that cannot be read while it is indexed.
    explicit MusicLibrary(WalkEvents events = {});
    ~MusicLibrary();
    MusicLibrary(const MusicLibrary&) = delete;
    MusicLibrary& operator=(const MusicLibrary&) = delete;

    // A folder searched before any map's own (--music), in the order added.
    void AddFolder(const std::string& folder);
    // Packages searched before any folder, by their file's name (rip's).
    void AddPackages(const std::vector<std::string>& paths);

    // Where the game would find the song `ref`, section `section`, for the
    // map at mapPath (its Music folders indexed on the way), and whether it
    // plays. Music kept in the map is looked up in the map itself.
    MapSong Resolve(const TMusicRef& ref, int section, const std::string& mapPath);

    // Every package indexed so far, by path, in sorted order: those a song
    // may be found in.
    std::vector<std::string> Packages() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One MusicEvent of a map.
struct MapEventSong {
    std::string object;  // the actor's name
    std::optional<MapSong> song;
    std::optional<std::string> transition;  // TransitionName's; none where the map stores none
    std::optional<bool> silence, onceOnly, allPlayers;
};

// A map's music, each song resolved.
struct MapReport {
    std::string map;  // the path read
    std::optional<std::string> title, author;
    std::optional<MapSong> song;
    std::optional<int> cdTrack;
    std::vector<MapEventSong> events;
    std::optional<Failure> error;  // the map could not be read: nothing else is set

    // Whether some song of the map has a problem.
    bool HasProblem() const;
};

// Reads the map at `path` and resolves its songs in `library`. A map that
// cannot be read (what ReadMapMusic raises, or memory running out) comes
// back with `error` set, never raised.
MapReport ReadMapReport(const std::string& path, MusicLibrary& library);

// The maps a map report lists as JSON: {"map", "title", "author", "song":
// MUSIC|null, "cdTrack", "events": [{"object", "song": MUSIC|null,
// "transition", "silence", "onceOnly", "allPlayers"}], "error"} with MUSIC
// {"package", "name", "section", "path", "problem"}; what the map does not
// store is null, and so is "error" of a map read. `error` is the message,
// with the system's reason in brackets where there is one.
nlohmann::ordered_json MapReportJson(const MapReport& report);
nlohmann::ordered_json MapSongJson(const MapSong& song);

// Where a piece of music plays: a map's LevelInfo, or one of its events.
struct MusicPlay {
    std::string map;
    std::optional<std::string> title;
    std::string object;  // the event's; empty for the LevelInfo's song
};

// One music object and section, and every map and event that plays it.
struct MusicUses {
    MapSong song;
    std::vector<MusicPlay> plays;  // in the maps' order, each map's song before its events
};

// The songs of `maps` the other way round: per package, music object and
// section (names compared without regard to case), in that order, the
// plays of each. Maps that could not be read play nothing.
std::vector<MusicUses> ByMusic(const std::vector<MapReport>& maps);
// {"package", "name", "section", "path", "problem", "playedIn": [{"map",
// "title", "object"}]}, "object" null for a LevelInfo's song.
nlohmann::ordered_json MusicUsesJson(const MusicUses& uses);

// A package the maps name, and the maps that name it.
struct PackageNeed {
    std::string package;              // as the first map names it
    std::optional<std::string> path;  // none where missing
    std::vector<std::string> maps;    // in the maps' order, each once
};

struct MapsSummary {
    std::size_t read = 0;    // maps read
    std::size_t failed = 0;  // maps that could not be read
    std::vector<PackageNeed> used;     // every package a song names, found or not, by name
    std::vector<PackageNeed> missing;  // those of them not found
    std::vector<std::string> unplayed; // packages of the library that no song found, by path
};

// The summary of `maps`, against every package `library` indexed. Music
// kept in a map is no package of its own and is left out.
MapsSummary Summarize(const std::vector<MapReport>& maps, const MusicLibrary& library);

// Where each section of each module plays, for rip's comments: the maps
// whose songs resolve to a package's music object and section.
class MapPlays {
public:
    MapPlays() = default;
    explicit MapPlays(const std::vector<MapReport>& maps);
    struct Place {
        std::string title;  // empty where the map has none
        std::string map;    // the map's path
        bool operator==(const Place&) const = default;
    };
    // The maps that play `music` of the package at `packagePath`, section
    // `section`, each once, in the maps' order. Paths are compared as the
    // files they name.
    std::vector<Place> Of(const std::string& packagePath, std::string_view music, int section) const;

private:
    struct Entry {
        std::string music;
        int section = 0;
        Place place;
    };
    std::map<std::string, std::vector<Entry>> byPackage_;  // by the package's canonical path
};
