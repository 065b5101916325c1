// umxtool pack, run as a user runs it: the package it writes against one
// laid out by the tests' own writer, read back by the table reader and, for
// version 61, by the window's fixed-place reading.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "ModuleWriter.h"
#include "PackageWriter.h"
#include "RenderWorkspace.h"
#include "S3mWriter.h"
#include "ToolRunner.h"
#include "package/PackageSummary.h"
#include "package/PackageTables.h"

using namespace fixtures;

namespace {

// The text handed to --guid, and below it the same sixteen bytes in the order the package stores
// them, with no group swapped. Change one and the other must follow: the round trip compares the
// file with the bytes and the tables' GUID with the text.
constexpr const char* kGuid = "00112233445566778899aabbccddeeff";
constexpr std::array<std::uint8_t, 16> kGuidBytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                     0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// Gives two lower-case digits a byte, in array order and with no dashes, so 0x1f becomes "1f".
// kGuid and the "guid" of info --json are compared with it letter for letter, so case and order
// matter.
std::string Hex(const std::array<char, 16>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // The cast comes first because char may be signed: 0xff would be -1, and shifting that
        // would index before the digits. As 255 it gives 15 for both halves, hence "ff".
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// One module to pack. The label becomes part of the test's name, so it must be unique and hold
// only letters, digits and _. The type is both the module file's extension and what the tables
// must read back.
struct PackCase {
    const char* what;
    int version;
    std::string type;
    std::string module;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside PackCase. Without it
// a failure would dump the case's raw bytes instead of its label.
void PrintTo(const PackCase& c, std::ostream* os) { *os << c.what; }

class PackRoundTrip : public testing::TestWithParam<PackCase> {};

}  // namespace

// The package is the one the tests' writer lays out from the same facts, the
// tables give back the module's exact bytes, name, type and GUID, and
// packing what extract saves gives the very same package again.
TEST_P(PackRoundTrip, WritesTheEditorsLayoutAndReadsBackExactly)
{
    const PackCase& c = GetParam();
    TempDir dir;
    // The module and the package share the stem Theme, so the object's name is the same whether
    // pack takes it from the -o file, as here, or from the module, as in the second packing below.
    const std::string module = dir / ("Theme." + c.type);
    WriteFile(module, c.module);
    const std::string version = std::to_string(c.version);
    const std::string package = dir / "Theme.umx";
    // The GUID is fixed because pack makes a fresh one when none is given, and then no two
    // packages could be compared byte for byte.
    const ToolResult r = RunTool({"pack", "--version", version, "--guid", kGuid, "-o", package, module});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, package + "\n");
    EXPECT_EQ(r.err, "");
    const std::string bytes = ReadFile(package);
    // Built in memory from the same facts by the tests' writer, which shares the layout but is not
    // the tool under test. A change to either writer alone shows up in the comparison that
    // follows.
    const UnrealPackage expected = MakeUnrealPackage(
        {.version = c.version, .name = "Theme", .type = c.type, .module = c.module, .guid = kGuidBytes});
    EXPECT_EQ(bytes, expected.bytes);

    TPackageTables tables;
    ReadPackageTables(package, tables);
    // Fatal, since everything below reads Music[0]; the GUID's check is fatal too, because the
    // optional is dereferenced next.
    ASSERT_EQ(tables.Music.size(), 1u);
    EXPECT_EQ(tables.Version, c.version);
    ASSERT_TRUE(tables.Guid.has_value());
    EXPECT_EQ(Hex(*tables.Guid), kGuid);
    EXPECT_EQ(tables.Name(tables.Music[0]), "Theme");
    EXPECT_EQ(tables.Type(tables.Music[0]), c.type);
    // Offset and Size are tested together: a wrong offset gives other bytes, and a size too small
    // gives a shorter string than the module.
    EXPECT_EQ(bytes.substr(static_cast<std::size_t>(tables.Music[0].Offset),
                           static_cast<std::size_t>(tables.Music[0].Size)),
              c.module);

    // Into a folder, the package takes the module's name, as it was.
    const ToolResult extracted = RunTool({"extract", "-o", dir / "out", package});
    // Fatal because the second packing takes out/Theme.TYPE, the file this run must have written,
    // as its input.
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    // The slash at the end of again/ marks a folder that does not exist yet. The package's name
    // then has to come from the module's file, so this also shows that extract kept the name
    // Theme.
    const ToolResult again = RunTool(
        {"pack", "--version", version, "--guid", kGuid, "-o", dir / "again/", (dir.Path() / "out" / ("Theme." + c.type)).string()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, dir / "again/Theme.umx" + "\n");
    EXPECT_EQ(ReadFile(dir / "again/Theme.umx"), bytes);
}

// The cases cover the three versions pack writes and the four module types. The last argument
// turns each label into the end of the test's name, as in Versions/PackRoundTrip.../UT_it.
INSTANTIATE_TEST_SUITE_P(
    Versions, PackRoundTrip,
    testing::Values(PackCase{"Unreal_mod", 61, "mod", MakeMod()},
                    PackCase{"DeusEx_s3m", 68, "s3m", MakeS3m()},
                    PackCase{"UT_mod", 69, "mod", MakeMod({.orders = 3})},
                    // Only the header matters to pack: the rest is copied as it is.
                    PackCase{"UT_it", 69, "it", "IMPM" + std::string(5000, '\x7f')},
                    PackCase{"Unreal_xm", 61, "xm", "Extended Module: " + std::string(300, 'x')}),
    [](const auto& info) { return std::string(info.param.what); });

// Version 61 keeps the window's fixed-place reading right where the module
// size takes three bytes (8 KiB to 1 MiB) and the type is "it" or three letters.
TEST(UmxtoolPack, TheWindowFindsTheModuleOfAVersion61Pack)
{
    TempDir dir;
    struct Case {
        std::string type, module;
    };
    // The sizes sit inside the range named above: the first is 4 + 8192 = 8196 bytes, just over 8
    // KiB, and the last is somewhat more than 524288, half of 1 MiB. A new case must stay below 1
    // MiB by itself, as only the lower bound is checked in the loop.
    const std::vector<Case> cases = {
        {"it", "IMPM" + std::string(8192, '\x01')},
        {"s3m", MakeS3m({.patterns = 60, .sampleBytes = 4000})},
        {"mod", MakeMod({.orders = 40}) + std::string(1 << 19, '\x02')},
    };
    for (const Case& c : cases) {
        // Guards the fixture, not the tool: should the module writers come to make smaller files,
        // the size would take fewer bytes and the case would no longer be the one meant.
        ASSERT_GE(c.module.size(), 8192u) << c.type;
        const std::string module = dir / ("Song." + c.type);
        WriteFile(module, c.module);
        // Every case writes the same Song.umx, so --force is needed from the second one on.
        ASSERT_EQ(RunTool({"pack", "--version", "61", "--force", "-o", dir / "Song.umx", module}).status, 0) << c.type;
        TPackageSummary summary;
        ReadPackageSummary(dir / "Song.umx", summary);
        TPackageTables tables;
        ReadPackageTables(dir / "Song.umx", tables);
        // The two readings reach the module by different routes, the tables by following the
        // package's own entries and the summary by fixed places, so their agreement is the point
        // of the test. With no music object, at(0) throws and fails the test instead of reading
        // past the end.
        EXPECT_EQ(summary.FilePos, tables.Music.at(0).Offset) << c.type;
        EXPECT_EQ(summary.FileName, "Song") << c.type;
        EXPECT_EQ(ReadFile(dir / "Song.umx").substr(static_cast<std::size_t>(summary.FilePos), c.module.size()),
                  c.module)
            << c.type;
    }
}

// Packs three times without -o and reads the results back, to pin what pack chooses when it is
// told nothing: version 69, the module's stem as name, the type of the module, and a new GUID for
// each run.
TEST(UmxtoolPack, TakesTheNameAndTypeFromTheModuleAndAFreshGuidEachTime)
{
    TempDir dir;
    WriteFile(dir / "Foundry_2.mod", MakeMod());
    WriteFile(dir / "Credits.s3m", MakeS3m());
    // Without -o the package lands in the current folder, so the shell moves into the temporary
    // one first. The modules are named by full paths and are not affected.
    const std::string cd = "cd " + ShellQuote(dir.Path().string()) + " &&";
    ASSERT_EQ(RunTool({"pack", dir / "Foundry_2.mod"}, cd).status, 0);
    // The new name also gives a new file, Copy.umx. Packed again as Foundry_2 without --force, the
    // module would be refused because the first package exists.
    ASSERT_EQ(RunTool({"pack", "--name", "Copy", dir / "Foundry_2.mod"}, cd).status, 0);
    ASSERT_EQ(RunTool({"pack", dir / "Credits.s3m"}, cd).status, 0);
    TPackageTables first, copy, credits;
    ReadPackageTables(dir / "Foundry_2.umx", first);
    ReadPackageTables(dir / "Copy.umx", copy);
    ReadPackageTables(dir / "Credits.umx", credits);
    EXPECT_EQ(first.Version, 69);
    EXPECT_EQ(first.Name(first.Music.at(0)), "Foundry_2");
    EXPECT_EQ(first.Type(first.Music.at(0)), "mod");
    EXPECT_EQ(copy.Name(copy.Music.at(0)), "Copy");
    EXPECT_EQ(credits.Type(credits.Music.at(0)), "s3m");
    // Both GUIDs must be present before they are dereferenced. The two packages hold the same
    // module, so a GUID that did not change from run to run would be caught by the comparison
    // below.
    ASSERT_TRUE(first.Guid && copy.Guid);
    EXPECT_NE(*first.Guid, *copy.Guid);

    // info must print the GUID in the form Hex gives, 32 lower-case digits in stored order. Output
    // that is not JSON makes parse throw, which fails the test.
    const auto json = nlohmann::json::parse(RunTool({"info", "--json", dir / "Copy.umx"}).out);
    EXPECT_EQ(json["guid"], Hex(*copy.Guid));
}

// Runs a table of bad command lines against one folder and checks four things for each: the exit
// status, the whole of standard error, an empty standard output and an unchanged folder. To add a
// refusal, add a row, and any file it needs before the folder is listed.
TEST(UmxtoolPack, EachRefusalSaysWhyAndLeavesNothingBehind)
{
    TempDir dir;
    WriteFile(dir / "song.mod", MakeMod());
    WriteFile(dir / "notes.txt", std::string(2000, 'n'));
    WriteFile(dir / "(-).mod", MakeMod());
    WriteFile(dir / "taken.umx", "mine");
    WriteFile(dir / "song.it", "IMPM" + std::string(300, '\x01'));
    WriteFile(dir / "empty.it", "");
    WriteFile(dir / "Music.mod", MakeMod());
    // In these cases status 2 goes with a command line to be mended, whose message ends by
    // pointing to --help, and status 1 with a file that stands in the way. The text in err leaves
    // out the leading "umxtool: " and the line's end, which the loop adds.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string song = dir / "song.mod", out = dir / "out.umx";
    // The suggested name turns each run of other characters into one _, drops those at the ends
    // and cuts to 63. "__(Intro)  2__" gives Intro_2. Sixty-two a's and " b" make 64 characters:
    // the cut leaves "_" last, which goes too, so 62 a's remain. Where nothing remains, or what
    // remains is a tables' name as with "Music!", no name is suggested.
    std::vector<Case> cases = {
        {"not a module", {"pack", "-o", out, dir / "notes.txt"}, 1,
         dir / "notes.txt" + " is not a tracker module: it shows none of the headers of IT, XM, S3M or MOD "
                             "(give --type to pack it all the same)"},
        {"a name given", {"pack", "--name", "My Song (final)", "-o", out, song}, 2,
         "the name \"My Song (final)\" cannot be a package's (letters, digits and _ only): try --name My_Song_final "
         "(see umxtool pack --help)"},
        {"a name with a hyphen", {"pack", "--name", "CTF-Face-Music", "-o", out, song}, 2,
         "the name \"CTF-Face-Music\" cannot be a package's (letters, digits and _ only): try --name "
         "CTF_Face_Music (see umxtool pack --help)"},
        {"a name of other characters at either end", {"pack", "--name", "__(Intro)  2__", "-o", out, song}, 2,
         "the name \"__(Intro)  2__\" cannot be a package's (letters, digits and _ only): try --name Intro_2 "
         "(see umxtool pack --help)"},
        {"a name of letters outside ASCII", {"pack", "--name", "\u00C9t\u00E9 \u00E0 Paris", "-o", out, song}, 2,
         "the name \"\u00C9t\u00E9 \u00E0 Paris\" cannot be a package's (letters, digits and _ only): try --name t_Paris "
         "(see umxtool pack --help)"},
        {"a name too long", {"pack", "--name", std::string(64, 'a'), "-o", out, song}, 2,
         "the name \"" + std::string(64, 'a') + "\" cannot be a package's (1 to 63 characters): try --name " +
             std::string(63, 'a') + " (see umxtool pack --help)"},
        {"a name too long of other characters", {"pack", "--name", std::string(62, 'a') + " b", "-o", out, song}, 2,
         "the name \"" + std::string(62, 'a') + " b\" cannot be a package's (letters, digits and _ only): try --name " +
             std::string(62, 'a') + " (see umxtool pack --help)"},
        {"a name of nothing a name can be made of", {"pack", "--name", "(-)", "-o", out, song}, 2,
         "the name \"(-)\" cannot be a package's (letters, digits and _ only) (see umxtool pack --help)"},
        {"a name that mends to one of the tables'", {"pack", "--name", "Music!", "-o", out, song}, 2,
         "the name \"Music!\" cannot be a package's (letters, digits and _ only) (see umxtool pack --help)"},
        {"an empty name", {"pack", "--name", "", "-o", out, song}, 2,
         "the name \"\" cannot be a package's (1 to 63 characters) (see umxtool pack --help)"},
        {"a name the file gives, of nothing a name can be made of", {"pack", dir / "(-).mod"}, 2,
         "the name \"(-)\" cannot be a package's (letters, digits and _ only) (give one with --name) "
         "(see umxtool pack --help)"},
        {"an output that is no package", {"pack", "-o", dir / "foo.txt", song}, 2,
         "pack cannot write '" + dir / "foo.txt" + "': a package's file name ends in .umx (-o DIR/ puts NAME.umx in "
         "DIR) (see umxtool pack --help)"},
        {"an output without an extension", {"pack", "-o", dir / "MyMapMusic", song}, 2,
         "pack cannot write '" + dir / "MyMapMusic" + "': a package's file name ends in .umx (-o DIR/ puts NAME.umx "
         "in DIR) (see umxtool pack --help)"},
        {"an output that only ends in umx", {"pack", "-o", dir / "Songumx", song}, 2,
         "pack cannot write '" + dir / "Songumx" + "': a package's file name ends in .umx (-o DIR/ puts NAME.umx in "
         "DIR) (see umxtool pack --help)"},
        {"an output of an extension alone", {"pack", "-o", dir / ".umx", song}, 2,
         "pack cannot write '" + dir / ".umx" + "': a package's file name ends in .umx (-o DIR/ puts NAME.umx in "
         "DIR) (see umxtool pack --help)"},
        {"an output with .umx before its extension", {"pack", "--name", "Song", "-o", dir / "Song.umx.bak", song}, 2,
         "pack cannot write '" + dir / "Song.umx.bak" + "': a package's file name ends in .umx (-o DIR/ puts NAME.umx "
         "in DIR) (see umxtool pack --help)"},
        {"a tables' name the output gives", {"pack", "-o", dir / "MUSIC.umx", song}, 2,
         "the name \"MUSIC\" cannot be a package's: its tables hold None, Core, Engine, Class, Package and Music "
         "for their own (give one with --name) (see umxtool pack --help)"},
        {"a version", {"pack", "--version", "70", "-o", out, song}, 2,
         "--version: packages are written in version 61, 68 or 69, not 70 (see umxtool pack --help)"},
        {"a GUID", {"pack", "--guid", "00112233445566778899aabbccddeefg", "-o", out, song}, 2,
         "--guid: a GUID is 32 hex digits, not 00112233445566778899aabbccddeefg (see umxtool pack --help)"},
        {"an existing output", {"pack", "-o", dir / "taken.umx", song}, 1,
         song + ": " + dir / "taken.umx" + " exists (use --force to replace it)"},
        {"a missing module", {"pack", "-o", out, dir / "gone.mod"}, 1,
         "Cannot open file " + dir / "gone.mod" + " (No such file or directory)"},
        {"a type the header contradicts", {"pack", "--type", "mod", "-o", out, dir / "song.it"}, 2,
         "--type mod contradicts " + dir / "song.it" +
             ", whose header shows it (leave --type out to take the header's) (see umxtool pack --help)"},
        {"an empty module", {"pack", "-o", out, dir / "empty.it"}, 1,
         dir / "empty.it" + " is empty: there is no module in it to pack"},
        {"an empty module of a given type", {"pack", "--type", "it", "-o", out, dir / "empty.it"}, 1,
         dir / "empty.it" + " is empty: there is no module in it to pack"},
        {"a tables' name the module's file gives", {"pack", "-o", dir.Path().string(), dir / "Music.mod"}, 2,
         "the name \"Music\" cannot be a package's: its tables hold None, Core, Engine, Class, Package and Music "
         "for their own (give one with --name) (see umxtool pack --help)"},
    };
    // Each of the tables' own names, in any case.
    for (const char* own : {"none", "CORE", "Engine", "cLASS", "PackagE", "music"})
        cases.push_back({own, {"pack", "--name", own, "-o", out, song}, 2,
                         "the name \"" + std::string(own) +
                             "\" cannot be a package's: its tables hold None, Core, Engine, Class, Package and "
                             "Music for their own (see umxtool pack --help)"});
    // Taken after the last fixture is written and before the first run, so anything a refused run
    // adds or removes shows as a difference.
    const std::vector<std::string> before = Names(dir.Path());
    // The checks are not fatal, so one wrong message does not hide the others. Most rows share
    // out.umx, so a row that wrote it by mistake would make the rows after it fail as well: look
    // at the first failure.
    for (const Case& c : cases) {
        const ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err, "umxtool: " + c.err + "\n") << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(Names(dir.Path()), before) << c.what;
    }
    // The refused run must have left the old contents too, not only a file of that name.
    EXPECT_EQ(ReadFile(dir / "taken.umx"), "mine");
    // With --type, any bytes go in; a --type the header agrees with, and a
    // name that only holds one of the tables' own, are taken.
    EXPECT_EQ(RunTool({"pack", "--type", "it", "-o", out, dir / "notes.txt"}).status, 0);
    // Two things are accepted here: song.it starts with IMPM, which agrees with --type it, and
    // Musical passes because the tables' names are compared whole, not as beginnings.
    EXPECT_EQ(RunTool({"pack", "--type", "it", "--name", "Musical", "-o", dir / "it.umx", dir / "song.it"}).status, 0);
    TPackageTables tables;
    ReadPackageTables(dir / "it.umx", tables);
    EXPECT_EQ(tables.Name(tables.Music.at(0)), "Musical");
}

// The music object is named as the package, as the games' own are
// (Music/Foundry.umx holds Foundry), unless --name says otherwise; -o DIR
// puts NAME.umx into DIR. A name taken from a file's that no package can
// hold is made one that can, and a note says which.
TEST(UmxtoolPack, NamesTheMusicObjectAsThePackage)
{
    TempDir dir;
    WriteFile(dir / "song.mod", MakeMod());
    WriteFile(dir / "My Song (final).mod", MakeMod());
    std::filesystem::create_directories(dir / "Music");
    // A folder whose name ends in .umx: pack must see that it is a folder and write into it, not
    // take it for an output file that exists.
    std::filesystem::create_directories(dir / "Folder.umx");
    const std::string song = dir / "song.mod", mine = dir / "My Song (final).mod";
    // Builds the note expected on standard error when a name had to be changed. Such a run still
    // ends with status 0, unlike a bad --name, which is refused.
    const auto mended = [](const std::string& name, const std::string& from) {
        return "umxtool: note: the music object is named " + name + ": the name \"" + from +
               "\" cannot be a package's (letters, digits and _ only)\n";
    };
    // One successful packing. The args leave out "pack", which the loop puts in front, and out is
    // relative to the temporary folder, written just as the tool prints it.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out;   // the path printed and written
        std::string name;  // the music object's
        std::string err;
    };
    // The cases share one folder and none uses --force, so each needs an output path of its own.
    // When -o names a file, that file keeps its name and only the object's is mended: "My Map
    // (v2).umx" holds My_Map_v2. When the module gives the name, the file takes the mended one as
    // well: ./My_Song_final.umx.
    const std::vector<Case> cases = {
        {"the -o file's name", {"-o", "maps/MyMapMusic.umx", song}, "maps/MyMapMusic.umx", "MyMapMusic", ""},
        {".umx in any case", {"-o", "maps/Loud.UMX", song}, "maps/Loud.UMX", "Loud", ""},
        {"a file in folders still to be made", {"-o", "new/Deep/Level_1.Umx", song}, "new/Deep/Level_1.Umx",
         "Level_1", ""},
        {"--name over the -o file's", {"--name", "Theme", "-o", "maps/Other.umx", song}, "maps/Other.umx", "Theme",
         ""},
        {"the module's name without -o", {song}, "./song.umx", "song", ""},
        {"a folder", {"-o", "Music", song}, "Music/song.umx", "song", ""},
        {"a folder ending in /", {"--name", "Named", "-o", "Music/", song}, "Music/Named.umx", "Named", ""},
        {"a folder still to be made", {"-o", "made/", song}, "made/song.umx", "song", ""},
        {"a folder named as a package", {"-o", "Folder.umx", song}, "Folder.umx/song.umx", "song", ""},
        {"the -o file's name mended", {"-o", "maps/My Map (v2).umx", song}, "maps/My Map (v2).umx", "My_Map_v2",
         mended("My_Map_v2", "My Map (v2)")},
        {"the -o file's name of a hyphen mended", {"-o", "maps/DM-Deck16-Music.umx", song},
         "maps/DM-Deck16-Music.umx", "DM_Deck16_Music", mended("DM_Deck16_Music", "DM-Deck16-Music")},
        {"the module's name mended", {mine}, "./My_Song_final.umx", "My_Song_final",
         mended("My_Song_final", "My Song (final)")},
        {"the module's name mended, into a folder", {"-o", "Music", mine}, "Music/My_Song_final.umx",
         "My_Song_final", mended("My_Song_final", "My Song (final)")},
    };
    const std::string cd = "cd " + ShellQuote(dir.Path().string()) + " &&";
    for (const Case& c : cases) {
        std::vector<std::string> args = {"pack"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult r = RunTool(args, cd);
        // Fatal, as without a package there is nothing to read back; the label tells which case
        // stopped the test.
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, c.out + "\n") << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        TPackageTables tables;
        ReadPackageTables(dir / c.out, tables);
        ASSERT_EQ(tables.Music.size(), 1u) << c.what;
        EXPECT_EQ(tables.Name(tables.Music[0]), c.name) << c.what;
    }
}

// The window's reading stays with the window: info says nothing of it on an
// Unreal Tournament or Deus Ex package pack made, unless asked with -v.
TEST(UmxtoolPack, InfoOfAPackSaysNothingOfTheWindowUnlessAsked)
{
    TempDir dir;
    WriteFile(dir / "song.mod", MakeMod());
    // Version 61 is left out because there the fixed places can find the module, as the test of
    // the window above shows.
    for (const char* version : {"68", "69"}) {
        const std::string package = dir / (std::string("v") + version + ".umx");
        const ToolResult packed = RunTool({"pack", "--version", version, "-o", package, dir / "song.mod"});
        ASSERT_EQ(packed.status, 0) << packed.err;
        EXPECT_EQ(packed.err, "") << version;
        const ToolResult info = RunTool({"info", package});
        EXPECT_EQ(info.status, 0) << version;
        EXPECT_EQ(info.err, "") << version;
        // The position expected in the note is read from the package itself with the window's
        // reader, so it need not be written here as a number that shifts with the layout.
        TPackageSummary window;
        ReadPackageSummary(package, window);
        // With -v the note is the whole of standard error, and it goes there rather than among the
        // facts info prints.
        EXPECT_EQ(RunTool({"info", "-v", package}).err, "umxtool: note: " + package + ": the window reads File Pos= " +
                                                            std::to_string(window.FilePos) + " here\n")
            << version;
    }
}

// A module the 32-bit offsets cannot reach is refused before a byte is
// written; a sparse file makes one without filling the disk.
TEST(UmxtoolPack, RefusesAModuleTooLargeForAPackage)
{
    TempDir dir;
    const std::string huge = dir / "huge.it";
    // The header of an IT module, so that the file is refused for its size and not for being no
    // module.
    WriteFile(huge, "IMPM");
    // That is 2147483648 bytes, one more than a signed 32-bit number can hold. The wide type is
    // needed because the same shift on a 32-bit int does not give that positive value. Growing the
    // file leaves a hole after the four bytes written.
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 31);
    const ToolResult r = RunTool({"pack", "-o", dir / "huge.umx", huge});
    EXPECT_EQ(r.status, 1);
    // The limit is matched only by its first digits, 2147483, so the test does not depend on the
    // exact number of bytes left for the module.
    EXPECT_NE(r.err.find(huge + " is too large for a package: 2147483648 bytes, of at most 2147483"),
              std::string::npos)
        << r.err;
    // The refusal must come before the output is created, so not even an empty package may be
    // there.
    EXPECT_FALSE(std::filesystem::exists(dir / "huge.umx"));
}
