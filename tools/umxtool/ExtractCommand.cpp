#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "operations/Extraction.h"
#include "FolderWalk.h"
#include "Interrupts.h"
#include "operations/Modules.h"
#include "operations/OpenPackage.h"
#include "PathText.h"
#include "Report.h"
#include "extract/FileName.h"
#include "package/Failure.h"

namespace {

// "[i/n]" on the status line, for a batch of several files.
class Progress {
public:
    explicit Progress(std::size_t total) : total_(total) {}
    void Show(std::size_t i) const
    {
        if (total_ > 1)
            line_.Show("[" + std::to_string(i) + "/" + std::to_string(total_) + "]");
    }
    void Wipe() const { line_.Wipe(); }

private:
    std::size_t total_;
    mutable StatusLine line_;  // what the terminal shows, not what the progress is
};

// Where --tree puts a package's modules: its path below the folder named,
// less the extension, as a folder of its own.
std::string TreeFolder(const std::string& dir, const FoundPackage& found)
{
    return (std::filesystem::path(dir) / std::filesystem::path(found.relative).replace_extension()).string();
}

// Every module of the package, each exactly its bytes, under names no other
// file of the run has: a second "Song" becomes "Song (2)".
bool ExtractOne(const FoundPackage& found, const ExtractOptions& options, RunNames& names, const Progress& progress)
{
    ExtractEvents events;
    events.saved = [&](const std::string& saved) {
        progress.Wipe();
        std::cout << ShownPath(found.path) << " -> " << ShownPath(saved) << std::endl;
    };
    events.failed = [&](const Failure& f) {
        progress.Wipe();
        if (!Interrupted())
            ReportFailure(found.path, f);
    };
    events.interrupted = Interrupted;
    const std::string folder = options.tree ? TreeFolder(options.dir, found) : options.dir;
    return ExtractPackage(found.path, ReadingOf(options.fixed), folder,
                          options.force ? Replace::RegularFile : Replace::Nothing, names, events);
}

}  // namespace

int RunExtract(const ExtractOptions& options)
{
    CatchInterrupts();
    bool ok = true;
    const std::vector<FoundPackage> files = PackagesIn(options.files, ok);
    try {
        MakeFolder(options.dir);
    } catch (const Failure& f) {
        ReportFailure("", f);
        return kFileFailedStatus;
    }
    RunNames names;
    const Progress progress(files.size());
    for (std::size_t i = 0; i < files.size() && !Interrupted(); ++i) {
        progress.Show(i + 1);
        ok = ExtractOne(files[i], options, names, progress) && ok;
    }
    if (Interrupted())
        return kInterruptedStatus;
    return ok ? 0 : kFileFailedStatus;
}
