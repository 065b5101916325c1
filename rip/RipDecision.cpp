// What becomes of each track against the earlier manifest and what the
// album's folder holds: how each file stands, and the decision.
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

Standing StandingIn(const RipSnapshot& snapshot, const std::string& name, const RipFile& file)
{
    const auto found = snapshot.find(name);
    if (found == snapshot.end() || !found->second.regular)
        return Standing::Gone;
    const RipFolderEntry& now = found->second;
    if (now.bytes != file.bytes)
        return Standing::Changed;
    if (file.modified && *file.modified == now.modified)
        return Standing::Unchanged;
    if (file.hash) {
        if (!now.hash)
            return Standing::NeedsHash;
        return *now.hash == *file.hash ? Standing::Unchanged : Standing::Changed;
    }
    return file.modified ? Standing::Changed : Standing::Unchanged;
}

FileState StateIn(const RipSnapshot& snapshot, const RipFile& file)
{
    return StateIn(snapshot, file.file, file);
}

FileState StateIn(const RipSnapshot& snapshot, const std::string& name, const RipFile& file)
{
    switch (StandingIn(snapshot, name, file)) {
    case Standing::Gone:
        return FileState::Gone;
    case Standing::Unchanged:
        return FileState::Unchanged;
    default:
        // A hash not read is no proof: taken as changed, so never replaced.
        return FileState::Changed;
    }
}

std::vector<RipFile> EarlierFiles(const RipRecord& before, const RipSnapshot& snapshot, const std::string& shownDir,
                                  const RipReport& report)
{
    std::vector<RipFile> earlier;
    for (RipFile file : before.Owned()) {
        const FileState state = StateIn(snapshot, file);
        if (state == FileState::Unchanged) {
            // Known by its bytes now: next time by this time again.
            file.modified = snapshot.at(file.file).modified;
            earlier.push_back(file);
        } else if (state == FileState::Changed) {
            Tell(report, InDir(shownDir, file.file) + " was changed since it was ripped: kept", RipHint::Changed);
        }
    }
    return earlier;
}

RipDecision RipAlbum::Decide(const RipRecord& before, const RipSnapshot& snapshot, const RipReport& report)
{
    RipDecision decision;
    struct Rename {
        std::size_t track;
        std::string from;
    };
    std::vector<Rename> renames;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        RipTrack& track = tracks[t];
        const std::optional<RipEarlierTrack> made = request.force ? std::nullopt : before.Made(track, record);
        const FileState state = made ? StateIn(snapshot, made->file) : FileState::Gone;
        if (state == FileState::Changed && made->file.file == track.file) {
            // The user's now, under the name the album gives it: still the
            // album's track, with what was recorded of it, so that the next
            // run says so again.
            track.state = RipTrack::State::Done;
            track.seconds = made->seconds;
            track.bytes = made->file.bytes;
            track.modified = made->file.modified;
            track.hash = made->file.hash;
            continue;
        }
        if (state == FileState::Unchanged) {
            track.seconds = made->seconds;
            track.bytes = made->file.bytes;
            track.modified = snapshot.at(made->file.file).modified;
            track.hash = made->file.hash;
            const bool moves = made->file.file != track.file;
            const bool retag = !SameJson(made->tags, TagsJson(track.tags));
            if (moves)
                renames.push_back({t, made->file.file});
            if (retag)
                decision.retags.push_back(t);
            if (!moves && !retag) {
                track.state = RipTrack::State::Done;
                ++decision.kept;
            }
            continue;
        }
        decision.renders.push_back(t);
        decision.seconds += modules[track.module].survey->seconds[static_cast<std::size_t>(track.section)];
    }
    if (decision.kept != 0)
        Tell(report, decision.kept == 1
                         ? "1 track was ripped before the same way and is whole: kept"
                         : std::to_string(decision.kept) + " tracks were ripped before the same way and are whole: kept");

    // The moves in an order that never takes a name another move still has
    // to leave; moves that wait on each other in a ring go by a name of
    // their own first. What the folder holds and what rip owns are followed
    // move by move, so that a name standing for a file rip did not make (or
    // that its user changed) is refused where it would be taken.
    std::set<std::string> present;
    for (const auto& [name, entry] : snapshot)
        present.insert(name);
    std::vector<RipFile> owned = earlier;
    int parked = 0;
    while (!renames.empty()) {
        bool moved = false;
        for (auto it = renames.begin(); it != renames.end();) {
            const std::string& to = tracks[it->track].file;
            const bool waits = std::any_of(renames.begin(), renames.end(),
                                           [&](const Rename& other) { return other.from == to; });
            if (waits) {
                ++it;
                continue;
            }
            RipMove move{it->track, it->from, to, false, {}};
            if (present.count(to) != 0 && !Listed(owned, to)) {
                move.refused = InDir(shownDir, to) + " exists";
            } else {
                present.erase(it->from);
                present.insert(to);
                Unlist(owned, to);
                Unlist(owned, it->from);
            }
            decision.moves.push_back(std::move(move));
            it = renames.erase(it);
            moved = true;
        }
        if (moved || renames.empty())
            continue;
        // A ring: one of them steps aside, under a name no file holds, in
        // any case.
        Rename& first = renames.front();
        std::string aside;
        do
            aside = ".rip-moving-" + std::to_string(++parked) + "-" + first.from;
        while (std::any_of(present.begin(), present.end(),
                           [&](const std::string& name) { return FoldCase(name) == FoldCase(aside); }));
        decision.moves.push_back({first.track, first.from, aside, true, {}});
        present.erase(first.from);
        present.insert(aside);
        for (RipFile& f : owned)
            if (f.file == first.from)
                f.file = aside;
        first.from = aside;
    }

    // The longest first, so that no job is left with a long one at the end.
    std::stable_sort(decision.renders.begin(), decision.renders.end(), [&](std::size_t a, std::size_t b) {
        const RipTrack& x = tracks[a];
        const RipTrack& y = tracks[b];
        return modules[x.module].survey->seconds[static_cast<std::size_t>(x.section)] >
               modules[y.module].survey->seconds[static_cast<std::size_t>(y.section)];
    });
    return decision;
}
