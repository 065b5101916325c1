// Any bytes as a module to pack: the format its header shows, then the
// package written around it in memory and read back by the table reader.
// The reading finds exactly one music object, of the name, format and GUID
// given, holding the module's very bytes; a version-61 package of a module
// whose size takes three bytes is found by the window's fixed-place reading
// too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "package/Failure.h"
#include "package/MusicPackage.h"
#include "package/PackageSummary.h"
#include "package/PackageTables.h"

namespace {

using fuzz::Check;

constexpr std::uint16_t kVersions[] = {61, 68, 69};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::Input in = fuzz::SplitInput(data, size);
    const std::string_view module = in.content;
    const std::string_view shown = ModuleTypeOf(module.substr(0, kModuleTypeBytes));
    Check(shown.empty() || shown == "it" || shown == "xm" || shown == "s3m" || shown == "mod", "a known format");
    // Where the header shows none, pack takes one given on its command line.
    const std::string_view forced[] = {"it", "s3m", "xm", "mod"};

    TMusicPackageSpec spec;
    spec.Version = kVersions[in.mode % 3];
    spec.Name = "Song" + std::to_string(in.second % 1000);
    spec.Type = std::string(shown.empty() ? forced[in.mode / 3 % 4] : shown);
    for (std::size_t i = 0; i < spec.Guid.size(); ++i)
        spec.Guid[i] = static_cast<std::uint8_t>(in.first >> (i % 4 * 8)) ^ static_cast<std::uint8_t>(i);
    spec.ModuleSize = static_cast<std::int64_t>(module.size());
    const TMusicPackageParts parts = MusicPackageParts(spec);

    const std::string path = fuzz::Dir() / "packed.umx";
    std::string package = parts.Head;
    package += module;
    package += parts.Tail;
    fixtures::WriteFile(path, package);

    TPackageTables tables;
    try {
        ReadPackageTables(path, tables);
    } catch (const Failure& f) {
        Check(false, "a packed package reads back", f.what());
    }
    Check(tables.Version == spec.Version, "its version");
    Check(tables.Music.size() == 1, "one music object");
    const TMusicExport& music = tables.Music.front();
    Check(tables.Name(music) == spec.Name && tables.Type(music) == spec.Type, "its name and format");
    Check(music.Offset == static_cast<std::int64_t>(parts.Head.size()) && music.Size == spec.ModuleSize,
          "the module's exact place");
    Check(tables.Guid && std::equal(spec.Guid.begin(), spec.Guid.end(), tables.Guid->begin(),
                                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }),
          "its GUID");

    // Three bytes of size: 8 KiB to 1 MiB; the window reads the name at 119
    // for "it" and at 120 for three-letter formats.
    if (spec.Version == 61 && module.size() >= 8192 && module.size() < (1u << 20) && spec.Type != "xm") {
        TPackageSummary summary;
        ReadPackageSummary(path, summary);
        Check(summary.FilePos == music.Offset, "the window finds a version-61 module");
    }
    return 0;
}
