// sections: every piece of music a package's modules hold, timed.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Info.h"
#include "JsonLine.h"
#include "Modules.h"
#include "OpenPackage.h"
#include "PathText.h"
#include "Report.h"
#include "SoundTool.h"
#include "package/Failure.h"
#include "package/PackageTables.h"
#include "package/RawText.h"
#include "playback/Sound.h"

namespace {

struct ModuleSections {
    std::string name;  // raw package bytes, as the export names it
    std::string type;
    SOUND_MUSIC_INFO info{};
    std::vector<SOUND_SECTION> sections;
};

ModuleSections Read(const LoadedMusic& music, std::string name, std::string type)
{
    ModuleSections module;
    module.name = std::move(name);
    module.type = std::move(type);
    if (Sound_MusicGetInfo(music.Handle(), &module.info) == 0)
        throw Failure(SoundErrorText("Can't read the module"));
    for (std::uint32_t i = 0; i < module.info.sections; ++i) {
        SOUND_SECTION section{};
        if (Sound_MusicGetSection(music.Handle(), i, &section) == 0)
            throw Failure(SoundErrorText("Can't read section " + std::to_string(i)));
        module.sections.push_back(section);
    }
    return module;
}

// Each module of the package, in the reading asked for, handed to `take` as
// soon as it is read, so that what was read before a failure is kept. Every
// module comes from the package's one open file.
template <class Take>
void ForEachModule(const std::string& path, bool fixed, Take&& take)
{
    const OpenPackage package(path, ReadingOf(fixed));
    const TPackageTables& tables = package.Tables();
    for (std::size_t i = 0; i < tables.Music.size(); ++i) {
        const TMusicExport module = package.Module(static_cast<int>(i + 1));
        const LoadedMusic music(LoadModule(package, module));
        take(Read(music, tables.Name(module), tables.Type(module)));
    }
}

void PrintModule(const ModuleSections& m)
{
    std::cout << TerminalText(RawTextToUtf8("Name= " + m.name)) << '\n'
              << TerminalText("Format= " + RawTextToUtf8(m.type) + " (" + m.info.format + ")") << '\n'
              << TerminalText("Title= " + std::string(m.info.title)) << '\n'
              << "Channels= " << m.info.channels << '\n'
              << "Section  Order  Duration\n";
    for (std::size_t i = 0; i < m.sections.size(); ++i) {
        char row[80];
        std::snprintf(row, sizeof row, "%7zu  %5u  %8s", i, m.sections[i].order,
                      Duration(m.sections[i].seconds).c_str());
        std::cout << row << '\n';
    }
}

void PrintLines(const std::string& path, bool fixed)
{
    bool first = true;
    ForEachModule(path, fixed, [&](const ModuleSections& m) {
        if (!first)
            std::cout << '\n';
        first = false;
        PrintModule(m);
    });
}

// The modules are written as they are read: none is held once written.
bool PrintJson(const std::string& path, bool fixed)
{
    JsonLine object(std::cout);
    object.Field("path", PathText(path));
    object.OpenArray("modules");
    std::optional<std::string> error;
    try {
        ForEachModule(path, fixed, [&](const ModuleSections& m) {
            JsonLine::Value sections = JsonLine::Value::array();
            for (const SOUND_SECTION& s : m.sections)
                sections.push_back({{"order", s.order}, {"duration", Milliseconds(s.seconds)}});
            object.Item({{"name", RawTextToUtf8(m.name)},
                         {"type", RawTextToUtf8(m.type)},
                         {"title", m.info.title},
                         {"format", m.info.format},
                         {"channels", m.info.channels},
                         {"duration", Milliseconds(m.sections.front().seconds)},
                         {"sections", std::move(sections)}});
        });
    } catch (const Failure& f) {
        error = JsonError(f);
    }
    object.CloseArray();
    object.Field("error", error ? JsonLine::Value(*error) : nullptr);
    object.End();
    return !error;
}

}  // namespace

int RunSections(const ListOptions& options)
{
    const bool fixed = options.fixed;
    const auto json = [fixed](const std::string& path) { return PrintJson(path, fixed); };
    const auto lines = [fixed](const std::string& path) { PrintLines(path, fixed); };
    return EachPackage(options, json, lines);
}
