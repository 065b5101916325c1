/*
 * Picks a module out of a package's tables and settles where its file goes: a checked lookup by
 * number, a file name fitted to the folder, and the folder itself.
 */
#include "operations/Modules.h"

#include <filesystem>
#include <system_error>

#include "extract/PendingFile.h"
#include "package/Failure.h"
#include "package/FileKind.h"

TMusicExport TableModule(const std::string& path, int number, const TPackageTables& tables)
{
    const auto count = static_cast<int>(tables.Music.size());
    // Numbers count from 1: with 3 modules, 1 to 3 pass and number 3 reads index 2. The check must
    // precede the indexing, which has none of its own.
    if (number < 1 || number > count)
        throw Failure(path + " holds " + std::to_string(count) + (count == 1 ? " module" : " modules") +
                      "; there is no module " + std::to_string(number));
    TMusicExport module = tables.Music[static_cast<std::size_t>(number - 1)];
    if (module.Size == 0)
        throw Failure(path + ": module " + std::to_string(number) + " (" + tables.Name(module) +
                      ") holds no module data, as in a dedicated server's copy of a package");
    return module;
}

TModuleFileName FileNameOf(const TPackageTables& tables, const TMusicExport& module, const std::string& path,
                           const std::string& folder)
{
    return ModuleFileName(tables.Name(module), tables.Type(module), path, LongestName(folder));
}

void MakeFolder(const std::string& folder)
{
    if (folder.empty())
        return;  // the current folder
    std::error_code ec;
    // A folder that already exists sets no error, so the error code is tested rather than the
    // returned bool.
    std::filesystem::create_directories(folder, ec);
    if (ec)
        RaiseCannotOpen(folder, SystemReason(ec.value()));
}
