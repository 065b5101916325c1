#pragma once
// Each command declares its options, its help and one example on a
// subcommand of the one CLI11 application, and hands back what runs it once
// the command line has been parsed.
#include <functional>

namespace CLI {
class App;
}

struct Command {
    const CLI::App* app;     // the subcommand
    std::function<int()> run;  // gives the exit status
};

Command AddInfoCommand(CLI::App& app);
Command AddExtractCommand(CLI::App& app);
Command AddRenderCommand(CLI::App& app);
Command AddPlayCommand(CLI::App& app);
