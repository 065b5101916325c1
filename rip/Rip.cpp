#include "rip/Rip.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/AudioTagging.h"
#include "operations/Messages.h"
#include "operations/Modules.h"
#include "package/Failure.h"
#include "rip/RipManifest.h"
#include "rip/RipSteps.h"

namespace fs = std::filesystem;

namespace {

// Runs work(i) for i in 0..count on `jobs` threads, the caller's one of
// them, until `cancelled` says so. `work` must not throw.
template <class Work>
void OnEveryCore(unsigned jobs, const std::function<bool()>& cancelled, std::size_t count, const Work& work)
{
    jobs = std::max(1u, jobs);
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i = next++; i < count && !(cancelled && cancelled()); i = next++)
            work(i);
    };
    std::vector<std::jthread> threads;
    for (unsigned j = 1; j < jobs && j < count; ++j)
        threads.emplace_back(run);
    run();
}

// What the album's folder holds now, as the decisions take it.
RipSnapshot SnapshotOf(const std::string& dir)
{
    RipSnapshot snapshot;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        RipFolderEntry entry;
        if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            entry.regular = false;
        } else {
            entry.bytes = static_cast<std::uintmax_t>(st.st_size);
            entry.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        }
        snapshot.emplace(it->path().filename().string(), entry);
    }
    return snapshot;
}

std::string CannotWrite(const fs::path& path)
{
    return "Cannot write file " + path.string() + " (" + std::strerror(errno) + ")";
}

}  // namespace

RipOutcome Rip(const RipRequest& request, const std::vector<std::string>& packages, const RipEvents& events)
{
    std::mutex reporting;  // one event at a time, once threads run
    const RipReport report{
        [&](const std::string& note) {
            if (events.note)
                events.note(note);
        },
        [&](const RipFailure& failure) {
            if (events.failed)
                events.failed(failure.package, failure.error);
        }};
    const auto reportError = [&](const std::string& error) {
        if (events.error)
            events.error(error);
    };
    const std::function<bool()> cancelled = [&] { return events.cancelled && events.cancelled(); };

    RipOutcome outcome;
    RipAlbum album;
    album.request = request;
    album.name = AlbumName(request);
    album.shownDir = (fs::path(request.dir) / album.name).string();
    album.record = StartRecord(request);
    const std::string& albumDir = album.shownDir;
    const std::string manifest = (fs::path(albumDir) / "rip.json").string();
    // A manifest that cannot be read would leave every file rip made looking
    // like the user's: nothing is written until someone says so.
    RipRecord before;
    try {
        before = RipRecord::Read(manifest);
    } catch (const Failure& f) {
        if (!request.force) {
            reportError(std::string(f.what()) + ": nothing was ripped (use --force to rip the album anew)");
            outcome.failed = true;
            return outcome;
        }
        report.note(std::string(f.what()) + ": ripping the album anew");
    }
    album.earlier = EarlierFiles(before, SnapshotOf(albumDir), albumDir, report);

    album.modules = ReadAlbum(AlbumOrder(packages), album.record, report, cancelled);
    album.failed = !album.record.failures.empty();
    OnEveryCore(request.jobs, cancelled, album.modules.size(), [&](std::size_t m) {
        RipModule& module = album.modules[m];
        module.error = RipFailureOf([&] {
            module.survey = SurveyModule(module.bytes, module.packages.front(), request, before, album.record);
        });
    });
    const std::size_t failuresBefore = album.record.failures.size();
    const std::optional<MapPlays> plays = AlbumMapPlays(request, packages, report, cancelled);
    album.tracks = NumberTracks(album.modules, request, album.record, report, plays ? &*plays : nullptr);
    album.failed = album.failed || album.record.failures.size() != failuresBefore;
    if (cancelled()) {
        outcome.cancelled = true;
        outcome.failed = album.failed;
        return outcome;
    }
    outcome.total = album.tracks.size();
    if (album.tracks.empty()) {
        reportError("no music to rip");
        outcome.failed = true;
        return outcome;
    }
    try {
        MakeFolder(albumDir);
    } catch (const Failure& f) {
        reportError(FailureMessage({}, f));
        outcome.failed = true;
        return outcome;
    }
    outcome.albumDir = albumDir;

    const RipDecision decision = album.Decide(before, SnapshotOf(albumDir), report);
    for (const RipMove& move : decision.moves) {
        if (!album.Moves(move))
            continue;
        std::string error;
        const fs::path to = fs::path(albumDir) / move.to;
        if (move.refused.empty() && std::rename((fs::path(albumDir) / move.from).c_str(), to.c_str()) != 0)
            error = CannotWrite(to);
        album.Moved(move, error, report);
    }
    album.TellMoves(decision, report);
    // A copy of each file: on every core, as renders are.
    std::size_t retagged = 0;
    OnEveryCore(request.jobs, {}, decision.retags.size(), [&](std::size_t i) {
        const std::size_t t = decision.retags[i];
        RipTrack& track = album.tracks[t];
        if (track.state == RipTrack::State::Failed)
            return;
        RipFile now;
        const std::string error = RipFailureOf([&] {
            RetagFile((fs::path(albumDir) / track.file).string(), request.format, track.tags);
            now = RecordOf(albumDir, track.file);
        });
        const std::lock_guard<std::mutex> lock(reporting);
        album.Retagged(t, error, now, report);
        retagged += error.empty() ? 1 : 0;
    });
    album.TellRetags(retagged, report);
    if (events.planned)
        events.planned(decision.renders.size(), decision.seconds);

    std::size_t printed = 0;  // tracks whose outcome has been told, in order
    const auto tellInOrder = [&] {
        for (; printed < album.tracks.size() && album.tracks[printed].state != RipTrack::State::Pending; ++printed)
            if (album.tracks[printed].written && events.written)
                events.written((fs::path(albumDir) / album.tracks[printed].file).string());
    };
    const auto writeManifest = [&] {
        return RipFailureOf([&] { album.record.Write(manifest, album.tracks, request.format.rate, album.earlier); });
    };
    {
        const std::lock_guard<std::mutex> lock(reporting);
        tellInOrder();
    }
    if (const std::string failure = writeManifest(); !failure.empty())
        reportError(failure);
    OnEveryCore(request.jobs, cancelled, decision.renders.size(), [&](std::size_t i) {
        const std::size_t t = decision.renders[i];
        const RipTrack& track = album.tracks[t];
        const RipModule& module = album.modules[track.module];
        if (events.started) {
            const std::lock_guard<std::mutex> lock(reporting);
            events.started(track.number, track.file);
        }
        const Replace replace = album.Replaces(track.file) ? Replace::RegularFile : Replace::Nothing;
        bool whole = false;
        std::uint64_t frames = 0;
        RipFile made;
        const std::string error = RipFailureOf([&] {
            std::uint64_t reported = 0;
            whole = RenderTrack(module.bytes, module.packages.front(), request, track.section, track.tags,
                                {(fs::path(albumDir) / track.file).string(), replace, {}}, [&](std::uint64_t rendered) {
                                    if (events.rendered) {
                                        const std::lock_guard<std::mutex> lock(reporting);
                                        events.rendered(static_cast<double>(rendered - reported) /
                                                        request.format.rate);
                                    }
                                    reported = rendered;
                                    frames = rendered;
                                    return !cancelled();
                                });
            if (whole)
                made = RecordOf(albumDir, track.file);
        });
        const std::lock_guard<std::mutex> lock(reporting);
        if (events.finished)
            events.finished(track.number);
        if (error.empty() && !whole)
            return;  // stopped: not done, not failed
        album.Rendered(t, error, made, frames, report);
        tellInOrder();
        // After every track, so that a stop or a crash leaves it saying what
        // is whole.
        if (const std::string failure = writeManifest(); !failure.empty())
            reportError(failure);
    });

    outcome.cancelled = cancelled();
    if (outcome.cancelled) {
        // Every track made whole is told, even where one before it was not.
        for (; printed < album.tracks.size(); ++printed)
            if (album.tracks[printed].written && events.written)
                events.written((fs::path(albumDir) / album.tracks[printed].file).string());
    } else {
        // The files earlier runs made that the album no longer names
        // (another format, other numbers), where nobody changed them since.
        for (const std::string& file : album.Leftovers(SnapshotOf(albumDir))) {
            std::error_code ec;
            if (fs::remove(fs::path(albumDir) / file, ec))
                album.Removed(file, report);
        }
    }
    const std::string finalError = RipFailureOf([&] {
        album.record.Write(manifest, album.tracks, request.format.rate, album.earlier);
        WritePlaylist((fs::path(albumDir) / album.PlaylistName()).string(), album.tracks, request.format.rate);
    });
    if (!finalError.empty()) {
        reportError(finalError);
        album.failed = true;
    }
    outcome.failed = album.failed;
    outcome.done = album.Done();
    return outcome;
}
