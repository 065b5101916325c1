#pragma once
// Maps of a game folder, as the maps tests, the README's examples and the
// bench lay them out: a LevelInfo whose song names any package and music
// object, MusicEvents that name others, and as many other objects around
// them as a real map holds. Written by MapWriter, byte by byte.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MapWriter.h"

namespace fixtures {

struct MapSongSpec {
    std::string package;  // "" for music kept in the map itself
    std::string name;
    int section = 0;
};

struct MapEventSpec {
    std::optional<MapSongSpec> song{};
    int transition = -1;  // -1: not stored
    bool silence = false, onceOnly = false, allPlayers = false;  // stored where true
};

struct GameMapSpec {
    std::optional<std::string> title{}, author{};
    std::optional<MapSongSpec> song{};
    std::optional<int> cdTrack{};
    std::vector<MapEventSpec> events{};
    int version = 69;
    int fillers = 0;              // brushes on either side of the level, as a map's thousands of objects
    std::size_t fillerBytes = 0;  // each one's data after its properties
};

inline UnrealMap MakeGameMap(const GameMapSpec& spec)
{
    MapWriter w(spec.version);
    const std::int32_t core = w.Import("Core", "Package", 0, "Core");
    const std::int32_t engine = w.Import("Core", "Package", 0, "Engine");
    std::map<std::string, std::int32_t> classes;
    for (const char* c : {"Level", "LevelInfo", "MusicEvent", "Music", "Brush"})
        classes[c] = w.Import("Core", "Class", engine, c);
    const std::int32_t packageClass = w.Import("Core", "Class", core, "Package");
    const std::int32_t myLevel = w.Export(packageClass, "MyLevel", 0, std::nullopt);

    // Each package once, each music object once, as the editor imports them.
    std::map<std::string, std::int32_t> packages;
    std::map<std::pair<std::string, std::string>, std::int32_t> songs;
    const auto songRef = [&](const MapSongSpec& s) {
        const auto key = std::make_pair(s.package, s.name);
        if (const auto it = songs.find(key); it != songs.end())
            return it->second;
        std::int32_t ref = 0;
        if (s.package.empty()) {
            ref = w.Export(classes["Music"], s.name, myLevel, MapData{.tail = Compact(1) + std::string(40, 'm')});
        } else {
            auto pkg = packages.find(s.package);
            if (pkg == packages.end())
                pkg = packages.emplace(s.package, w.Import("Core", "Package", 0, s.package)).first;
            ref = w.Import("Engine", "Music", pkg->second, s.name);
        }
        return songs[key] = ref;
    };

    std::vector<MapProperty> info;
    if (spec.title)
        info.push_back(StrProperty("Title", *spec.title));
    if (spec.author)
        info.push_back(StrProperty("Author", *spec.author));
    if (spec.song) {
        info.push_back(ObjectProperty("Song", songRef(*spec.song)));
        if (spec.song->section != 0)
            info.push_back(ByteProperty("SongSection", static_cast<std::uint8_t>(spec.song->section)));
    }
    if (spec.cdTrack)
        info.push_back(ByteProperty("CdTrack", static_cast<std::uint8_t>(*spec.cdTrack)));
    std::vector<std::vector<MapProperty>> events;
    for (const MapEventSpec& e : spec.events) {
        std::vector<MapProperty>& p = events.emplace_back();
        if (e.song) {
            p.push_back(ObjectProperty("Song", songRef(*e.song)));
            if (e.song->section != 0)
                p.push_back(ByteProperty("SongSection", static_cast<std::uint8_t>(e.song->section)));
        }
        if (e.transition >= 0)
            p.push_back(ByteProperty("Transition", static_cast<std::uint8_t>(e.transition)));
        if (e.silence)
            p.push_back(BoolProperty("bSilence", true));
        if (e.onceOnly)
            p.push_back(BoolProperty("bOnceOnly", true));
        if (e.allPlayers)
            p.push_back(BoolProperty("bAffectAllPlayers", true));
    }

    const auto fillers = [&](const char* side) {
        for (int i = 0; i < spec.fillers; ++i)
            w.Export(classes["Brush"], std::string(side) + std::to_string(i), myLevel,
                     MapData{.properties = {IntProperty("PolyFlags", i)}, .tail = std::string(spec.fillerBytes, 'f')});
    };
    fillers("Before");
    const std::int32_t levelInfo = w.Export(classes["LevelInfo"], "LevelInfo0", myLevel, MapData{.properties = info});
    const std::int32_t brush = w.Export(classes["Brush"], "Brush0", myLevel);
    w.Export(classes["Level"], "MyLevel", myLevel, MapData{.tail = ActorList({levelInfo, brush, 0})});
    for (std::size_t i = 0; i < events.size(); ++i)
        w.Export(classes["MusicEvent"], "MusicEvent" + std::to_string(i), myLevel, MapData{.properties = events[i]});
    fillers("After");
    return w.Write();
}

}  // namespace fixtures
