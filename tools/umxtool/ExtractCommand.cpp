#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "FolderWalk.h"
#include "Modules.h"
#include "OpenPackage.h"
#include "PathText.h"
#include "Report.h"
#include "SoundTool.h"
#include "extract/FileName.h"
#include "extract/PendingFile.h"
#include "extract/StreamCopy.h"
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

// One module into folder under the first name the run has not given, from
// the package's one open file. Returns the path written.
std::string SaveModuleFile(const OpenPackage& package, int number, const std::string& folder, Replace replace,
                           RunNames& names)
{
    const TMusicExport module = package.Module(number);
    // A package known to be short fails before anything is made.
    if (package.File().Size() < module.Offset + module.Size)
        throw Failure(kUnexpectedEndOfFile + package.Path());
    // Taken whether or not the copy succeeds: each module of a run gets
    // the same name whatever stands on disk, run after run.
    const std::string destination = names.Free(folder, FileNameOf(package.Tables(), module, package.Path(), folder));
    names.Take(destination);
    PendingFile out(destination, replace);
    CopyRange(package.File(), package.Path(), module.Offset, module.Size, out, Interrupted);
    out.Commit();
    return destination;
}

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
    const std::string& path = found.path;
    const auto fail = [&](const Failure& f) {
        progress.Wipe();
        if (!Interrupted())
            ReportFailure(path, f);
        return false;
    };
    try {
        const OpenPackage package(path, ReadingOf(options.fixed));
        const std::string folder = options.tree ? TreeFolder(options.dir, found) : options.dir;
        MakeFolder(folder);
        const Replace replace = options.force ? Replace::RegularFile : Replace::Nothing;
        bool ok = true;
        const auto count = static_cast<int>(package.Tables().Music.size());
        for (int number = 1; number <= count && !Interrupted(); ++number) {
            try {
                const std::string saved =
                    WithinMemory([&] { return SaveModuleFile(package, number, folder, replace, names); });
                progress.Wipe();
                std::cout << ShownPath(path) << " -> " << ShownPath(saved) << std::endl;
            } catch (const Failure& f) {
                ok = fail(f);
            }
        }
        return ok;
    } catch (const Failure& f) {
        return fail(f);
    }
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
