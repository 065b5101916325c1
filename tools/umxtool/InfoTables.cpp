// info: the five lines and the JSON object of each music export, read by the
// package's own tables.
#include <nlohmann/json.hpp>

#include <iostream>
#include <optional>
#include <string>

#include "Info.h"
#include "PathText.h"
#include "Report.h"
#include "package/Failure.h"
#include "package/PackageSummary.h"
#include "package/PackageTables.h"
#include "package/RawText.h"

namespace {

// Where the window, reading its fixed places, would look for the module;
// nothing where its reading fails.
std::optional<std::int32_t> WindowFilePos(const std::string& path)
{
    try {
        TPackageSummary summary;
        ReadPackageSummary(path, summary);
        return summary.FilePos;
    } catch (const Failure&) {
        return std::nullopt;
    }
}

void NoteWindowReading(const std::string& path, const TPackageTables& tables)
{
    const std::optional<std::int32_t> window = WindowFilePos(path);
    if (window && !tables.Music.empty() && *window != tables.Music.front().Offset)
        ReportNote(path + ": the window reads File Pos= " + std::to_string(*window) + " here");
}

void PrintModule(const TPackageTables& tables, const TMusicExport& module)
{
    auto line = [](const std::string& label, const std::string& raw) {
        std::cout << TerminalText(RawTextToUtf8(label + raw)) << '\n';
    };
    line("ID= ", std::string(tables.ID.begin(), tables.ID.end()));
    line("File Name= ", tables.Name(module));
    line("File Type= ", tables.Type(module));
    std::cout << "File Size= " << module.Size << '\n' << "File Pos= " << module.Offset << '\n';
}

}  // namespace

void PrintTableLines(const std::string& path)
{
    TPackageTables tables;
    ReadPackageTables(path, tables);
    for (std::size_t i = 0; i < tables.Music.size(); ++i) {
        if (i > 0)
            std::cout << '\n';
        PrintModule(tables, tables.Music[i]);
    }
    NoteWindowReading(path, tables);
}

bool PrintTableJson(const std::string& path)
{
    TPackageTables tables;
    std::optional<std::string> error;
    bool opened = true;
    try {
        ReadPackageTables(path, tables);
    } catch (const Failure& f) {
        error = f.what();
        opened = std::string(f.what()).rfind(kCannotOpenFile, 0) != 0;
    }
    auto number = [](const auto& value) { return value ? nlohmann::ordered_json(*value) : nullptr; };
    nlohmann::ordered_json object;
    object["path"] = PathText(path);
    object["reading"] = "tables";
    object["id"] = opened ? nlohmann::ordered_json(Hex(tables.ID)) : nullptr;
    object["version"] = number(tables.Version);
    object["licensee"] = number(tables.Licensee);
    object["guid"] = tables.Guid ? nlohmann::ordered_json(Hex(*tables.Guid)) : nullptr;
    object["packageSize"] = opened ? nlohmann::ordered_json(tables.PackageSize) : nullptr;
    const TMusicExport* first = error || tables.Music.empty() ? nullptr : &tables.Music.front();
    object["name"] = first ? nlohmann::ordered_json(RawTextToUtf8(tables.Name(*first))) : nullptr;
    object["type"] = first ? nlohmann::ordered_json(RawTextToUtf8(tables.Type(*first))) : nullptr;
    object["filePos"] = first ? nlohmann::ordered_json(first->Offset) : nullptr;
    object["fileSize"] = first ? nlohmann::ordered_json(first->Size) : nullptr;
    object["modules"] = nlohmann::ordered_json::array();
    if (!error) {
        for (const TMusicExport& m : tables.Music)
            object["modules"].push_back({{"name", RawTextToUtf8(tables.Name(m))},
                                         {"type", RawTextToUtf8(tables.Type(m))},
                                         {"offset", m.Offset},
                                         {"size", m.Size}});
    }
    object["error"] = error ? nlohmann::ordered_json(PathText(*error)) : nullptr;
    std::cout << object.dump() << '\n';
    return !error;
}
