#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cstdio>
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
#include "package/PackageSummary.h"

namespace {

struct ExtractOptions {
    std::string dir = ".";
    bool force = false;
    std::vector<std::string> files;
};

// "[i/n]" on a terminal only: rewritten in place, and wiped before any
// other line so that it never mixes with the results.
class Progress {
public:
    explicit Progress(std::size_t total) : total_(total), shown_(total > 1 && ::isatty(STDERR_FILENO)) {}
    void Show(std::size_t i) const
    {
        if (shown_)
            std::fprintf(stderr, "\r[%zu/%zu]", i, total_);
    }
    void Wipe() const
    {
        if (shown_)
            std::fputs("\r\x1b[K", stderr);
    }

private:
    std::size_t total_;
    bool shown_;
};

bool ExtractOne(const std::string& path, const ExtractOptions& options, const Progress& progress)
{
    try {
        TPackageSummary summary;
        ReadPackageSummary(path, summary);
        const std::string destination =
            SaveModule(summary, path, options.dir, options.force ? Replace::RegularFile : Replace::Nothing,
                       Interrupted);
        progress.Wipe();
        std::cout << PathText(path) << " -> " << PathText(destination) << std::endl;
        return true;
    } catch (const Failure& f) {
        progress.Wipe();
        if (!Interrupted())
            ReportFailure(path, f);
        return false;
    }
}

int Run(const ExtractOptions& options)
{
    CatchInterrupts();
    const Progress progress(options.files.size());
    bool ok = true;
    for (std::size_t i = 0; i < options.files.size() && !Interrupted(); ++i) {
        progress.Show(i + 1);
        ok = ExtractOne(options.files[i], options, progress) && ok;
    }
    if (Interrupted())
        return kInterruptedStatus;
    return ok ? 0 : kFileFailedStatus;
}

}  // namespace

Command AddExtractCommand(CLI::App& app)
{
    auto options = std::make_shared<ExtractOptions>();
    CLI::App* command = app.add_subcommand("extract");
    command->description(
        "Save each package's module as a file of its own.\n"
        "Each goes into DIR, named after the module's name and type as the\n"
        "window's Save names it, and \"FILE -> SAVED\" is printed for it. With\n"
        "several files on a terminal, standard error shows the progress as\n"
        "\"[i/n]\".");
    command->add_option("-o,--output", options->dir, "Folder to save into (default: the current folder)")
        ->type_name("DIR");
    command->add_flag("--force", options->force,
                      "Replace an existing file of that name (only a regular file is ever replaced)");
    command->add_option("FILE", options->files, "Unreal music packages (.umx)")->required()->type_name("");
    command->footer("Example:\n  umxtool extract -o rescued Music/*.umx");
    return {command, [options] { return Run(*options); }};
}
