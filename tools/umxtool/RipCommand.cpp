// umxtool rip: every section of every module under the paths named, as the
// tracks of one album, rendered on every core.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "AudioFile.h"
#include "Commands.h"
#include "FolderWalk.h"
#include "Interrupts.h"
#include "ModuleRendering.h"
#include "Modules.h"
#include "OpenPackage.h"
#include "PathText.h"
#include "RipManifest.h"
#include "Ripping.h"
#include "Report.h"
#include "Sha256.h"
#include "package/Failure.h"
#include "package/RawText.h"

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
    RipOptions options;
    AudioFormat format;
    RenderQuality quality;
    SectionChoice choice;  // loops and fade; the section is each track's
    std::string albumDir;
    std::vector<RipModule> modules;
    std::vector<RipTrack> tracks;
    RipRecord record;  // what rip.json says
    bool failed = false;
};

void Fail(Run& run, RipFailure failure)
{
    ReportFailure(failure.package, Failure(failure.error));
    run.record.failures.push_back(std::move(failure));
    run.failed = true;
}

// Reads every package: each module once by its bytes, stubs and failures
// listed.
void ReadPackages(Run& run, const std::vector<FoundPackage>& found)
{
    std::unordered_map<std::string, std::size_t> seen;  // a module's hash: its place in run.modules
    for (const FoundPackage& package : found) {
        if (Interrupted())
            return;
        const std::string shown = PathText(package.path);
        try {
            const OpenPackage open(package.path, Reading::Tables);
            const TPackageTables& tables = open.Tables();
            for (const TMusicExport& music : tables.Music) {
                const std::string name = RawTextToUtf8(tables.Name(music));
                if (music.Size == 0) {
                    ReportNote(shown + ": " + name + " holds no module data: listed as a stub");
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
                module.fileName = FileNameOf(tables, music, package.path, run.albumDir).Name;
                module.type = RawTextToUtf8(tables.Type(music));
                run.modules.push_back(std::move(module));
            }
        } catch (const Failure& f) {
            Fail(run, {shown, {}, -1, f.what()});
        }
    }
}

// Runs work(i) for i in 0..count on `jobs` threads, the caller's one of
// them, until Ctrl-C. `work` must not throw.
template <class Work>
void OnEveryCore(unsigned jobs, std::size_t count, const Work& work)
{
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i = next++; i < count && !Interrupted(); i = next++)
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
    OnEveryCore(run.options.jobs, run.modules.size(), [&](std::size_t m) {
        RipModule& module = run.modules[m];
        errors[m] = FailureOf([&] {
            const auto render = OpenRender(module.bytes, run.quality.decoder);
            module.title = render->Title();
            module.paragraph = FirstParagraph(render->Texts().message);
            for (std::uint32_t s = 0; s < render->Sections(); ++s) {
                module.seconds.push_back(render->SectionSeconds(s));
                if (before.KnowsSilent(module.sha256, static_cast<int>(s), run.record)) {
                    silent[m].push_back(true);
                    continue;
                }
                SectionChoice choice = run.choice;
                choice.section = static_cast<int>(s);
                (void)SelectSection(*render, choice, module.packages.front());
                silent[m].push_back(RendersSilence(*render, choice, run.format));
            }
        });
    });
    // In the run's order, whatever order the survey finished in.
    int number = 0;
    for (std::size_t m = 0; m < run.modules.size(); ++m) {
        RipModule& module = run.modules[m];
        if (!errors[m].empty()) {
            Fail(run, {module.packages.front(), module.name, -1, errors[m]});
            continue;
        }
        const auto sections = static_cast<int>(module.seconds.size());
        for (int s = 0; s < sections; ++s) {
            if (silent[m][static_cast<std::size_t>(s)]) {
                ReportNote(module.packages.front() + ": " + module.name + ", section " + std::to_string(s) +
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
                                   run.format.name);
        track.tags.title = TrackTitle(module.title, module.name, track.section, track.sections);
        track.tags.album = run.record.album;
        track.tags.artist = run.options.artist;
        track.tags.track = std::to_string(track.number) + "/" + std::to_string(total);
        track.tags.comment =
            TrackComment(fs::path(module.packages.front()).filename().string(), module.name, module.paragraph);
        track.packages = module.packages;
        track.moduleName = module.name;
        track.sha256 = module.sha256;
    }
}

// The status line: "[12/57] 03:10 left  NN MODULE - Section K", the track
// being the first in the album's order of those rendering, its place among
// the tracks of this run, and the time left from the music rendered so far
// and the music still to render.
class RipProgress {
public:
    RipProgress(std::size_t total, double seconds) : total_(total), seconds_(seconds) {}

    void Started(int number, const std::string& file)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        rendering_.emplace(number, file);
        ShowLocked(true);
    }
    void Finished(int number)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        rendering_.erase(number);
        ++finished_;
    }
    void Rendered(double seconds)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_ += seconds;
        ShowLocked(false);
    }
    void Wipe()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        status_.Wipe();
    }
    // Standard output's lines, never mixed into the status line.
    void Print(const std::string& line)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        status_.Wipe();
        std::cout << line << std::endl;
        ShowLocked(true);
    }

private:
    void ShowLocked(bool now)
    {
        if (!status_.Shown())
            return;
        const auto time = std::chrono::steady_clock::now();
        if (!now && time - shown_ < std::chrono::milliseconds(200))
            return;
        shown_ = time;
        const double spent = std::chrono::duration<double>(time - start_).count();
        std::string left = "--:--";
        if (done_ > 0 && spent > 0.5) {
            const auto secondsLeft = static_cast<long long>(std::max(0.0, seconds_ - done_) * spent / done_);
            char text[32];
            std::snprintf(text, sizeof text, "%02lld:%02lld", secondsLeft / 60, secondsLeft % 60);
            left = text;
        }
        if (rendering_.empty())
            return;
        const std::string head = "[" + std::to_string(std::min(finished_ + 1, total_)) + "/" +
                                 std::to_string(total_) + "] " + left + " left  ";
        status_.Show(head + FitTo(Escaped(rendering_.begin()->second), status_.Room(head.size())));
    }

    std::mutex mutex_;
    StatusLine status_;
    std::size_t total_;
    double seconds_;  // of music to render, as the decoder times it
    std::size_t finished_ = 0;
    std::map<int, std::string> rendering_;  // by number
    double done_ = 0;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point shown_{};
};

// Renders one track into its file. Returns false where Ctrl-C stopped it:
// nothing of it is left then.
bool RenderTrack(const Run& run, RipTrack& track, Replace replace, RipProgress& progress)
{
    const RipModule& module = run.modules[track.module];
    const std::string path = (fs::path(run.albumDir) / track.file).string();
    const auto render = OpenRender(module.bytes, run.quality.decoder);
    SectionChoice choice = run.choice;
    choice.section = track.section;
    // A fade longer than a short piece fades all of it, as render does; the
    // note would only repeat for every such piece.
    (void)SelectSection(*render, choice, module.packages.front());
    CheckRenderLength(*render, choice, path, MostFrames(run.format), run.format.rate);
    AudioOutput output(path, run.format, replace, track.tags);
    std::uint64_t reported = 0;
    const bool whole = RenderInto(*render, run.format, output, [&](std::uint64_t rendered) {
        progress.Rendered(static_cast<double>(rendered - reported) / run.format.rate);
        reported = rendered;
        track.frames = rendered;
        return !Interrupted();
    });
    if (!whole)
        return false;
    output.Commit();
    std::error_code ec;
    track.bytes = fs::file_size(path, ec);
    return true;
}

}  // namespace

int RunRip(const RipOptions& options)
{
    // Before anything is read: a format or quality this build cannot write
    // is a wrong command line.
    Run run;
    run.options = options;
    run.quality = QualityOf(options.quality);
    run.format = WithQuality(PickFormat("", options.format), run.quality.audio);
    if (run.options.jobs == 0)
        run.options.jobs = std::max(1u, std::thread::hardware_concurrency());
    run.choice.loops = options.loops;
    run.choice.fade = options.fade;
    CatchInterrupts();

    bool walked = true;
    const std::vector<FoundPackage> found = PackagesIn(options.paths, walked);
    run.failed = !walked;
    if (Interrupted())
        return kInterruptedStatus;
    if (found.empty())  // said already: no album of nothing
        return kFileFailedStatus;
    const std::string album =
        SafeName(options.album.empty() ? DefaultAlbum(options.paths.front()) : options.album, "Album", 200);
    run.albumDir = (fs::path(options.dir) / album).string();
    run.record = RipRecord::Start(album, options.artist, RipOptionsJson(run.format, run.quality, run.choice));
    const std::string manifest = (fs::path(run.albumDir) / "rip.json").string();
    const RipRecord before = options.force ? RipRecord{} : RipRecord::Read(manifest);

    try {
        MakeFolder(run.albumDir);
    } catch (const Failure& f) {
        ReportFailure({}, f);
        return kFileFailedStatus;
    }
    ReadPackages(run, found);
    SurveyModules(run, before);
    NameTracks(run);
    if (Interrupted())
        return kInterruptedStatus;

    // What an earlier run made whole and the same way is kept.
    std::vector<std::size_t> toRender;
    double seconds = 0;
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
        seconds += module.seconds[static_cast<std::size_t>(track.section)] * options.loops;
    }
    if (kept != 0)
        ReportNote(std::to_string(kept) + (kept == 1 ? " track was" : " tracks were") +
                   " ripped before the same way and are whole: kept");

    // The longest first, so that no job is left with a long one at the end.
    std::stable_sort(toRender.begin(), toRender.end(), [&](std::size_t a, std::size_t b) {
        const RipTrack& x = run.tracks[a];
        const RipTrack& y = run.tracks[b];
        return run.modules[x.module].seconds[static_cast<std::size_t>(x.section)] >
               run.modules[y.module].seconds[static_cast<std::size_t>(y.section)];
    });
    RipProgress progress(toRender.size(), seconds);
    std::mutex finished;
    std::size_t printed = 0;  // tracks whose outcome standard output has, in order
    const auto printInOrder = [&] {
        for (; printed < run.tracks.size() && run.tracks[printed].state != RipTrack::State::Pending; ++printed)
            if (run.tracks[printed].written)
                progress.Print(ShownPath((fs::path(run.albumDir) / run.tracks[printed].file).string()));
    };
    printInOrder();
    OnEveryCore(run.options.jobs, toRender.size(), [&](std::size_t i) {
        RipTrack& track = run.tracks[toRender[i]];
        progress.Started(track.number, track.file);
        const Replace replace =
            options.force || before.Owns(track.file) ? Replace::RegularFile : Replace::Nothing;
        bool whole = false;
        const std::string error = FailureOf([&] { whole = RenderTrack(run, track, replace, progress); });
        progress.Finished(track.number);
        const std::lock_guard<std::mutex> lock(finished);
        if (!error.empty()) {
            progress.Wipe();
            Fail(run, {track.packages.front(), track.moduleName, track.section, error});
            track.state = RipTrack::State::Failed;
        } else if (whole) {
            track.state = RipTrack::State::Done;
            track.written = true;
        } else {
            return;  // Ctrl-C: not done, not failed
        }
        printInOrder();
        // After every track, so that Ctrl-C or a crash leaves it saying
        // what is whole.
        if (const std::string failure = FailureOf([&] { run.record.Write(manifest, run.tracks, run.format.rate); });
            !failure.empty())
            ReportError(failure);
    });
    progress.Wipe();

    const std::string finalError = FailureOf([&] {
        run.record.Write(manifest, run.tracks, run.format.rate);
        WritePlaylist((fs::path(run.albumDir) / (album + ".m3u8")).string(), run.tracks, run.format.rate);
    });
    if (!finalError.empty()) {
        ReportError(finalError);
        run.failed = true;
    }
    if (Interrupted())
        return kInterruptedStatus;
    return FinishStandardOutput(run.failed ? kFileFailedStatus : 0);
}
