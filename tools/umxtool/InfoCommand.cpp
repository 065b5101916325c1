#include "Commands.h"
#include "Info.h"
#include "Report.h"

int RunInfo(const ListOptions& options)
{
    const bool fixed = options.fixed;
    const auto json = [fixed](const std::string& path) { return fixed ? PrintFixedJson(path) : PrintTableJson(path); };
    const auto lines = [fixed](const std::string& path) { fixed ? PrintFixedLines(path) : PrintTableLines(path); };
    return PrintEachFile(options.files, options.json, json, lines);
}
