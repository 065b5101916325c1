/*
 * Drives a rip from start to end: opens the engine on the album's manifest, reads and surveys the
 * modules, numbers the tracks, makes the folder and then carries out the steps the engine hands
 * out. Renders, retags and identifications go to a StepRunner, while the other steps run on the
 * calling thread. Results come back to the engine through Finished, on the calling thread alone,
 * and may lead to further steps. The mutex `reporting` keeps events from the render threads apart
 * from those the engine raises.
 */
#include "rip/Rip.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioTagging.h"
#include "operations/Messages.h"
#include "operations/Modules.h"
#include "package/Failure.h"
#include "rip/RipEngine.h"
#include "rip/RipManifest.h"
#include "rip/RipSteps.h"
#include "rip/RipFolder.h"
#include "rip/StepRunner.h"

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
        // next++ gives each index to one thread only. Cancelling stops new items from being taken;
        // those already begun run to their end.
        for (std::size_t i = next++; i < count && !(cancelled && cancelled()); i = next++)
            work(i);
    };
    std::vector<std::jthread> threads;
    // Starts at 1 because the caller works too: 8 jobs for 3 items start 2 threads.
    for (unsigned j = 1; j < jobs && j < count; ++j)
        threads.emplace_back(run);
    // The jthreads join when `threads` is destroyed, so nothing is still running on return. `next`
    // and `run` are declared before it and so outlive them.
    run();
}

}  // namespace

RipOutcome Rip(const RipRequest& request, const std::vector<std::string>& packages, const RipEvents& events)
{
    std::mutex reporting;  // one event at a time, once threads run
    // These take no lock themselves. Once threads run, the loop below holds `reporting` around
    // engine calls that get this report, and locking it again here would deadlock.
    const RipReport report{
        [&](const std::string& note, RipHint hint) {
            if (events.note)
                events.note(note, hint);
        },
        [&](const RipFailure& failure) {
            if (failure.package.empty() && events.error)
                events.error(failure.error, failure.hint);
            else if (!failure.package.empty() && events.failed)
                events.failed(failure.package, failure.error, failure.hint);
        },
        [&](std::size_t tracks, double seconds) {
            if (events.planned)
                events.planned(tracks, seconds);
        }};
    const std::function<bool()> cancelled = [&] { return events.cancelled && events.cancelled(); };

    RipOutcome outcome;
    const std::string albumDir = (fs::path(request.dir) / AlbumName(request)).string();
    RipEngine engine(request, albumDir);
    RipAlbum& album = engine.Album();
    try {
        engine.Open(ManifestIn((fs::path(albumDir) / engine.ManifestName()).string()), report);
    } catch (const RipRefusal& r) {
        if (events.error)
            events.error(r.what(), r.Hint());
        outcome.failed = true;
        return outcome;
    } catch (const Failure& f) {
        if (events.error)
            events.error(FailureMessage({}, f), RipHint::None);
        outcome.failed = true;
        return outcome;
    }

    album.modules = ReadAlbum(AlbumOrder(packages), album.record, report, cancelled);
    album.failed = !album.record.failures.empty();
    // Each call sets the error and survey of its own module, so the threads do not write to the
    // same element.
    OnEveryCore(request.jobs, cancelled, album.modules.size(), [&](std::size_t m) {
        RipModule& module = album.modules[m];
        module.error = RipFailureOf([&] {
            module.survey = SurveyModule(module.bytes, module.packages.front(), request, engine.Before(), album.record);
        });
    });
    const std::optional<MapPlays> plays = AlbumMapPlays(request, packages, report, cancelled);
    // Asked before the folder is made, so a rip cancelled this early leaves albumDir empty and
    // total 0.
    if (cancelled()) {
        outcome.cancelled = true;
        outcome.failed = album.failed;
        return outcome;
    }
    // Numbering comes before the folder, so an album that cannot be numbered leaves no new folder
    // behind.
    try {
        engine.Number(plays ? &*plays : nullptr, report);
        MakeFolder(albumDir);
    } catch (const Failure& f) {
        if (events.error)
            events.error(FailureMessage({}, f), RipHint::None);
        outcome.failed = true;
        outcome.total = album.tracks.size();
        return outcome;
    }
    outcome.total = album.tracks.size();
    outcome.albumDir = albumDir;
    engine.Plan(SnapshotOf(albumDir));

    const auto in = [&](const std::string& file) { return (fs::path(albumDir) / file).string(); };
    std::atomic<bool> stopping{false};
    // Runs on the runner's threads as well as this one, so it only reads the album and puts what
    // came of the step in its result. The album is changed later, by engine.Finished.
    const auto carryOut = [&](const RipStep& step) {
        RipStepResult result;
        result.error = RipFailureOf([&] {
            switch (step.kind) {
            case RipStep::Kind::Identify:
                result.file = IdentityOf(in(step.file));
                break;
            case RipStep::Kind::Write:
                // An empty temp must stay empty: in("") would give the path of the album's folder.
                result.file = WriteWhole(in(step.file), step.text, step.replace, step.temp.empty() ? "" : in(step.temp));
                break;
            case RipStep::Kind::Move:
                MoveFile(in(step.file), in(step.to), step.replace);
                break;
            case RipStep::Kind::Remove:
                RemoveFile(in(step.file));
                break;
            case RipStep::Kind::Retag: {
                const RipTrack& track = album.tracks[step.track];
                const std::uint64_t rewritten = RetagFile(in(step.file), request.format, track.tags, in(step.temp));
                result.file = IdentityOf(in(step.file), track.hash.value_or(""), rewritten);
                break;
            }
            case RipStep::Kind::Render: {
                const RipTrack& track = album.tracks[step.track];
                const RipModule& module = album.modules[track.module];
                if (events.started) {
                    const std::lock_guard lock(reporting);
                    events.started(track.number, track.file);
                }
                std::uint64_t reported = 0;
                const bool whole = RenderTrack(
                    module.bytes, module.packages.front(), request, track.section, track.tags,
                    {in(step.file), Replace::Nothing, {}}, [&](std::uint64_t rendered) {
                        // `rendered` is a running total and the event wants the difference: at a
                        // rate of 44100, totals of 44100 and 66150 are told as 1.0 and 0.5
                        // seconds. The total is kept even with nobody listening, since
                        // result.frames needs it.
                        if (events.rendered) {
                            const std::lock_guard lock(reporting);
                            events.rendered(static_cast<double>(rendered - reported) / request.format.rate);
                        }
                        reported = result.frames = rendered;
                        return !(stopping || cancelled());
                    });
                // Comes before the test of `whole`, so a render that was stopped is told as
                // finished too.
                if (events.finished) {
                    const std::lock_guard lock(reporting);
                    events.finished(track.number);
                }
                // A stop is no error: result.error stays empty and `stopped` tells the engine the
                // difference.
                if (!whole) {
                    result.stopped = true;
                    break;
                }
                result.file = IdentityOf(in(step.file));
                break;
            }
            }
        });
        return result;
    };

    const auto tellWritten = [&](bool all) {
        for (const std::size_t t : engine.Written(all))
            if (events.written)
                events.written(in(album.tracks[t].file));
    };
    {
        StepRunner runner(request.jobs, carryOut);
        std::size_t running = 0;
        for (;;) {
            // Cancels the engine once. `stopping` then makes each running render return false at
            // its next chunk, and the loop goes on until those have been collected.
            if (cancelled() && !engine.Cancelled()) {
                engine.Cancel();
                stopping = true;
            }
            std::vector<RipStep> steps;
            {
                // Next may report, and renders from earlier rounds may be reporting at the same
                // time.
                const std::lock_guard lock(reporting);
                steps = engine.Next(report);
            }
            for (RipStep& step : steps) {
                // Writes, moves and removals are not run beside others of their kind: each ends,
                // and the engine hears of it, before the next step in the list is looked at.
                const bool beside = step.kind == RipStep::Kind::Render || step.kind == RipStep::Kind::Retag ||
                                    step.kind == RipStep::Kind::Identify;
                if (beside) {
                    runner.Start(std::move(step));
                    ++running;
                    continue;
                }
                // Done before the lock is taken, so that renders can go on reporting during the
                // disk work.
                const RipStepResult result = carryOut(step);
                const std::lock_guard lock(reporting);
                engine.Finished(step, result, report);
            }
            // Waits only when the engine had nothing to hand out. After a round with steps it is
            // asked again at once, as their results may have opened up more.
            if (steps.empty()) {
                if (running == 0)
                    break;  // over, or waiting on nothing
                // Must wait without the lock: a render that needs it to report could otherwise
                // never end.
                auto [step, result] = runner.Ended();
                --running;
                const std::lock_guard lock(reporting);
                engine.Finished(step, result, report);
            }
            const std::lock_guard lock(reporting);
            tellWritten(false);
        }
    }
    // The loop ends only with `running` at 0, so no step is still writing to the folder here.
    SyncFolder(albumDir);
    outcome.cancelled = engine.Cancelled();
    // No lock is needed any more, as the steps that report from other threads have all ended.
    tellWritten(true);
    outcome.failed = engine.Failed();
    outcome.done = album.Done();
    return outcome;
}
