#pragma once
// The packages and maps a command line names: files as they are, and
// folders for every file of the kind under them (operations/FileWalk.h),
// with what cannot be read reported on standard error.
#include <string>
#include <vector>

#include "operations/FileWalk.h"

using FoundPackage = FoundFile;

// The files named, with every folder among them standing for the .umx files
// (any case) anywhere under it, in sorted order. A folder that cannot be
// read, and one that holds no package, is reported ("Cannot open folder
// DIR (REASON)", "DIR holds no .umx files") and sets ok to false; Ctrl-C,
// when caught, ends the walk.
std::vector<FoundPackage> PackagesIn(const std::vector<std::string>& named, bool& ok);

// The same for maps: .unr and .dx files (any case), "DIR holds no maps
// (.unr or .dx files)".
std::vector<FoundFile> MapsIn(const std::vector<std::string>& named, bool& ok);

// How the walks report on standard error and stop on Ctrl-C.
WalkEvents ReportedWalk();
