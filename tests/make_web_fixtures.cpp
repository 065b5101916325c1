// Writes what the page's browser tests and benchmarks need beyond the
// README's examples, byte by byte as the tests write theirs. Usage:
// make_web_fixtures FOLDER [MAPS]
//   Twin.umx    a Unreal Tournament package with two music objects "Twin",
//               each a module of two sections; the second plays slower and
//               softer, so that every listing and render tells them apart
//   Minute.mod  61.44 s of held notes, for timing a render
//   Stub.umx    a dedicated server's copy of a package: the music object
//               "Stub" kept, its module left out (size 0)
// and in MAPS, where given, beside make_examples' two maps:
//   DM-Big.unr     "Big Map", 4.8 MB of brushes around its level, whose song
//                  names FOUNDRY.Foundry (the package's name in another case)
//                  and whose MusicEvent a section Foundry does not have (7)
//   DM-Broken.unr  a level whose actor count (900) is out of range
//   Intro.DX       a Deus Ex map, untitled, whose song is Twin.Twin section 1
//                  and whose two MusicEvents fall silent and name no package
//                  that is there
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Fixtures.h"
#include "GameMaps.h"
#include "ModuleWriter.h"
#include "PackageWriter.h"
#include "S3mWriter.h"

namespace {

std::string TwinPackage()
{
    auto first = fixtures::TwoSections();
    first.title = "Twin First";
    auto second = first;
    second.title = "Twin Second";
    second.speed = 4;
    second.amplitude = 50;
    const std::string one = fixtures::MakeS3m(first), two = fixtures::MakeS3m(second);
    // The writer copies one module into both objects; the second is swapped
    // in place, which keeps every offset right only at the same length.
    if (one.size() != two.size())
        throw std::logic_error("the two modules differ in length");
    fixtures::UnrealPackage p = fixtures::MakeUnrealPackage({.name = "Twin", .type = "s3m", .module = one, .exports = 2});
    fixtures::Put(p.bytes, p.exports[1].moduleAt, two);
    return p.bytes;
}

// A map whose level lists more actors than its data holds.
std::string BrokenMap()
{
    fixtures::UnrealMap map = fixtures::MakeGameMap({.title = "Broken", .song = fixtures::MapSongSpec{"Foundry", "Foundry", 0}});
    // Export 4 is the Level: MyLevel, then LevelInfo0 and Brush0 before it.
    fixtures::unreal_detail::PutLE(map.bytes, map.Export(4).tailAt, 900, 4);
    return map.bytes;
}

void WriteMaps(const std::filesystem::path& maps)
{
    std::filesystem::create_directories(maps);
    fixtures::WriteFile((maps / "DM-Big.unr").string(),
                        fixtures::MakeGameMap({.title = "Big Map", .song = fixtures::MapSongSpec{"FOUNDRY", "Foundry", 0},
                                               .events = {{.song = fixtures::MapSongSpec{"Foundry", "Foundry", 7}}},
                                               .fillers = 40, .fillerBytes = 60000})
                            .bytes);
    fixtures::WriteFile((maps / "DM-Broken.unr").string(), BrokenMap());
    fixtures::WriteFile((maps / "Intro.DX").string(),
                        fixtures::MakeGameMap({.song = fixtures::MapSongSpec{"Twin", "Twin", 1},
                                               .events = {{.silence = true},
                                                          {.song = fixtures::MapSongSpec{"Canyon", "Canyon", 0},
                                                           .transition = 1, .onceOnly = true}},
                                               .version = 68})
                            .bytes);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_web_fixtures FOLDER [MAPS]\n");
        return 2;
    }
    if (argc == 3)
        WriteMaps(argv[2]);
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    fixtures::WriteFile((folder / "Twin.umx").string(), TwinPackage());
    fixtures::WriteFile((folder / "Minute.mod").string(), fixtures::MakeMod({.orders = 16, .rows = 64, .speed = 3}));
    fixtures::WriteFile((folder / "Stub.umx").string(),
                        fixtures::MakeUnrealPackage({.name = "Stub", .type = "s3m", .module = fixtures::MakeS3m({}),
                                                     .stub = true})
                            .bytes);
    return 0;
}
