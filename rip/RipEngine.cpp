#include "rip/RipEngine.h"

#include <algorithm>
#include <set>

#include "extract/FileName.h"
#include "package/Failure.h"
#include "rip/FileHash.h"

namespace {

void Tell(const RipReport& report, const std::string& note, RipHint hint = RipHint::None)
{
    if (report.note)
        report.note(note, hint);
}

std::string InDir(const std::string& dir, const std::string& file)
{
    return dir.empty() ? file : dir + "/" + file;
}

}  // namespace

RipEngine::RipEngine(RipRequest request, std::string shownDir) : request_(std::move(request)), shownDir_(std::move(shownDir))
{
    album_.request = request_;
    album_.name = AlbumName(request_);
    album_.shownDir = shownDir_;
    album_.record = StartRecord(request_);
}

void RipEngine::Open(const std::optional<std::string>& manifest, const RipReport& report)
{
    before_ = RipRecord{};
    hadManifest_ = manifest.has_value();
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
        hadManifest_ = false;
    }
}

void RipEngine::Number(const MapPlays* plays, const RipReport& report)
{
    const std::size_t failures = album_.record.failures.size();
    album_.tracks = NumberTracks(album_.modules, request_, album_.record, report, plays);
    album_.failed = album_.failed || album_.record.failures.size() != failures;
    if (album_.tracks.empty())
        throw Failure("no music to rip");
}

void RipEngine::Plan(RipSnapshot snapshot)
{
    snapshot_ = std::move(snapshot);
    phase_ = Phase::Identify;
    phaseStarted_ = false;
}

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
    switch (StandingIn(snapshot_, name, recorded)) {
    case Standing::Gone:
        return FileState::Gone;
    case Standing::Unchanged:
        return FileState::Unchanged;
    default:
        return FileState::Changed;
    }
}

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

std::string RipEngine::ManifestText() const
{
    RipRecord record = album_.record;
    record.journal = journal_;
    return record.Text(album_.tracks, request_.format.rate, album_.earlier);
}

std::optional<RipStep> RipEngine::WriteManifest()
{
    if (writing_ || halted_)
        return std::nullopt;
    writing_ = true;
    RipStep step = Step(RipStep::Kind::Write, manifestName_);
    step.text = ManifestText();
    step.track = static_cast<std::size_t>(generation_);  // what it records
    return step;
}

void RipEngine::Recorded(std::uint64_t generation)
{
    recorded_ = std::max(recorded_, generation);
}

std::vector<RipStep> RipEngine::IdentifySteps()
{
    // Every name the manifest and its journal know whose size is right but
    // whose time says nothing: its bytes decide.
    std::set<std::string> names;
    const auto need = [&](const std::string& name, const RipFile& recorded) {
        if (StandingIn(snapshot_, name, recorded) == Standing::NeedsHash)
            names.insert(name);
    };
    for (const RipFile& file : before_.Owned())
        need(file.file, file);
    if (before_.playlist)
        need(before_.playlist->file, *before_.playlist);
    for (const RipJournalEntry& e : before_.journal) {
        if (e.identity) {
            need(e.file, *e.identity);
            if (e.kind == RipJournalEntry::Kind::Move)
                need(e.to, *e.identity);
        }
        if (e.over)
            need(e.to, *e.over);
        // A retag under way: what the file is now, whatever it was.
        if (e.kind == RipJournalEntry::Kind::Retag && snapshot_.count(e.file) != 0 && snapshot_.at(e.file).regular &&
            !snapshot_.at(e.file).hash)
            names.insert(e.file);
    }
    std::vector<RipStep> steps;
    for (const std::string& name : names)
        steps.push_back(Step(RipStep::Kind::Identify, name));
    return steps;
}

// The journal of the run before, one entry at a time, each carried out
// again where the folder shows it was not, and passed over where it was or
// where the file is no longer the one it was taken on.
std::optional<RipStep> RipEngine::RecoverStep(const RipReport& report)
{
    while (recovered_ < before_.journal.size()) {
        const RipJournalEntry& e = before_.journal[recovered_++];
        switch (e.kind) {
        case RipJournalEntry::Kind::Temp:
            if (snapshot_.count(e.file) != 0 && snapshot_.at(e.file).regular)
                return Step(RipStep::Kind::Remove, e.file);
            break;
        case RipJournalEntry::Kind::Move: {
            if (Match(e.file, *e.identity) != FileState::Unchanged)
                break;  // made already, or no longer rip's to move
            const FileState there = snapshot_.count(e.to) == 0 ? FileState::Gone
                                    : e.over                  ? Match(e.to, *e.over)
                                                              : FileState::Changed;
            if (there == FileState::Changed)
                break;
            RipStep step = Step(RipStep::Kind::Move, e.file);
            step.to = e.to;
            step.replace = there == FileState::Unchanged;
            return step;
        }
        case RipJournalEntry::Kind::Remove:
            if (Match(e.file, *e.identity) == FileState::Unchanged)
                return Step(RipStep::Kind::Remove, e.file);
            break;
        case RipJournalEntry::Kind::Retag: {
            const auto found = snapshot_.find(e.file);
            if (found != snapshot_.end() && found->second.regular && found->second.hash)
                before_.Adopt({e.file, found->second.bytes, found->second.modified, found->second.hash});
            break;
        }
        case RipJournalEntry::Kind::Write:
            // The text it was about to replace is rip's too.
            if (e.identity && Match(e.file, *e.identity) == FileState::Unchanged && e.file != manifestName_)
                before_.playlist = e.identity;
            break;
        }
    }
    (void)report;
    return std::nullopt;
}

void RipEngine::Decide(const RipReport& report)
{
    album_.earlier = EarlierFiles(before_, snapshot_, shownDir_, report);
    // A folder that holds another album: a rip into it would replace that
    // album's files and, once whole, remove the rest.
    if (!request_.force && before_.HasTracks() &&
        std::none_of(album_.tracks.begin(), album_.tracks.end(),
                     [&](const RipTrack& t) { return before_.Lists(t.sha256, t.section); })) {
        album_.Fail({{}, {}, -1, shownDir_ + " holds another album: nothing was ripped", RipHint::OtherAlbum}, report);
        halted_ = true;
        return;
    }
    decision_ = album_.Decide(before_, snapshot_, report);
    // Every manifest written before the playlist's turn still owns the one
    // an earlier run wrote: a run stopped before then leaves it rip's.
    if (before_.playlist && Match(before_.playlist->file, *before_.playlist) == FileState::Unchanged)
        album_.record.playlist = before_.playlist;
    for (const std::size_t t : decision_.retags)
        album_.tracks[t].retagging = true;
    for (const std::size_t t : decision_.renders) {
        RipTrack& track = album_.tracks[t];
        if (const auto there = snapshot_.find(track.file); there != snapshot_.end() && !album_.Replaces(track.file)) {
            // A file rip did not make, or that its user changed, has the name.
            album_.FailTrack(t, InDir(shownDir_, track.file) + " exists", report, RipHint::InTheWay);
            continue;
        }
        Render render;
        render.track = t;
        render.temp = FreeName(".rip-", track.file + ".part");
        renders_.push_back(std::move(render));
    }

    // What the folder is to hold once the moves and retags are made, and
    // every name this run may make a file under: recorded before any of it.
    RipAlbum after = album_;
    for (const RipMove& move : decision_.moves)
        if (move.refused.empty() && after.Moves(move))
            after.Moved(move, {}, {});
    for (const std::size_t t : decision_.retags)
        if (after.tracks[t].state != RipTrack::State::Failed)
            after.tracks[t].state = RipTrack::State::Done;
    journal_.clear();
    std::vector<RipFile> owned = album_.earlier;
    for (const RipMove& move : decision_.moves) {
        if (!move.refused.empty())
            continue;
        RipJournalEntry entry{RipJournalEntry::Kind::Move, move.from, move.to, std::nullopt, std::nullopt};
        for (RipFile& f : owned)
            if (f.file == move.from) {
                entry.identity = f;
                f.file = move.to;
            }
        if (entry.identity)
            journal_.push_back(std::move(entry));
    }
    for (const std::size_t t : decision_.retags)
        journal_.push_back({RipJournalEntry::Kind::Retag, after.tracks[t].file, {}, std::nullopt, std::nullopt});
    for (const Render& render : renders_)
        journal_.push_back({RipJournalEntry::Kind::Temp, render.temp, {}, std::nullopt, std::nullopt});
    RipRecord record = after.record;
    record.journal = journal_;
    aheadText_ = record.Text(after.tracks, request_.format.rate, after.earlier);
}

void RipEngine::Halt(const std::string& error, const RipReport& report)
{
    // Without the manifest nothing more may be moved, replaced or removed:
    // what is under way ends, and its temporary files go.
    if (!halted_)
        album_.Fail({{}, {}, -1, error}, report);
    halted_ = true;
}

std::vector<RipStep> RipEngine::RenderSteps()
{
    std::vector<RipStep> steps;
    if (!cancelled_ && !halted_)
        for (; nextRender_ < renders_.size(); ++nextRender_) {
            const Render& render = renders_[nextRender_];
            if (album_.tracks[render.track].state == RipTrack::State::Failed)
                continue;
            RipStep step = Step(RipStep::Kind::Render, render.temp);
            step.track = render.track;
            steps.push_back(std::move(step));
        }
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
    if (needed_ > asked_)
        if (auto write = WriteManifest()) {
            asked_ = writingGeneration_ = generation_;
            steps.push_back(std::move(*write));
        }
    for (const std::string& temp : cleanups_)
        steps.push_back(Step(RipStep::Kind::Remove, temp));
    cleanups_.clear();
    return steps;
}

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
        writing_ = true;
        RipStep ahead = Step(RipStep::Kind::Write, manifestName_);
        ahead.text = aheadText_;
        writingGeneration_ = asked_ = ++generation_;
        return {std::move(ahead)};
    }
    case Phase::Moves:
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
                steps.push_back(std::move(step));
            }
            if (!steps.empty())
                return steps;
        }
        if (underWay_ != 0)
            return {};
        album_.TellRetags(retagged_, report);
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
        if (!steps.empty() || underWay_ != 0)
            return steps;
        phase_ = Phase::Removes;
        phaseStarted_ = false;
        [[fallthrough]];
    default:
        return EndSteps(report);
    }
}

std::vector<RipStep> RipEngine::EndSteps(const RipReport& report)
{
    std::vector<RipStep> steps;
    for (const std::string& temp : cleanups_)
        steps.push_back(Step(RipStep::Kind::Remove, temp));
    cleanups_.clear();
    if (!steps.empty() || underWay_ != 0)
        return steps;
    if (halted_) {
        phase_ = Phase::Over;
        return {};
    }
    if (phase_ == Phase::Removes) {
        if (!phaseStarted_) {
            phaseStarted_ = true;
            // Only once every track is whole: a run that failed or stopped
            // leaves the earlier album as it was, to be finished next time.
            const bool whole = std::all_of(album_.tracks.begin(), album_.tracks.end(),
                                           [](const RipTrack& t) { return t.state == RipTrack::State::Done; });
            if (!cancelled_ && !album_.failed && whole) {
                const std::vector<RipFile> earlier = album_.earlier;
                removals_ = album_.Leftovers(snapshot_);
                journal_.clear();
                for (const std::string& file : removals_)
                    for (const RipFile& f : earlier)
                        if (f.file == file)
                            journal_.push_back({RipJournalEntry::Kind::Remove, file, {}, f, std::nullopt});
            }
            if (!removals_.empty()) {
                needed_ = ++generation_;
                if (auto write = WriteManifest()) {
                    asked_ = writingGeneration_ = generation_;
                    return {std::move(*write)};
                }
            }
        }
        if (needed_ > recorded_ && !removals_.empty())
            return {};
        for (; removed_ < removals_.size(); ++removed_)
            steps.push_back(Step(RipStep::Kind::Remove, removals_[removed_]));
        if (!steps.empty())
            return steps;
        phase_ = Phase::Playlist;
        phaseStarted_ = false;
    }
    if (phase_ == Phase::Playlist && !phaseStarted_) {
        phase_ = Phase::Final;
        const std::string name = album_.PlaylistName();
        const std::string text = album_.PlaylistText();
        const std::string hash = HashOf(text);
        const auto there = snapshot_.find(name);
        const bool present = there != snapshot_.end();
        const bool ours = !present ||
                          (before_.playlist && before_.playlist->file == name &&
                           Match(name, *before_.playlist) == FileState::Unchanged) ||
                          (before_.legacy && there->second.regular);
        if (!ours) {
            Tell(report, InDir(shownDir_, name) + " was not made by rip: kept", RipHint::InTheWay);
            album_.record.playlist.reset();
        } else if (present && before_.playlist && before_.playlist->hash == hash &&
                   before_.playlist->bytes == text.size()) {
            album_.record.playlist = before_.playlist;  // as it should be already
        } else {
            journal_.clear();
            if (present)
                journal_.push_back({RipJournalEntry::Kind::Write, name, {},
                                    RipFile{name, there->second.bytes, there->second.modified, there->second.hash},
                                    std::nullopt});
            album_.record.playlist = RipFile{name, text.size(), std::nullopt, hash};
            playlistText_ = text;
            needed_ = ++generation_;
            if (auto write = WriteManifest()) {
                asked_ = writingGeneration_ = generation_;
                phase_ = Phase::Playlist;
                phaseStarted_ = true;
                return {std::move(*write)};
            }
        }
    } else if (phase_ == Phase::Playlist) {
        // Recorded first: now it may be written.
        phase_ = Phase::Final;
        if (playlistText_ && recorded_ >= needed_) {
            RipStep playlist = Step(RipStep::Kind::Write, album_.PlaylistName());
            playlist.text = *playlistText_;
            playlistText_.reset();
            return {std::move(playlist)};
        }
    }
    if (phase_ == Phase::Final) {
        phase_ = Phase::Over;
        journal_.clear();
        if (auto write = WriteManifest()) {
            asked_ = writingGeneration_ = ++generation_;
            return {std::move(*write)};
        }
    }
    return {};
}

void RipEngine::Finished(const RipStep& step, const RipStepResult& result, const RipReport& report)
{
    --underWay_;
    const bool ok = result.error.empty() && !result.stopped;
    const auto inFolder = [&](const RipFile& file) {
        snapshot_[file.file] = RipFolderEntry{true, file.bytes, file.modified.value_or(0), file.hash};
    };
    switch (step.kind) {
    case RipStep::Kind::Identify:
        if (ok) {
            inFolder({step.file, result.file.bytes, result.file.modified, result.file.hash});
        } else if (auto found = snapshot_.find(step.file); found != snapshot_.end()) {
            found->second.regular = false;  // unreadable: nothing rip may take for its own
        }
        return;
    case RipStep::Kind::Write:
        if (step.file == manifestName_) {
            writing_ = false;
            if (!ok)
                Halt(result.error, report);
            else
                Recorded(writingGeneration_);
            return;
        }
        if (ok) {
            album_.record.playlist = RipFile{step.file, result.file.bytes, result.file.modified, result.file.hash};
            inFolder(*album_.record.playlist);
        } else {
            album_.Fail({{}, {}, -1, result.error}, report);
            // It holds what it held: rip's still where it was rip's.
            album_.record.playlist.reset();
            for (const RipJournalEntry& e : journal_)
                if (e.kind == RipJournalEntry::Kind::Write)
                    album_.record.playlist = e.identity;
        }
        return;
    case RipStep::Kind::Remove:
        if (ok) {
            snapshot_.erase(step.file);
            if (std::find(removals_.begin(), removals_.end(), step.file) != removals_.end())
                album_.Removed(step.file, report);
        }
        std::erase_if(journal_, [&](const RipJournalEntry& e) { return e.file == step.file; });
        return;
    case RipStep::Kind::Move:
        if (phase_ == Phase::Recover) {
            if (ok) {
                snapshot_[step.to] = snapshot_.at(step.file);
                snapshot_.erase(step.file);
            }
            return;
        }
        if (phase_ == Phase::Moves) {
            if (ok) {
                snapshot_[step.to] = snapshot_.at(step.file);
                snapshot_.erase(step.file);
            }
            album_.Moved(decision_.moves[step.track], result.error, report);
            return;
        }
        // A render taking its track's name.
        for (Render& render : renders_) {
            if (render.temp != step.file)
                continue;
            RipTrack& track = album_.tracks[render.track];
            if (ok) {
                snapshot_[step.to] = snapshot_.at(step.file);
                snapshot_.erase(step.file);
                std::erase_if(album_.earlier, [&](const RipFile& f) { return f.file == step.to; });
                track.written = true;
            } else {
                album_.FailTrack(render.track, result.error, report);
                cleanups_.push_back(render.temp);
            }
            std::erase_if(journal_, [&](const RipJournalEntry& e) {
                return e.file == render.temp || (e.kind == RipJournalEntry::Kind::Move && e.file == render.temp);
            });
            ++generation_;
        }
        return;
    case RipStep::Kind::Retag:
        album_.Retagged(step.track, result.error, {step.file, result.file.bytes, result.file.modified, result.file.hash},
                        report);
        if (ok) {
            inFolder({step.file, result.file.bytes, result.file.modified, result.file.hash});
            ++retagged_;
        }
        std::erase_if(journal_, [&](const RipJournalEntry& e) {
            return e.kind == RipJournalEntry::Kind::Retag && e.file == step.file;
        });
        return;
    case RipStep::Kind::Render:
        for (Render& render : renders_) {
            if (render.temp != step.file)
                continue;
            if (result.stopped || !result.error.empty() || halted_) {
                if (!result.error.empty())
                    album_.FailTrack(render.track, result.error, report);
                // Whatever the executor left under the name goes.
                cleanups_.push_back(render.temp);
                std::erase_if(journal_, [&](const RipJournalEntry& e) { return e.file == render.temp; });
                return;
            }
            inFolder({render.temp, result.file.bytes, result.file.modified, result.file.hash});
            RipTrack& track = album_.tracks[render.track];
            const auto there = std::find_if(album_.earlier.begin(), album_.earlier.end(),
                                            [&](const RipFile& f) { return f.file == track.file; });
            RipJournalEntry entry{RipJournalEntry::Kind::Move, render.temp, track.file,
                                  RipFile{render.temp, result.file.bytes, result.file.modified, result.file.hash},
                                  std::nullopt};
            if (there != album_.earlier.end())
                entry.over = *there;
            journal_.push_back(std::move(entry));
            album_.Rendered(render.track, {}, {track.file, result.file.bytes, result.file.modified, result.file.hash},
                            result.frames, report);
            track.written = false;  // until it has its name
            render.finished = true;
            render.generation = needed_ = ++generation_;
        }
        return;
    }
}

std::vector<std::size_t> RipEngine::Written(bool all)
{
    std::vector<std::size_t> whole;
    const auto& tracks = album_.tracks;
    for (; written_ < tracks.size(); ++written_) {
        const RipTrack& track = tracks[written_];
        const bool settled = track.state == RipTrack::State::Failed || track.written ||
                             (track.state == RipTrack::State::Done &&
                              std::none_of(renders_.begin(), renders_.end(),
                                           [&](const Render& r) { return r.track == written_; }));
        if (!settled && !all)
            break;
        if (track.written)
            whole.push_back(written_);
    }
    return whole;
}
