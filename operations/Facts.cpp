/*
 * Words a package's table entries as text and notes where the summary's file position disagrees
 * with the first module's offset in the tables. Both WindowReadingNote overloads end in Differing;
 * each makes the one reading its caller does not hand over, and a reading that fails gives no note
 * instead of an error.
 */
#include "operations/Facts.h"

#include <cstdio>
#include <new>

#include "operations/OpenPackage.h"
#include "package/Failure.h"
#include "package/PackageSummary.h"
#include "package/RawText.h"

namespace {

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

std::optional<std::string> Differing(const std::string& path, std::int32_t window, const TPackageTables& tables)
{
    // The empty test must come first, as front() needs an element. Only the first module counts:
    // window 64 against offset 120 gives a note, 120 against 120 none.
    if (tables.Music.empty() || window == tables.Music.front().Offset)
        return std::nullopt;
    return path + ": the window reads File Pos= " + std::to_string(window) + " here";
}

}  // namespace

std::array<std::string, 5> FactLines(const TPackageTables& tables, const TMusicExport& module)
{
    return {RawTextToUtf8("ID= " + std::string(tables.ID.begin(), tables.ID.end())),
            RawTextToUtf8("File Name= " + tables.Name(module)), RawTextToUtf8("File Type= " + tables.Type(module)),
            "File Size= " + std::to_string(module.Size), "File Pos= " + std::to_string(module.Offset)};
}

std::optional<std::string> WindowReadingNote(const OpenPackage& package)
{
    const std::optional<std::int32_t> window = WindowFilePos(package);
    if (!window)
        return std::nullopt;
    return Differing(package.Path(), *window, package.Tables());
}

std::optional<std::string> WindowReadingNote(const InputFile& file, const std::string& path,
                                             std::int32_t windowFilePos)
{
    TPackageTables tables;
    try {
        ReadPackageTables(file, path, tables);
    } catch (const Failure&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        // Tables too big for memory count as unreadable.
        return std::nullopt;
    }
    return Differing(path, windowFilePos, tables);
}

std::string Hex(std::span<const char> bytes)
{
    std::string out;
    for (const char c : bytes) {
        char buf[3];
        // Without the cast, where char is signed, byte 0xE9 would widen to ffffffe9 and be cut to
        // "ff" by the three-byte buffer.
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(c));
        out += buf;
    }
    return out;
}
