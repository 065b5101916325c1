#pragma once
// extract's saving of modules, shared by umxtool and the page: each module
// byte for byte into a file of its own, under the name extract's rule gives
// it and no other file of the run has. Standard library only.
#include <functional>
#include <string>

#include "operations/OpenPackage.h"
#include "extract/FileName.h"
#include "extract/PendingFile.h"

// Where module `number` (from 1) of the package goes in folder: the first
// name the run has not given, taken for it now. Raises what
// OpenPackage::Module raises, and "Unexpected end of file PATH" for a
// package known to be short, before any name is taken.
std::string ModuleDestination(const OpenPackage& package, int number, const std::string& folder, RunNames& names);

// The module into its destination, copied from the package's one open file.
// Returns the path written. Raises what ModuleDestination, PendingFile and
// CopyRange raise.
std::string SaveModuleFile(const OpenPackage& package, int number, const std::string& folder, Replace replace,
                           RunNames& names, const std::function<bool()>& interrupted = {});

// What extract does with one package: opens it in the reading asked for, makes `folder` where
// missing, and saves every module in turn, `saved(PATH)` after each, until
// `interrupted` says so. A module that fails goes to `failed` and the next
// is tried; a package that cannot be read goes there whole. Returns whether
// every module was saved.
struct ExtractEvents {
    std::function<void(const std::string& saved)> saved;
    std::function<void(const Failure& failure)> failed;
    std::function<bool()> interrupted = [] { return false; };
};
bool ExtractPackage(const std::string& path, Reading reading, const std::string& folder, Replace replace,
                    RunNames& names, const ExtractEvents& events);
