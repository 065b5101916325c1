#include "Commands.h"
#include "Info.h"
#include "Report.h"

int RunInfo(const InfoOptions& options)
{
    bool ok = true;
    const bool heading = options.files.size() > 1;
    for (const std::string& path : options.files) {
        if (options.fixed)
            ok = (options.json ? PrintFixedJson(path) : PrintFixedLines(path, heading)) && ok;
        else
            ok = (options.json ? PrintTableJson(path) : PrintTableLines(path, heading)) && ok;
    }
    return ok ? 0 : kFileFailedStatus;
}
