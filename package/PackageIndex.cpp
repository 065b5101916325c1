/*
 * Reads a package's header and its name, import and export tables from a cursor into a
 * TPackageIndex, raising on a count, offset or index that does not fit. ReadPackageVersion has to
 * run first: it leaves the cursor where ReadPackageIndex goes on. Names come before imports and
 * imports before exports, because later tables are checked against what is already held. The
 * lookups by reference then index the vectors without a bounds test, relying on those checks.
 */
#include "package/PackageIndex.h"

#include <algorithm>
#include <cctype>

#include "package/Failure.h"
#include "package/Format.h"
#include "package/TableCursor.h"

namespace {

constexpr std::int64_t kHeaderBytes = 36;  // up to the six table counts and offsets
constexpr std::int64_t kGuidAt = 36;
constexpr std::int64_t kHeritageGuidAt = 44;  // past the heritage count and offset

// One table of the header: where it starts and how many entries it has,
// checked before anything is read or kept for it.
struct Table {
    std::int32_t count = 0;
    std::int32_t offset = 0;
};

Table CheckedTable(TableCursor& at, const char* what, std::int32_t count, std::int32_t offset, std::int64_t size,
                   std::int64_t minEntryBytes)
{
    const std::string table = std::string("the ") + what + " table";
    // The product is taken in 64 bits, so a huge count cannot wrap. It bounds the count by the
    // file itself: 1000 bytes hold at most 200 names of 5 bytes, so a count of 201 raises.
    if (count < 0 || count > kMaxTableEntries || count * minEntryBytes > size)
        at.Raise(std::string("the ") + what + " count " + std::to_string(count) + " is out of range");
    if (count > 0 && (offset < kHeaderBytes || offset >= size))
        at.Raise(table + " starts outside the file, at " + std::to_string(offset));
    return {count, offset};
}

// Against the counts rather than the index: imports are checked before any
// export is read.
void CheckCountedReference(const TableCursor& at, std::int32_t ref, std::int64_t imports, std::int64_t exports,
                           const std::string& whose)
{
    // With 3 imports, -3 passes and -4 raises; 0 passes, as it refers to nothing. Widening comes
    // before the sign change because the lowest 32-bit value has no positive counterpart.
    if ((ref < 0 && -static_cast<std::int64_t>(ref) > imports) || (ref > 0 && ref > exports))
        at.Raise(whose + " refers to object " + std::to_string(ref) + ", which is not in the package");
}

// Expects the cursor right behind the six table fields, at byte 36, as the heritage pair is read
// from where it stands. A GUID that is missing or cut off gives an empty result and not a failure.
std::optional<std::array<char, 16>> ReadGuid(TableCursor& at, std::uint16_t version, std::int64_t size)
{
    std::int64_t guidAt = kGuidAt;
    if (version < kGenerations) {
        if (size < kHeritageGuidAt)
            return std::nullopt;
        const std::int32_t count = at.Int32(), offset = at.Int32();
        if (count < 1 || offset < kHeaderBytes)
            return std::nullopt;
        guidAt = offset;
    }
    if (guidAt + 16 > size)
        return std::nullopt;
    at.MoveTo(guidAt, size);
    const std::string bytes = at.Bytes(16);
    std::array<char, 16> guid{};
    std::copy(bytes.begin(), bytes.end(), guid.begin());
    return guid;
}

void Seek(TableCursor& at, const Table& table, const char* what, std::int64_t size)
{
    at.MoveTo(table.offset, size);
    at.SetPlace(std::string("the ") + what + " table");
}

// An entry's position is its name index, so empty and repeated names are pushed as well.
void ReadNames(TableCursor& at, const Table& table, std::uint16_t version, std::vector<std::string>& names)
{
    for (std::int32_t i = 0; i < table.count; ++i) {
        if (version < kLengthPrefixedNames) {
            names.push_back(at.ZeroEnded(kMaxNameBytes));
        } else {
            const std::int32_t length = at.Compact();
            if (length < 0 || length > kMaxNameBytes)
                at.Raise("name " + std::to_string(i) + " has a length of " + std::to_string(length));
            std::string name = at.Bytes(length);
            // Without a zero, find gives npos and the minimum keeps the whole name; "Music" stored
            // with its zero as 6 bytes becomes 5.
            name.resize(std::min(name.find('\0'), name.size()));
            names.push_back(std::move(name));
        }
        at.UInt32();  // flags
    }
}

// Name indices are checked at once, but Package is stored as read: ReadExports tests it against
// the imports held and the header's export count.
void ReadImports(TableCursor& at, const Table& table, TPackageIndex& index)
{
    for (std::int32_t i = 0; i < table.count; ++i) {
        const std::string whose = "import " + std::to_string(i + 1);
        ReadNameIndex(at, index, whose);  // the class's package
        TImport import;
        import.ClassName = ReadNameIndex(at, index, whose);
        import.Package = at.Int32();
        import.ObjectName = ReadNameIndex(at, index, whose);
        index.Imports.push_back(import);
    }
}

void ReadExports(TableCursor& at, const Table& table, TPackageIndex& index)
{
    const auto imports = static_cast<std::int64_t>(index.Imports.size());
    for (std::size_t i = 0; i < index.Imports.size(); ++i)
        CheckCountedReference(at, index.Imports[i].Package, imports, table.count, "import " + std::to_string(i + 1));
    for (std::int32_t i = 0; i < table.count; ++i) {
        const std::string whose = "export " + std::to_string(i + 1);
        TExport e;
        e.Class = at.Compact();
        // The limit is the header's count and not index.Exports.size(), because an export may
        // refer to one further down the table.
        CheckCountedReference(at, e.Class, imports, table.count, whose + "'s class");
        CheckCountedReference(at, at.Compact(), imports, table.count, whose + "'s super");
        e.Package = at.Int32();
        CheckCountedReference(at, e.Package, imports, table.count, whose + "'s package");
        e.ObjectName = ReadNameIndex(at, index, whose);
        e.Flags = at.UInt32();
        e.SerialSize = at.Compact();
        if (e.SerialSize < 0)
            at.Raise(whose + " has a data size of " + std::to_string(e.SerialSize));
        // The offset is stored only for an export with data; read regardless, it would swallow the
        // start of the next entry. MoveToData later compares it with the file.
        if (e.SerialSize > 0)
            e.SerialOffset = at.Compact();
        index.Exports.push_back(e);
    }
}

}  // namespace

bool SameName(std::string_view a, std::string_view b)
{
    // Comparing sizes first keeps std::equal from running past b. The casts are needed because
    // tolower is undefined for most negative values, which a plain char can hold.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

const std::string& TPackageIndex::ObjectName(std::int32_t ref) const
{
    static const std::string none;
    // -(ref + 1) maps -1 to import 0 and -3 to import 2, and adding before negating cannot
    // overflow even for the lowest value.
    if (ref < 0)
        return Names[static_cast<std::size_t>(Imports[static_cast<std::size_t>(-(ref + 1))].ObjectName)];
    if (ref > 0)
        return Names[static_cast<std::size_t>(Exports[static_cast<std::size_t>(ref - 1)].ObjectName)];
    return none;
}

bool TPackageIndex::IsClass(std::int32_t classRef, std::string_view name) const
{
    if (classRef >= 0)
        return false;  // a class of this package's own is never the engine's
    const TImport& c = Imports[static_cast<std::size_t>(-(classRef + 1))];
    // The import must itself be of class "Class": an imported object that merely bears the wanted
    // name does not match.
    return SameName(Names[static_cast<std::size_t>(c.ClassName)], "Class") && SameName(ObjectName(classRef), name);
}

std::string TPackageIndex::Describe(std::int32_t ref) const
{
    if (ref == 0)
        return "none";
    const std::string number = ref < 0 ? "import " + std::to_string(-static_cast<std::int64_t>(ref))
                                       : "export " + std::to_string(ref);
    return number + " (" + ObjectName(ref) + ")";
}

void ReadPackageVersion(TableCursor& at, const std::string& path, std::int64_t size, TPackageIndex& index)
{
    at.SetPlace("the header");
    // The size is tested first so that a file under 4 bytes gets this message too.
    if (size < 4 || at.Bytes(4) != kPackageTag)
        throw Failure(path + " is not an Unreal package");
    index.Version = at.UInt16();
}

void ReadPackageIndex(TableCursor& at, std::int64_t size, TPackageIndex& index)
{
    index.Licensee = at.UInt16();
    at.UInt32();  // package flags
    // Declarators in one declaration are initialised left to right, so the count is read before
    // the offset; as arguments of one call their order would be open.
    const std::int32_t nameCount = at.Int32(), nameOffset = at.Int32();
    const std::int32_t exportCount = at.Int32(), exportOffset = at.Int32();
    const std::int32_t importCount = at.Int32(), importOffset = at.Int32();
    // A name is at least its end and its flags; an import four compact
    // indices and a reference; an export three, a reference and its flags.
    const Table names = CheckedTable(at, "name", nameCount, nameOffset, size, 5);
    const Table imports = CheckedTable(at, "import", importCount, importOffset, size, 7);
    const Table exports = CheckedTable(at, "export", exportCount, exportOffset, size, 9);
    const std::uint16_t version = index.Version.value_or(0);
    // Has to come before the first Seek, because below kGenerations it reads on from the cursor's
    // present place.
    index.Guid = ReadGuid(at, version, size);
    Seek(at, names, "name", size);
    ReadNames(at, names, version, index.Names);
    Seek(at, imports, "import", size);
    ReadImports(at, imports, index);
    Seek(at, exports, "export", size);
    ReadExports(at, exports, index);
}

std::int32_t ReadNameIndex(TableCursor& at, const TPackageIndex& index, const std::string& whose)
{
    const std::int32_t name = at.Compact();
    if (name < 0 || name >= static_cast<std::int32_t>(index.Names.size()))
        at.Raise(whose + " names name " + std::to_string(name) + " of " + std::to_string(index.Names.size()));
    return name;
}

void CheckReference(const TableCursor& at, const TPackageIndex& index, std::int32_t ref, const std::string& whose)
{
    CheckCountedReference(at, ref, static_cast<std::int64_t>(index.Imports.size()),
                          static_cast<std::int64_t>(index.Exports.size()), whose);
}

std::int64_t MoveToData(TableCursor& at, const TExport& e, std::int64_t size, const std::string& whose)
{
    // Summed in 64 bits, so two large 32-bit values cannot wrap. Offset 1000 and size 200 put the
    // cursor at 1000 and return 1200.
    const std::int64_t end = std::int64_t{e.SerialOffset} + e.SerialSize;
    if (e.SerialOffset < 0 || end > size)
        at.Raise("the data of " + whose + " lies outside the file");
    at.MoveTo(e.SerialOffset, end);
    at.SetPlace("the data of " + whose, "its data");
    return end;
}
