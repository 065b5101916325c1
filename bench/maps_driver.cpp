// Maps at a real map's shape, made and measured from outside:
//   maps_driver write DIR COUNT   writes DIR/Game/Music/Foundry.umx (a module
//                                 of two sections), COUNT maps of about 3 MB
//                                 in DIR/Game/Maps, each of some 3,000
//                                 objects, whose songs and events name it,
//                                 and DIR/Big.unr, the same of about 5 MB
//   maps_driver read MAP...       reads each map's music as umxtool maps
//                                 does and prints "MAPS MEAN_SIZE
//                                 MEAN_BYTES_READ MOST_BYTES_READ": the
//                                 bytes each reading had through its file
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "package/InputFile.h"
#include "package/MapMusic.h"
#include "tests/Fixtures.h"
#include "tests/GameMaps.h"
#include "tests/PackageWriter.h"
#include "tests/S3mWriter.h"

namespace {

// A deathmatch map: its song, an event that goes back to the song's first
// section and one that silences it, among `fillers` brushes on either side
// of the level, each with a kilobyte of data, as a map's geometry is.
fixtures::UnrealMap Deck(int fillers)
{
    return fixtures::MakeGameMap({.title = "Foundry Deck", .author = "Bench",
                                  .song = fixtures::MapSongSpec{"Foundry", "Foundry", 1}, .cdTrack = 255,
                                  .events = {{.song = fixtures::MapSongSpec{"Foundry", "Foundry", 0}, .transition = 3},
                                             {.transition = 4, .silence = true}},
                                  .fillers = fillers, .fillerBytes = 1000});
}

bool Write(const std::string& dir, int count)
{
    namespace fs = std::filesystem;
    fs::create_directories(dir + "/Game/Music");
    fs::create_directories(dir + "/Game/Maps");
    fixtures::S3mSpec foundry = fixtures::TwoSections();
    foundry.title = "Foundry";
    fixtures::WriteFile(dir + "/Game/Music/Foundry.umx",
                        fixtures::MakeUnrealPackage({.name = "Foundry", .type = "s3m", .module = fixtures::MakeS3m(foundry)})
                            .bytes);
    const std::string map = Deck(1500).bytes;
    for (int i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/DM-Deck%04d.unr", i);
        std::ofstream out(dir + "/Game/Maps" + name, std::ios::binary | std::ios::trunc);
        out.write(map.data(), static_cast<std::streamsize>(map.size()));
        if (!out)
            return false;
    }
    fixtures::WriteFile(dir + "/Big.unr", Deck(2500).bytes);
    return true;
}

int Read(int count, char** paths)
{
    long long size = 0, bytes = 0, most = 0;
    for (int i = 0; i < count; ++i) {
        const InputFile file(paths[i]);
        const TMapMusic music = ReadMapMusic(file, paths[i]);
        if (!music.Song)
            throw std::runtime_error(std::string(paths[i]) + " has no song");
        size += file.Size();
        bytes += file.BytesRead();
        most = std::max<long long>(most, file.BytesRead());
    }
    std::printf("%d %lld %lld %lld\n", count, size / count, bytes / count, most);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view action = argc > 1 ? argv[1] : "";
    try {
        if (action == "write" && argc == 4)
            return Write(argv[2], std::atoi(argv[3])) ? 0 : 1;
        if (action == "read" && argc >= 3)
            return Read(argc - 2, argv + 2);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "maps_driver: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: maps_driver write DIR COUNT | read MAP...\n");
    return 2;
}
