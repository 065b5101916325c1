// Writes the modules the README's examples and its screenshot start from,
// made as the tests make theirs: byte by byte, so nothing of anybody else's
// is needed. Usage: make_examples FOLDER [MAPS]
//   Foundry.s3m  two sections, a song each, titled "Foundry"
//   Credits.mod  eight orders of one held chord, over 8 KiB, titled "Credits"
// and in MAPS, where given, two Unreal Tournament maps:
//   DM-Foundry.unr  "Foundry Deck", whose song is Foundry.Foundry and whose
//                   MusicEvent fades to its section 1
//   CTF-Canyon.unr  "Lost Canyon", whose song is in a package not made here
#include <cstdio>
#include <filesystem>

#include "Fixtures.h"
#include "GameMaps.h"
#include "ModuleWriter.h"
#include "S3mWriter.h"

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_examples FOLDER [MAPS]\n");
        return 2;
    }
    if (argc == 3) {
        const std::filesystem::path maps = argv[2];
        std::filesystem::create_directories(maps);
        fixtures::WriteFile((maps / "DM-Foundry.unr").string(),
                            fixtures::MakeGameMap({.title = "Foundry Deck", .author = "Example Author",
                                                   .song = fixtures::MapSongSpec{"Foundry", "Foundry", 0},
                                                   .events = {{.song = fixtures::MapSongSpec{"Foundry", "Foundry", 1},
                                                               .transition = 3}}})
                                .bytes);
        fixtures::WriteFile((maps / "CTF-Canyon.unr").string(),
                            fixtures::MakeGameMap({.title = "Lost Canyon", .author = "Example Author",
                                                   .song = fixtures::MapSongSpec{"Canyon", "Canyon", 0}})
                                .bytes);
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    fixtures::S3mSpec foundry = fixtures::TwoSections();
    foundry.title = "Foundry";
    fixtures::WriteFile((folder / "Foundry.s3m").string(), fixtures::MakeS3m(foundry));
    fixtures::WriteFile((folder / "Credits.mod").string(), fixtures::MakeMod({.orders = 8, .speed = 6, .title = "Credits"}));
    return 0;
}
