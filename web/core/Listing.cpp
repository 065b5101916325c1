// info and sections for the page: the texts umxtool prints, as data.
#include <filesystem>
#include <string>

#include "Caught.h"
#include "Core.h"
#include "operations/Extraction.h"
#include "operations/Facts.h"
#include "operations/Messages.h"
#include "operations/GameFolder.h"
#include "operations/ModuleSections.h"
#include "operations/Modules.h"
#include "operations/OpenPackage.h"
#include "operations/SoundTool.h"
#include "package/Failure.h"
#include "package/RawText.h"

namespace {

// Puts a newline between lines and none after the last: "a" and "b" give "a\nb", and no lines give
// an empty text.
std::string Lines(const auto& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

// The name extract gives module `number` where it comes in the package's
// order, or nothing where extract fails on it.
Json ExtractName(const OpenPackage& package, int number, RunNames& names)
{
    // Only a Failure becomes null, so one module that cannot be named does not end the listing;
    // any other exception goes on to listPackage's catch.
    try {
        return std::filesystem::path(ModuleDestination(package, number, "", names)).filename().string();
    } catch (const Failure&) {
        return nullptr;
    }
}

// Why module `number` cannot be played, saved or rendered although it is
// listed: a dedicated server's copy of a package keeps the music object
// without its module. Nothing where it holds one.
Json NoModuleData(const std::string& path, int number, const TPackageTables& tables)
{
    try {
        // Called only for what it raises; the result is dropped.
        TableModule(path, number, tables);
        return nullptr;
    } catch (const Failure& f) {
        return ShownMessage(FailureMessage(path, f));
    }
}

}  // namespace

// Lists the package's music exports from its tables. Each key exists from the start, null or
// empty, so the page finds the same shape after a failure. What fails for the whole package goes
// to "error"; a Failure of one module stays in its entry, as a null "fileName" or a text in
// "empty".
std::string listPackage(std::string path)
{
    Json result{{"version", nullptr}, {"game", GameFolder(path)}, {"modules", Json::array()}, {"error", nullptr}};
    try {
        WithinMemory([&] {
            const OpenPackage package(path, Reading::Tables);
            const TPackageTables& tables = package.Tables();
            if (tables.Version)
                result["version"] = *tables.Version;
            // One RunNames serves the whole loop, which goes in package order, so the names come
            // out as in a single extract run.
            RunNames names;
            for (std::size_t i = 0; i < tables.Music.size(); ++i) {
                const TMusicExport& m = tables.Music[i];
                // Modules are numbered from 1, so index 0 is passed on as module 1.
                result["modules"].push_back({{"facts", Lines(FactLines(tables, m))},
                                             {"name", RawTextToUtf8(tables.Name(m))},
                                             {"type", RawTextToUtf8(tables.Type(m))},
                                             {"fileName", ExtractName(package, static_cast<int>(i + 1), names)},
                                             {"empty", NoModuleData(path, static_cast<int>(i + 1), tables)}});
            }
        });
    } catch (...) {
        // A failure midway drops the entries gathered so far, so an error never comes with a
        // partial list. A version already read stays.
        result["modules"] = Json::array();
        result["error"] = CaughtText(path);
    }
    return Dumped(result);
}

// Gives one module's sections both as data and as the text umxtool prints, from a single reading.
// The fields stay null until ReadModuleSections has returned, so a failure there leaves only
// "error" filled.
std::string sections(std::string path, int module)
{
    Json result{{"name", nullptr},     {"type", nullptr},   {"title", nullptr},
                {"format", nullptr},   {"channels", nullptr}, {"sections", Json::array()},
                {"text", nullptr},     {"error", nullptr}};
    try {
        WithinMemory([&] {
            const OpenPackage package(path, Reading::Tables);
            const ModuleSections m = ReadModuleSections(package, module);
            result["name"] = RawTextToUtf8(m.name);
            result["type"] = RawTextToUtf8(m.type);
            result["title"] = m.info.title;
            result["format"] = m.info.format;
            result["channels"] = m.info.channels;
            // "duration" and "seconds" come from the same value, one worded for display and one
            // for reckoning; the loop flag becomes a JSON true or false.
            for (const SOUND_SECTION& s : m.sections)
                result["sections"].push_back(
                    {{"order", s.order}, {"duration", Duration(s.seconds)}, {"seconds", Milliseconds(s.seconds)},
                     {"loops", s.loops != 0}});
            result["text"] = Lines(SectionLines(m));
        });
    } catch (...) {
        // SectionLines runs after the array is filled, so a failure there must empty it again.
        result["sections"] = Json::array();
        result["error"] = CaughtText(path);
    }
    return Dumped(result);
}
