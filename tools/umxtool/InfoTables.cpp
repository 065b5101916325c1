// info: the five lines and the JSON object of each music export, read by the
// package's own tables.
#include <iostream>
#include <optional>
#include <string>

#include "Info.h"
#include "JsonLine.h"
#include "OpenPackage.h"
#include "PathText.h"
#include "Report.h"
#include "package/Failure.h"
#include "package/InputFile.h"
#include "package/PackageSummary.h"
#include "package/PackageTables.h"
#include "package/RawText.h"

namespace {

// Bytes a file needs to have an ID.
constexpr std::int64_t kIdBytes = 5;

// Where the window, reading its fixed places of the same open file, would
// look for the module; nothing where its reading fails.
std::optional<std::int32_t> WindowFilePos(const OpenPackage& package)
{
    try {
        TPackageSummary summary;
        ReadPackageSummary(package.File(), package.Path(), summary);
        return summary.FilePos;
    } catch (const Failure&) {
        return std::nullopt;
    }
}

void NoteWindowReading(const OpenPackage& package)
{
    const TPackageTables& tables = package.Tables();
    const std::optional<std::int32_t> window = WindowFilePos(package);
    if (window && !tables.Music.empty() && *window != tables.Music.front().Offset)
        ReportNote(package.Path() + ": the window reads File Pos= " + std::to_string(*window) + " here");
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

void PrintTableLines(const std::string& path, bool quiet)
{
    const OpenPackage package(path, Reading::Tables);
    const TPackageTables& tables = package.Tables();
    for (std::size_t i = 0; i < tables.Music.size(); ++i) {
        if (i > 0)
            std::cout << '\n';
        PrintModule(tables, tables.Music[i]);
    }
    if (!quiet)
        NoteWindowReading(package);
}

bool PrintTableJson(const std::string& path)
{
    // Filled in reading order: what a failed reading read is still shown.
    TPackageTables tables;
    std::optional<Failure> error;
    try {
        const InputFile file(path);
        WithinMemory([&] { ReadPackageTables(file, path, tables); });
    } catch (const Failure& f) {
        error = f;
    }
    const bool opened = !error || std::string(error->what()).rfind(kCannotOpenFile, 0) != 0;
    auto number = [](const auto& value) { return value ? JsonLine::Value(*value) : nullptr; };
    auto text = [](const std::string& raw) { return JsonLine::Value(RawTextToUtf8(raw)); };
    JsonLine object(std::cout);
    object.Field("path", PathText(path));
    object.Field("reading", "tables");
    object.Field("id", opened && tables.PackageSize >= kIdBytes ? JsonLine::Value(Hex(tables.ID)) : nullptr);
    object.Field("version", number(tables.Version));
    object.Field("licensee", number(tables.Licensee));
    object.Field("guid", tables.Guid ? JsonLine::Value(Hex(*tables.Guid)) : nullptr);
    object.Field("packageSize", opened ? JsonLine::Value(tables.PackageSize) : nullptr);
    const TMusicExport* first = error || tables.Music.empty() ? nullptr : &tables.Music.front();
    object.Field("name", first ? text(tables.Name(*first)) : nullptr);
    object.Field("type", first ? text(tables.Type(*first)) : nullptr);
    object.Field("filePos", first ? JsonLine::Value(first->Offset) : nullptr);
    object.Field("fileSize", first ? JsonLine::Value(first->Size) : nullptr);
    object.OpenArray("modules");
    for (std::size_t i = 0; !error && i < tables.Music.size(); ++i) {
        const TMusicExport& m = tables.Music[i];
        object.Item({{"name", text(tables.Name(m))}, {"type", text(tables.Type(m))}, {"offset", m.Offset},
                     {"size", m.Size}});
    }
    object.CloseArray();
    object.Field("error", error ? JsonLine::Value(JsonError(*error)) : nullptr);
    object.End();
    return !error;
}
