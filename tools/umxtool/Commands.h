#pragma once
// The commands: what each takes from the command line, and what runs it.
// CommandLine.cpp declares each option once, with its help, on a subcommand
// of the one CLI11 application.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "operations/ModuleRendering.h"
#include "operations/SoundTool.h"

namespace CLI {
class App;
}

// What info and sections take: packages, a reading, and lines or JSON.
struct ListOptions {
    bool json = false;
    bool fixed = false;
    bool quiet = false;    // no notes, only results and failures
    bool verbose = false;  // info: the note on where the window reads, which --fixed gives anyway
    bool text = false;   // sections: each module's message and instrument and sample names too
    std::vector<std::string> files;
};

struct ExtractOptions {
    std::string dir = ".";
    bool force = false;
    bool fixed = false;
    bool tree = false;  // each package's modules in a folder of its path below dir
    std::vector<std::string> files;
};

struct RenderOptions {
    std::string out;
    std::string format;
    bool force = false;
    QualityOptions quality;
    ModuleChoice choice;
    SectionChoice section;
    std::string file;
};

struct PlayOptions {
    ModuleChoice choice;
    SectionChoice section;
    std::string file;
};

struct RipOptions {
    std::string dir = ".";
    std::string format = "flac";
    int loops = 2;
    double fade = 10;
    unsigned jobs = 0;  // 0: one per core
    std::string album;  // empty: from the folder above Music, else the first path's name
    std::string artist;
    std::string genre = "Soundtrack";
    int year = 0;       // 0: none
    std::string cover;  // an image's path; empty: none
    bool force = false;
    QualityOptions quality;
    std::vector<std::string> maps;  // empty: the Maps folders beside the Music folders
    std::vector<std::string> paths;
};

struct PackOptions {
    int version = 69;
    bool named = false;  // --name given, even as ""
    std::string name;
    std::string type;
    std::string guid;
    std::string out;
    bool force = false;
    std::string module;
};

struct MapsOptions {
    bool json = false;
    bool byMusic = false;  // per music object and section, the maps that play it
    bool check = false;    // a song with a problem fails the run too
    std::vector<std::string> music;  // folders searched before each map's own Music folders
    std::vector<std::string> paths;
};

// Each gives the exit status.
int RunInfo(const ListOptions& options);
int RunSections(const ListOptions& options);
int RunExtract(const ExtractOptions& options);
int RunRender(const RenderOptions& options);
int RunPlay(const PlayOptions& options);
int RunPack(const PackOptions& options);
int RunRip(const RipOptions& options);
int RunMaps(const MapsOptions& options);

struct Command {
    const CLI::App* app;       // the subcommand
    std::function<int()> run;  // gives the exit status
};

Command AddInfoCommand(CLI::App& app);
Command AddSectionsCommand(CLI::App& app);
Command AddExtractCommand(CLI::App& app);
Command AddRenderCommand(CLI::App& app);
Command AddPlayCommand(CLI::App& app);
Command AddPackCommand(CLI::App& app);
Command AddRipCommand(CLI::App& app);
Command AddMapsCommand(CLI::App& app);

