// pack for the page: umxtool pack's checks and writing, the package named
// NAME.umx in the folder given.
#include <filesystem>
#include <string>

#include "Caught.h"
#include "Core.h"
#include "Facts.h"
#include "Packing.h"
#include "UsageError.h"

std::string pack(std::string modulePath, int version, std::string name, std::string outFolder, std::string guid)
{
    try {
        const std::string versionText = std::to_string(version);
        if (version != 61 && version != 68 && version != 69)
            throw UsageError("--version: " + RuleBroken(kPackVersionRule, versionText));
        if (!name.empty() && !IsPackageName(name))
            throw UsageError("--name: " + RuleBroken(kPackNameRule, name, true));
        if (!guid.empty() && !IsGuidText(guid))
            throw UsageError("--guid: " + RuleBroken(kGuidRule, guid));
        const PackRequest request{version, name, "", guid, modulePath};
        const std::string packageName = PackName(request);
        const std::string out = (std::filesystem::path(outFolder) / (packageName + ".umx")).string();
        const Guid written = WritePackage(request, packageName, out, Replace::RegularFile);
        return Dumped(Json{{"file", out},
                           {"name", packageName + ".umx"},
                           {"guid", Hex({reinterpret_cast<const char*>(written.data()), written.size()})}});
    } catch (...) {
        return ErrorJson(CaughtText(modulePath, "pack"));
    }
}
