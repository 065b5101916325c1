#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Info.h"
#include "Modules.h"
#include "Report.h"

namespace {

struct InfoOptions {
    bool json = false;
    bool fixed = false;
    std::vector<std::string> files;
};

}  // namespace

Command AddInfoCommand(CLI::App& app)
{
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = app.add_subcommand("info");
    command->description(
        "Print the five facts the window lists for each module of each package.\n"
        "They are ID, File Name, File Type, File Size and File Pos, read from the\n"
        "package's own tables: exact on every version of the format. A package\n"
        "with several modules gives a block each, a blank line between. Where the\n"
        "window would read another File Pos, a note on standard error says so.\n"
        "With several files, each file's blocks start with a line \"FILE:\" and end\n"
        "with a blank line.");
    command->add_flag("--json", options->json,
                      "One JSON object per package and line: path, reading (\"tables\" or \"fixed\"), id "
                      "(five bytes as hex), version, licensee, packageSize, name, type, filePos and fileSize "
                      "(of the first module), modules (name, type, offset and size of each) and error (null or "
                      "the message). With --fixed: path, reading, id, name, type, packageSize, exportOffset, "
                      "importOffset, filePos, fileSize and error, as the window reads them");
    command->add_flag("--fixed", options->fixed, kFixedHelp);
    command->add_option("FILE", options->files, "Unreal music packages (.umx)")->required()->type_name("");
    command->footer("Example:\n  umxtool info Music/Foundry.umx");
    return {command, [options] {
                bool ok = true;
                const bool heading = options->files.size() > 1;
                for (const std::string& path : options->files) {
                    if (options->fixed)
                        ok = (options->json ? PrintFixedJson(path) : PrintFixedLines(path, heading)) && ok;
                    else
                        ok = (options->json ? PrintTableJson(path) : PrintTableLines(path, heading)) && ok;
                }
                return ok ? 0 : kFileFailedStatus;
            }};
}
