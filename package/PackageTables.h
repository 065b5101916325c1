#pragma once
// Reading a package by its own tables: the header, the names, the imports
// and the exports, and in each music object's data the module's exact byte
// range. Unlike the fixed-place reading of PackageSummary.h, this finds the
// module of every version of the format.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TMusicExport {
    std::string Name;         // the object's name, raw bytes
    std::string Type;         // its format name ("it", "s3m", "xm", "mod"), raw
    std::int64_t Offset = 0;  // the module's first byte in the file
    std::int64_t Size = 0;    // its bytes; 0 where the package holds no module data
};

struct TPackageTables {
    std::array<char, 5> ID{};               // bytes 0..4, raw, as the window shows them
    std::optional<std::uint16_t> Version;   // where the file is long enough to hold them
    std::optional<std::uint16_t> Licensee;
    std::int64_t PackageSize = 0;
    // From version 68 the header's GUID, below it the first heritage GUID;
    // none where the file does not hold it whole.
    std::optional<std::array<char, 16>> Guid;
    std::vector<TMusicExport> Music;        // every export of class Core.Class Music, in order
};

// Most names and table entries a package may hold: no package comes near,
// and a count read from a damaged header must not decide what is allocated.
inline constexpr std::int32_t kMaxTableEntries = 1 << 22;
// Longest name kept; the format's own names are far shorter.
inline constexpr std::int32_t kMaxNameBytes = 1 << 16;

// Reads the package at path. Raises "Cannot open file PATH" (with the
// reason), "PATH is not an Unreal package" without the tag, "PATH holds no
// music" where no export is of class Music, and "Damaged package PATH: WHAT"
// for every damaged table, WHAT saying what is wrong. Reads only the header,
// the tables and the music objects' first bytes, never outside the file.
// `tables` is filled in reading order: on a failure what was read stays.
void ReadPackageTables(const std::string& path, TPackageTables& tables);
