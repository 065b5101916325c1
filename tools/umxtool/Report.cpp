/*
 * Runs a printing function over each file, carrying on past those that fail, and folds the results
 * into one exit status; FinishStandardOutput then lets a failed write turn success into failure.
 */
#include "Report.h"

#include <iostream>

#include "PathText.h"
#include "package/Failure.h"
#include "package/FileKind.h"

int PrintEachFile(const std::vector<std::string>& files, bool asJson,
                  const std::function<bool(const std::string&)>& json,
                  const std::function<void(const std::string&)>& lines)
{
    const bool headings = files.size() > 1;
    bool ok = true;
    for (const std::string& path : files) {
        if (asJson) {
            // json comes first in the condition, so that it still runs once ok is false.
            ok = json(path) && ok;
            continue;
        }
        if (headings)
            std::cout << ShownPath(path) << ":\n";
        try {
            lines(path);
        } catch (const Failure& f) {
            ReportFailure(path, f);
            ok = false;
        }
        if (headings)
            std::cout << '\n';
    }
    return ok ? 0 : kFileFailedStatus;
}

int FinishStandardOutput(int status)
{
    const int error = StandardOutputError();
    if (error == 0)
        return status;
    ReportError("Cannot write standard output (" + SystemReason(error) + ")");
    // An earlier failure keeps its own status.
    return status == 0 ? kFileFailedStatus : status;
}
