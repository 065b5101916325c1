#include "rip/Rip.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <map>
#include <set>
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

#include "audio/AudioTagging.h"
#include "audio/TagText.h"
#include "operations/Messages.h"
#include "operations/Modules.h"
#include "operations/NaturalOrder.h"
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
    std::string packageName;            // the first package's, without ".umx", UTF-8
    std::string type;
    std::string title;
    std::string paragraph;  // the message's first
    std::vector<double> seconds;  // each section's, as its track plays it
    std::vector<int> passes;      // each section's times through
    bool tracks = false;          // some section of it is a track of the album
};

struct Run {
    RipRequest request;
    RipEvents events;
    std::mutex reporting;  // one event at a time
    std::string albumDir;
    std::vector<RipModule> modules;
    std::vector<RipTrack> tracks;
    RipRecord record;  // what rip.json says
    // Files earlier runs made that rip may still replace or remove: in the
    // manifest, as they were left, not yet made again by this run.
    std::vector<RipFile> earlier;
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
                    RipModule& first = run.modules[same->second];
                    if (std::find(first.packages.begin(), first.packages.end(), shown) == first.packages.end())
                        first.packages.push_back(shown);
                    else
                        Note(run, shown + ": " + name + " repeats " + first.name + ": ripped once");
                    continue;
                }
                seen.emplace(sha, run.modules.size());
                RipModule module;
                module.sha256 = std::move(sha);
                module.bytes.assign(span.begin(), span.end());
                module.packages.push_back(shown);
                module.name = name;
                module.packageName = TagText(fs::path(path).stem().string());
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
// the music.
void SurveyModules(Run& run, const RipRecord& before)
{
    std::vector<std::vector<bool>> silent(run.modules.size());
    std::vector<std::string> errors(run.modules.size());
    OnEveryCore(run, run.modules.size(), [&](std::size_t m) {
        RipModule& module = run.modules[m];
        errors[m] = FailureOf([&] {
            const auto render = OpenRender(module.bytes, run.request.quality.decoder);
            module.title = TagText(render->Title());
            module.paragraph = FirstParagraph(render->Texts().message);
            for (std::uint32_t s = 0; s < render->Sections(); ++s) {
                SectionChoice choice = run.request.choice;
                choice.section = static_cast<int>(s);
                // An ending that does not loop back plays once, whatever the loops.
                module.seconds.push_back(PlannedSeconds(*render, choice));
                module.passes.push_back(PassesPlayed(*render, choice));
                // What the manifest already knows is not rendered again: on a
                // second run this would be most of its time.
                if (before.KnowsSilent(module.sha256, static_cast<int>(s), run.record) ||
                    before.KnowsSounding(module.sha256, static_cast<int>(s), run.record)) {
                    silent[m].push_back(before.KnowsSilent(module.sha256, static_cast<int>(s), run.record));
                    continue;
                }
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
            module.tracks = true;
            RipTrack track;
            track.module = m;
            track.section = s;
            track.sections = sections;
            track.number = ++number;
            run.tracks.push_back(std::move(track));
        }
    }
}

// Each track's title, file name and tags, now that their number is known
// and which titles the album holds twice.
void NameTracks(Run& run)
{
    std::vector<TitleSource> sources;
    std::vector<std::size_t> titled(run.modules.size());
    for (std::size_t m = 0; m < run.modules.size(); ++m) {
        if (!run.modules[m].tracks)
            continue;
        titled[m] = sources.size();
        sources.push_back({run.modules[m].title, run.modules[m].packageName});
    }
    const std::vector<std::string> titles = AlbumTitles(sources);
    const auto total = static_cast<int>(run.tracks.size());
    const int width = std::max<int>(2, static_cast<int>(std::to_string(total).size()));
    for (RipTrack& track : run.tracks) {
        const RipModule& module = run.modules[track.module];
        const std::string& title = titles[titled[track.module]];
        track.tags.title = TrackTitle(title, title, track.section, track.sections);
        track.file = TrackFileName(track.number, width, track.tags.title, run.request.format.name);
        track.tags.album = run.record.album;
        track.tags.artist = run.record.artist;
        track.tags.albumArtist = run.record.artist;
        track.tags.genre = TagText(run.request.genre);
        track.tags.year = run.request.year;
        track.tags.cover = run.request.cover;
        track.tags.trackNumber = track.number;
        track.tags.trackTotal = total;
        track.tags.comment = TagText(
            TrackComment(fs::path(module.packages.front()).filename().string(), module.name, module.paragraph));
        track.packages = module.packages;
        track.moduleName = module.name;
        track.sha256 = module.sha256;
        track.passes = module.passes[static_cast<std::size_t>(track.section)];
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
    const RipFile made = RecordOf(run.albumDir, track.file);
    track.bytes = made.bytes;
    track.modified = made.modified;
    return true;
}

// Whether `file` is one rip may write over: one it made and nobody changed.
bool Owned(const Run& run, const std::string& file)
{
    return std::any_of(run.earlier.begin(), run.earlier.end(), [&](const RipFile& f) { return f.file == file; });
}

void Disown(Run& run, const std::string& file)
{
    std::erase_if(run.earlier, [&](const RipFile& f) { return f.file == file; });
}

struct Rename {
    std::size_t track;
    std::string from;
};

// Moves earlier tracks to the names their new numbers and titles give them,
// each move one rename within the album's folder. A name another move still
// has to leave is taken after that move; moves that wait on each other in a
// ring go by a name of their own first. A name that stands for a file rip
// did not make (or that its user changed) is not taken: that track fails.
void RenameTracks(Run& run, std::vector<Rename> renames)
{
    int parked = 0;
    while (!renames.empty()) {
        bool moved = false;
        for (auto it = renames.begin(); it != renames.end();) {
            RipTrack& track = run.tracks[it->track];
            const bool waits = std::any_of(renames.begin(), renames.end(),
                                           [&](const Rename& other) { return other.from == track.file; });
            if (waits) {
                ++it;
                continue;
            }
            const fs::path from = fs::path(run.albumDir) / it->from;
            const fs::path to = fs::path(run.albumDir) / track.file;
            std::string error;
            std::error_code ec;
            if (fs::exists(fs::symlink_status(to, ec)) && !Owned(run, track.file))
                error = to.string() + " exists (use --force to replace it)";
            else if (std::rename(from.c_str(), to.c_str()) != 0)
                error = "Cannot write file " + to.string() + " (" + std::strerror(errno) + ")";
            if (error.empty()) {
                Disown(run, track.file);
                Disown(run, it->from);
                track.state = RipTrack::State::Done;
            } else {
                const std::lock_guard<std::mutex> lock(run.reporting);
                FailLocked(run, {track.packages.front(), track.moduleName, track.section, error});
                track.state = RipTrack::State::Failed;
            }
            it = renames.erase(it);
            moved = true;
        }
        if (moved || renames.empty())
            continue;
        // A ring: one of them steps aside.
        Rename& first = renames.front();
        const std::string aside = ".rip-moving-" + std::to_string(++parked) + "-" + first.from;
        if (std::rename((fs::path(run.albumDir) / first.from).c_str(), (fs::path(run.albumDir) / aside).c_str()) !=
            0) {
            RipTrack& track = run.tracks[first.track];
            const std::lock_guard<std::mutex> lock(run.reporting);
            FailLocked(run, {track.packages.front(), track.moduleName, track.section,
                             "Cannot write file " + (fs::path(run.albumDir) / aside).string() + " (" +
                                 std::strerror(errno) + ")"});
            track.state = RipTrack::State::Failed;
            renames.erase(renames.begin());
            continue;
        }
        for (RipFile& f : run.earlier)
            if (f.file == first.from)
                f.file = aside;
        first.from = aside;
    }
}

std::string Counted(std::size_t n, const std::string& one, const std::string& many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What an earlier run made of each track: kept where it is whole and the
// same; moved to its new name and retagged where only its number, title or
// tags changed; left to its user where they changed it. The rest is
// rendered, the longest first, so that no job is left with a long one at
// the end.
std::vector<std::size_t> TracksToRender(Run& run, const RipRecord& before, double& seconds)
{
    std::vector<std::size_t> toRender;
    std::vector<Rename> renames;
    std::vector<std::size_t> retags;
    std::size_t kept = 0;
    for (std::size_t t = 0; t < run.tracks.size(); ++t) {
        RipTrack& track = run.tracks[t];
        const std::optional<RipEarlierTrack> made =
            run.request.force ? std::nullopt : before.Made(track, run.record);
        const FileState state = made ? StateOf(run.albumDir, made->file) : FileState::Gone;
        if (state == FileState::Changed) {
            if (made->file.file == track.file) {
                // The user's now, under the name the album gives it: still
                // the album's track, with what was recorded of it, so that
                // the next run says so again.
                track.state = RipTrack::State::Done;
                track.seconds = made->seconds;
                track.bytes = made->file.bytes;
                track.modified = made->file.modified;
                continue;
            }
        }
        if (state == FileState::Unchanged) {
            track.seconds = made->seconds;
            track.bytes = made->file.bytes;
            track.modified = made->file.modified;
            const bool moves = made->file.file != track.file;
            const bool retag = !SameJson(made->tags, TagsJson(track.tags));
            if (moves)
                renames.push_back({t, made->file.file});
            if (retag)
                retags.push_back(t);
            if (!moves && !retag) {
                track.state = RipTrack::State::Done;
                ++kept;
            }
            continue;
        }
        toRender.push_back(t);
        const RipModule& module = run.modules[track.module];
        seconds += module.seconds[static_cast<std::size_t>(track.section)];
    }
    if (kept != 0)
        Note(run, kept == 1 ? "1 track was ripped before the same way and is whole: kept"
                            : std::to_string(kept) + " tracks were ripped before the same way and are whole: kept");
    if (!renames.empty()) {
        const std::size_t count = renames.size();
        RenameTracks(run, std::move(renames));
        Note(run, Counted(count, "track", "tracks") + " renamed for the album's new order and titles");
    }
    // A copy of each file: on every core, as renders are.
    std::atomic<std::size_t> retagged{0};
    OnEveryCore(run, retags.size(), [&](std::size_t i) {
        RipTrack& track = run.tracks[retags[i]];
        if (track.state == RipTrack::State::Failed)
            return;
        const std::string error = FailureOf([&] {
            RetagFile((fs::path(run.albumDir) / track.file).string(), run.request.format, track.tags);
            const RipFile now = RecordOf(run.albumDir, track.file);
            track.bytes = now.bytes;
            track.modified = now.modified;
        });
        const std::lock_guard<std::mutex> lock(run.reporting);
        if (error.empty()) {
            track.state = RipTrack::State::Done;
            ++retagged;
        } else {
            FailLocked(run, {track.packages.front(), track.moduleName, track.section, error});
            track.state = RipTrack::State::Failed;
        }
    });
    if (retagged != 0)
        Note(run, Counted(retagged.load(), "track", "tracks") + " retagged, not rendered again");
    std::stable_sort(toRender.begin(), toRender.end(), [&](std::size_t a, std::size_t b) {
        const RipTrack& x = run.tracks[a];
        const RipTrack& y = run.tracks[b];
        return run.modules[x.module].seconds[static_cast<std::size_t>(x.section)] >
               run.modules[y.module].seconds[static_cast<std::size_t>(y.section)];
    });
    return toRender;
}

// After a whole run: the files earlier runs made that the album no longer
// names (another format, other numbers), where nobody changed them since.
void RemoveLeftovers(Run& run)
{
    std::set<std::string> named;
    for (const RipTrack& track : run.tracks)
        named.insert(track.file);
    std::vector<RipFile> left;
    for (const RipFile& file : run.earlier) {
        if (StateOf(run.albumDir, file) != FileState::Unchanged)
            continue;  // gone, or its user's now
        if (named.count(file.file) != 0) {
            left.push_back(file);
            continue;
        }
        const fs::path path = fs::path(run.albumDir) / file.file;
        std::error_code ec;
        if (fs::remove(path, ec))
            Note(run, "removed " + path.string() + ": an earlier rip made it and the album no longer holds it");
        else
            left.push_back(file);
    }
    run.earlier = std::move(left);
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
    // A manifest that cannot be read would leave every file rip made looking
    // like the user's: nothing is written until someone says so.
    RipRecord before;
    try {
        before = RipRecord::Read(manifest);
    } catch (const Failure& f) {
        if (!request.force) {
            ReportError(run, std::string(f.what()) + ": nothing was ripped (use --force to rip the album anew)");
            outcome.failed = true;
            return outcome;
        }
        Note(run, std::string(f.what()) + ": ripping the album anew");
    }
    for (const RipFile& file : before.Owned()) {
        const FileState state = StateOf(run.albumDir, file);
        if (state == FileState::Unchanged)
            run.earlier.push_back(file);
        else if (state == FileState::Changed)
            Note(run, (fs::path(run.albumDir) / file.file).string() +
                          " was changed since it was ripped: kept (use --force to replace it)");
    }

    // The album's order, whatever order the caller found them in.
    std::vector<std::string> inOrder = packages;
    std::stable_sort(inOrder.begin(), inOrder.end(),
                     [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
    ReadPackages(run, inOrder);
    SurveyModules(run, before);
    NameTracks(run);
    if (Cancelled(run)) {
        outcome.cancelled = true;
        outcome.failed = run.failed;
        return outcome;
    }
    outcome.total = run.tracks.size();
    if (run.tracks.empty()) {
        ReportError(run, "no music to rip");
        outcome.failed = true;
        return outcome;
    }
    try {
        MakeFolder(run.albumDir);
    } catch (const Failure& f) {
        ReportError(run, FailureMessage({}, f));
        outcome.failed = true;
        return outcome;
    }
    outcome.albumDir = run.albumDir;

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
    const auto writeManifest = [&] {
        return FailureOf([&] { run.record.Write(manifest, run.tracks, run.request.format.rate, run.earlier); });
    };
    {
        const std::lock_guard<std::mutex> lock(run.reporting);
        tellInOrder();
    }
    if (const std::string failure = writeManifest(); !failure.empty())
        ReportError(run, failure);
    OnEveryCore(run, toRender.size(), [&](std::size_t i) {
        RipTrack& track = run.tracks[toRender[i]];
        if (run.events.started) {
            const std::lock_guard<std::mutex> lock(run.reporting);
            run.events.started(track.number, track.file);
        }
        const Replace replace = request.force || Owned(run, track.file) ? Replace::RegularFile : Replace::Nothing;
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
        if (const std::string failure = writeManifest(); !failure.empty() && run.events.error)
            run.events.error(failure);
    });

    outcome.cancelled = Cancelled(run);
    if (outcome.cancelled) {
        // Every track made whole is told, even where one before it was not.
        const std::lock_guard<std::mutex> lock(run.reporting);
        for (; printed < run.tracks.size(); ++printed)
            if (run.tracks[printed].written && run.events.written)
                run.events.written((fs::path(run.albumDir) / run.tracks[printed].file).string());
    } else {
        RemoveLeftovers(run);
    }
    const std::string finalError = FailureOf([&] {
        run.record.Write(manifest, run.tracks, run.request.format.rate, run.earlier);
        WritePlaylist((fs::path(run.albumDir) / (album + ".m3u8")).string(), run.tracks, run.request.format.rate);
    });
    if (!finalError.empty()) {
        ReportError(run, finalError);
        run.failed = true;
    }
    outcome.failed = run.failed;
    for (const RipTrack& track : run.tracks)
        outcome.done += track.state == RipTrack::State::Done ? 1 : 0;
    return outcome;
}
