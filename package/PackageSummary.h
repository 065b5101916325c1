#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

// The most of a module's name that is kept for display and for Save; where
// the module starts still counts the whole name.
inline constexpr std::size_t kNameKept = 4096;

// What the last Open read from a package, and where the module inside it
// starts. The module always runs from FilePos to the end of the package.
struct TPackageSummary {
    std::array<char, 5> ID{};        // package bytes 0..4, raw
    std::array<char, 3> FileType{};  // package bytes 60..62, raw: "it\0", "s3m", "xm\0", "mod"
    std::string FileName;            // zero-terminated name at 120 (119 for "i" types), raw,
                                     // its first kNameKept bytes at most
    std::int32_t PackageSize = 0;
    std::int32_t ExportOffset = 0;   // header value at 24
    std::int32_t ImportOffset = 0;   // header value at 32
    std::int32_t FilePos = 0;        // first byte of the module
};

// The program-wide summary: zero and empty until the first Open.
extern TPackageSummary PackageSummary;

// Reads the package at path into summary, changing its fields in place in
// reading order: on a failure, what was read before it stays. Raises
// "Cannot open file <path>" or "Integer overflow".
void ReadPackageSummary(const std::string& path, TPackageSummary& summary = PackageSummary);
// The same, through `file`, already open on path.
class InputFile;
void ReadPackageSummary(const InputFile& file, const std::string& path, TPackageSummary& summary);

// Hands the five display lines to addLine one at a time, as raw 8-bit text.
// Raises "Integer overflow" after the third line where the module's size
// cannot be computed.
void SummaryLines(const TPackageSummary& summary,
                  const std::function<void(const std::string&)>& addLine);

// The module's byte range as the sound library takes it: FilePos and the
// length up to the package's end. Raises "Integer overflow" where the length
// cannot be computed, then "Range check error" for a negative length, then
// for a negative FilePos.
struct TModuleRange {
    std::uint32_t Offset = 0;
    std::uint32_t Length = 0;
};
TModuleRange ModuleRange(const TPackageSummary& summary);

// Raises "<path> is not the package that was opened" where the file at path
// opens but is not the size summary was read with: a failed Open that left
// an older package's summary behind, or a package changed on disk since.
// A file that does not open passes: whatever reads it next says so.
void CheckSamePackage(const std::string& path, const TPackageSummary& summary);
