#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "ExtractWorkspace.h"

using namespace fixtures;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

class RoundTrip : public testing::TestWithParam<std::int32_t> {};

TEST_P(RoundTrip, CopiesExactlyTheRange)
{
    const std::int32_t count = GetParam();
    TempDir dir;
    const std::string module = Pattern(static_cast<std::size_t>(count), 2);
    WriteFile(dir / "src", Pattern(1000, 1) + module + Pattern(77, 3));

    FileExtract(dir / "src", dir / "dst", 1000, count);

    ASSERT_TRUE(fs::is_regular_file(dir / "dst"));
    EXPECT_EQ(ReadFile(dir / "dst"), module);
    EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"src", "dst"}));
}

// Around the 64 KiB chunk, and several chunks with a tail.
INSTANTIATE_TEST_SUITE_P(Counts, RoundTrip,
                         testing::Values(0, 1, 65'535, 65'536, 65'537, 3 * 65'536 + 4'321));

TEST(SaveModule, ReplacesAnExistingFileAndTwiceGivesTheSameFile)
{
    Workspace w;
    EXPECT_EQ(SaveModule(w.summary, w.package, w.program), w.program + "/Song.it");
    EXPECT_EQ(ReadFile(w.program + "/Song.it"), w.module);
    SaveModule(w.summary, w.package, w.program + "/");
    EXPECT_EQ(ReadFile(w.program + "/Song.it"), w.module);
    EXPECT_EQ(Listing(w.program), (std::set<std::string>{"Song.it"}));
}

// Who may read and write a file stays as it was when a Save replaces it; a
// new file gets what any new file gets. Set-user-ID, set-group-ID and sticky
// bits never pass to the new file: its bytes come from a package and its
// owner is whoever saves it, so a set-user-ID file replaced by root would
// otherwise run the package's bytes as root.
TEST(SaveModule, AReplacedFileKeepsItsPermissionBitsOnly)
{
    const struct {
        fs::perms before, after;
    } cases[] = {
        {fs::perms(0600), fs::perms(0600)},  {fs::perms(0750), fs::perms(0750)},
        {fs::perms(0444), fs::perms(0444)},  {fs::perms(04755), fs::perms(0755)},
        {fs::perms(02775), fs::perms(0775)}, {fs::perms(01644), fs::perms(0644)},
        {fs::perms(07777), fs::perms(0777)},
    };
    for (const auto& c : cases) {
        Workspace w;
        fs::permissions(w.program + "/Song.it", c.before);
        ASSERT_EQ(fs::status(w.program + "/Song.it").permissions(), c.before);
        SaveModule(w.summary, w.package, w.program);
        EXPECT_EQ(ReadFile(w.program + "/Song.it"), w.module);
        EXPECT_EQ(fs::status(w.program + "/Song.it").permissions(), c.after) << std::oct << static_cast<int>(c.before);
    }
    Workspace w;
    fs::remove(w.program + "/Song.it");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    SaveModule(w.summary, w.package, w.program);
    EXPECT_EQ(fs::status(w.program + "/Song.it").permissions(), fs::perms(0666 & ~mask));
}

TEST(SaveModule, EmptyModuleGivesAnEmptyFile)
{
    Workspace w;
    w.summary.FilePos = w.summary.PackageSize;
    SaveModule(w.summary, w.package, w.program);
    EXPECT_TRUE(fs::is_regular_file(w.program + "/Song.it"));
    EXPECT_EQ(fs::file_size(w.program + "/Song.it"), 0u);
}

// The name is empty and the type three zero bytes: the program folder and a
// bare ".", and no source to name.
TEST(SaveModule, BeforeAnyOpenNamesNoSourceAndMakesNothing)
{
    TempDir dir;
    EXPECT_EQ(FailureOf([&] { SaveModule(TPackageSummary{}, "", dir.Path().string()); }),
              "Cannot open file ");
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

struct Naming {
    std::string name;
    std::string type;
    std::string programDir;
    std::string expected;
};

class SavePathNames : public testing::TestWithParam<Naming> {};

TEST_P(SavePathNames, FollowsNameAndType)
{
    const Naming& c = GetParam();
    TPackageSummary s;
    s.FileName = c.name;
    std::copy(c.type.begin(), c.type.end(), s.FileType.begin());
    EXPECT_EQ(SavePath(s, c.programDir), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SavePathNames, testing::Values(
    Naming{"Song", "it\0"s, "/prog", "/prog/Song.it"},
    Naming{"Song", "it\0"s, "/prog/", "/prog/Song.it"},
    Naming{"Song", "s3m", "/p", "/p/Song.s3m"},
    Naming{"Song", "\0xm"s, "/p", "/p/Song."},
    Naming{"", "\0\0\0"s, "/p", "/p/."},
    Naming{"\xC9t\xE9", "mod", "/p", "/p/\xC9t\xE9.mod"},
    Naming{"ab\0cd"s, "it\0"s, "/p", "/p/ab"},
    Naming{"../x", "it\0"s, "/p", "/p/../x.it"}));

TEST(CheckedSavePath, RefusesANameThatLeadsElsewhere)
{
    TPackageSummary s;
    s.FileType = {'i', 't', '\0'};
    s.FileName = "Song";
    EXPECT_EQ(CheckedSavePath(s, "/p/"), "/p/Song.it");
    for (const std::string name : {"sub/Song", "..\\Song", "/abs"}) {
        s.FileName = name;
        EXPECT_EQ(FailureOf([&] { CheckedSavePath(s, "/p"); }), "Cannot open file /p/" + name + ".it");
    }
    s.FileName = "Song";
    s.FileType = {'a', '/', 'b'};
    EXPECT_EQ(FailureOf([&] { CheckedSavePath(s, "/p"); }), "Cannot open file /p/Song.a/b");
}

}  // namespace
