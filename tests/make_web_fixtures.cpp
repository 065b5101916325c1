// Writes what the page's browser tests and benchmarks need beyond the
// README's examples, byte by byte as the tests write theirs. Usage:
// make_web_fixtures FOLDER
//   Twin.umx    a Unreal Tournament package with two music objects "Twin",
//               each a module of two sections; the second plays slower and
//               softer, so that every listing and render tells them apart
//   Minute.mod  61.44 s of held notes, for timing a render
//   Stub.umx    a dedicated server's copy of a package: the music object
//               "Stub" kept, its module left out (size 0)
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Fixtures.h"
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_web_fixtures FOLDER\n");
        return 2;
    }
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
