/*
 * Reads a loaded module's facts and sections through the sound library and lays them out as text
 * lines. ReadModuleSections finds the module in the package's tables, loads it and hands it to
 * ReadSections; SectionLines then works from the filled struct alone, with no handle open.
 */
#include "operations/ModuleSections.h"

#include <cstdio>

#include "package/Failure.h"
#include "package/RawText.h"

ModuleSections ReadSections(const LoadedMusic& music, std::string name, std::string type)
{
    ModuleSections module;
    module.name = std::move(name);
    module.type = std::move(type);
    if (Sound_MusicGetInfo(music.Handle(), &module.info) == 0)
        throw Failure(SoundErrorText("Can't read the module"));
    // The count comes from the info call above, so that call must come first. One unreadable
    // section throws, and no partial list is returned.
    for (std::uint32_t i = 0; i < module.info.sections; ++i) {
        SOUND_SECTION section{};
        if (Sound_MusicGetSection(music.Handle(), i, &section) == 0)
            throw Failure(SoundErrorText("Can't read section " + std::to_string(i)));
        module.sections.push_back(section);
    }
    return module;
}

ModuleSections ReadModuleSections(const OpenPackage& package, int number)
{
    const TMusicExport module = package.Module(number);
    const LoadedMusic music(LoadModule(package, module));
    return ReadSections(music, package.Tables().Name(module), package.Tables().Type(module));
}

std::vector<std::string> SectionLines(const ModuleSections& m)
{
    // Name and type are still raw package bytes here and become UTF-8 only now.
    std::vector<std::string> lines = {
        RawTextToUtf8("Name= " + m.name),
        "Format= " + RawTextToUtf8(m.type) + " (" + m.info.format + ")",
        "Title= " + std::string(m.info.title),
        "Channels= " + std::to_string(m.info.channels),
        "Section  Order  Duration  Loops",
    };
    for (std::size_t i = 0; i < m.sections.size(); ++i) {
        // The widths 7, 5 and 8 line up with the heading's words.
        char row[80];
        std::snprintf(row, sizeof row, "%7zu  %5u  %8s  %s", i, m.sections[i].order,
                      Duration(m.sections[i].seconds).c_str(), m.sections[i].loops != 0 ? "yes" : "no");
        lines.emplace_back(row);
    }
    return lines;
}
