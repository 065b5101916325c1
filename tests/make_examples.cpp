// Writes the modules the README's examples and its screenshot start from,
// made as the tests make theirs: byte by byte, so nothing of anybody else's
// is needed. Usage: make_examples FOLDER
//   Foundry.s3m  two sections, a song each, titled "Foundry"
//   Credits.mod  eight orders of one held chord, over 8 KiB, titled "Credits"
#include <cstdio>
#include <filesystem>

#include "Fixtures.h"
#include "ModuleWriter.h"
#include "S3mWriter.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_examples FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    fixtures::S3mSpec foundry = fixtures::TwoSections();
    foundry.title = "Foundry";
    fixtures::WriteFile((folder / "Foundry.s3m").string(), fixtures::MakeS3m(foundry));
    fixtures::WriteFile((folder / "Credits.mod").string(), fixtures::MakeMod({.orders = 8, .speed = 6, .title = "Credits"}));
    return 0;
}
