#include <iostream>

#include "Commands.h"
#include "Info.h"
#include "PathText.h"
#include "Report.h"
#include "package/Failure.h"

namespace {

// One file's lines in either reading; with several files, under a heading
// and followed by a blank line, whether or not the file could be read.
bool PrintLines(const std::string& path, bool withHeading, bool fixed)
{
    if (withHeading)
        std::cout << PathText(path) << ":\n";
    bool ok = true;
    try {
        fixed ? PrintFixedLines(path) : PrintTableLines(path);
    } catch (const Failure& f) {
        ReportFailure(path, f);
        ok = false;
    }
    if (withHeading)
        std::cout << '\n';
    return ok;
}

}  // namespace

int RunInfo(const InfoOptions& options)
{
    bool ok = true;
    const bool heading = options.files.size() > 1;
    for (const std::string& path : options.files) {
        if (options.json)
            ok = (options.fixed ? PrintFixedJson(path) : PrintTableJson(path)) && ok;
        else
            ok = PrintLines(path, heading, options.fixed) && ok;
    }
    return ok ? 0 : kFileFailedStatus;
}
