// sections: every piece of music a package's modules hold, timed.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Info.h"
#include "JsonLine.h"
#include "ModuleSections.h"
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

void PrintModule(const ModuleSections& m)
{
    for (const std::string& line : SectionLines(m))
        std::cout << TerminalText(line) << '\n';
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
