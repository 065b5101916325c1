#pragma once
// The page's rip, held by its core worker from the first call to the last:
// the rip engine (rip/RipEngine.h) behind calls that take and give JSON and
// never throw. The page surveys and renders in workers of its own (the
// render module's ripSurvey and ripRender) and carries out each step the
// engine hands it in the folder its user picked, or into a zip; the engine
// alone decides. Every answer's "told" lists, in order, the notes ({"note"})
// and failures ({"failed"}) it had to tell, in the page's words.
#include <emscripten/val.h>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Caught.h"
#include "rip/RipEngine.h"

class RipSession {
public:
    // `request` as RipRequestOf takes it: {"album"} (the album's name and
    // its folder's) or {"error"}.
    std::string begin(std::string request);
    // The album folder's rip.json, where `present` (its text, "" for an empty
    // file or what is no file); {"told"}, or {"error"} where it is no
    // manifest of rip's: nothing is written.
    std::string open(std::string manifest, bool present);
    // The packages (opened paths), put in the album's order and read:
    // {"modules": [{"package", "bytes"}], "told"}.
    std::string read(std::string pathsJson);
    // The maps opened (paths, a JSON array): those of them in the Maps
    // folders beside the album's Music folders say where each track plays,
    // as umxtool rip's do (AlbumMapPlays); a map opened elsewhere, or taken
    // off, says nothing. Before number(). {"told"}.
    std::string readMaps(std::string mapsJson);
    // A module's bytes, a view into this module's memory: copy it.
    emscripten::val moduleBytes(int module);
    // What the render module's ripSurvey found of module `module`.
    void surveyed(int module, std::string surveyJson);
    // The tracks: {"tracks": [{"number", "file", "module", "section",
    // "seconds", "tags"}], "told"} or {"error": "no music to rip", "told"}.
    std::string number();
    // What the album's folder holds now, {"NAME": [bytes, modified ms], or
    // null for what is no file}; {} for a zip. The steps start.
    std::string plan(std::string snapshot);
    // {"steps": [{"id", "kind", "file", "to", "replace", "text", "track"}],
    // "planned"?: {"tracks", "seconds"}, "told"}: "kind" one of identify,
    // write, move, retag, render, remove.
    std::string next();
    // What became of step `id`: {"error", "stopped", "bytes", "modifiedMs"
    // (none in a zip), "hash", "frames"}; for a write, its text's size and
    // hash are known here. {"made": tracks whole under their names so far,
    // "told"}.
    std::string finished(int id, std::string resultJson);
    void cancel();
    bool over() const;
    // The tracks made whole since the last call, in the album's order, as
    // their files' names; with `all`, every one still untold.
    std::string written(bool all);
    // {"total", "made", "kept", "retagged", "whole", "cancelled"}: "whole"
    // the tracks whole in the folder, made, kept or retagged by this run.
    std::string summary();
    int done();

private:
    std::optional<RipEngine> engine_;
    std::vector<std::string> packages_;  // in the album's order
    std::optional<MapPlays> plays_;
    std::map<std::size_t, RipStep> underWay_;
    std::map<std::string, std::size_t> renders_;  // a whole render's temporary name, its track
    std::set<std::size_t> rendered_;              // tracks rendered by this run
    std::set<std::size_t> made_;                  // and under their names
    std::set<std::size_t> retagged_;
    std::optional<Json> planned_;
    Json told_ = Json::array();

    RipReport Report();
};
