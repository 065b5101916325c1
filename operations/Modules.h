#pragma once
// The modules of a package as umxtool reads it: by the package's own
// tables, or, with --fixed, at the window's fixed places.
#include <cstdint>
#include <string>

#include "extract/FileName.h"
#include "package/PackageTables.h"


inline Reading ReadingOf(bool fixed) { return fixed ? Reading::Fixed : Reading::Tables; }

// The music export `number` (from 1) of tables read from path. Raises
// "PATH holds N modules; there is no module M" and "PATH: module M (NAME)
// holds no module data" (a dedicated server's copy keeps the object without
// its music).
TMusicExport TableModule(const std::string& path, int number, const TPackageTables& tables);

// The file name extract and render give a module of the package at path,
// in folder: ModuleFileName's rule, cut to what the folder takes.
TModuleFileName FileNameOf(const TPackageTables& tables, const TMusicExport& module, const std::string& path,
                           const std::string& folder);

// Makes folder and those above it where missing. Raises "Cannot open file
// FOLDER (REASON)" where it cannot be made.
void MakeFolder(const std::string& folder);
