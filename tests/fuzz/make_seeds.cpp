// Writes the starting corpora of the fuzz targets into <folder>/<target>/,
// made the way the tests make their fixtures: packages byte by byte (those
// read by their tables by the PackageWriter, maps by the MapWriter), modules
// by the ModuleWriter.
// Usage: make_seeds <folder>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "Fixtures.h"
#include "FuzzSupport.h"
#include "MapWriter.h"
#include "ModuleWriter.h"
#include "PackageWriter.h"
#include "S3mWriter.h"
#include "package/PackageTables.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;

class Corpus {
public:
    Corpus(const fs::path& root, const char* target) : dir_(root / target) { fs::create_directories(dir_); }
    void Add(const std::string& name, std::string_view bytes) { WriteFile((dir_ / name).string(), bytes); }

private:
    fs::path dir_;
};

// A package whose module, made by the ModuleWriter, starts exactly at FilePos.
std::string PackageWith(const std::string& module, std::string_view type, std::int32_t* filePos)
{
    constexpr std::int32_t kAt = 400;
    PackageSpec spec = SpecWithFilePos(kAt + module.size(), kAt, "Song", type);
    spec.module = module;
    *filePos = kAt;
    return MakePackage(spec);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <folder>\n");
        return 2;
    }
    const fs::path root = argv[1];
    Corpus package(root, "package_fuzz"), tables(root, "tables_fuzz"), extract(root, "extract_fuzz"),
        load(root, "load_fuzz"), sections(root, "sections_fuzz"), pack(root, "pack_fuzz"),
        maps(root, "maps_fuzz");

    const std::string example = MakePackage({});  // FilePos 246, FileSize 654
    const std::string mod = MakeMod();
    const std::string shortMod = MakeMod({.voices = 1, .orders = 1, .rows = 2, .speed = 1, .sampleBytes = 32});
    std::int32_t filePos = 0;
    const std::string withMod = PackageWith(shortMod, "mod", &filePos);
    const std::string withIt = PackageWith(mod, {"it\0", 3}, &filePos);
    const auto moduleSize = static_cast<std::uint32_t>(withMod.size()) - static_cast<std::uint32_t>(filePos);

    // Packages: the worked example, modules inside, files that end early,
    // names that run to the end, an overflow, 8-bit and UTF-8 names.
    package.Add("worked-example", example);
    package.Add("with-mod", withMod);
    package.Add("with-it", withIt);
    for (const std::size_t cut : {0, 1, 5, 30, 61, 119, 122})
        package.Add("cut-" + std::to_string(cut), example.substr(0, cut));
    package.Add("name-to-end", example.substr(0, 121));
    package.Add("overflow", MakePackage({.exportOffset = INT32_MIN, .importOffset = 800}));
    package.Add("size-overflow", MakePackage({.exportOffset = 2147483000, .importOffset = 1900}));
    package.Add("cp1252-name", MakePackage({.type = "s3m", .name = "Caf\xE9 \x80\x99"}));
    package.Add("utf8-name", MakePackage({.type = "xm", .name = "Caf\xC3\xA9"}));
    // Names beyond the reader's first 64 KiB block, ended and not.
    const std::string longName(66'000, 'n');
    package.Add("long-name", MakePackage({.size = 66'200, .name = longName}));
    package.Add("long-name-to-end", MakePackage({.size = 66'000, .name = longName}));

    // Packages read by their tables: each version's layout (61 with
    // zero-ended names, 64 with counted ones, 68 and 69 with the data's end
    // offset), two exports, a stub, names as long as the reader keeps, and
    // the fixed-place example, whose tables list no music.
    const auto unreal = [&](UnrealSpec spec) {
        spec.type = "mod";
        spec.module = shortMod;
        return MakeUnrealPackage(spec).bytes;
    };
    for (const int version : {61, 64, 68, 69})
        tables.Add("version-" + std::to_string(version), unreal({.version = version}));
    tables.Add("two-exports", unreal({.exports = 2}));
    tables.Add("two-exports-61", unreal({.version = 61, .exports = 2}));
    tables.Add("stub", unreal({.stub = true}));
    tables.Add("long-name-61", unreal({.version = 61, .name = std::string(kMaxNameBytes, 'n')}));
    // The counted length includes the ending zero.
    tables.Add("long-name-69", unreal({.name = std::string(kMaxNameBytes - 1, 'n')}));
    tables.Add("fixed-place", example);

    // Maps: each version's layout, a LevelInfo with a state frame of either
    // kind, music in a group and in the map, events, copied LevelInfos,
    // properties to pass over, and a later engine's package.
    for (const int version : {61, 64, 68, 69})
        maps.Add("version-" + std::to_string(version), MakeMap({.version = version}).map.bytes);
    maps.Add("state-frame", MakeMap({.stateNode = 0}).map.bytes);
    maps.Add("state-frame-node", MakeMap({.stateNode = 7}).map.bytes);
    maps.Add("events", MakeMap({.levelInfo = {ObjectProperty("Song", map_ref::kInMapSong)},
                                .events = {{ObjectProperty("Song", map_ref::kGroupedSong), ByteProperty("SongSection", 1),
                                            ByteProperty("Transition", 3), BoolProperty("bSilence", true)},
                                           {BoolProperty("bOnceOnly", true), BoolProperty("bAffectAllPlayers", false)}}})
                           .map.bytes);
    maps.Add("copied-levels", MakeMap({.leftovers = {{StrProperty("Title", "Copy")}}}).map.bytes);
    maps.Add("passed-over",
             MakeMap({.levelInfo = {StructProperty("Camera", "Vector", std::string(12, 'v')), Element(IntProperty("Tags", 1), 300),
                                    Element(ByteProperty("Team", 1), 2, 4), StringProperty("Title", "Old", 32),
                                    NameProperty("Tag", "LevelInfo"), ObjectProperty("Song", map_ref::kSong)}})
                 .map.bytes);
    maps.Add("later-engine", MakeMap({.version = 128}).map.bytes);

    // FileExtract: mode (bits 0-1 destination, bit 2 no source), pos, count.
    using fuzz::JoinInput;
    const auto size = static_cast<std::uint32_t>(withMod.size());
    extract.Add("module", JoinInput(0, static_cast<std::uint32_t>(filePos), moduleSize, withMod));
    extract.Add("module-over-old", JoinInput(1, static_cast<std::uint32_t>(filePos), moduleSize, withMod));
    extract.Add("whole", JoinInput(1, 0, size, withMod));
    extract.Add("empty", JoinInput(0, 0, 0, example));
    extract.Add("past-end", JoinInput(1, size - 10, 11, withMod));
    extract.Add("negative-count", JoinInput(1, 0, 0xFFFFFFFF, example));
    extract.Add("negative-pos", JoinInput(0, 0x80000000, 5, example));
    extract.Add("onto-folder", JoinInput(2, 0, 10, example));
    extract.Add("backslash", JoinInput(3, 0, 10, example));
    extract.Add("no-source", JoinInput(5, 0, 10, {}));
    // A copy of more than one 64 KiB chunk, of bytes that show any misplaced one.
    std::string ramp(66'000, '\0');
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<char>(i % 251);
    extract.Add("two-chunks", JoinInput(1, 100, 65'800, ramp));

    // Sound_MusicLoad: mode (flags), offset, length, file content.
    load.Add("module", JoinInput(1, 0, 0, shortMod));
    load.Add("module-no-ramp", JoinInput(0, 0, static_cast<std::uint32_t>(mod.size()), mod));
    load.Add("in-package", JoinInput(1, static_cast<std::uint32_t>(filePos), moduleSize, withMod));
    load.Add("in-package-to-end", JoinInput(0, static_cast<std::uint32_t>(filePos), 0, withMod));
    load.Add("truncated", JoinInput(1, 0, 0, shortMod.substr(0, 1084)));
    load.Add("past-end", JoinInput(1, 10, static_cast<std::uint32_t>(shortMod.size()), shortMod));
    load.Add("tag-only", JoinInput(1, 0, 0, "M.K."));
    load.Add("empty", JoinInput(1, 0, 0, {}));

    // Sections: mode (fade or not), section, loops and fade, module bytes.
    const std::string twoSections = MakeS3m(TwoSections());
    sections.Add("second-twice-faded", JoinInput(1, 1, 1 + (500 << 8), twoSections));
    sections.Add("first-once", JoinInput(0, 0, 0, twoSections));
    sections.Add("skip-marker", JoinInput(1, 0, 2, MakeS3m({.orders = {254, 0, 255, 1}, .patterns = 2})));
    sections.Add("mod", JoinInput(1, 0, 1, shortMod));
    sections.Add("ending-twice-faded", JoinInput(1, 1, 1 + (500 << 8), MakeS3m(SongAndEnding())));

    // Pack: mode (version, and the format where the header shows none),
    // GUID, name, module bytes.
    pack.Add("mod-61", JoinInput(0, 0x01020304, 7, mod));
    pack.Add("s3m-68", JoinInput(1, 0xA0B0C0D0, 8, twoSections));
    pack.Add("it-69", JoinInput(2, 5, 9, "IMPM" + std::string(9000, '\x11')));
    pack.Add("xm-61", JoinInput(3, 6, 10, "Extended Module: " + std::string(100, 'x')));
    pack.Add("nothing-61", JoinInput(0, 7, 11, std::string(10000, '\0')));
    pack.Add("empty", JoinInput(5, 8, 12, {}));
    return 0;
}
