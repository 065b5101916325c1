#pragma once
// The music of a map (".unr", ".dx"): the song its LevelInfo names, and the
// MusicEvent actors that change the music during play. A music package says
// nothing of where the game plays it; its maps do.
//
// Read from the package's tables (PackageIndex.h) and from the data of the
// few objects that hold the music alone: the Level, its first actor (the
// LevelInfo) and each MusicEvent. The rest of the map is never read, so a
// map of megabytes costs a few kilobytes beyond its tables.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class InputFile;

// A music object a map names, by the raw name bytes its tables hold.
struct TMusicRef {
    // The outermost object of the music's outer chain: for music in a
    // package of its own, that package's name (its ".umx" file's). Empty
    // where the music object lies in no other object.
    std::string Package{};
    std::string Name{};  // the music object's own name
    // The music lives in the map itself, not in a package of its own;
    // Package is then the map's package object that holds it ("MyLevel").
    bool InMap = false;

    bool operator==(const TMusicRef&) const = default;
};

// How a MusicEvent goes over to its song.
enum class MusicTransition : int { None = 0, Instant = 1, Segue = 2, Fade = 3, FastFade = 4, SlowFade = 5 };

// "none", "instant", "segue", "fade", "fast fade", "slow fade"; empty for a
// value outside them.
std::string_view TransitionName(int transition);

// One MusicEvent actor. Each property the map does not store is absent
// (Section is then 0, as the engine takes it).
struct TMusicEvent {
    std::string Object{};            // the actor's object name, raw ("MusicEvent0")
    std::optional<TMusicRef> Song{}; // absent also where the map stores "None"
    int Section = 0;                 // the song's section, 0 to 255
    std::optional<int> CdTrack{};    // 0 to 255
    std::optional<int> Transition{}; // a MusicTransition where the map holds one of those, 0 to 255
    std::optional<bool> Silence{};    // bSilence
    std::optional<bool> OnceOnly{};   // bOnceOnly
    std::optional<bool> AllPlayers{}; // bAffectAllPlayers

    bool operator==(const TMusicEvent&) const = default;
};

struct TMapMusic {
    // The first actor's LevelInfo; a title or author is its raw bytes up to
    // the first zero. Absent where the map does not store them.
    std::optional<std::string> Title{}, Author{};
    std::optional<TMusicRef> Song{}; // absent also where the map stores "None"
    int SongSection = 0;             // 0 to 255
    std::optional<int> CdTrack{};    // 0 to 255
    std::vector<TMusicEvent> Events{}; // every MusicEvent of the map, in export order

    bool operator==(const TMapMusic&) const = default;
};

// The first version of the engines after Unreal's first, whose packages
// are not maps of this kind.
inline constexpr std::uint16_t kLaterEngine = 100;

// Reads the music of the map at path, through `file`, already open on it.
//
// Only the first actor of the Level object (the export of class Level)
// counts as the map's LevelInfo: a map may hold other LevelInfo objects,
// left over from levels copied into it, which the game never reads. A
// property is taken where its type is the engine's (a title of either
// string type) and it is not an element of an array past the first;
// anything else is passed over by its size, unread.
//
// Raises what ReadPackageTables raises for the header and the tables, and:
// - "PATH is a package of a later engine (version N), not a map of
//   Unreal's first engine" for version 100 and up, before any table is read;
// - "PATH is not a map: it holds no Level";
// - "Damaged package PATH: WHAT" for a damaged map, WHAT naming the object
//   ("export 13 (LevelInfo0)") and what is wrong with it:
//   "the data of export 13 (LevelInfo0) lies outside the file",
//   "level export 12 (MyLevel) lists no actors",
//   "the actor count 900 of level export 12 (MyLevel) is out of range",
//   "the first actor of level export 12 (MyLevel) is export 3 (Brush0), not a LevelInfo",
//   "the actor list of level export 12 (MyLevel) runs past the end of its data",
//   "the first actor of level export 12 (MyLevel) refers to object 99, which is not in the package",
//   "property Song of export 13 (LevelInfo0) is import 9 (Click), not an object of class Music",
//   "property Song of export 13 (LevelInfo0) refers to object -60, which is not in the package",
//   "property Song of export 13 (LevelInfo0) runs past the end of its data" (its size, beyond the object's),
//   "property CdTrack of export 13 (LevelInfo0) runs past the end of its stated size",
//   "property Title of export 13 (LevelInfo0) has a text length of -3",
//   "the property list of export 13 (LevelInfo0) runs past the end of its data",
//   "the state frame of export 13 (LevelInfo0) runs past the end of its data",
//   "a property of export 13 (LevelInfo0) names name 60 of 20",
//   "the outer chain of import 10 (Foundry) loops".
TMapMusic ReadMapMusic(const InputFile& file, const std::string& path);
// The same, opening path itself ("Cannot open file PATH" with the reason).
TMapMusic ReadMapMusic(const std::string& path);
