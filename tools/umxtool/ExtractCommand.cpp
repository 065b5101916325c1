#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "Commands.h"
#include "PathText.h"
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

// Returns 0 when the options are good, else the usage exit status.
int ParseOptions(CommandArgs args, ExtractOptions& options)
{
    bool onlyFiles = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            options.files.emplace_back(arg);
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "--force") {
            options.force = true;
        } else if (arg == "-o") {
            if (i + 1 == args.size() || args[i + 1].empty()) {
                ReportError("extract: -o needs a folder (see umxtool --help)");
                return 2;
            }
            options.dir = args[++i];
        } else {
            ReportError("extract: bad option '" + std::string(arg) + "' (see umxtool --help)");
            return 2;
        }
    }
    if (options.files.empty()) {
        ReportError("extract needs at least one FILE (see umxtool --help)");
        return 2;
    }
    return 0;
}

// A folder is not refused here: the save itself reports that it cannot
// take the name.
bool WouldReplace(const std::string& destination)
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(destination, ec);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(destination, ec);
}

bool ExtractOne(const std::string& path, const ExtractOptions& options, const Progress& progress)
{
    try {
        TPackageSummary summary;
        ReadPackageSummary(path, summary);
        const std::string destination = CheckedSavePath(summary, options.dir);
        if (!options.force && WouldReplace(destination)) {
            progress.Wipe();
            ReportError(PathText(destination) + " exists (use --force to replace it)");
            return false;
        }
        SaveModule(summary, path, options.dir);
        progress.Wipe();
        std::cout << PathText(path) << " -> " << PathText(destination) << std::endl;
        return true;
    } catch (const Failure& f) {
        progress.Wipe();
        ReportError(PathText(f.what()));
        return false;
    }
}

}  // namespace

int RunExtract(CommandArgs args)
{
    ExtractOptions options;
    if (const int usage = ParseOptions(args, options))
        return usage;
    const Progress progress(options.files.size());
    bool ok = true;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        progress.Show(i + 1);
        ok = ExtractOne(options.files[i], options, progress) && ok;
    }
    return ok ? 0 : 1;
}
