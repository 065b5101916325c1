// pack: a module into a music package of the games' editor's layout, written
// as extract writes: whole under its name, or not at all.
#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "Commands.h"
#include "Modules.h"
#include "PathText.h"
#include "Report.h"
#include "SoundTool.h"
#include "extract/PendingFile.h"
#include "extract/StreamCopy.h"
#include "package/Failure.h"
#include "package/InputFile.h"
#include "package/MusicPackage.h"

namespace {

std::array<std::uint8_t, 16> RandomGuid()
{
    std::random_device random;
    std::array<std::uint8_t, 16> guid{};
    for (std::size_t i = 0; i < guid.size(); i += 4) {
        const std::uint32_t word = random();
        for (std::size_t b = 0; b < 4; ++b)
            guid[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    return guid;
}

std::array<std::uint8_t, 16> ParsedGuid(const std::string& hex)
{
    std::array<std::uint8_t, 16> guid{};
    for (std::size_t i = 0; i < guid.size(); ++i)
        guid[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return guid;
}

}  // namespace

bool IsPackageName(const std::string& name)
{
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    };
    return !name.empty() && name.size() <= 63 && std::all_of(name.begin(), name.end(), allowed);
}

int RunPack(const PackOptions& options)
{
    // The name comes first: a default taken from the module's file name may
    // be one a package cannot hold, and that is the command line's to mend.
    const std::string name =
        options.name.empty() ? std::filesystem::path(options.module).stem().string() : options.name;
    if (!IsPackageName(name))
        throw UsageError("the name \"" + name + "\" cannot be a package's: " + kPackageNameRule +
                         (options.name.empty() ? " (give one with --name)" : ""));
    const std::string out = options.out.empty() ? "./" + name + ".umx" : options.out;
    CatchInterrupts();
    try {
        const InputFile in(options.module);
        std::vector<char> first(kModuleTypeBytes);
        first.resize(in.ReadAt(0, first));
        std::string type = options.type;
        if (type.empty()) {
            type = ModuleTypeOf(first);
            if (type.empty())
                throw Failure(options.module +
                              " is not a tracker module: it shows none of the headers of IT, XM, S3M or MOD "
                              "(give --type to pack it all the same)");
        }
        TMusicPackageSpec spec;
        spec.Version = static_cast<std::uint16_t>(options.version);
        spec.Name = name;
        spec.Type = type;
        spec.Guid = options.guid.empty() ? RandomGuid() : ParsedGuid(options.guid);
        spec.ModuleSize = in.Size();
        if (spec.ModuleSize > MaxModuleSize(spec))
            throw Failure(options.module + " is too large for a package: " + std::to_string(spec.ModuleSize) +
                          " bytes, of at most " + std::to_string(MaxModuleSize(spec)));
        const TMusicPackageParts parts = MusicPackageParts(spec);

        MakeFolder(std::filesystem::path(out).parent_path().string());
        PendingFile package(out, options.force ? Replace::RegularFile : Replace::Nothing);
        CopyRange(in, options.module, 0, spec.ModuleSize, package, Interrupted, parts.Head);
        package.Write(parts.Tail);
        package.Commit();
        std::cout << PathText(out) << std::endl;
        return 0;
    } catch (const Failure& f) {
        if (Interrupted())
            return kInterruptedStatus;
        ReportFailure(options.module, f);
        return kFileFailedStatus;
    }
}
