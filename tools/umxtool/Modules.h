#pragma once
// The modules of a package as umxtool reads it: by the package's own
// tables, or, with --fixed, at the window's fixed places.
#include <cstdint>
#include <string>
#include <vector>

#include "package/PackageTables.h"

// Option help shared by every command that reads packages.
inline constexpr const char* kFixedHelp =
    "Read the module where the window reads it (fixed places), not from the package's tables";
inline constexpr const char* kModuleHelp = "Which module, counting from 1 as info lists them (default: 1)";


// The music export `number` (from 1) of tables read from path. Raises
// "PATH holds N modules; there is no module M" and "PATH: module M (NAME)
// holds no module data" (a dedicated server's copy keeps the object without
// its music).
TMusicExport TableModule(const std::string& path, int number, const TPackageTables& tables);

// A file offset or size as the 32-bit calls take it; "Integer overflow"
// where it does not fit.
std::int32_t CheckedInt32(std::int64_t value);

// The files named, with every folder among them standing for the .umx files
// (any case) anywhere under it, in sorted order. A folder without any is
// reported, and sets ok to false.
std::vector<std::string> PackagesIn(const std::vector<std::string>& named, bool& ok);

// The file name extract and render give a module: NAME.TYPE with every
// control character and path separator made "_", and the package file's own
// name (without its extension) where the module has none.
std::string ModuleFileName(const TPackageTables& tables, const TMusicExport& module, const std::string& packagePath);
