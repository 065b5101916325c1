#pragma once
// The page's rip, held by its core worker from the first step to the last:
// the same steps Rip() composes on the file system (rip/RipSteps.h), each a
// call that takes and gives JSON and never throws. The page renders and
// surveys in workers of its own (the render module's ripSurvey and
// ripRender) and writes through the browser's handles; this holds the
// album's state and decides. Every call's "told" lists, in order, the notes
// ({"note"}) and failures ({"failed"}) it had to tell, in umxtool's words.
#include <emscripten/val.h>

#include <optional>
#include <string>
#include <vector>

#include "Caught.h"
#include "rip/RipSteps.h"

class RipSession {
public:
    // `request` as RipRequestOf takes it: {"album"} (the album's name and
    // its folder's) or {"error"}.
    std::string begin(std::string request);
    // `manifest` the album folder's rip.json ("" where there is none);
    // `snapshot` what the folder holds, {"NAME": [bytes, modified ms], or
    // null for what is no file}. {"told"} or {"error"}: a manifest that
    // cannot be read stops the rip before anything is written.
    std::string earlier(std::string manifest, std::string snapshot);
    // The packages (opened paths), put in the album's order and read:
    // {"modules": [{"package", "bytes"}], "told"}.
    std::string read(std::string pathsJson);
    // The maps opened (paths, a JSON array): those of them in the Maps
    // folders beside the album's Music folders say where each track plays,
    // as umxtool rip's do (AlbumMapPlays); a map opened elsewhere, or taken
    // off, says nothing. Before number(). {"told"}.
    std::string readMaps(std::string mapsJson);
    // A module's bytes, a view into this module's memory: copy it.
    emscripten::val moduleBytes(int module) const;
    // What the render module's ripSurvey found of module `module`.
    void surveyed(int module, std::string surveyJson);
    // The tracks: {"tracks": [{"number", "file", "module", "section",
    // "seconds", "tags"}], "told"} or {"error": "no music to rip", "told"}.
    std::string number();
    // {"moves": [{"from", "to", "aside", "refused"}], "retags": [track],
    // "renders": [track], "seconds", "kept", "told"}, the snapshot taken now.
    std::string decide(std::string snapshot);
    // Whether move `move` is still to be made; then what became of it
    // ("" done).
    bool moves(int move) const;
    std::string moved(int move, std::string error);
    std::string tellMoves();
    // A track retagged or rendered: its file's bytes and modification time
    // (ms; negative: none recorded, as in a zip), or the error.
    std::string retagged(int track, std::string error, double bytes, double modifiedMs);
    std::string tellRetags(int count);
    std::string rendered(int track, std::string error, double bytes, double modifiedMs, double frames);
    // Whether a file of track's name may be written over; else the failure
    // RenderToFile would raise ("" where it may).
    std::string refuses(int track, bool exists) const;
    // After a whole run: the files to remove ({"remove": [NAME]}), then each
    // one removed.
    std::string leftovers(std::string snapshot);
    std::string removed(std::string file);
    std::string manifest() const;
    std::string playlist() const;
    std::string playlistName() const { return album_.PlaylistName(); }
    int done() const { return static_cast<int>(album_.Done()); }

private:
    RipAlbum album_;
    RipRecord before_;
    RipDecision decision_;
    std::vector<std::string> packages_;  // in the album's order
    std::optional<MapPlays> plays_;
    Json told_ = Json::array();

    RipReport Report();
    Json Told();
};
