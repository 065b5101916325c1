#include "Commands.h"
#include "Info.h"
#include "Report.h"

int RunInfo(const InfoOptions& options)
{
    bool ok = true;
    const bool heading = options.files.size() > 1;
    for (const std::string& path : options.files) {
        const auto lines = [&] { options.fixed ? PrintFixedLines(path) : PrintTableLines(path); };
        if (options.json)
            ok = (options.fixed ? PrintFixedJson(path) : PrintTableJson(path)) && ok;
        else
            ok = PrintFileBlock(path, heading, lines) && ok;
    }
    return ok ? 0 : kFileFailedStatus;
}
