#pragma once
// rip.json, what a rip made and from what, and the playlist beside it. The
// manifest is rewritten whole after every track, so that whatever stops a
// run, it tells which tracks are whole; the next run keeps those that would
// come out the same.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioFile.h"
#include "operations/ModuleRendering.h"
#include "package/Failure.h"

// How a person goes on from a note or failure, for each front to word: the
// library says what happened, never which option or button helps.
enum class RipHint {
    None,
    InTheWay,      // a file rip did not make has the name it needs
    Changed,       // its user changed a file rip made: it is theirs now
    OtherAlbum,    // the folder holds another album's tracks
    NotAManifest,  // rip.json there is not rip's
};

// A failure of a rip as a whole, with how its user may go on.
class RipRefusal : public Failure {
public:
    RipRefusal(const std::string& message, RipHint hint) : Failure(message), hint_(hint) {}
    RipHint Hint() const { return hint_; }

private:
    RipHint hint_;
};

struct RipFailure {
    std::string package;
    std::string module;  // empty: the whole package
    int section = -1;    // -1: the whole module
    std::string error;
    RipHint hint = RipHint::None;
};

struct RipStub {
    std::string package;
    std::string module;
};

struct RipSilent {
    std::vector<std::string> packages;
    std::string module;
    int section = 0;
    std::string sha256;
};

// A file rip made, as the manifest records it: once its size or its bytes
// differ, the user changed it and it is theirs. The modification time is a
// fast path alone: where it is the one recorded, the bytes are not read.
struct RipFile {
    std::string file;  // its name in the album's folder
    std::uintmax_t bytes = 0;
    std::optional<std::int64_t> modified;  // ns since 1970; manifests of before had none
    std::optional<std::string> hash;       // HashOfFile's; manifests of before had none
};

enum class FileState { Gone, Unchanged, Changed };

// A step a rip is about to take in the album's folder, recorded first
// (RipJournal.h).
struct RipJournalEntry {
    enum class Kind {
        Temp,    // `file`: a name rip may have made a file under, never whole
        Move,    // `file` (as `identity`) to `to`, over `over` where that is set
        Retag,   // `file`: its tags were being written anew, in place
        Remove,  // `file` (as `identity`): an earlier rip's, no longer the album's
        Write,   // `file`: about to be written whole; `identity` what it held, rip's too
    };
    Kind kind = Kind::Temp;
    std::string file;
    std::string to;
    std::optional<RipFile> identity;
    std::optional<RipFile> over;
};


// A map that plays a track: its title (empty where it has none) and path,
// as shown.
struct RipPlace {
    std::string title;
    std::string map;
};

// One section of a module that sounds: one file of the album.
struct RipTrack {
    enum class State { Pending, Done, Failed };
    std::size_t module = 0;  // of the run's modules
    int section = 0;
    int sections = 1;        // of its module
    int number = 0;          // from 1
    std::string file;        // its name in the album's folder
    AudioTags tags;
    std::vector<std::string> packages;
    std::string moduleName;
    std::string sha256;
    int passes = 1;              // times through its section
    State state = State::Pending;
    bool written = false;        // by this run
    std::uint64_t frames = 0;    // rendered by this run
    double seconds = 0;          // kept from an earlier run
    std::uintmax_t bytes = 0;    // the file's
    std::optional<std::int64_t> modified;  // the file's, as RipFile has it
    std::optional<std::string> hash;       // the file's, as RipFile has it
    bool retagging = false;      // its file's tags are being written: recorded as unknown
    // The maps that play it, where the rip looked at maps at all.
    std::optional<std::vector<RipPlace>> playedIn;
};

// How the tracks are rendered, as rip.json records it: what makes a file of
// an earlier run the one this run would make.
nlohmann::ordered_json RipOptionsJson(const AudioFormat& format, const RenderQuality& quality,
                                      const SectionChoice& choice);

// What a track of an earlier run is, as its manifest lists it.
struct RipEarlierTrack {
    RipFile file;
    nlohmann::ordered_json tags;  // as TagsJson has them
    double seconds = 0;
};

// Whether two parts of a manifest say the same, their members in any order.
bool SameJson(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

// The tags as the manifest lists them: a track whose tags alone differ is
// retagged, not rendered again.
nlohmann::ordered_json TagsJson(const AudioTags& tags);

class RipRecord {
public:
    static RipRecord Start(const std::string& album, const std::string& artist, nlohmann::ordered_json options);
    // The manifest `text`. Raises "SHOWN is not rip's manifest" where it is
    // no manifest at all, and "SHOWN is damaged (WHY)" where an entry is.
    static RipRecord Parse(const std::string& text, const std::string& shown);

    // Whether this record left section `section` of the module out as silent,
    // rendered as `now` renders.
    bool KnowsSilent(const std::string& sha256, int section, const RipRecord& now) const;
    // Whether it lists that section as a track, rendered as `now` renders.
    bool KnowsSounding(const std::string& sha256, int section, const RipRecord& now) const;
    // The track this record lists of `track`'s module and section, made as
    // `now` makes it (the same sound, whatever its tags).
    std::optional<RipEarlierTrack> Made(const RipTrack& track, const RipRecord& now) const;
    // Every file rip made that this record lists: its tracks' and those it
    // kept of runs before it.
    std::vector<RipFile> Owned() const;
    // Whether it lists any track of that module and section, made any way.
    bool Lists(const std::string& sha256, int section) const;
    bool HasTracks() const { return !tracks_.empty(); }
    // The file at `file` is rip's as it is now, its tags unknown: a retag
    // was under way when a run stopped.
    void Adopt(const RipFile& now);

    // The manifest of the tracks done, in order, of the files earlier runs
    // made that rip still owns (`earlier`, less those a track done now has
    // the name of), of what was left out, found to be a stub, or failed, and
    // of the playlist and the journal.
    std::string Text(const std::vector<RipTrack>& tracks, std::uint32_t rate, const std::vector<RipFile>& earlier) const;

    std::string album;
    std::string artist;
    nlohmann::ordered_json options;
    std::vector<RipSilent> silent;
    std::vector<RipStub> stubs;
    std::vector<RipFailure> failures;
    std::optional<RipFile> playlist;  // ALBUM.m3u8 as rip wrote it
    bool legacy = false;              // a manifest of before journals: its playlist is taken as rip's
    std::vector<RipJournalEntry> journal;
    // The hidden name the next manifest is written under before it takes
    // rip.json's: what a stopped write left there is rip's.
    std::optional<std::string> writing;

private:
    nlohmann::ordered_json tracks_ = nlohmann::ordered_json::array();   // as read
    nlohmann::ordered_json earlier_ = nlohmann::ordered_json::array();  // as read
};

// ALBUM.m3u8 of the tracks done, in order, with their lengths.
std::string RipPlaylistText(const std::vector<RipTrack>& tracks, std::uint32_t rate);
