#pragma once
// A package's header and its three tables (names, imports, exports), read
// and checked once for every reading that works from them: the music
// objects' modules (PackageTables.h) and a map's music (MapMusic.h). Every
// reference kept here has been checked to name an object of the package,
// and every name index a name.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TableCursor;

// An object of another package. A reference is 0 for none, k > 0 for export
// k - 1 and k < 0 for import -k - 1.
struct TImport {
    std::int32_t ClassName = 0;   // a name index: the import's class
    std::int32_t Package = 0;     // a reference: the object it lies in
    std::int32_t ObjectName = 0;  // a name index
};

// An object of this package and where its data lies.
struct TExport {
    std::int32_t Class = 0;       // a reference; 0 where the object is a class itself
    std::int32_t Package = 0;     // a reference: the object it lies in
    std::int32_t ObjectName = 0;  // a name index
    std::uint32_t Flags = 0;
    std::int32_t SerialSize = 0;  // checked not to be negative
    std::int32_t SerialOffset = 0;
};

struct TPackageIndex {
    std::optional<std::uint16_t> Version, Licensee;
    // From version 68 the header's GUID, below it the first heritage GUID;
    // none where the file does not hold it whole.
    std::optional<std::array<char, 16>> Guid;
    std::vector<std::string> Names;  // raw bytes, each up to its first zero
    std::vector<TImport> Imports;
    std::vector<TExport> Exports;

    // The name of a checked reference's object; empty for none.
    const std::string& ObjectName(std::int32_t ref) const;
    // Whether the checked reference `classRef` is the class `name` of
    // another package, as the engine's own classes are to every package.
    bool IsClass(std::int32_t classRef, std::string_view name) const;
    // "export 13 (LevelInfo0)", "import 2 (Music)" or "none": how a message
    // names the object of a checked reference.
    std::string Describe(std::int32_t ref) const;
};

// Most names and table entries a package may hold: no package comes near,
// and a count read from a damaged header must not decide what is allocated.
inline constexpr std::int32_t kMaxTableEntries = 1 << 22;
// Longest name kept; the format's own names are far shorter.
inline constexpr std::int32_t kMaxNameBytes = 1 << 16;

// Names compare as the engine compares them: without regard to case.
bool SameName(std::string_view a, std::string_view b);

// The tag and the version, into index.Version; raises "PATH is not an
// Unreal package" without the tag. A reading that refuses some versions
// does so here, before any table of a layout it does not know is read.
void ReadPackageVersion(TableCursor& at, const std::string& path, std::int64_t size, TPackageIndex& index);
// The rest of the header, then the names, the imports and the exports, each
// checked as it is read: "Damaged package PATH: WHAT" (the cursor's prefix)
// for every damaged field. `index` is filled in reading order: on a failure
// what was read stays.
void ReadPackageIndex(TableCursor& at, std::int64_t size, TPackageIndex& index);

// A name index read at `at`: "WHOSE names name N of M" out of range.
std::int32_t ReadNameIndex(TableCursor& at, const TPackageIndex& index, const std::string& whose);
// "WHOSE refers to object N, which is not in the package" out of range.
void CheckReference(const TableCursor& at, const TPackageIndex& index, std::int32_t ref, const std::string& whose);
// Moves `at` to the start of an export's data, which ends where the result
// says: "the data of WHOSE lies outside the file" where it does not fit.
std::int64_t MoveToData(TableCursor& at, const TExport& e, std::int64_t size, const std::string& whose);
