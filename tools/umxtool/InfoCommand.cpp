#include "Commands.h"
#include "FolderWalk.h"
#include "Info.h"
#include "operations/OpenPackage.h"
#include "Report.h"
#include "package/Failure.h"

int EachPackage(const ListOptions& options, const std::function<bool(const std::string&)>& json,
                const std::function<void(const std::string&)>& lines)
{
    bool ok = true;
    std::vector<std::string> files;
    for (FoundPackage& found : PackagesIn(options.files, ok))
        files.push_back(std::move(found.path));
    // A JSON object carries its file's failure; only memory running out
    // while it is written leaves it to a line on standard error.
    const auto guardedJson = [&json](const std::string& path) {
        try {
            return WithinMemory([&] { return json(path); });
        } catch (const Failure& f) {
            ReportFailure(path, f);
            return false;
        }
    };
    const auto guardedLines = [&lines](const std::string& path) { WithinMemory([&] { lines(path); }); };
    return PrintEachFile(files, options.json, guardedJson, guardedLines) == 0 && ok ? 0 : kFileFailedStatus;
}

int RunInfo(const ListOptions& options)
{
    const bool fixed = options.fixed;
    // The window's reading stays with the window: said where it is asked
    // for, never to whoever only lists a package.
    const bool noted = (fixed || options.verbose) && !options.quiet;
    const auto json = [fixed](const std::string& path) { return fixed ? PrintFixedJson(path) : PrintTableJson(path); };
    const auto lines = [fixed, noted](const std::string& path) {
        fixed ? PrintFixedLines(path, noted) : PrintTableLines(path, noted);
    };
    return EachPackage(options, json, lines);
}
