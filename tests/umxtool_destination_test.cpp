// What umxtool's writing commands do with what already stands where their
// file is to go: only a regular file is ever replaced, and only with --force.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RenderWorkspace.h"
#include "ToolRunner.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

struct Standing {
    const char* name;
    const char* reason;  // after "Cannot open file DEST (", or "" for the "exists" message
    bool force;
};

struct Case {
    const char* command;
    Standing standing;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.command << " " << c.standing.name; }

// Makes `kind` at path; false where this machine does not let it.
bool Make(const std::string& kind, const std::string& path, const std::string& target)
{
    if (kind == "file")
        WriteFile(path, "old");
    else if (kind == "folder")
        fs::create_directory(path);
    else if (kind == "link")
        fs::create_symlink(target, path);
    else if (kind == "fifo")
        return ::mkfifo(path.c_str(), 0600) == 0;
    else if (kind == "device")
        return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;  // like /dev/null
    return true;
}

class Destination : public testing::TestWithParam<Case> {};

TEST_P(Destination, IsLeftAsItWas)
{
    const Case& c = GetParam();
    RenderWorkspace w;
    // render names its file by default into the folder "-o" names, as
    // extract does: what stands at the default name is what is checked.
    const bool render = std::string(c.command) == "render";
    const std::string dest = w.dir / (render ? "out/Song.mod.wav" : "out/Song.mod");
    const std::string target = w.dir / "target";
    fs::create_directory(w.dir / "out");
    WriteFile(target, "target");
    if (!Make(c.standing.name, dest, target))
        GTEST_SKIP() << "cannot make a " << c.standing.name << " here";
    const fs::file_type before = fs::symlink_status(dest).type();

    std::vector<std::string> args = {c.command, "-o", w.dir / "out"};
    if (c.standing.force)
        args.push_back("--force");
    args.push_back(w.package);
    const ToolResult r = RunTool(args);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string message = *c.standing.reason != '\0'
                                    ? "Cannot open file " + dest + " (" + c.standing.reason + ")"
                                    : dest + " exists (use --force to replace it)";
    EXPECT_EQ(r.err, "umxtool: " + w.package + ": " + message + "\n");
    EXPECT_EQ(fs::symlink_status(dest).type(), before);
    EXPECT_EQ(Names(w.dir / "out"), std::vector<std::string>{fs::path(dest).filename().string()});
    EXPECT_EQ(ReadFile(target), "target");
    if (before == fs::file_type::regular) {
        EXPECT_EQ(ReadFile(dest), "old");
    }
}

constexpr Standing kStanding[] = {
    {"file", "", false},
    {"folder", "it is a folder", true},
    {"link", "it is a symbolic link", true},
    {"fifo", "it is a FIFO", true},
    {"device", "it is a device", true},
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (const char* command : {"render", "extract"})
        for (const Standing& s : kStanding)
            cases.push_back({command, s});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, Destination, testing::ValuesIn(Cases()), [](const auto& info) {
    return std::string(info.param.command) + "_" + info.param.standing.name;
});

TEST(Destination, ForceReplacesARegularFile)
{
    RenderWorkspace w;
    const std::string dest = w.dir / "Song.mod";
    WriteFile(dest, "old");
    ASSERT_EQ(RunTool({"extract", "--force", "-o", w.dir.Path().string(), w.package}).status, 0);
    EXPECT_EQ(ReadFile(dest), w.mod);
    const ToolResult r = RunTool({"render", "--force", "--format", "wav", "-o", dest, w.package});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAudio(dest).samples, RenderOf(w.plain));
}

}  // namespace
