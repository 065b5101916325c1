/*
 * Runs a rip as a sequence of phases, handing out steps and moving on once those under way have
 * ended. Open, Number and Plan load the earlier manifest, the tracks and the folder's snapshot, in
 * that order; Next is then called again and again. Changes to the folder are tied to manifest
 * generations: a state to be recorded gets a number in needed_ or in its Render, asked_ is the
 * last one sent to be written, and recorded_ the last one known to be written. A step that depends
 * on a generation is held back until recorded_ reaches it.
 */
#include "rip/RipEngine.h"

#include <algorithm>
#include <set>

#include "extract/FileName.h"
#include "package/Failure.h"
#include "rip/FileHash.h"
#include "rip/RipNotes.h"

using namespace ripnotes;

RipEngine::RipEngine(RipRequest request, std::string shownDir) : request_(std::move(request)), shownDir_(std::move(shownDir))
{
    // The parameters were moved from above, so the body reads only the members.
    album_.request = request_;
    album_.name = AlbumName(request_);
    album_.shownDir = shownDir_;
    album_.record = StartRecord(request_);
}

void RipEngine::Open(const std::optional<std::string>& manifest, const RipReport& report)
{
    // Cleared first: where there is no manifest, or Parse throws, the run goes on from an empty
    // record or is refused, never from a half-read one.
    before_ = RipRecord{};
    if (!manifest)
        return;
    try {
        before_ = RipRecord::Parse(*manifest, InDir(shownDir_, manifestName_));
    } catch (const Failure& f) {
        // What rip would replace and remove is known from the manifest
        // alone: without one, nothing is written unless its user says so.
        if (!request_.force)
            throw RipRefusal(std::string(f.what()) + ": nothing was ripped", RipHint::NotAManifest);
        Tell(report, std::string(f.what()) + ": ripping the album anew");
    }
}

void RipEngine::Number(const MapPlays* plays, const RipReport& report)
{
    // Failures met while numbering show only as growth of this list: 2 before and 3 after marks
    // the album failed, which later keeps EndSteps from removing leftovers. A failure noted
    // earlier is not cleared.
    const std::size_t failures = album_.record.failures.size();
    album_.tracks = NumberTracks(album_.modules, request_, album_.record, report, plays);
    album_.failed = album_.failed || album_.record.failures.size() != failures;
    if (album_.tracks.empty())
        throw Failure("no music to rip");
}

void RipEngine::Plan(RipSnapshot snapshot)
{
    snapshot_ = std::move(snapshot);
    // The manifest's own hidden name, the one recorded where it is free,
    // so that the manifest before each write always names it.
    if (before_.writing && (snapshot_.count(*before_.writing) == 0 || snapshot_.at(*before_.writing).regular))
        manifestTemp_ = *before_.writing;
    else
        manifestTemp_ = snapshot_.count(".rip.json.part") == 0 ? ".rip.json.part" : FreeName(".rip-", "rip.json.part");
    // Set before any manifest text is made, so that the first one written already names it for the
    // next run's Plan.
    album_.record.writing = manifestTemp_;
    phase_ = Phase::Identify;
    phaseStarted_ = false;
}

// Each step made here counts as under way and must be handed out, or the phases that wait for
// underWay_ to fall to zero would never go on. Ids start at 1, so a step with id 0 did not come
// from here.
RipStep RipEngine::Step(RipStep::Kind kind, std::string file)
{
    RipStep step;
    step.id = nextId_++;
    step.kind = kind;
    step.file = std::move(file);
    ++underWay_;
    return step;
}

FileState RipEngine::Match(const std::string& name, const RipFile& recorded) const
{
    return StateIn(snapshot_, name, recorded);
}

// Counts up until the name is free: if .RIP-1-A.part is in the folder, ".rip-" with "a.part" gives
// .rip-2-a.part. The name is not reserved; until a Render or the snapshot holds it, the same call
// gives it again.
std::string RipEngine::FreeName(const std::string& prefix, const std::string& name)
{
    // Not the name of anything in the folder, in any case, nor of another
    // name this run took: a file of its user's is never written over.
    for (int n = 1;; ++n) {
        const std::string candidate = prefix + std::to_string(n) + "-" + name;
        const std::string folded = FoldCase(candidate);
        const bool taken = std::any_of(snapshot_.begin(), snapshot_.end(),
                                       [&](const auto& entry) { return FoldCase(entry.first) == folded; }) ||
                           std::any_of(renders_.begin(), renders_.end(),
                                       [&](const Render& r) { return FoldCase(r.temp) == folded; });
        if (!taken)
            return candidate;
    }
}

// The journal is put into a copy, so album_.record itself never carries it.
std::string RipEngine::ManifestText() const
{
    RipRecord record = album_.record;
    record.journal = journal_;
    return record.Text(album_.tracks, request_.format.rate, album_.earlier);
}

RipStep RipEngine::WriteStep(std::string file, std::string text, std::string temp)
{
    RipStep step = Step(RipStep::Kind::Write, std::move(file));
    step.text = std::move(text);
    // A file written where none stands takes its name in one step; one that
    // replaces another goes by its recorded hidden name first.
    step.replace = snapshot_.count(step.file) != 0;
    if (step.replace)
        step.temp = std::move(temp);
    return step;
}

// Allows one manifest write at a time and gives none while one is under way or after a halt, so
// callers must handle an empty answer. The text is made here: whatever the generation stands for
// must be in album_ and journal_ before the call.
std::optional<RipStep> RipEngine::WriteManifest()
{
    if (writing_ || halted_)
        return std::nullopt;
    writing_ = true;
    // What it records: a step that waits for a generation goes once this is written.
    asked_ = writingGeneration_ = generation_;
    return WriteStep(manifestName_, ManifestText(), manifestTemp_);
}

void RipEngine::Recorded(std::uint64_t generation)
{
    recorded_ = std::max(recorded_, generation);
}

void RipEngine::Halt(const std::string& error, const RipReport& report)
{
    // Without the manifest nothing more may be moved, replaced or removed:
    // what is under way ends, and its temporary files go.
    if (!halted_)
        album_.Fail({{}, {}, -1, error}, report);
    halted_ = true;
    // A generation of 0 means the move was already handed out or the file already given up, so
    // neither a move under way nor a second halt puts the same temporary file up for removal.
    for (Render& render : renders_)
        if (render.finished && render.generation != 0) {
            // Whole, but never recorded under the track's name.
            album_.tracks[render.track].state = RipTrack::State::Failed;
            cleanups_.push_back(render.temp);
            render.generation = 0;
        }
}

std::vector<RipStep> RipEngine::RenderSteps()
{
    std::vector<RipStep> steps;
    // All renders go out at once, each a single time through nextRender_. Cancelling stops only
    // these; whole ones below still take their names.
    if (!cancelled_ && !halted_)
        for (; nextRender_ < renders_.size(); ++nextRender_) {
            const Render& render = renders_[nextRender_];
            if (album_.tracks[render.track].state == RipTrack::State::Failed)
                continue;
            RipStep step = Step(RipStep::Kind::Render, render.temp);
            step.track = render.track;
            steps.push_back(std::move(step));
        }
    // A render waiting on generation 7 is held while recorded_ is 6 and moves once it is 7.
    // Clearing its generation keeps the move from being given twice.
    for (Render& render : renders_) {
        if (!render.finished || render.generation == 0 || render.generation > recorded_ || halted_)
            continue;
        // Recorded under the track's name: now it may take it.
        const std::string& file = album_.tracks[render.track].file;
        RipStep step = Step(RipStep::Kind::Move, render.temp);
        step.to = file;
        step.replace = snapshot_.count(file) != 0;
        step.track = render.track;
        render.generation = 0;
        steps.push_back(std::move(step));
    }
    // Renders that finish while a manifest is being written share the next one: needed_ stays
    // above asked_, so a later call asks again.
    if (needed_ > asked_)
        if (auto write = WriteManifest())
            steps.push_back(std::move(*write));
    for (const std::string& temp : cleanups_)
        steps.push_back(Step(RipStep::Kind::Remove, temp));
    cleanups_.clear();
    return steps;
}

// An empty answer while steps are under way means wait and call again. Cases fall through, so a
// phase with nothing to do costs no extra call.
std::vector<RipStep> RipEngine::Next(const RipReport& report)
{
    std::vector<RipStep> steps;
    switch (phase_) {
    case Phase::Identify:
        if (!phaseStarted_) {
            phaseStarted_ = true;
            if (steps = IdentifySteps(); !steps.empty())
                return steps;
        }
        if (underWay_ != 0)
            return {};
        phase_ = Phase::Recover;
        [[fallthrough]];
    case Phase::Recover:
        if (underWay_ != 0)
            return {};
        // Recovery goes one step at a time: the phase stays until RecoverStep gives none.
        if (std::optional<RipStep> step = RecoverStep(report))
            return {std::move(*step)};
        phase_ = Phase::Decide;
        [[fallthrough]];
    case Phase::Decide: {
        Decide(report);
        if (halted_) {
            phase_ = Phase::Over;
            return {};
        }
        phase_ = Phase::Moves;
        // The bookkeeping of WriteManifest done by hand, because the text is aheadText_ and not
        // the one ManifestText would make now.
        writing_ = true;
        writingGeneration_ = asked_ = ++generation_;
        return {WriteStep(manifestName_, aheadText_, manifestTemp_)};
    }
    case Phase::Moves:
        // Holds the first move until the manifest is written, and each later one until the move
        // before has ended. The order matters: for a to b and b to c, Decide puts b to c first, so
        // that b is free when a takes it.
        if (underWay_ != 0)
            return {};
        if (halted_) {
            phase_ = Phase::Over;
            return {};
        }
        while (!cancelled_ && nextMove_ < decision_.moves.size()) {
            const RipMove& move = decision_.moves[nextMove_++];
            if (!album_.Moves(move))
                continue;
            if (!move.refused.empty()) {
                album_.Moved(move, {}, report);
                continue;
            }
            RipStep step = Step(RipStep::Kind::Move, move.from);
            step.to = move.to;
            // Here `track` is the index into decision_.moves, not an album track; nextMove_ has
            // already gone one past it.
            step.track = nextMove_ - 1;
            return {std::move(step)};
        }
        album_.TellMoves(decision_, report);
        phase_ = Phase::Retags;
        phaseStarted_ = false;
        [[fallthrough]];
    case Phase::Retags:
        if (!phaseStarted_) {
            phaseStarted_ = true;
            for (const std::size_t t : decision_.retags) {
                if (cancelled_ || album_.tracks[t].state == RipTrack::State::Failed)
                    continue;
                RipStep step = Step(RipStep::Kind::Retag, album_.tracks[t].file);
                step.track = t;
                step.temp = retagTemps_[t];
                steps.push_back(std::move(step));
            }
            if (!steps.empty())
                return steps;
        }
        if (underWay_ != 0)
            return {};
        album_.TellRetags(retagged_, report);
        // Only renders still to be made are counted: with three planned and one track failed, the
        // count is 2.
        if (report.planned) {
            double seconds = 0;
            std::size_t count = 0;
            for (const Render& render : renders_)
                if (album_.tracks[render.track].state != RipTrack::State::Failed) {
                    const RipTrack& track = album_.tracks[render.track];
                    seconds += album_.modules[track.module].survey->seconds[static_cast<std::size_t>(track.section)];
                    ++count;
                }
            report.planned(count, seconds);
        }
        // The retags' files as they are now, before the first render.
        needed_ = ++generation_;
        phase_ = Phase::Renders;
        [[fallthrough]];
    case Phase::Renders:
        steps = RenderSteps();
        // A finished render still needs its manifest and then its move, so the phase ends only
        // when a call finds no step to give and none under way.
        if (!steps.empty() || underWay_ != 0)
            return steps;
        phase_ = Phase::Removes;
        phaseStarted_ = false;
        [[fallthrough]];
    default:
        return EndSteps(report);
    }
}
