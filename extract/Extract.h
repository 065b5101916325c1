#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "extract/PendingFile.h"
#include "package/PackageSummary.h"

// Where Save puts the module: programDir, one "/" (not doubled when
// programDir already ends with one), FileName, ".", the three FileType
// bytes; the whole cut at its first zero byte, so a type "it\0" gives
// ".it" and a type whose first byte is zero a bare ".". Raw bytes, as they
// are. programDir names a folder and is never empty.
std::string SavePath(const TPackageSummary& summary, const std::string& programDir);

// SavePath, refused with "Cannot open file <SavePath>" when the module's
// name or type holds "/" or "\": a name from a package must not lead
// anywhere but programDir, so it is treated as one the file system refuses.
std::string CheckedSavePath(const TPackageSummary& summary, const std::string& programDir);

// Copies count bytes starting at pos of source into destination through one
// 64 KiB buffer. The copy goes into a fresh file beside destination and takes
// destination's name only once it is whole: no failure ever empties, damages
// or removes a file that was there before, nor leaves a partial one behind.
// Raises, all as Failure:
//   "Range check error"              count < 0, or pos < 0 with count > 0;
//                                    nothing is opened or created
//   "Cannot open file <source>"      source is not a readable regular file;
//                                    checked before destination is touched
//   "Cannot open file <destination>" destination cannot be created there: a
//                                    missing or unusable folder, a name
//                                    holding "\", or anything but a regular
//                                    file standing there (a folder, a link,
//                                    a device, a FIFO, a socket)
//   "<destination> exists (use --force to replace it)"
//                                    a file stands there and `replace` is
//                                    Replace::Nothing
//   "Unexpected end of file <source>" source ends before pos + count
//   "Cannot write file <destination>" a write, flush or close fails (full disk)
//   "Interrupted"                    `interrupted` said so between two chunks
// A count of 0 gives an empty destination.
void FileExtract(const std::string& source, const std::string& destination, std::int32_t pos,
                 std::int32_t count, Replace replace = Replace::RegularFile,
                 const std::function<bool()>& interrupted = {});

// The Save action: the module of the package at packagePath, from FilePos to
// PackageSize, into CheckedSavePath(summary, programDir). Raises "Integer
// overflow" where the module's size cannot be computed, and whatever
// CheckedSavePath, CheckSamePackage and FileExtract raise. Returns the path
// written.
std::string SaveModule(const TPackageSummary& summary, const std::string& packagePath,
                       const std::string& programDir, Replace replace = Replace::RegularFile,
                       const std::function<bool()>& interrupted = {});
