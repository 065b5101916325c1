#include "rip/Rip.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/AudioTagging.h"
#include "extract/PendingFile.h"
#include "operations/Messages.h"
#include "operations/Modules.h"
#include "package/Failure.h"
#include "rip/FileHash.h"
#include "rip/RipEngine.h"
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

std::int64_t Nanoseconds(const struct stat& st)
{
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// What the album's folder holds now, as the decisions take it.
RipSnapshot SnapshotOf(const std::string& dir)
{
    RipSnapshot snapshot;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        RipFolderEntry entry;
        // A link is no file rip made, whatever it points at.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            entry.regular = false;
        } else {
            entry.bytes = static_cast<std::uintmax_t>(st.st_size);
            entry.modified = Nanoseconds(st);
        }
        snapshot.emplace(it->path().filename().string(), entry);
    }
    return snapshot;
}

[[noreturn]] void Raise(const std::string& what, const std::string& path, int error)
{
    throw Failure(what + path, std::strerror(error));
}

// The file at `path` as the manifest records it: its size, time and hash.
RipFile IdentityOf(const std::string& path, const std::string& before = {}, std::uint64_t rewritten = 0)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        Raise("Cannot open file ", path, errno);
    return {fs::path(path).filename().string(), static_cast<std::uintmax_t>(st.st_size), Nanoseconds(st),
            HashOfFile(path, before, rewritten)};
}

void SyncFolder(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// One name for another, never over a file unless `replace` says so: a file
// of its user's that appeared since the folder was looked at stays.
void MoveFile(const std::string& from, const std::string& to, bool replace)
{
    if (replace) {
        if (::rename(from.c_str(), to.c_str()) != 0)
            Raise("Cannot write file ", to, errno);
        return;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        Raise("Cannot write file ", to, errno == EEXIST ? EEXIST : errno);
    // A file system without it: a link takes the name only where it is free.
    if (::link(from.c_str(), to.c_str()) != 0)
        Raise("Cannot write file ", to, errno);
    if (::unlink(from.c_str()) != 0)
        Raise("Cannot write file ", from, errno);
}

// Whole or not at all: a reader never finds half of it. A file that says
// it already is left as it is: a run that finds everything done writes
// nothing.
RipFile WriteWhole(const std::string& path, const std::string& text, bool replace, const std::string& temp)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream now;
    now << in.rdbuf();
    if (!in || now.str() != text) {
        in.close();
        PendingFile file(path, replace ? Replace::RegularFile : Replace::Nothing, temp);
        file.Write(text);
        file.Commit();
    }
    return IdentityOf(path);
}

std::optional<std::string> ManifestIn(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        Raise("Cannot open file ", path, errno);
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!S_ISREG(st.st_mode) || !in)
        return std::string();  // no manifest of rip's, whatever it is
    return text.str();
}

// The steps that run beside each other (renders, retags, hashes) go to
// `jobs` threads; the rest are quick and run on the caller's, in order.
class StepRunner {
public:
    StepRunner(unsigned jobs, std::function<RipStepResult(const RipStep&)> run) : run_(std::move(run))
    {
        for (unsigned j = 0; j < std::max(1u, jobs); ++j)
            threads_.emplace_back([this] { Work(); });
    }
    ~StepRunner()
    {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
    }
    void Start(RipStep step)
    {
        {
            const std::lock_guard lock(mutex_);
            queued_.push_back(std::move(step));
        }
        wake_.notify_one();
    }
    // The next step that ended, waiting for one.
    std::pair<RipStep, RipStepResult> Ended()
    {
        std::unique_lock lock(mutex_);
        ended_cv_.wait(lock, [&] { return !ended_.empty(); });
        auto done = std::move(ended_.front());
        ended_.pop_front();
        return done;
    }

private:
    void Work()
    {
        for (;;) {
            RipStep step;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return closing_ || !queued_.empty(); });
                if (queued_.empty())
                    return;
                step = std::move(queued_.front());
                queued_.pop_front();
            }
            RipStepResult result = run_(step);
            {
                const std::lock_guard lock(mutex_);
                ended_.emplace_back(std::move(step), std::move(result));
            }
            ended_cv_.notify_one();
        }
    }

    std::function<RipStepResult(const RipStep&)> run_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_cv_;
    std::deque<RipStep> queued_;
    std::deque<std::pair<RipStep, RipStepResult>> ended_;
    bool closing_ = false;
    std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

}  // namespace

RipOutcome Rip(const RipRequest& request, const std::vector<std::string>& packages, const RipEvents& events)
{
    std::mutex reporting;  // one event at a time, once threads run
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
    OnEveryCore(request.jobs, cancelled, album.modules.size(), [&](std::size_t m) {
        RipModule& module = album.modules[m];
        module.error = RipFailureOf([&] {
            module.survey = SurveyModule(module.bytes, module.packages.front(), request, engine.Before(), album.record);
        });
    });
    const std::optional<MapPlays> plays = AlbumMapPlays(request, packages, report, cancelled);
    if (cancelled()) {
        outcome.cancelled = true;
        outcome.failed = album.failed;
        return outcome;
    }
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
    const auto carryOut = [&](const RipStep& step) {
        RipStepResult result;
        result.error = RipFailureOf([&] {
            switch (step.kind) {
            case RipStep::Kind::Identify:
                result.file = IdentityOf(in(step.file));
                break;
            case RipStep::Kind::Write:
                result.file = WriteWhole(in(step.file), step.text, step.replace, step.temp.empty() ? "" : in(step.temp));
                break;
            case RipStep::Kind::Move:
                MoveFile(in(step.file), in(step.to), step.replace);
                break;
            case RipStep::Kind::Remove:
                if (::unlink(in(step.file).c_str()) != 0 && errno != ENOENT)
                    Raise("Cannot remove file ", in(step.file), errno);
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
                        if (events.rendered) {
                            const std::lock_guard lock(reporting);
                            events.rendered(static_cast<double>(rendered - reported) / request.format.rate);
                        }
                        reported = result.frames = rendered;
                        return !(stopping || cancelled());
                    });
                if (events.finished) {
                    const std::lock_guard lock(reporting);
                    events.finished(track.number);
                }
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
            if (cancelled() && !engine.Cancelled()) {
                engine.Cancel();
                stopping = true;
            }
            std::vector<RipStep> steps;
            {
                const std::lock_guard lock(reporting);
                steps = engine.Next(report);
            }
            for (RipStep& step : steps) {
                const bool beside = step.kind == RipStep::Kind::Render || step.kind == RipStep::Kind::Retag ||
                                    step.kind == RipStep::Kind::Identify;
                if (beside) {
                    runner.Start(std::move(step));
                    ++running;
                    continue;
                }
                const RipStepResult result = carryOut(step);
                const std::lock_guard lock(reporting);
                engine.Finished(step, result, report);
            }
            if (steps.empty()) {
                if (running == 0)
                    break;  // over, or waiting on nothing
                auto [step, result] = runner.Ended();
                --running;
                const std::lock_guard lock(reporting);
                engine.Finished(step, result, report);
            }
            const std::lock_guard lock(reporting);
            tellWritten(false);
        }
    }
    SyncFolder(albumDir);
    outcome.cancelled = engine.Cancelled();
    tellWritten(true);
    outcome.failed = engine.Failed();
    outcome.done = album.Done();
    return outcome;
}
