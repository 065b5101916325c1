/*
 * Lists a package's music objects with the byte range of each module, either from the package's
 * tables or from the fixed places of the summary. By tables, a local TPackageIndex is filled
 * first, then each export of class Music is followed into its data, and Keep hands the names to
 * the result, after a Failure too. The entries hold indices into Names, so they mean something
 * only beside the names of the same result.
 */
#include "package/PackageTables.h"

#include <algorithm>

#include "package/Failure.h"
#include "package/Format.h"
#include "package/InputFile.h"
#include "package/PackageSummary.h"
#include "package/TableCursor.h"

namespace {

bool IsMusic(const TPackageIndex& index, const TExport& e) { return index.IsClass(e.Class, "Music"); }

TMusicExport ReadMusic(TableCursor& at, const TPackageIndex& index, std::int64_t size, const TExport& e,
                       std::size_t number)
{
    const std::string whose = "music export " + std::to_string(number);
    TMusicExport music;
    music.NameIndex = e.ObjectName;
    if (e.SerialSize == 0)
        return music;  // kept, with neither format nor module
    const std::int64_t end = MoveToData(at, e, size, whose);
    // None ends a property list, so finding it first means the list is empty and the format's name
    // comes next.
    if (!SameName(index.Names[static_cast<std::size_t>(ReadNameIndex(at, index, whose))], "None"))
        at.Raise(whose + " has properties before its module, which this reading does not know");
    music.TypeIndex = ReadNameIndex(at, index, whose);
    // Version 68 on stores where the object's data ends; before 68 only some
    // packages do, and where they do the value can only be that end.
    const std::uint16_t version = index.Version.value_or(0);
    if (version >= kGenerations) {
        at.Int32();
    } else if (version > kNoEndOffset && end - at.Pos() >= 5) {
        // Five bytes are the 4-byte value and at least one of the size behind it. With data ending
        // at 5000, a value of 5000 is passed over; for any other value the cursor goes back, as
        // those bytes already belong to the module's size.
        const std::int64_t pos = at.Pos();
        if (at.Int32() != end)
            at.MoveTo(pos, end);
    }
    const std::int32_t moduleSize = at.Compact();
    // Bytes left over behind the module are accepted; only a size beyond the data's end raises.
    if (moduleSize < 0 || moduleSize > end - at.Pos())
        at.Raise("the module of " + whose + " runs past the end of its data");
    music.Offset = at.Pos();
    music.Size = moduleSize;
    return music;
}

void ReadTables(TableCursor& at, const std::string& path, TPackageIndex& index, TPackageTables& t)
{
    ReadPackageVersion(at, path, t.PackageSize, index);
    ReadPackageIndex(at, t.PackageSize, index);
    // Runs once the tables are complete, as IsMusic looks up names through the imports. The number
    // passed on counts from 1, like references to exports.
    for (std::size_t i = 0; i < index.Exports.size(); ++i)
        if (IsMusic(index, index.Exports[i]))
            t.Music.push_back(ReadMusic(at, index, t.PackageSize, index.Exports[i], i + 1));
    if (t.Music.empty())
        throw Failure(path + " holds no music");
}

// What the tables hold for a caller, also where they failed part way: the
// header fields and the names read before the damage.
void Keep(TPackageIndex& index, TPackageTables& t)
{
    t.Version = index.Version;
    t.Licensee = index.Licensee;
    t.Guid = index.Guid;
    // Moved, so the index cannot look up names after this.
    t.Names = std::move(index.Names);
}

}  // namespace

const std::string& TPackageTables::NameAt(std::int32_t index) const
{
    static const std::string none;
    return index >= 0 && static_cast<std::size_t>(index) < Names.size() ? Names[static_cast<std::size_t>(index)] : none;
}

void ReadPackageTables(const std::string& path, TPackageTables& t)
{
    const InputFile file(path);
    ReadPackageTables(file, path, t);
}

void ReadPackageTables(const InputFile& file, const std::string& path, TPackageTables& t)
{
    t = TPackageTables{};
    t.PackageSize = file.Size();
    file.ReadAt(0, t.ID);
    TableCursor at(file, 0, t.PackageSize, "Damaged package " + path);
    TPackageIndex index;
    try {
        ReadTables(at, path, index, t);
    } catch (const Failure&) {
        // Music found before the failure stays in t, and its indices need these names.
        Keep(index, t);
        throw;
    }
    Keep(index, t);
}

void ReadMusicList(const InputFile& file, const std::string& path, Reading reading, TPackageTables& t)
{
    if (reading == Reading::Tables) {
        ReadPackageTables(file, path, t);
        return;
    }
    t = TPackageTables{};
    // A local summary, so the program-wide PackageSummary stays as it was.
    TPackageSummary summary;
    ReadPackageSummary(file, path, summary);
    t.ID = summary.ID;
    t.PackageSize = summary.PackageSize;
    const TModuleRange range = ModuleRange(summary);
    const std::string_view type(summary.FileType.data(), summary.FileType.size());
    // These two names are what the indices 0 and 1 pushed below refer to. The type is cut at its
    // zero: "xm" loses its third byte, while "s3m" has no zero and stays whole.
    t.Names = {summary.FileName, std::string(type.substr(0, std::min(type.find('\0'), type.size())))};
    t.Music.push_back({0, 1, range.Offset, range.Length});
}
