#include <gtest/gtest.h>

#include "Fixtures.h"
#include "ToolRunner.h"

using namespace fixtures;

namespace {

constexpr const char* kWorkedLines =
    "ID= \u00C1\u0192*\u017E=\n"
    "File Name= Song\n"
    "File Type= it\n"
    "File Size= 654\n"
    "File Pos= 246\n";

TEST(UmxtoolInfo, PrintsTheFiveLinesInUtf8)
{
    TempDir dir;
    WriteFile(dir / "song.umx", MakePackage({}));
    const ToolResult r = RunTool({"info", dir / "song.umx"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kWorkedLines);
    EXPECT_EQ(r.err, "");
}

TEST(UmxtoolInfo, SeveralFilesGoOnAfterAFailure)
{
    TempDir dir;
    WriteFile(dir / "a.umx", MakePackage({}));
    // FilePos so far below zero that the size line overflows.
    WriteFile(dir / "b.umx", MakePackage({.exportOffset = 900 + 1'073'741'800, .importOffset = 900 + 1'073'741'800}));
    const std::string missing = dir / "missing.umx";

    const ToolResult r = RunTool({"info", dir / "a.umx", missing, dir / "b.umx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, (dir / "a.umx") + ":\n" + kWorkedLines + "\n" +
                         missing + ":\n\n" +
                         (dir / "b.umx") + ":\nID= \u00C1\u0192*\u017E=\nFile Name= Song\nFile Type= it\n\n");
    // Each failure names its file, and the system's reason where it gave one.
    EXPECT_EQ(r.err, "umxtool: Cannot open file " + missing + " (No such file or directory)\n" +
                         "umxtool: " + (dir / "b.umx") + ": Integer overflow\n");
}

TEST(UmxtoolInfo, JsonOneObjectPerLine)
{
    TempDir dir;
    std::string bytes = MakePackage(SpecWithFilePos(900, 1000, "Q\"\xE9"));
    WriteFile(dir / "far.umx", bytes);
    const std::string missing = dir / "missing.umx";

    const ToolResult r = RunTool({"info", "--json", dir / "far.umx", missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "{\"path\":\"" + (dir / "far.umx") +
                  "\",\"id\":\"c1832a9e3d\",\"name\":\"Q\\\"\u00E9\",\"type\":\"it\",\"packageSize\":900,"
                  "\"exportOffset\":-5,\"importOffset\":900,\"filePos\":1000,\"fileSize\":-100,\"error\":null}\n"
                  "{\"path\":\"" + missing +
                  "\",\"id\":null,\"name\":null,\"type\":null,\"packageSize\":null,\"exportOffset\":null,"
                  "\"importOffset\":null,\"filePos\":null,\"fileSize\":null,\"error\":\"Cannot open file " +
                  missing + "\"}\n");
}

}  // namespace
