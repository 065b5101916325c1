#pragma once
// The one place a rip's decisions are taken, for every front. After the
// packages are read, surveyed and numbered (RipSteps.h), the engine hands
// its executor the steps to carry out in the album's folder one batch at a
// time (identify a file, write one whole, move, retag, render, remove) and
// is told what became of each. Before any file is moved, retagged, replaced
// or removed, rip.json records what is about to happen; a run first
// finishes what an interrupted one recorded; files the album no longer
// names are removed only at the end of a run in which every track was
// made; and nothing rip did not make, or that its user changed, is touched.
// umxtool carries the steps out on the file system, the page in the folder
// its user picked; neither takes a decision of its own.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rip/RipJournal.h"
#include "rip/RipSteps.h"

struct RipStep {
    enum class Kind {
        Identify,  // `file`'s size, modification time and hash
        Write,     // `text` into `file`, whole: written beside it, synced, then taking the name
        Move,      // `file` to `to`; over a file there only where `replace`
        Retag,     // `file` retagged with track `track`'s tags
        Render,    // track `track` into `file`, a name of its own no file holds
        Remove,    // `file`, where it is there
    };
    std::size_t id = 0;
    Kind kind = Kind::Identify;
    std::string file;
    std::string to;
    bool replace = false;   // Move, Write: over what stands there
    std::string text;
    std::size_t track = 0;
    // Write, Retag: the one hidden name the new file may have before it takes
    // `file`'s, where it replaces a file there; recorded in rip.json first.
    std::string temp;
};

// What became of a step. Identify, Retag and Render tell the file as it
// is now, its hash included.
struct RipStepResult {
    std::string error;  // empty: done
    bool stopped = false;  // a render the executor stopped: neither made nor failed
    RipFile file;
    std::uint64_t frames = 0;  // Render
};

class RipEngine {
public:
    // `shownDir`: the album's folder as messages name it.
    RipEngine(RipRequest request, std::string shownDir);

    // rip.json's text as the album's folder holds it, none where it holds
    // none. Raises a Failure where it is no manifest of rip's, unless the
    // request forces a rip anew (then told as a note).
    void Open(const std::optional<std::string>& manifest, const RipReport& report);

    // The album being made: its modules go in (ReadAlbum, SurveyModule)
    // before Number.
    RipAlbum& Album() { return album_; }
    const RipRecord& Before() const { return before_; }
    // Numbers the tracks (NumberTracks). Raises "no music to rip".
    void Number(const MapPlays* plays, const RipReport& report);

    // What the album's folder holds now (made if need be); the steps start.
    void Plan(RipSnapshot snapshot);
    // The steps that may start now, none while those under way must end
    // first. The run is over where none are under way and none are given.
    std::vector<RipStep> Next(const RipReport& report);
    void Finished(const RipStep& step, const RipStepResult& result, const RipReport& report);
    // No render or retag starts from now on; what is whole is kept and recorded.
    void Cancel() { cancelled_ = true; }
    bool Over() const { return phase_ == Phase::Over && underWay_ == 0; }

    bool Cancelled() const { return cancelled_; }
    bool Failed() const { return album_.failed || halted_; }
    // Tracks made whole by this run since the last call, in the album's
    // order; with `all`, every one, also past one that is not whole.
    std::vector<std::size_t> Written(bool all);
    const std::string& ManifestName() const { return manifestName_; }

private:
    enum class Phase { Identify, Recover, Decide, Moves, Retags, Renders, Removes, Playlist, Final, Over };

    struct Render {
        std::size_t track = 0;
        std::string temp;
        bool finished = false;  // whole in `temp`, waiting to take the track's name
        std::uint64_t generation = 0;  // of the manifest that must record it first
        std::optional<RipFile> over;   // what rip made under the track's name before
    };

    RipStep Step(RipStep::Kind kind, std::string file);
    RipStep WriteStep(std::string file, std::string text, std::string temp);
    std::optional<RipStep> WriteManifest();
    void Recorded(std::uint64_t generation);
    std::vector<RipStep> IdentifySteps();
    std::optional<RipStep> RecoverStep(const RipReport& report);
    void Decide(const RipReport& report);
    std::vector<RipStep> RenderSteps();
    std::vector<RipStep> EndSteps(const RipReport& report);
    void Halt(const std::string& error, const RipReport& report);
    std::string FreeName(const std::string& prefix, const std::string& name);
    FileState Match(const std::string& name, const RipFile& recorded) const;
    std::string ManifestText() const;

    RipRequest request_;
    std::string shownDir_;
    std::string manifestName_ = "rip.json";
    RipAlbum album_;
    RipRecord before_;
    RipSnapshot snapshot_;
    RipDecision decision_;
    std::vector<RipJournalEntry> journal_;
    std::vector<Render> renders_;
    std::size_t nextRender_ = 0;
    std::size_t nextMove_ = 0;
    std::size_t recovered_ = 0;  // journal entries of the run before looked at
    bool writingRecovered_ = false;
    std::map<std::size_t, std::string> retagTemps_;  // by track
    std::vector<std::string> removals_;
    std::size_t written_ = 0;  // tracks told by Written, in order
    Phase phase_ = Phase::Identify;
    std::size_t underWay_ = 0;
    std::size_t nextId_ = 1;
    bool cancelled_ = false;
    bool halted_ = false;       // the manifest could not be written: nothing more is done
    bool writing_ = false;      // a manifest write under way
    std::uint64_t generation_ = 0;  // of the state the next manifest write records
    std::uint64_t recorded_ = 0;    // the last generation written
    std::uint64_t needed_ = 0;      // the generation the phase waits to see recorded
    std::uint64_t asked_ = 0;       // the generation the last write asked for was of
    bool phaseStarted_ = false;
    std::string aheadText_;          // the manifest written before the moves
    std::string manifestTemp_;       // the hidden name every manifest is written under first
    std::uint64_t writingGeneration_ = 0;
    std::size_t retagged_ = 0;
    std::vector<std::string> cleanups_;  // temporary files to remove
    std::size_t removed_ = 0;            // of removals_, given as steps
    std::optional<std::string> playlistText_;  // to write once recorded
};
