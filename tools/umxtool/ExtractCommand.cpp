#include <cstdio>
#include <filesystem>
#include <set>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "PathText.h"
#include "Report.h"
#include "SoundTool.h"
#include "extract/Extract.h"
#include "package/Failure.h"
#include "package/FileKind.h"
#include "package/PackageSummary.h"
#include "package/PackageTables.h"
#include "Modules.h"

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

Replace Replacing(const ExtractOptions& options)
{
    return options.force ? Replace::RegularFile : Replace::Nothing;
}

// The window's reading: one module, from FilePos to the end of the file.
void ExtractFixed(const std::string& path, const ExtractOptions& options, const Progress& progress)
{
    TPackageSummary summary;
    ReadPackageSummary(path, summary);
    const std::string destination = SaveModule(summary, path, options.dir, Replacing(options), Interrupted);
    progress.Wipe();
    std::cout << ShownPath(path) << " -> " << ShownPath(destination) << std::endl;
}

// Every module of the package, each exactly its bytes. Two of one package
// that would take the same name are told apart by " (2)", " (3)" and so on.
bool ExtractTables(const std::string& path, const ExtractOptions& options, const Progress& progress)
{
    TPackageTables tables;
    ReadPackageTables(path, tables);
    bool ok = true;
    std::set<std::string> taken;
    for (std::size_t i = 0; i < tables.Music.size() && !Interrupted(); ++i) {
        try {
            const TMusicExport module = TableModule(path, static_cast<int>(i + 1), tables);
            const std::string first = ModuleFileName(tables, module, path);
            std::string name = first;
            for (int n = 2; !taken.insert(name).second; ++n)
                name = std::string(first).insert(first.rfind('.'), " (" + std::to_string(n) + ")");
            const std::string destination = (std::filesystem::path(options.dir) / name).string();
            FileExtract(path, destination, CheckedInt32(module.Offset), CheckedInt32(module.Size),
                        Replacing(options), Interrupted);
            progress.Wipe();
            std::cout << ShownPath(path) << " -> " << ShownPath(destination) << std::endl;
        } catch (const Failure& f) {
            progress.Wipe();
            if (!Interrupted())
                ReportFailure(path, f);
            ok = false;
        }
    }
    return ok;
}

bool ExtractOne(const std::string& path, const ExtractOptions& options, const Progress& progress)
{
    try {
        if (options.fixed) {
            ExtractFixed(path, options, progress);
            return true;
        }
        return ExtractTables(path, options, progress);
    } catch (const Failure& f) {
        progress.Wipe();
        if (!Interrupted())
            ReportFailure(path, f);
        return false;
    }
}

}  // namespace

int RunExtract(const ExtractOptions& options)
{
    CatchInterrupts();
    bool ok = true;
    const std::vector<std::string> files = PackagesIn(options.files, ok);
    std::error_code ec;
    std::filesystem::create_directories(options.dir, ec);
    if (ec) {
        ReportFailure("", Failure(kCannotOpenFile + options.dir, SystemReason(ec.value())));
        return kFileFailedStatus;
    }
    const Progress progress(files.size());
    for (std::size_t i = 0; i < files.size() && !Interrupted(); ++i) {
        progress.Show(i + 1);
        ok = ExtractOne(files[i], options, progress) && ok;
    }
    if (Interrupted())
        return kInterruptedStatus;
    return ok ? 0 : kFileFailedStatus;
}
