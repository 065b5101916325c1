// The engine's decision, and the manifest written ahead of it: the folder
// as it is to be, with the moves, retags and temporary names to come.
#include "rip/RipEngine.h"

#include <algorithm>
#include <set>

#include "extract/FileName.h"
#include "package/Failure.h"
#include "rip/FileHash.h"
#include "rip/RipNotes.h"

using namespace ripnotes;

void RipEngine::Decide(const RipReport& report)
{
    album_.earlier = EarlierFiles(before_, snapshot_, shownDir_, report);
    // The playlist stays rip's in every manifest this run writes, until it
    // is written anew.
    const std::string playlist = album_.PlaylistName();
    if (const auto there = snapshot_.find(playlist); there != snapshot_.end() && there->second.regular) {
        if (before_.playlist && before_.playlist->file == playlist &&
            Match(playlist, *before_.playlist) == FileState::Unchanged)
            album_.record.playlist = before_.playlist;
        else if (before_.legacy)
            album_.record.playlist = RipFile{playlist, there->second.bytes, there->second.modified, std::nullopt};
    }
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
    for (const std::size_t t : decision_.retags) {
        journal_.push_back({RipJournalEntry::Kind::Retag, after.tracks[t].file, {}, std::nullopt, std::nullopt});
        // Where the new tags do not fit in place, the file is written anew
        // under this name first.
        retagTemps_[t] = FreeName(".rip-", after.tracks[t].file + ".part");
        journal_.push_back({RipJournalEntry::Kind::Temp, retagTemps_[t], {}, std::nullopt, std::nullopt});
    }
    for (const Render& render : renders_)
        journal_.push_back({RipJournalEntry::Kind::Temp, render.temp, {}, std::nullopt, std::nullopt});
    RipRecord record = after.record;
    record.journal = journal_;
    aheadText_ = record.Text(after.tracks, request_.format.rate, after.earlier);
}
