// The end of a run: the files the album no longer names, removed only after
// a whole run; the playlist; the last manifest.
#include "rip/RipEngine.h"

#include <algorithm>
#include <set>

#include "extract/FileName.h"
#include "package/Failure.h"
#include "rip/FileHash.h"
#include "rip/RipNotes.h"

using namespace ripnotes;

// Next calls this for each phase from Removes on, and it picks up where phase_, phaseStarted_ and
// removed_ say the last call stopped. A phase with nothing to do runs into the one below it in the
// same call.
std::vector<RipStep> RipEngine::EndSteps(const RipReport& report)
{
    std::vector<RipStep> steps;
    // Ahead of the test of halted_, so that temporary files are removed after a halt too.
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
                if (auto write = WriteManifest())
                    return {std::move(*write)};
            }
        }
        // No Remove step goes out before the manifest whose journal lists the removals is
        // recorded.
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
        // Set ahead of the outcome, so that a playlist that is kept or already right leads
        // straight to the last manifest in this call; only a write that must wait for its manifest
        // turns the phase back.
        phase_ = Phase::Final;
        const std::string name = album_.PlaylistName();
        const std::string text = album_.PlaylistText();
        const std::string hash = HashOf(text);
        const auto there = snapshot_.find(name);
        const bool present = there != snapshot_.end();
        // A file already there counts as rip's only where the record names a playlist, so once
        // `present` holds in the tests below, record.playlist has a value to read.
        const bool ours = !present || album_.record.playlist.has_value();
        if (!ours) {
            Tell(report, InDir(shownDir_, name) + " was not made by rip: kept", RipHint::InTheWay);
            album_.record.playlist.reset();
        } else if (present && album_.record.playlist->hash == hash && album_.record.playlist->bytes == text.size()) {
            // As it should be already.
        } else {
            journal_.clear();
            // Only a replacement is journaled: the file that stands there, and the hidden name its
            // successor is written under, such as .rip-1-x.part for a playlist x.
            if (present) {
                journal_.push_back({RipJournalEntry::Kind::Write, name, {},
                                    RipFile{name, there->second.bytes, there->second.modified, there->second.hash},
                                    std::nullopt});
                journal_.push_back({RipJournalEntry::Kind::Temp, FreeName(".rip-", name + ".part"), {}, std::nullopt,
                                    std::nullopt});
            }
            // Set before WriteManifest, which makes its text at once. The time is not known yet,
            // so a later comparison rests on size and hash.
            album_.record.playlist = RipFile{name, text.size(), std::nullopt, hash};
            playlistText_ = text;
            needed_ = ++generation_;
            if (auto write = WriteManifest()) {
                phase_ = Phase::Playlist;
                phaseStarted_ = true;
                return {std::move(*write)};
            }
        }
    } else if (phase_ == Phase::Playlist) {
        // Recorded first: now it may be written.
        phase_ = Phase::Final;
        if (playlistText_ && recorded_ >= needed_) {
            std::string temp;
            // The write must use the very name the manifest recorded; it stays empty where the
            // playlist replaces nothing.
            for (const RipJournalEntry& e : journal_)
                if (e.kind == RipJournalEntry::Kind::Temp)
                    temp = e.file;
            RipStep playlist = WriteStep(album_.PlaylistName(), *playlistText_, temp);
            playlistText_.reset();
            return {std::move(playlist)};
        }
    }
    // The last manifest has an empty journal, so it announces no step still to come. Over() stays
    // false until this write is no longer under way.
    if (phase_ == Phase::Final) {
        phase_ = Phase::Over;
        journal_.clear();
        ++generation_;
        if (auto write = WriteManifest())
            return {std::move(*write)};
    }
    return {};
}

// Tells tracks in album order by stopping at the first unsettled one. With 0 written, 1 still
// rendering and 2 written, Written(false) gives {0}, and {1, 2} once 1 is written; Written(true)
// gives {0, 2} at once and passes 1 for good.
std::vector<std::size_t> RipEngine::Written(bool all)
{
    std::vector<std::size_t> whole;
    const auto& tracks = album_.tracks;
    for (; written_ < tracks.size(); ++written_) {
        const RipTrack& track = tracks[written_];
        // A Done track with a render of its own stays unsettled until `written` is set; one
        // without a render is passed, and told only if `written` is set.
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
