#pragma once
// What the Save tests share: module bytes, a program folder with the file of
// an earlier Save in it, and a look at everything a folder holds.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "Fixtures.h"
#include "extract/Extract.h"
#include "package/Failure.h"
#include "package/PackageSummary.h"

namespace fixtures {

// Bytes that differ from chunk to chunk, so that a chunk copied twice, out of
// order or from the wrong offset shows.
inline std::string Pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Every path below the folder: a file made or left behind anywhere shows.
inline std::set<std::string> Listing(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(std::filesystem::relative(entry.path(), folder).string());
    return names;
}

// The message of the failure that save raises, or "no failure".
inline std::string FailureOf(const std::function<void()>& save)
{
    try {
        save();
    } catch (const Failure& f) {
        return f.what();
    }
    return "no failure";
}

// A program folder holding prog/Song.it from an earlier Save, and a package
// whose module, "Song" of type "it", more than one chunk long, would replace it.
struct Workspace {
    TempDir dir;
    std::string program = dir / "prog";
    std::string package = dir / "song.umx";
    std::string module = Pattern(70'000, 4);
    std::string old = Pattern(5'000, 5);
    TPackageSummary summary;

    Workspace()
    {
        std::filesystem::create_directory(program);
        PackageSpec spec = SpecWithFilePos(1000 + module.size(), 1000, "Song");
        spec.module = module;
        WriteFile(package, MakePackage(spec));
        ReadPackageSummary(package, summary);
        WriteFile(program + "/Song.it", old);
    }
};

}  // namespace fixtures
