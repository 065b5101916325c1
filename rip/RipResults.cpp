// What became of each step, taken into the album and the engine's picture
// of the folder.
#include "rip/RipEngine.h"

#include <algorithm>
#include <set>

#include "extract/FileName.h"
#include "package/Failure.h"
#include "rip/FileHash.h"
#include "rip/RipNotes.h"

using namespace ripnotes;

// Takes in the outcome of one step. The snapshot, the journal and the album are changed together
// here, so that later decisions see the folder as the step left it. A step that was stopped does
// not count as done, even when it brings no error text.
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
            // StandingIn answers Gone for an entry that is not regular, whatever its size and
            // time, so no record can match this file any more.
            found->second.regular = false;  // unreadable: nothing rip may take for its own
        }
        return;
    case RipStep::Kind::Write:
        if (step.file == manifestName_) {
            writing_ = false;
            if (!ok) {
                Halt(result.error, report);
            } else {
                // Records writingGeneration_, not generation_, which goes up whenever a render is
                // finished or takes its name.
                Recorded(writingGeneration_);
                inFolder(result.file);
            }
            return;
        }
        if (ok) {
            album_.record.playlist = RipFile{step.file, result.file.bytes, result.file.modified, result.file.hash};
            inFolder(*album_.record.playlist);
        } else {
            album_.Fail({{}, {}, -1, result.error}, report);
            // It holds what it held: rip's still where it was rip's.
            album_.record.playlist.reset();
            // The journal's Write entry holds the identity of the playlist that stood there
            // before. With no such entry, or one without an identity, the record names no
            // playlist.
            for (const RipJournalEntry& e : journal_)
                if (e.kind == RipJournalEntry::Kind::Write)
                    album_.record.playlist = e.identity;
        }
        return;
    case RipStep::Kind::Remove:
        if (ok) {
            snapshot_.erase(step.file);
            // Temporary files are removed by the same kind of step; only names in removals_ are
            // tracks of an earlier rip, to be told and taken off the album's list.
            if (std::find(removals_.begin(), removals_.end(), step.file) != removals_.end())
                album_.Removed(step.file, report);
        }
        std::erase_if(journal_, [&](const RipJournalEntry& e) { return e.file == step.file; });
        return;
    case RipStep::Kind::Move:
        // While recovering, a move finishes work of the run before, so the picture of the folder
        // follows it and the album is left alone.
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
                std::erase_if(journal_, [&](const RipJournalEntry& e) {
                    return e.kind == RipJournalEntry::Kind::Move && e.file == step.file && e.to == step.to;
                });
            }
            // In this phase step.track is a place in decision_.moves, not a track number: a track
            // in a ring has two moves. Moved hears of failures as well, and fails the track.
            album_.Moved(decision_.moves[step.track], result.error, report);
            return;
        }
        // A render taking its track's name.
        for (Render& render : renders_) {
            if (render.temp != step.file)
                continue;
            RipTrack& track = album_.tracks[render.track];
            if (ok) {
                // The temporary name is in the snapshot because the Render result put it there;
                // at() would throw if the move were reported first.
                snapshot_[step.to] = snapshot_.at(step.file);
                snapshot_.erase(step.file);
                // The earlier file of this name has just been replaced. Left in the list, it would
                // describe bytes that are gone.
                std::erase_if(album_.earlier, [&](const RipFile& f) { return f.file == step.to; });
                track.written = true;
            } else {
                album_.FailTrack(render.track, result.error, report);
                // The render never got its name, so its temporary file is queued to be removed.
                cleanups_.push_back(render.temp);
            }
            std::erase_if(journal_, [&](const RipJournalEntry& e) {
                return e.file == render.temp || (e.kind == RipJournalEntry::Kind::Move && e.file == render.temp);
            });
            ++generation_;
        }
        return;
    case RipStep::Kind::Retag:
        // The temporary copy is dropped from the picture whether the retag worked or not.
        snapshot_.erase(step.temp);
        album_.Retagged(step.track, result.error, {step.file, result.file.bytes, result.file.modified, result.file.hash},
                        report);
        if (ok) {
            inFolder({step.file, result.file.bytes, result.file.modified, result.file.hash});
            ++retagged_;
        }
        std::erase_if(journal_, [&](const RipJournalEntry& e) {
            return (e.kind == RipJournalEntry::Kind::Retag && e.file == step.file) || e.file == step.temp;
        });
        return;
    case RipStep::Kind::Render:
        for (Render& render : renders_) {
            if (render.temp != step.file)
                continue;
            // Once the engine has halted, even a render that ended well is thrown away: its file
            // is queued for cleanup and its journal entry goes.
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
            // Notes which file the move may replace. Should the run stop here, RecoverStep makes
            // the move only if that file is unchanged or the name is free.
            if (there != album_.earlier.end())
                entry.over = *there;
            journal_.push_back(std::move(entry));
            album_.Rendered(render.track, {}, {track.file, result.file.bytes, result.file.modified, result.file.hash},
                            result.frames, report);
            // Must come after Rendered, which sets written; the bytes still lie under the
            // temporary name until the Move step succeeds.
            track.written = false;  // until it has its name
            render.finished = true;
            // The render and needed_ get the same new number, raised after the move entered the
            // journal. From generation 4, all three stand at 5, the first generation that includes
            // this move.
            render.generation = needed_ = ++generation_;
        }
        return;
    }
}
