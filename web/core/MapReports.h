#pragma once
// The maps the page opened, each read as umxtool maps reads it and its songs
// looked up as the game would find them: in the Music folders beside the
// map's Maps folder where its path has them, else among the packages
// opened (maps picked beside packages, not in a game's folder). One map a
// call, so that the worker answers the page between two; then the page's
// view of them all at once. Every call returns JSON text and none throws.
#include <string>
#include <vector>

#include "Caught.h"
#include "operations/MapSongs.h"

class MapReports {
public:
    // `packagesJson`: the paths of the packages opened, a JSON array.
    explicit MapReports(std::string packagesJson);

    // Reads the map at `path`: MapReportJson's fields, "error" as umxtool
    // prints the failure on standard error after "umxtool: ".
    std::string read(std::string path);

    // Every map read so far: {"maps": [the map's JSON], "missing":
    // [{"package", "maps": [PATH]}], "plays": [{"path", "module", "section",
    // "maps": [{"map", "title"}]}]}. "maps" has those that name a missing
    // package first, then the rest, each part in the core's natural order
    // of their paths; "missing" the packages no map's song was found in, by
    // name; "plays" each section of an opened package that a map plays, its
    // module numbered from 1 and each map once, in the maps' natural order.
    std::string summary();

private:
    MusicLibrary inGame_;  // the Music folders beside each map's Maps folder
    MusicLibrary loose_;   // the packages opened, by their file's name
    std::vector<MapReport> reports_;
    std::vector<std::string> errors_;  // each report's failure as shown, "" where it was read
};
