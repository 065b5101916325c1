// umxtool rip: every section of every module under the paths named, as the
// tracks of one album, with a status line while it renders.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "FolderWalk.h"
#include "Interrupts.h"
#include "PathText.h"
#include "Report.h"
#include "audio/AudioCover.h"
#include "audio/AudioFile.h"
#include "package/Failure.h"
#include "rip/Rip.h"

namespace {

// The status line: "[12/57] 03:10 left  NN TITLE.EXT", the track
// being the first in the album's order of those rendering, its place among
// the tracks of this run, and the time left from the music rendered so far
// and the music still to render.
class RipProgress {
public:
    void Plan(std::size_t total, double seconds)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        total_ = total;
        seconds_ = seconds;
        start_ = std::chrono::steady_clock::now();
    }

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
    std::size_t total_ = 0;
    double seconds_ = 0;  // of music to render, as the decoder times it
    std::size_t finished_ = 0;
    std::map<int, std::string> rendering_;  // by number
    double done_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point shown_{};
};

// What umxtool's user can do about a file or folder rip left alone.
std::string HowToGoOn(RipHint hint)
{
    switch (hint) {
    case RipHint::InTheWay:
    case RipHint::Changed:
        return " (use --force to replace it)";
    case RipHint::OtherAlbum:
        return " (rip into another folder with -o, or as another album with --album, or use --force to replace it)";
    case RipHint::NotAManifest:
        return " (use --force to rip the album anew)";
    case RipHint::None:
        break;
    }
    return {};
}

}  // namespace

int RunRip(const RipOptions& options)
{
    // Before anything is read: a format or quality this build cannot write
    // is a wrong command line.
    RipRequest request;
    request.quality = QualityOf(options.quality);
    request.format = WithQuality(PickFormat("", options.format), request.quality.audio);
    request.jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    request.choice.loops = options.loops;
    request.choice.fade = options.fade;
    request.dir = options.dir;
    request.album = options.album;
    request.artist = options.artist;
    request.genre = options.genre;
    request.year = options.year;
    request.force = options.force;
    request.named = options.paths;
    request.maps = options.maps;
    // Read before any package: an image that is none is a wrong command line.
    if (!options.cover.empty()) {
        try {
            request.cover = LoadCover(options.cover);
        } catch (const Failure& f) {
            throw RequestError(std::string("--cover: ") + f.what());
        }
    }
    CatchInterrupts();

    bool walked = true;
    const std::vector<FoundPackage> found = PackagesIn(options.paths, walked);
    if (Interrupted())
        return kInterruptedStatus;
    if (found.empty())  // said already: no album of nothing
        return kFileFailedStatus;
    std::vector<std::string> packages;
    for (const FoundPackage& package : found)
        packages.push_back(package.path);

    RipProgress progress;
    RipEvents events;
    events.note = [&](const std::string& note, RipHint hint) {
        progress.Wipe();
        ReportNote(note + HowToGoOn(hint));
    };
    events.failed = [&](const std::string& package, const std::string& message, RipHint hint) {
        progress.Wipe();
        ReportFailure(package, Failure(message + HowToGoOn(hint)));
    };
    events.error = [&](const std::string& message, RipHint hint) {
        progress.Wipe();
        ReportError(message + HowToGoOn(hint));
    };
    events.planned = [&](std::size_t tracks, double seconds) { progress.Plan(tracks, seconds); };
    events.started = [&](int number, const std::string& file) { progress.Started(number, file); };
    events.finished = [&](int number) { progress.Finished(number); };
    events.rendered = [&](double seconds) { progress.Rendered(seconds); };
    events.written = [&](const std::string& path) { progress.Print(ShownPath(path)); };
    events.cancelled = [] { return Interrupted(); };
    const RipOutcome outcome = Rip(request, packages, events);
    progress.Wipe();
    if (Interrupted()) {
        if (outcome.total != 0)
            ReportError("rip: stopped: " + std::to_string(outcome.done) + " of " + std::to_string(outcome.total) +
                        " tracks done; run again to finish");
        return kInterruptedStatus;
    }
    return FinishStandardOutput(outcome.failed || !walked ? kFileFailedStatus : 0);
}
