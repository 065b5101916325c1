// The folders umxtool walks for packages: every command takes them, links
// to folders are followed once each, and what cannot be read is reported.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ExtractWorkspace.h"
#include "PackageWriter.h"
#include "ToolRunner.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// Packages of the first Unreal, which the window reads right: info adds no
// note to what is checked.
void Package(const std::string& path, const std::string& name)
{
    WriteFile(path, MakeUnrealPackage({.version = 61, .name = name, .module = name}).bytes);
}

// Music/a.umx, and Other/b.umx reached from Music by two links; a link back
// to Music from below it, which must not be walked for ever.
struct LinkedFolders {
    TempDir dir;
    std::string music = dir / "Music";

    LinkedFolders()
    {
        fs::create_directories(dir / "Music/Sub");
        fs::create_directories(dir / "Other");
        Package(dir / "Music/a.umx", "A");
        Package(dir / "Other/b.umx", "B");
        fs::create_directory_symlink("../Other", dir / "Music/Again");
        fs::create_directory_symlink("../Other", dir / "Music/Linked");
        fs::create_directory_symlink("..", dir / "Music/Sub/Up");
    }
};

TEST(UmxtoolWalk, FollowsLinksToFoldersOnceEach)
{
    LinkedFolders f;
    const std::string a = f.music + "/a.umx", b = f.music + "/Again/b.umx";
    const std::string out = f.dir / "out";
    const ToolResult extract = RunTool({"extract", "-o", out, f.music});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(extract.err, "");
    EXPECT_EQ(extract.out, b + " -> " + out + "/B.it\n" + a + " -> " + out + "/A.it\n");
    EXPECT_EQ(ReadFile(out + "/B.it"), "B");
}

// info and sections take folders as extract does: the packages under it,
// each under its heading.
TEST(UmxtoolWalk, InfoAndSectionsTakeFolders)
{
    LinkedFolders f;
    const std::string a = f.music + "/a.umx", b = f.music + "/Again/b.umx";
    for (const std::string command : {"info", "sections"}) {
        const ToolResult r = RunTool({command, f.music});
        const std::size_t headingA = r.out.find(a + ":\n"), headingB = r.out.find(b + ":\n");
        EXPECT_NE(headingB, std::string::npos) << command << r.out;
        EXPECT_NE(headingA, std::string::npos) << command << r.out;
        EXPECT_LT(headingB, headingA) << command;
        EXPECT_EQ(r.out.find(f.music + "/Linked/"), std::string::npos) << command;
    }
    const ToolResult info = RunTool({"info", f.music});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(a + ":\nID= \u00C1\u0192*\u017E=\nFile Name= A\nFile Type= it\nFile Size= 1\n"),
              std::string::npos)
        << info.out;
    // The modules are single bytes no decoder takes: each package fails,
    // the walk found them all the same.
    const ToolResult sections = RunTool({"sections", "--json", f.music});
    EXPECT_EQ(sections.out.find("{\"path\":\"" + b + "\""), 0u) << sections.out;
    EXPECT_NE(sections.out.find("\n{\"path\":\"" + a + "\""), std::string::npos) << sections.out;
}

// A folder that cannot be read is a failure of its own, and the walk goes
// on past it; the packages found are all done.
TEST(UmxtoolWalk, ReportsEachFolderItCannotRead)
{
    // Root reads past permission bits: without the two capabilities that
    // let it, the bits hold for root too.
    std::string as;
    if (::geteuid() == 0) {
        if (std::system("setpriv --bounding-set -dac_override,-dac_read_search true 2>/dev/null") != 0)
            GTEST_SKIP() << "root, and no setpriv to give up reading past permission bits";
        as = "setpriv --bounding-set -dac_override,-dac_read_search";
    }
    TempDir dir;
    const std::string music = dir / "Music";
    fs::create_directories(music + "/Locked");
    fs::create_directories(music + "/Zed");
    Package(music + "/a.umx", "A");
    Package(music + "/Locked/c.umx", "C");
    Package(music + "/Zed/z.umx", "Z");
    fs::permissions(music + "/Locked", fs::perms::none);
    const std::string failure = "umxtool: Cannot open folder " + music + "/Locked (Permission denied)\n";
    const std::string out = dir / "out";

    const ToolResult extract = RunTool({"extract", "-o", out, music}, as);
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(extract.err, failure);
    EXPECT_EQ(extract.out, music + "/Zed/z.umx -> " + out + "/Z.it\n" + music + "/a.umx -> " + out + "/A.it\n");
    for (const std::string command : {"info", "sections"}) {
        const ToolResult r = RunTool({command, music}, as);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err.substr(0, failure.size()), failure) << command;
        EXPECT_NE(r.out.find(music + "/Zed/z.umx:\n"), std::string::npos) << command << r.out;
    }
    fs::permissions(music + "/Locked", fs::perms::owner_all);
}

}  // namespace
