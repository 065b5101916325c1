#pragma once
// The steps of a rip, each one usable alone, so that umxtool (on the file
// system, on threads) and the page (in workers, writing through the
// browser's handles) run the same rules: read the packages, survey each
// module, number and name the tracks, decide against the earlier manifest
// and what the album's folder holds now, render a track, and the texts of
// the manifest and the playlist. Rip() is these steps on the file system.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "operations/MapSongs.h"
#include "rip/Rip.h"
#include "rip/RipManifest.h"

// What a step tells as it goes, in the order it happens: notes and the
// failures of one package, module or track.
struct RipReport {
    std::function<void(const std::string& note, RipHint hint)> note;
    std::function<void(const RipFailure& failure)> failed;
    // Before the renders: how many tracks and seconds of music are to come.
    std::function<void(std::size_t tracks, double seconds)> planned;
};

// What a module's survey found: its title and message, and each section's
// length, passes and whether it renders to silence.
struct RipSurvey {
    std::string title;
    std::string paragraph;        // the message's first
    std::vector<double> seconds;  // each section's, as its track plays it
    std::vector<int> passes;      // each section's times through
    std::vector<bool> silent;
};

// One module of the album: the first package that holds it is where it is
// ripped from, the others are listed beside it.
struct RipModule {
    std::string sha256;
    std::vector<char> bytes;
    std::vector<std::string> packages;  // as shown, in the album's order
    std::vector<std::string> objects;   // each package's music object's name, UTF-8, beside packages
    std::string name;                   // the music object's, UTF-8
    std::string packageName;            // the first package's, without ".umx", UTF-8
    std::string type;
    std::optional<RipSurvey> survey;    // none until surveyed, or where it failed
    std::string error;                  // why its survey failed
    bool tracks = false;                // some section of it is a track of the album
};

// The album's folder's name: the album as the request names it or, left
// empty, DefaultAlbum of the first path named, made safe (SafeName).
std::string AlbumName(const RipRequest& request);

// The record a rip of `request` starts: album, artist and options as the
// tags and rip.json have them. The album is as it was named, not made safe;
// where it is blank, its folder's name.
RipRecord StartRecord(const RipRequest& request);

// `packages` in the album's order (NaturalLess).
std::vector<std::string> AlbumOrder(std::vector<std::string> packages);

// Reads the packages, in the order given: each module once by its bytes,
// a module seen before only adding its package to the first one's list;
// stubs and failures go into `record`. Stops where `cancelled` says so.
std::vector<RipModule> ReadAlbum(const std::vector<std::string>& inOrder, RipRecord& record, const RipReport& report,
                                 const std::function<bool()>& cancelled = {});

// A module's sections, title and message, and which of its sections render
// to silence: rendered up to their first sound, unless `before` already
// knows it for the options `now` has. Raises what decoding raises.
RipSurvey SurveyModule(const std::vector<char>& bytes, const std::string& package, const RipRequest& request,
                       const RipRecord& before, const RipRecord& now);

// The album's tracks from its surveyed modules: a module whose survey failed
// and every silent section told and recorded in `record`, the rest numbered
// in the album's order, titled (AlbumTitles), named and tagged. Where `plays`
// is given, each track lists the maps that play it (playedIn), and its
// comment ends with them (WithPlayedIn).
std::vector<RipTrack> NumberTracks(std::vector<RipModule>& modules, const RipRequest& request, RipRecord& record,
                                   const RipReport& report, const MapPlays* plays = nullptr);

// Where the album's tracks play: the maps `request` names, else those of the
// Maps folders beside the Music folders of `packages` (FoldersBeside), each
// map's songs looked up first among `packages`. None where there are no
// maps to read. A folder or map that cannot be read is told as a note.
// Where `opened` is given, only the maps found that it says are open are
// read (the page's folders keep the files of maps its user took off), and
// none open is no maps at all.
std::optional<MapPlays> AlbumMapPlays(const RipRequest& request, const std::vector<std::string>& packages,
                                      const RipReport& report, const std::function<bool()>& cancelled = {},
                                      const std::function<bool(const std::string& map)>& opened = {});

// What the album's folder holds: each name with its size and modification
// time (ns since 1970), where it is a regular file, and its hash where it was
// read.
struct RipFolderEntry {
    bool regular = true;
    std::uintmax_t bytes = 0;
    std::int64_t modified = 0;
    std::optional<std::string> hash;
};
using RipSnapshot = std::map<std::string, RipFolderEntry>;

// How `file` stands in the snapshot against what was recorded of it. Where
// its size and recorded time are as they were, it is unchanged; else where
// a hash was recorded, the hash decides (NeedsHash while the snapshot has
// none); where none was, the time alone, as manifests of before had it.
enum class Standing { Gone, Unchanged, Changed, NeedsHash };
Standing StandingIn(const RipSnapshot& snapshot, const std::string& name, const RipFile& file);
FileState StateIn(const RipSnapshot& snapshot, const RipFile& file);
// The same of the file under `name`.
FileState StateIn(const RipSnapshot& snapshot, const std::string& name, const RipFile& file);

// The files earlier runs made that rip may still replace or remove: those
// `before` lists as they were left. One its user changed is told of and is
// theirs. `shownDir` is the album's folder as messages name it.
std::vector<RipFile> EarlierFiles(const RipRecord& before, const RipSnapshot& snapshot, const std::string& shownDir,
                                  const RipReport& report);

// A move within the album's folder: of a track's earlier file to its new
// name, or (aside) out of the way to a hidden name first, where moves wait
// on each other in a ring. `refused`: the new name stands for a file rip
// did not make; the track fails with it, nothing is moved.
struct RipMove {
    std::size_t track = 0;
    std::string from;
    std::string to;
    bool aside = false;
    std::string refused;
};

// What to do with each track: keep it, move it (in this order), retag it,
// or render it (the longest first).
struct RipDecision {
    std::vector<RipMove> moves;
    std::vector<std::size_t> retags;
    std::vector<std::size_t> renders;
    double seconds = 0;    // of music to render
    std::size_t kept = 0;  // whole and the same: nothing to do
};

// A rip's state while it runs: its tracks, its record, and the files of
// earlier runs it may still replace or remove. Both fronts tell it what
// became of each move, retag and render, and write its texts.
struct RipAlbum {
    RipRequest request;
    std::string name;      // the album's folder's (AlbumName); the tags have the album as named
    std::string shownDir;  // the album's folder as messages name it
    RipRecord record;
    std::vector<RipModule> modules;
    std::vector<RipTrack> tracks;
    std::vector<RipFile> earlier;
    bool failed = false;

    void Fail(RipFailure failure, const RipReport& report);
    void FailTrack(std::size_t track, const std::string& error, const RipReport& report,
                   RipHint hint = RipHint::None);

    // Decides every track against `before` and the snapshot of the album's
    // folder: kept where it is whole and the same; moved and retagged where
    // only its number, title or tags changed; left to its user where they
    // changed it under the name it has now; the rest rendered. Tells how
    // many tracks are kept.
    RipDecision Decide(const RipRecord& before, const RipSnapshot& snapshot, const RipReport& report);
    // Whether a move is still to be made: not where its track failed.
    bool Moves(const RipMove& move) const;
    // A move made, or failed with `error` (a refused one fails with its own).
    void Moved(const RipMove& move, const std::string& error, const RipReport& report);
    // After the moves: how many of them there were, said once.
    void TellMoves(const RipDecision& decision, const RipReport& report) const;
    // A retag done, with the file as it is now, or failed with `error`.
    void Retagged(std::size_t track, const std::string& error, const RipFile& now, const RipReport& report);
    void TellRetags(std::size_t retagged, const RipReport& report) const;
    // A render whole (`made` the file as it is now, `frames` rendered), or
    // failed with `error`.
    void Rendered(std::size_t track, const std::string& error, const RipFile& made, std::uint64_t frames,
                  const RipReport& report);
    // Whether a track's file may be written over: one rip made and nobody
    // changed, or any regular file where the request forces it.
    bool Replaces(const std::string& file) const;

    // After a whole run: the files earlier runs made that the album no longer
    // names and nobody changed, to remove. `earlier` forgets those gone or
    // changed, and each one removed as it is told so (Removed): one that
    // could not be removed is still rip's.
    std::vector<std::string> Leftovers(const RipSnapshot& snapshot);
    void Removed(const std::string& file, const RipReport& report);

    // rip.json and ALBUM.m3u8 as the tracks now stand.
    std::string ManifestText() const;
    std::string PlaylistText() const;
    std::string PlaylistName() const { return name + ".m3u8"; }
    std::size_t Done() const;
};

// Where a track's render goes and what it holds.
struct RipRenderTarget {
    std::string path;
    Replace replace = Replace::Nothing;
    // Where set, told the most bytes the file can take (MostRenderBytes)
    // before a frame is rendered: a caller that can hold only so much
    // raises its refusal from here.
    std::function<void(std::uint64_t mostBytes)> before;
};

// Renders section `section` of the module into `target`, tagged, whole or
// not at all; `goOn` gets the frames rendered so far and stops it by
// returning false (false is then returned). Raises what RenderToFile raises.
bool RenderTrack(const std::vector<char>& bytes, const std::string& package, const RipRequest& request,
                 int section, const AudioTags& tags, const RipRenderTarget& target,
                 const std::function<bool(std::uint64_t rendered)>& goOn);

// A failure of one module or track as its message: what the library, the
// file system or the memory said. `action` raises what it may.
std::string RipFailureOf(const std::function<void()>& action);
