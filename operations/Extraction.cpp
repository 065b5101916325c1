/*
 * Saves the modules a package lists into a folder, one file each. ExtractPackage opens the package
 * once and walks its modules by number; for each, SaveModuleFile has ModuleDestination reserve a
 * name, then copies the bytes into a pending file and commits it. The caller owns the RunNames, so
 * packages extracted with the same object cannot be given each other's names.
 */
#include "operations/Extraction.h"

#include "operations/Modules.h"
#include "extract/StreamCopy.h"
#include "package/Failure.h"

std::string ModuleDestination(const OpenPackage& package, int number, const std::string& folder, RunNames& names)
{
    const TMusicExport module = package.Module(number);
    // A package known to be short fails before anything is made.
    if (package.File().Size() < module.Offset + module.Size)
        throw Failure(kUnexpectedEndOfFile + package.Path());
    // Taken whether or not the copy succeeds: each module of a run gets
    // the same name whatever stands on disk, run after run.
    const std::string destination = names.Free(folder, FileNameOf(package.Tables(), module, package.Path(), folder));
    names.Take(destination);
    return destination;
}

std::string SaveModuleFile(const OpenPackage& package, int number, const std::string& folder, Replace replace,
                           RunNames& names, const std::function<bool()>& interrupted)
{
    const std::string destination = ModuleDestination(package, number, folder, names);
    const TMusicExport module = package.Module(number);
    // If the copy throws, out is destroyed uncommitted: the partial data goes and whatever stands
    // at destination is untouched.
    PendingFile out(destination, replace);
    CopyRange(package.File(), package.Path(), module.Offset, module.Size, out, interrupted);
    out.Commit();
    return destination;
}

bool ExtractPackage(const std::string& path, Reading reading, const std::string& folder, Replace replace,
                    RunNames& names, const ExtractEvents& events)
{
    try {
        const OpenPackage package(path, reading);
        MakeFolder(folder);
        bool ok = true;
        const auto count = static_cast<int>(package.Tables().Music.size());
        // The event functions are called without an emptiness test, so all three must be set.
        for (int number = 1; number <= count && !events.interrupted(); ++number) {
            try {
                events.saved(WithinMemory(
                    [&] { return SaveModuleFile(package, number, folder, replace, names, events.interrupted); }));
            } catch (const Failure& f) {
                // A stop in the middle of a copy is a Failure too: it is reported here, and the
                // loop's condition then ends the run.
                events.failed(f);
                ok = false;
            }
        }
        return ok;
    } catch (const Failure& f) {
        events.failed(f);
        return false;
    }
}
