// umxtool: the window's reading, playing and saving of Unreal music
// packages, from the command line.
#include <iostream>
#include <string_view>
#include <vector>

#include "Commands.h"

namespace {

struct Command {
    std::string_view name;
    int (*run)(CommandArgs);
};

constexpr Command kCommands[] = {
    {"info", RunInfo},
    {"extract", RunExtract},
    {"render", RunRender},
    {"play", RunPlay},
};

constexpr std::string_view kHelp = R"(Usage: umxtool COMMAND [OPTIONS] FILE...

Commands:
  info FILE...          Print the five facts the window lists for each package:
                        ID, File Name, File Type, File Size and File Pos.
                        With several files, each block starts with a line
                        "FILE:" and ends with a blank line.
  info --json FILE...   One JSON object per package and line, with the fields
                        path, id (five bytes as hex), name, type, packageSize,
                        exportOffset, importOffset, filePos, fileSize (null
                        where it overflows) and error (null or the message).
  extract [-o DIR] [--force] FILE...
                        Save each package's module as a file of its own in DIR
                        (default: the current folder), named after the
                        module's name and type as the window's Save names it,
                        and print "FILE -> SAVED" for each. An existing file
                        is kept, and counts as a failure, unless --force.
                        With several files on a terminal, standard error
                        shows the progress as "[i/n]".
  render [-o OUT.wav] FILE
                        Render the package's module, as the window plays it,
                        to a 44,100 Hz 16-bit stereo WAV file OUT.wav (default:
                        the name the window's Save gives the module, plus
                        ".wav", in the current folder), and print its path.
                        The file appears only once it is whole.
  play FILE             Play the package's module on the default sound output
                        until it ends (exit status 0) or Ctrl-C stops it
                        (exit status 130). On a terminal, standard error shows
                        the time played, the length and a progress bar.

  --help                Show this text.

A failure prints "umxtool: MESSAGE" on standard error, goes on with the next
file and makes the exit status 1.
)";

}  // namespace

void ReportError(std::string_view message)
{
    std::cout.flush();
    std::cerr << "umxtool: " << message << std::endl;
}

int main(int argc, char** argv)
{
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kHelp;
        return args.empty() ? 2 : 0;
    }
    for (const Command& command : kCommands) {
        if (command.name == args[0])
            return command.run(CommandArgs(args).subspan(1));
    }
    ReportError("unknown command '" + std::string(args[0]) + "' (see umxtool --help)");
    return 2;
}
