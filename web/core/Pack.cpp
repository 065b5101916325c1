// pack for the page: umxtool pack's checks and writing, the package named
// NAME.umx in the folder given.
#include <filesystem>
#include <optional>
#include <string>

#include "Caught.h"
#include "Core.h"
#include "operations/Facts.h"
#include "operations/Messages.h"
#include "operations/Packing.h"

std::string pack(std::string modulePath, int version, std::string name, std::string outFolder, std::string guid)
{
    try {
        CheckOption(version == 61 || version == 68 || version == 69, "--version", kPackVersionRule,
                    std::to_string(version));
        CheckOption(guid.empty() || IsGuidText(guid), "--guid", kGuidRule, guid);
        PackRequest request;
        request.version = version;
        if (!name.empty())
            request.name = name;
        request.guid = guid;
        request.module = modulePath;
        const PackNaming naming = PackName(request);
        const std::string out = (std::filesystem::path(outFolder) / (naming.name + ".umx")).string();
        const Guid written = WritePackage(request, naming.name, out, Replace::RegularFile);
        Json result = FileJson(out);
        result["guid"] = Hex({reinterpret_cast<const char*>(written.data()), written.size()});
        result["note"] = naming.note.empty() ? Json(nullptr) : Json(ShownMessage("note: " + naming.note));
        return Dumped(result);
    } catch (...) {
        return ErrorJson(CaughtText(modulePath, "pack"));
    }
}
