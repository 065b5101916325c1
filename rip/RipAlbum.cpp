// The album's state while a rip runs: what became of each track's move,
// retag and render, the files left over, and the texts of its manifest and
// playlist.
#include "rip/RipSteps.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <set>
#include <span>
#include <system_error>
#include <unordered_map>

#include "audio/TagText.h"
#include "operations/Messages.h"
#include "operations/ModuleRendering.h"
#include "operations/NaturalOrder.h"
#include "operations/OpenPackage.h"
#include "operations/TrackTags.h"
#include "package/Failure.h"
#include "package/RawText.h"
#include "extract/FileName.h"
#include "rip/RipNotes.h"
#include "rip/Ripping.h"
#include "rip/Sha256.h"



using namespace ripnotes;
namespace fs = std::filesystem;

// Reports first, because the failure is then moved into the record and is empty afterwards.
void RipAlbum::Fail(RipFailure failure, const RipReport& report)
{
    if (report.failed)
        report.failed(failure);
    record.failures.push_back(std::move(failure));
    failed = true;
}

// Needs a track with at least one package, since the first one names the failure.
void RipAlbum::FailTrack(std::size_t t, const std::string& error, const RipReport& report, RipHint hint)
{
    RipTrack& track = tracks[t];
    Fail({track.packages.front(), track.moduleName, track.section, error, hint}, report);
    track.state = RipTrack::State::Failed;
}

// A track may have two moves, one aside and one to its final name. If the first failed, the track
// is marked Failed and the second must not be tried.
bool RipAlbum::Moves(const RipMove& move) const
{
    return tracks[move.track].state != RipTrack::State::Failed;
}

void RipAlbum::Moved(const RipMove& move, const std::string& error, const RipReport& report)
{
    // A refusal goes before an error and gets a hint of its own. On either the earlier list is
    // left as it was.
    if (!move.refused.empty() || !error.empty()) {
        if (move.refused.empty())
            FailTrack(move.track, error, report);
        else
            FailTrack(move.track, move.refused, report, RipHint::InTheWay);
        // Still rip's, where it stands: the next run finds it there.
        return;
    }
    // The file only waits under another name, so its entry follows it and a manifest written now
    // lists it where it stands. The track is not Done until its final move.
    if (move.aside) {
        for (RipFile& f : earlier)
            if (f.file == move.from)
                f.file = move.to;
        return;
    }
    // Both names leave the list: nothing is at `from` any more, and `to` now belongs to the track.
    // Left in, they would go into the manifest as leftovers as well.
    Unlist(earlier, move.to);
    Unlist(earlier, move.from);
    tracks[move.track].state = RipTrack::State::Done;
}

void RipAlbum::TellMoves(const RipDecision& decision, const RipReport& report) const
{
    // Moves aside are not counted, or a track moved aside and then into place would count twice.
    const auto count = static_cast<std::size_t>(
        std::count_if(decision.moves.begin(), decision.moves.end(), [](const RipMove& m) { return !m.aside; }));
    if (count != 0)
        Tell(report, Counted(count, "track", "tracks") + " renamed for the album's new order and titles");
}

void RipAlbum::Retagged(std::size_t t, const std::string& error, const RipFile& now, const RipReport& report)
{
    if (!error.empty()) {
        FailTrack(t, error, report);
        return;
    }
    // Size, time and hash change with the tags; the frame count stays, as the music was not
    // rendered again.
    RipTrack& track = tracks[t];
    track.bytes = now.bytes;
    track.modified = now.modified;
    track.hash = now.hash;
    track.retagging = false;
    track.state = RipTrack::State::Done;
}

void RipAlbum::TellRetags(std::size_t retagged, const RipReport& report) const
{
    if (retagged != 0)
        Tell(report, Counted(retagged, "track", "tracks") + " retagged, not rendered again");
}

void RipAlbum::Rendered(std::size_t t, const std::string& error, const RipFile& made, std::uint64_t frames,
                        const RipReport& report)
{
    if (!error.empty()) {
        FailTrack(t, error, report);
        return;
    }
    RipTrack& track = tracks[t];
    track.frames = frames;
    track.bytes = made.bytes;
    track.modified = made.modified;
    track.hash = made.hash;
    track.state = RipTrack::State::Done;
    // Set for a render only; Moved and Retagged make a track Done without it.
    track.written = true;
}

bool RipAlbum::Replaces(const std::string& file) const
{
    // Without `force`, only a file still on the earlier list may be overwritten.
    return request.force || Listed(earlier, file);
}

// Narrows `earlier` to files unchanged in the snapshot and returns those no track is named for.
// With a changed, b a track's file and c nobody's, it returns c and keeps b and c.
std::vector<std::string> RipAlbum::Leftovers(const RipSnapshot& snapshot)
{
    std::set<std::string> named;
    for (const RipTrack& track : tracks)
        named.insert(track.file);
    std::vector<std::string> remove;
    std::vector<RipFile> left;
    for (const RipFile& file : earlier) {
        if (StateIn(snapshot, file) != FileState::Unchanged)
            continue;  // gone, or its user's now
        if (named.count(file.file) == 0)
            remove.push_back(file.file);
        // A file to be removed stays listed until Removed is called, so if the removal fails the
        // manifest still knows it.
        left.push_back(file);
    }
    earlier = std::move(left);
    return remove;
}

void RipAlbum::Removed(const std::string& file, const RipReport& report)
{
    Unlist(earlier, file);
    Tell(report, "removed " + InDir(shownDir, file) + ": an earlier rip made it and the album no longer holds it");
}

std::string RipAlbum::ManifestText() const
{
    // Passes the earlier files too, so those not yet replaced or removed are still known to the
    // next run.
    return record.Text(tracks, request.format.rate, earlier);
}

std::string RipAlbum::PlaylistText() const
{
    return RipPlaylistText(tracks, request.format.rate);
}

std::size_t RipAlbum::Done() const
{
    return static_cast<std::size_t>(std::count_if(tracks.begin(), tracks.end(), [](const RipTrack& track) {
        return track.state == RipTrack::State::Done;
    }));
}
