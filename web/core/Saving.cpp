// extract for the page: the modules written by extract's own code, named as
// one run of umxtool extract names them.
#include <string>
#include <vector>

#include "Caught.h"
#include "Core.h"
#include "operations/Extraction.h"
#include "operations/Messages.h"
#include "operations/Modules.h"
#include "operations/OpenPackage.h"
#include "package/Failure.h"

namespace {

// The page saves into a folder of its own and may save a module again: a
// file there is replaced, as with extract --force.
constexpr Replace kReplace = Replace::RegularFile;

}  // namespace

std::string saveModule(std::string path, int module, std::string outFolder)
{
    try {
        return Dumped(FileJson(WithinMemory([&] {
            const OpenPackage package(path, Reading::Tables);
            MakeFolder(outFolder);
            // The modules before it take their names first, as in a run of
            // extract over the whole package.
            RunNames names;
            for (int earlier = 1; earlier < module; ++earlier) {
                try {
                    ModuleDestination(package, earlier, outFolder, names);
                } catch (const Failure&) {
                    // extract takes no name for a module it cannot save
                }
            }
            return SaveModuleFile(package, module, outFolder, kReplace, names);
        })));
    } catch (...) {
        return ErrorJson(CaughtText(path));
    }
}

std::string saveAll(std::string pathsJson, std::string outFolder)
{
    Json files = Json::array();
    Json errors = Json::array();
    try {
        const Json paths = Json::parse(pathsJson);
        MakeFolder(outFolder);
        RunNames names;
        for (const Json& item : paths) {
            const std::string path = item.get<std::string>();
            ExtractEvents events;
            events.saved = [&](const std::string& file) {
                Json saved = FileJson(file);
                saved["package"] = path;
                files.push_back(std::move(saved));
            };
            events.failed = [&](const Failure& f) { errors.push_back(ShownMessage(FailureMessage(path, f))); };
            try {
                ExtractPackage(path, Reading::Tables, outFolder, kReplace, names, events);
            } catch (...) {
                errors.push_back(CaughtText(path));
            }
        }
    } catch (...) {
        errors.push_back(CaughtText(""));
    }
    return Dumped(Json{{"files", std::move(files)}, {"errors", std::move(errors)}});
}
