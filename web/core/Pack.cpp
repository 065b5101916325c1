// pack for the page: umxtool pack's checks and writing, the package named
// NAME.umx in the folder given.
#include <filesystem>
#include <string>

#include "Caught.h"
#include "Core.h"
#include "operations/Facts.h"
#include "operations/Packing.h"

std::string pack(std::string modulePath, int version, std::string name, std::string outFolder, std::string guid)
{
    try {
        CheckOption(version == 61 || version == 68 || version == 69, "--version", kPackVersionRule,
                    std::to_string(version));
        CheckOption(name.empty() || IsPackageName(name), "--name", kPackNameRule, name, true);
        CheckOption(guid.empty() || IsGuidText(guid), "--guid", kGuidRule, guid);
        const PackRequest request{version, name, "", guid, modulePath};
        const std::string packageName = PackName(request);
        const std::string out = (std::filesystem::path(outFolder) / (packageName + ".umx")).string();
        const Guid written = WritePackage(request, packageName, out, Replace::RegularFile);
        Json result = FileJson(out);
        result["guid"] = Hex({reinterpret_cast<const char*>(written.data()), written.size()});
        return Dumped(result);
    } catch (...) {
        return ErrorJson(CaughtText(modulePath, "pack"));
    }
}
