// sections: every piece of music a package's modules hold, timed, and with
// --text what each says of itself besides.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Info.h"
#include "JsonLine.h"
#include "operations/ModuleSections.h"
#include "operations/Modules.h"
#include "operations/OpenPackage.h"
#include "PathText.h"
#include "Report.h"
#include "operations/SoundTool.h"
#include "package/Failure.h"
#include "package/PackageTables.h"
#include "package/RawText.h"
#include "playback/ModuleRender.h"
#include "playback/Sound.h"

namespace {

// The message and names the decoder reads off the module's bytes, the names
// without the empty ones that trail them: trackers offer a fixed number of
// slots, and most are left unnamed.
playback::ModuleTexts TextsOf(const OpenPackage& package, int number)
{
    // Opens the module a second time, through ModuleRender and apart from the pass that timed its
    // sections, which is why this is done only where the texts are asked for. A null result is a
    // module the decoder refused, with the reason left in code.
    const ModuleBytes bytes = package.Bytes(package.Module(number));
    std::uint32_t code = SOUND_OK;
    const auto module = WithinMemory([&] {
        return playback::ModuleRender::Open(std::vector<char>(bytes.data.get(), bytes.data.get() + bytes.size),
                                            SOUND_MUSIC_RAMP, {}, code);
    });
    if (!module)
        throw Failure(SoundCodeText("Can't load music", code));
    playback::ModuleTexts texts = module->Texts();
    // Stops at the last name that is not empty, so gaps before it stay and the slots keep their
    // numbers: "kick", "", "hat", "", "" becomes "kick", "", "hat".
    for (std::vector<std::string>* names : {&texts.instruments, &texts.samples})
        while (!names->empty() && names->back().empty())
            names->pop_back();
    return texts;
}

// "  Message:" and its lines indented, "  Instruments:" and "  Samples:"
// with a numbered row each, as trackers number them (from 1); a block with
// nothing in it is left out.
std::vector<std::string> TextLines(const playback::ModuleTexts& texts)
{
    std::vector<std::string> lines;
    std::vector<std::string> message;
    // The bound is <= so that the text after the last newline counts as a line even when it is
    // empty: "a\n" gives "a" and then "". Where no newline is left, find returns npos and min
    // turns that into the end of the text, which also ends the loop.
    for (std::size_t from = 0; from <= texts.message.size();) {
        const std::size_t end = std::min(texts.message.find('\n', from), texts.message.size());
        message.push_back(texts.message.substr(from, end - from));
        from = end + 1;
    }
    // An empty message gave one empty line above; dropping it here is what leaves out the heading.
    // Blank lines inside the message stay.
    while (!message.empty() && message.back().empty())
        message.pop_back();
    if (!message.empty()) {
        lines.emplace_back("  Message:");
        for (const std::string& line : message)
            lines.push_back(line.empty() ? line : "    " + line);
    }
    const auto names = [&](const char* heading, const std::vector<std::string>& list) {
        if (list.empty())
            return;
        lines.emplace_back(heading);
        for (std::size_t i = 0; i < list.size(); ++i) {
            char number[32];
            std::snprintf(number, sizeof number, "  %4zu", i + 1);
            // An unnamed slot is its number alone, with no trailing spaces. The inner brackets
            // make a std::string first, as a char array and a literal cannot be added.
            lines.push_back(list[i].empty() ? std::string(number) : number + ("  " + list[i]));
        }
    };
    names("  Instruments:", texts.instruments);
    names("  Samples:", texts.samples);
    return lines;
}

// A Failure is not caught here: it ends the listing and leaves the modules already printed in
// place.
void PrintLines(const std::string& path, bool fixed, bool text)
{
    bool first = true;
    ForEachModule(path, fixed, [&](const ModuleSections& m, const OpenPackage& package, int number) {
        std::vector<std::string> lines = SectionLines(m);
        if (text) {
            // Read before anything of this module is printed, so a failure here leaves neither
            // half a module nor a stray blank line behind.
            const std::vector<std::string> more = TextLines(TextsOf(package, number));
            lines.insert(lines.end(), more.begin(), more.end());
        }
        // The blank line goes before every module but the first, so none trails the last.
        if (!first)
            std::cout << '\n';
        first = false;
        for (const std::string& line : lines)
            std::cout << TerminalText(line) << '\n';
    });
}

// The modules are written as they are read: none is held once written.
bool PrintJson(const std::string& path, bool fixed, bool text)
{
    // Fields go out in the order of these calls. The error can be known only after the last
    // module, so it follows the array.
    JsonLine object(std::cout);
    object.Field("path", PathText(path));
    object.OpenArray("modules");
    std::optional<std::string> error;
    try {
        ForEachModule(path, fixed, [&](const ModuleSections& m, const OpenPackage& package, int number) {
            JsonLine::Value sections = JsonLine::Value::array();
            for (const SOUND_SECTION& s : m.sections)
                sections.push_back(
                    {{"order", s.order}, {"duration", Milliseconds(s.seconds)}, {"loops", s.loops != 0}});
            // The module's own duration is that of its first section, so the list must hold at
            // least one.
            JsonLine::Value item = {{"name", RawTextToUtf8(m.name)},
                                    {"type", RawTextToUtf8(m.type)},
                                    {"title", m.info.title},
                                    {"format", m.info.format},
                                    {"channels", m.info.channels},
                                    {"duration", Milliseconds(m.sections.front().seconds)},
                                    {"sections", std::move(sections)}};
            if (text) {
                // Fetched before the item is written: if this raises, the array holds only the
                // whole modules before it.
                const playback::ModuleTexts texts = TextsOf(package, number);
                item["message"] = texts.message;
                item["instruments"] = texts.instruments;
                item["samples"] = texts.samples;
            }
            object.Item(item);
        });
    } catch (const Failure& f) {
        // Caught here rather than by the caller, so that the array and the object are still closed
        // and the line stays valid JSON. Exceptions of other types pass through.
        error = JsonError(f);
    }
    object.CloseArray();
    // The field is written either way, as null where all modules were read.
    object.Field("error", error ? JsonLine::Value(*error) : nullptr);
    object.End();
    return !error;
}

}  // namespace

// The two printers report failure differently: json returns false after writing the error into its
// object, while lines lets the Failure out to whoever called it.
int RunSections(const ListOptions& options)
{
    const bool fixed = options.fixed, text = options.text;
    const auto json = [fixed, text](const std::string& path) { return PrintJson(path, fixed, text); };
    const auto lines = [fixed, text](const std::string& path) { PrintLines(path, fixed, text); };
    return EachPackage(options, json, lines);
}
