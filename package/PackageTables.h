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

#include "package/PackageIndex.h"

class InputFile;

// A music object. Its name and format are indices into the package's names,
// never copies: a package may hold thousands of objects that share one long
// name, and its tables must cost memory in proportion to its size.
struct TMusicExport {
    std::int32_t NameIndex = -1;  // the object's name
    std::int32_t TypeIndex = -1;  // its format ("it", "s3m", "xm", "mod"); -1 without module data
    std::int64_t Offset = 0;      // the module's first byte in the file
    std::int64_t Size = 0;        // its bytes; 0 where the package holds no module data
};

struct TPackageTables {
    std::array<char, 5> ID{};               // bytes 0..4, raw, as the window shows them
    std::optional<std::uint16_t> Version;   // where the file is long enough to hold them
    std::optional<std::uint16_t> Licensee;
    std::int64_t PackageSize = 0;
    // From version 68 the header's GUID, below it the first heritage GUID;
    // none where the file does not hold it whole.
    std::optional<std::array<char, 16>> Guid;
    std::vector<std::string> Names;         // the name table, raw bytes, each up to its first zero
    std::vector<TMusicExport> Music;        // every export of class Core.Class Music, in order

    // A music object's name and format, raw bytes; empty where it has none.
    const std::string& Name(const TMusicExport& music) const { return NameAt(music.NameIndex); }
    const std::string& Type(const TMusicExport& music) const { return NameAt(music.TypeIndex); }

private:
    const std::string& NameAt(std::int32_t index) const;
};

// Reads the package at path. Raises "Cannot open file PATH" (with the
// reason), "PATH is not an Unreal package" without the tag, "PATH holds no
// music" where no export is of class Music, and "Damaged package PATH: WHAT"
// for every damaged table, WHAT saying what is wrong. Reads only the header,
// the tables and the music objects' first bytes, never outside the file.
// `tables` is filled in reading order: on a failure what was read stays.
void ReadPackageTables(const std::string& path, TPackageTables& tables);
// The same, through `file`, already open on path: everything a command does
// with a package is read from the one file it opened, so that a package
// replaced meanwhile can never mix with the one listed.
void ReadPackageTables(const InputFile& file, const std::string& path, TPackageTables& tables);

// How umxtool reads a package: by its tables, or at the window's fixed
// places.
enum class Reading { Tables, Fixed };

// The package's music objects by either reading, as one list. The fixed
// reading gives one object, named and typed as the window names it, from
// FilePos to the end of the file; it raises what ReadPackageSummary and
// ModuleRange raise, and leaves Version, Licensee and Guid empty.
void ReadMusicList(const InputFile& file, const std::string& path, Reading reading, TPackageTables& tables);
