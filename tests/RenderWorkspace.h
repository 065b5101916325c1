#pragma once
// What the tests of umxtool's render, play and written files share: a package
// holding a module the tests wrote, the same module as a file alone, and
// audio files read back through libsndfile.
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ModuleWriter.h"
#include "PackageWriter.h"
#include "SoundCapture.h"

namespace fixtures {

// A package laid out as the games' editor lays it out, holding the module
// "Song" of type "mod" written by ModuleWriter, and the same module as a
// file alone.
struct RenderWorkspace {
    TempDir dir;
    std::string mod = MakeMod({.orders = 3});
    std::string plain = dir / "plain.mod";
    std::string package = dir / "song.umx";

    RenderWorkspace()
    {
        WriteFile(plain, mod);
        WriteFile(package, MakeUnrealPackage({.name = "Song", .type = "mod", .module = mod}).bytes);
    }
    // The same module where the window's fixed-place reading finds it: at
    // 1000, to the end of the file.
    PackageSpec FixedSpec() const
    {
        PackageSpec spec = SpecWithFilePos(1000 + mod.size(), 1000, "Song", {"mod", 3});
        spec.module = mod;
        return spec;
    }
};

// An audio file as a player decodes it: its format, rate and every sample,
// 16-bit, interleaved. format 0 where libsndfile cannot open it.
struct Audio {
    int format = 0;
    int rate = 0;
    int channels = 0;
    Samples samples;
};

inline Audio ReadAudio(const std::string& path)
{
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
    Audio audio;
    if (!file)
        return audio;
    audio.format = info.format;
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    Samples piece(static_cast<std::size_t>(4096 * info.channels));
    while (const sf_count_t frames = sf_readf_short(file.get(), piece.data(), 4096))
        audio.samples.insert(audio.samples.end(), piece.begin(), piece.begin() + frames * info.channels);
    return audio;
}

inline std::vector<std::string> Names(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace fixtures
