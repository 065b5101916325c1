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

// The options are checked before the request is built, so a bad one fails before anything is
// written. A failure in any step comes back as error JSON.
std::string pack(std::string modulePath, int version, std::string name, std::string outFolder, std::string guid,
                 std::string type)
{
    try {
        CheckOption(version == 61 || version == 68 || version == 69, "Version", kPackVersionRule,
                    std::to_string(version));
        // An empty GUID or type skips its check and goes into the request empty.
        CheckOption(guid.empty() || IsGuidText(guid), "GUID", kGuidRule, guid);
        CheckOption(type.empty() || type == "it" || type == "s3m" || type == "xm" || type == "mod", "Type",
                    "the formats are it, s3m, xm and mod", type, true);
        PackRequest request;
        request.version = version;
        // Left unset when empty, so that PackName() can tell that no name was given.
        if (!name.empty())
            request.name = name;
        request.guid = guid;
        request.type = type;
        request.module = modulePath;
        request.asker = Asker::Page;
        // Comes before the path, since the name it settles on serves both the package and its
        // file: "Tune" is written to Tune.umx.
        const PackNaming naming = PackName(request);
        const std::string out = (std::filesystem::path(outFolder) / (naming.name + ".umx")).string();
        const Guid written = WritePackage(request, naming.name, out, Replace::RegularFile);
        Json result = FileJson(out);
        // Taken from the GUID WritePackage() returned, as the text asked for may be empty.
        result["guid"] = Hex({reinterpret_cast<const char*>(written.data()), written.size()});
        result["note"] = naming.note.empty() ? Json(nullptr) : Json(ShownMessage("note: " + naming.note));
        return Dumped(result);
    } catch (...) {
        return ErrorJson(CaughtText(modulePath));
    }
}
