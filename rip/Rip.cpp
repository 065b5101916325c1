#include "rip/Rip.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "audio/TagText.h"
#include "operations/Messages.h"
#include "operations/Modules.h"
#include "operations/OpenPackage.h"
#include "package/Failure.h"
#include "package/RawText.h"
#include "rip/RipManifest.h"
#include "rip/Ripping.h"
#include "rip/Sha256.h"

namespace fs = std::filesystem;

namespace {

// One module of the run: the first package that holds it is where it is
// ripped from, the others are listed beside it.
struct RipModule {
    std::string sha256;
    std::vector<char> bytes;
    std::vector<std::string> packages;  // as printed, in the run's order
    std::string name;                   // the music object's, UTF-8
    std::string fileName;               // the same made safe for a file's name
    std::string type;
    std::string title;
    std::string paragraph;  // the message's first
    std::vector<double> seconds;  // each section's, once through
};

struct Run {
    RipRequest request;
    RipEvents events;
    std::mutex reporting;  // one event at a time
    std::string albumDir;
    std::vector<RipModule> modules;
    std::vector<RipTrack> tracks;
    RipRecord record;  // what rip.json says
    bool failed = false;
};

bool Cancelled(const Run& run) { return run.events.cancelled && run.events.cancelled(); }

void Note(Run& run, const std::string& note)
{
    const std::lock_guard<std::mutex> lock(run.reporting);
    if (run.events.note)
        run.events.note(note);
}

// Called with run.reporting held where threads may run.
void FailLocked(Run& run, RipFailure failure)
{
    if (run.events.failed)
        run.events.failed(failure.package, failure.error);
    run.record.failures.push_back(std::move(failure));
    run.failed = true;
}

// Reads every package: each module once by its bytes, stubs and failures
// listed.
void ReadPackages(Run& run, const std::vector<std::string>& found)
{
    std::unordered_map<std::string, std::size_t> seen;  // a module's hash: its place in run.modules
    for (const std::string& path : found) {
        if (Cancelled(run))
            return;
        const std::string shown = MessageToUtf8(path);
        try {
            const OpenPackage open(path, Reading::Tables);
            const TPackageTables& tables = open.Tables();
            for (const TMusicExport& music : tables.Music) {
                const std::string name = RawTextToUtf8(tables.Name(music));
                if (music.Size == 0) {
                    Note(run, shown + ": " + name + " holds no module data: listed as a stub");
                    run.record.stubs.push_back({shown, name});
                    continue;
                }
                const ModuleBytes bytes = WithinMemory([&] { return open.Bytes(music); });
                const std::span<const char> span(bytes.data.get(), bytes.size);
                std::string sha = Sha256Hex(span);
                if (const auto same = seen.find(sha); same != seen.end()) {
                    run.modules[same->second].packages.push_back(shown);
                    continue;
                }
                seen.emplace(sha, run.modules.size());
                RipModule module;
                module.sha256 = std::move(sha);
                module.bytes.assign(span.begin(), span.end());
                module.packages.push_back(shown);
                module.name = name;
                module.fileName = FileNameOf(tables, music, path, run.albumDir).Name;
                module.type = RawTextToUtf8(tables.Type(music));
                run.modules.push_back(std::move(module));
            }
        } catch (const Failure& f) {
            const std::lock_guard<std::mutex> lock(run.reporting);
            FailLocked(run, {shown, {}, -1, f.what()});
        }
    }
}

// Runs work(i) for i in 0..count on `jobs` threads, the caller's one of
// them, until the rip is cancelled. `work` must not throw.
template <class Work>
void OnEveryCore(const Run& rip, std::size_t count, const Work& work)
{
    const unsigned jobs = std::max(1u, rip.request.jobs);
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i = next++; i < count && !Cancelled(rip); i = next++)
            work(i);
    };
    std::vector<std::jthread> threads;
    for (unsigned j = 1; j < jobs && j < count; ++j)
        threads.emplace_back(run);
    run();
}

// A failure of one module or track as its message: what the library, the
// file system or the memory said.
template <class Action>
std::string FailureOf(Action&& action)
{
    try {
        action();
        return {};
    } catch (const Failure& f) {
        return f.what();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const std::system_error& e) {
        return std::string("Cannot start the audio encoder (") + e.code().message() + ")";
    }
}

// Each module's sections, title and message, and which of its sections
// sound at all: a module of five sections often has one that only stops
// the music. Silence a manifest already knows of is not rendered again.
void SurveyModules(Run& run, const RipRecord& before)
{
    std::vector<std::vector<bool>> silent(run.modules.size());
    std::vector<std::string> errors(run.modules.size());
    OnEveryCore(run, run.modules.size(), [&](std::size_t m) {
        RipModule& module = run.modules[m];
        errors[m] = FailureOf([&] {
            const auto render = OpenRender(module.bytes, run.request.quality.decoder);
            module.title = render->Title();
            module.paragraph = FirstParagraph(render->Texts().message);
            for (std::uint32_t s = 0; s < render->Sections(); ++s) {
                module.seconds.push_back(render->SectionSeconds(s));
                if (before.KnowsSilent(module.sha256, static_cast<int>(s), run.record)) {
                    silent[m].push_back(true);
                    continue;
                }
                SectionChoice choice = run.request.choice;
                choice.section = static_cast<int>(s);
                (void)SelectSection(*render, choice, module.packages.front());
                silent[m].push_back(RendersSilence(*render, choice, run.request.format));
            }
        });
    });
    // In the run's order, whatever order the survey finished in.
    int number = 0;
    for (std::size_t m = 0; m < run.modules.size(); ++m) {
        RipModule& module = run.modules[m];
        if (!errors[m].empty()) {
            FailLocked(run, {module.packages.front(), module.name, -1, errors[m]});
            continue;
        }
        const auto sections = static_cast<int>(module.seconds.size());
        for (int s = 0; s < sections; ++s) {
            if (silent[m][static_cast<std::size_t>(s)]) {
                Note(run, module.packages.front() + ": " + module.name + ", section " + std::to_string(s) +
                           " renders to silence: left out");
                run.record.silent.push_back({module.packages, module.name, s, module.sha256});
                continue;
            }
            RipTrack track;
            track.module = m;
            track.section = s;
            track.sections = sections;
            track.number = ++number;
            run.tracks.push_back(std::move(track));
        }
    }
}

// Each track's file name and tags, now that their number is known.
void NameTracks(Run& run)
{
    const auto total = static_cast<int>(run.tracks.size());
    const int width = std::max<int>(2, static_cast<int>(std::to_string(total).size()));
    for (RipTrack& track : run.tracks) {
        const RipModule& module = run.modules[track.module];
        track.file = TrackFileName(track.number, width, module.fileName, track.section, track.sections,
                                   run.request.format.name);
        track.tags.title = TrackTitle(module.title, module.name, track.section, track.sections);
        track.tags.album = run.record.album;
        track.tags.artist = run.record.artist;
        track.tags.trackNumber = track.number;
        track.tags.trackTotal = total;
        track.tags.comment =
            TrackComment(fs::path(module.packages.front()).filename().string(), module.name, module.paragraph);
        track.packages = module.packages;
        track.moduleName = module.name;
        track.sha256 = module.sha256;
    }
}

// Renders one track into its file. Returns false where the rip was stopped:
// nothing of it is left then.
bool RenderTrack(Run& run, RipTrack& track, Replace replace)
{
    const RipModule& module = run.modules[track.module];
    const std::string path = (fs::path(run.albumDir) / track.file).string();
    const auto render = OpenRender(module.bytes, run.request.quality.decoder);
    SectionChoice choice = run.request.choice;
    choice.section = track.section;
    // A fade longer than a short piece fades all of it, as render does; the
    // note would only repeat for every such piece.
    (void)SelectSection(*render, choice, module.packages.front());
    const AudioFormat& format = run.request.format;
    std::uint64_t reported = 0;
    const bool whole = RenderToFile(*render, choice, {path, format, replace, track.tags}, [&](std::uint64_t rendered) {
        if (run.events.rendered) {
            const std::lock_guard<std::mutex> lock(run.reporting);
            run.events.rendered(static_cast<double>(rendered - reported) / format.rate);
        }
        reported = rendered;
        track.frames = rendered;
        return !Cancelled(run);
    });
    if (!whole)
        return false;
    std::error_code ec;
    track.bytes = fs::file_size(path, ec);
    return true;
}



// What an earlier run made whole and the same way is kept; the rest is
// rendered, the longest first, so that no job is left with a long one at
// the end.
std::vector<std::size_t> TracksToRender(Run& run, const RipRecord& before, double& seconds)
{
    std::vector<std::size_t> toRender;
    std::size_t kept = 0;
    for (std::size_t t = 0; t < run.tracks.size(); ++t) {
        RipTrack& track = run.tracks[t];
        if (before.Kept(track, run.albumDir, run.record)) {
            track.state = RipTrack::State::Done;
            ++kept;
            continue;
        }
        toRender.push_back(t);
        const RipModule& module = run.modules[track.module];
        seconds += module.seconds[static_cast<std::size_t>(track.section)] * run.request.choice.loops;
    }
    if (kept != 0)
        Note(run, std::to_string(kept) +
                      (kept == 1 ? " track was ripped before the same way and is whole: kept"
                                 : " tracks were ripped before the same way and are whole: kept"));
    std::stable_sort(toRender.begin(), toRender.end(), [&](std::size_t a, std::size_t b) {
        const RipTrack& x = run.tracks[a];
        const RipTrack& y = run.tracks[b];
        return run.modules[x.module].seconds[static_cast<std::size_t>(x.section)] >
               run.modules[y.module].seconds[static_cast<std::size_t>(y.section)];
    });
    return toRender;
}

void ReportError(Run& run, const std::string& error)
{
    const std::lock_guard<std::mutex> lock(run.reporting);
    if (run.events.error)
        run.events.error(error);
}

}  // namespace

RipOutcome Rip(const RipRequest& request, const std::vector<std::string>& packages, const RipEvents& events)
{
    Run run;
    run.request = request;
    run.events = events;
    RipOutcome outcome;
    const std::string album = SafeName(
        request.album.empty() && !request.named.empty() ? DefaultAlbum(request.named.front()) : request.album,
        "Album", 200);
    run.albumDir = (fs::path(request.dir) / album).string();
    // As the tags have them, so that the manifest lists what the files hold
    // and a folder named in Windows-1252 still finds its tracks next time.
    run.record = RipRecord::Start(TagText(album), TagText(request.artist),
                                  RipOptionsJson(request.format, request.quality, request.choice));
    const std::string manifest = (fs::path(run.albumDir) / "rip.json").string();
    const RipRecord before =
        request.force ? RipRecord{} : RipRecord::Read(manifest, [&](const std::string& note) { Note(run, note); });

    try {
        MakeFolder(run.albumDir);
    } catch (const Failure& f) {
        ReportError(run, FailureMessage({}, f));
        outcome.failed = true;
        return outcome;
    }
    outcome.albumDir = run.albumDir;
    ReadPackages(run, packages);
    SurveyModules(run, before);
    NameTracks(run);
    if (Cancelled(run)) {
        outcome.cancelled = true;
        outcome.failed = run.failed;
        return outcome;
    }

    double seconds = 0;
    const std::vector<std::size_t> toRender = TracksToRender(run, before, seconds);
    if (run.events.planned)
        run.events.planned(toRender.size(), seconds);
    std::size_t printed = 0;  // tracks whose outcome has been told, in order
    const auto tellInOrder = [&] {
        for (; printed < run.tracks.size() && run.tracks[printed].state != RipTrack::State::Pending; ++printed)
            if (run.tracks[printed].written && run.events.written)
                run.events.written((fs::path(run.albumDir) / run.tracks[printed].file).string());
    };
    {
        const std::lock_guard<std::mutex> lock(run.reporting);
        tellInOrder();
    }
    OnEveryCore(run, toRender.size(), [&](std::size_t i) {
        RipTrack& track = run.tracks[toRender[i]];
        if (run.events.started) {
            const std::lock_guard<std::mutex> lock(run.reporting);
            run.events.started(track.number, track.file);
        }
        const Replace replace = request.force || before.Owns(track.file) ? Replace::RegularFile : Replace::Nothing;
        bool whole = false;
        const std::string error = FailureOf([&] { whole = RenderTrack(run, track, replace); });
        const std::lock_guard<std::mutex> lock(run.reporting);
        if (run.events.finished)
            run.events.finished(track.number);
        if (!error.empty()) {
            FailLocked(run, {track.packages.front(), track.moduleName, track.section, error});
            track.state = RipTrack::State::Failed;
        } else if (whole) {
            track.state = RipTrack::State::Done;
            track.written = true;
        } else {
            return;  // stopped: not done, not failed
        }
        tellInOrder();
        // After every track, so that a stop or a crash leaves it saying
        // what is whole.
        if (const std::string failure =
                FailureOf([&] { run.record.Write(manifest, run.tracks, run.request.format.rate); });
            !failure.empty() && run.events.error)
            run.events.error(failure);
    });

    const std::string finalError = FailureOf([&] {
        run.record.Write(manifest, run.tracks, run.request.format.rate);
        WritePlaylist((fs::path(run.albumDir) / (album + ".m3u8")).string(), run.tracks, run.request.format.rate);
    });
    if (!finalError.empty()) {
        ReportError(run, finalError);
        run.failed = true;
    }
    outcome.failed = run.failed;
    outcome.cancelled = Cancelled(run);
    return outcome;
}
