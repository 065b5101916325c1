#pragma once
// Writing a music package as the games' editor lays it out: the header, the
// eight names, the music object with its module, the two imports and the
// one export, in that order. The module itself is not held here: the writer
// gives the bytes that go before it and after it, so that a caller can
// stream it between them.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct TMusicPackageSpec {
    std::uint16_t Version = 69;  // 61 (Unreal), 68 (Deus Ex), 69 (Unreal Tournament)
    std::string Name;            // the music object's name
    std::string Type;            // its format name: it, s3m, xm, mod
    std::array<std::uint8_t, 16> Guid{};
    std::int64_t ModuleSize = 0;
};

struct TMusicPackageParts {
    std::string Head;  // everything up to the module's first byte
    std::string Tail;  // everything after its last
};

// The versions the layout was measured on.
bool IsWritableVersion(std::uint16_t version);

// Where a package holds every offset in 32 signed bits, the largest module
// it can hold with `spec`'s name and type.
std::int64_t MaxModuleSize(const TMusicPackageSpec& spec);

// The bytes around the module. Raises "Integer overflow" where the package
// would reach past what its 32-bit offsets can address (MaxModuleSize).
TMusicPackageParts MusicPackageParts(const TMusicPackageSpec& spec);

// Bytes a module's format shows itself by, at most: "SCRM" at 44 and a
// ProTracker tag at 1080 are the farthest.
inline constexpr std::size_t kModuleTypeBytes = 1084;

// The format a module's first bytes show: "it" ("IMPM" at 0), "xm"
// ("Extended Module: " at 0), "s3m" ("SCRM" at 44) or "mod" (a tag at
// 1080: "M.K.", "M!K!", "M&K!", "FLT4", "FLT8", "xCHN", "xxCH" with digits,
// and the like); empty where none of them.
std::string_view ModuleTypeOf(std::span<const char> first);
