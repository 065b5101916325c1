// info: the five lines and the JSON object of each music export, read by the
// package's own tables.
#include <iostream>
#include <optional>
#include <string>

#include "operations/Facts.h"
#include "Info.h"
#include "JsonLine.h"
#include "operations/OpenPackage.h"
#include "PathText.h"
#include "Report.h"
#include "package/Failure.h"
#include "package/InputFile.h"
#include "package/PackageTables.h"
#include "package/RawText.h"

namespace {

// Bytes a file needs to have an ID.
constexpr std::int64_t kIdBytes = 5;

// Writes one module's block; FactLines looks up the names in the tables, so the module must come
// from these same tables.
void PrintModule(const TPackageTables& tables, const TMusicExport& module)
{
    for (const std::string& line : FactLines(tables, module))
        std::cout << TerminalText(line) << '\n';
}

}  // namespace

// The constructor reads the package's tables before the loop prints anything, so a package that
// fails there raises without leaving half a listing.
void PrintTableLines(const std::string& path, bool noted)
{
    const OpenPackage package(path, Reading::Tables);
    const TPackageTables& tables = package.Tables();
    for (std::size_t i = 0; i < tables.Music.size(); ++i) {
        // The blank line goes only between modules: three modules print two of them, and a single
        // module prints none.
        if (i > 0)
            std::cout << '\n';
        PrintModule(tables, tables.Music[i]);
    }
    if (noted) {
        if (const std::optional<std::string> note = WindowReadingNote(package))
            ReportNote(*note);
    }
}

bool PrintTableJson(const std::string& path)
{
    // Filled in reading order: what a failed reading read is still shown.
    TPackageTables tables;
    // Kept beyond the catch because the object is written either way: the failure decides which
    // fields are null and fills the last one.
    std::optional<Failure> error;
    try {
        const InputFile file(path);
        WithinMemory([&] { ReadPackageTables(file, path, tables); });
    } catch (const Failure& f) {
        error = f;
    }
    // rfind at position 0 tests only for a prefix. A file that could not be opened has no size or
    // ID to show; one that failed later keeps what the tables had taken in by then.
    const bool opened = !error || std::string(error->what()).rfind(kCannotOpenFile, 0) != 0;
    // An unset value is written as null, which tells "not read" from a real 0.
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
    // After any failure this is null even if some modules were read, so the four single-module
    // fields never show part of a list.
    const TMusicExport* first = error || tables.Music.empty() ? nullptr : &tables.Music.front();
    object.Field("name", first ? text(tables.Name(*first)) : nullptr);
    object.Field("type", first ? text(tables.Type(*first)) : nullptr);
    object.Field("filePos", first ? JsonLine::Value(first->Offset) : nullptr);
    object.Field("fileSize", first ? JsonLine::Value(first->Size) : nullptr);
    object.OpenArray("modules");
    // On a failure the loop does not run, and the array is written empty rather than null.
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
