#pragma once
// The commands: what each takes from the command line, and what runs it.
// CommandLine.cpp declares each option once, with its help, on a subcommand
// of the one CLI11 application.
#include <functional>
#include <string>
#include <vector>

#include "SoundTool.h"

namespace CLI {
class App;
}

struct InfoOptions {
    bool json = false;
    bool fixed = false;
    std::vector<std::string> files;
};

struct SectionsOptions {
    bool json = false;
    bool fixed = false;
    std::vector<std::string> files;
};

struct ExtractOptions {
    std::string dir = ".";
    bool force = false;
    bool fixed = false;
    std::vector<std::string> files;
};

struct RenderOptions {
    std::string out;
    std::string format;
    bool force = false;
    ModuleChoice choice;
    SectionChoice section;
    std::string file;
};

struct PlayOptions {
    ModuleChoice choice;
    SectionChoice section;
    std::string file;
};

// Each gives the exit status.
int RunInfo(const InfoOptions& options);
int RunSections(const SectionsOptions& options);
int RunExtract(const ExtractOptions& options);
int RunRender(const RenderOptions& options);
int RunPlay(const PlayOptions& options);

struct Command {
    const CLI::App* app;       // the subcommand
    std::function<int()> run;  // gives the exit status
};

Command AddInfoCommand(CLI::App& app);
Command AddSectionsCommand(CLI::App& app);
Command AddExtractCommand(CLI::App& app);
Command AddRenderCommand(CLI::App& app);
Command AddPlayCommand(CLI::App& app);
