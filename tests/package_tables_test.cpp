// Reading packages by their own tables: the exact module of each version's
// layout, and one clear message for each damaged field.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "Fixtures.h"
#include "ModuleWriter.h"
#include "PackageWriter.h"
#include "package/Failure.h"
#include "package/PackageTables.h"

using namespace fixtures;

namespace {

// One form of package to write and read back: its version, how many music objects it holds, and
// whether their modules are left out.
struct Layout {
    int version;
    int exports;
    bool stub;
};

class TableLayout : public testing::TestWithParam<Layout> {};

TEST_P(TableLayout, FindsEveryMusicExportsExactModule)
{
    const Layout& l = GetParam();
    TempDir dir;
    const std::string mod = MakeMod();
    // The licensee number is not 0, so a reading that mixed it into the version would fail the
    // check on Version.
    const UnrealPackage p =
        MakeUnrealPackage({.version = l.version, .licensee = 3, .type = "mod", .module = mod, .exports = l.exports, .stub = l.stub});
    WriteFile(dir / "p.umx", p.bytes);

    TPackageTables t;
    ReadPackageTables(dir / "p.umx", t);
    EXPECT_EQ(t.Version, l.version);
    EXPECT_EQ(t.Licensee, 3);
    EXPECT_EQ(t.PackageSize, static_cast<std::int64_t>(p.bytes.size()));
    // An ASSERT, because the loop uses the same index into p.exports and would run past its end if
    // the reading found more objects than were written.
    ASSERT_EQ(t.Music.size(), static_cast<std::size_t>(l.exports));
    for (std::size_t i = 0; i < t.Music.size(); ++i) {
        EXPECT_EQ(t.Name(t.Music[i]), "Song");
        EXPECT_EQ(t.Type(t.Music[i]), "mod");
        // The offset is checked for stubs as well: a module of size 0 still has a place where it
        // would begin.
        EXPECT_EQ(t.Music[i].Offset, static_cast<std::int64_t>(p.exports[i].moduleAt));
        EXPECT_EQ(t.Music[i].Size, l.stub ? 0 : static_cast<std::int64_t>(mod.size()));
        if (!l.stub) {
            // This checks the writer, not the reading. Without it the offsets could agree with
            // each other and still point at the wrong bytes.
            EXPECT_EQ(p.bytes.substr(p.exports[i].moduleAt, mod.size()), mod);
        }
    }
}

// Each version appears with one object, and the oldest and newest also with two, where the second
// object's offset is put to the test. Stubs are tried in 61, 68 and 69.
INSTANTIATE_TEST_SUITE_P(Layouts, TableLayout,
                         testing::Values(Layout{61, 1, false}, Layout{68, 1, false}, Layout{69, 1, false},
                                         Layout{69, 2, false}, Layout{61, 2, false}, Layout{69, 1, true},
                                         Layout{68, 1, true}, Layout{61, 1, true}, Layout{64, 1, false},
                                         Layout{66, 1, false}),
                         [](const auto& info) {
                             // Version, count and stub make each name unique, for example V69x2 or
                             // V61x1Stub. Two equal rows would give two tests of one name, which
                             // GoogleTest refuses.
                             return "V" + std::to_string(info.param.version) + "x" +
                                    std::to_string(info.param.exports) + (info.param.stub ? "Stub" : "");
                         });

// For the header's counts and offsets and an import's package, which are fixed at four bytes and
// can take any value in place.
void Put32(std::string& b, std::size_t at, std::int32_t v) { PutInt32LE(b, at, v); }

struct Damage {
    const char* name;
    std::function<void(UnrealPackage&)> damage;
    std::string message;  // "$P" stands for the path; "$D" for "Damaged package $P: "
    // Only the case about names without a stated length asks for another version.
    int version = 69;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedTable : public testing::TestWithParam<Damage> {};

// Each case starts from one good package and changes one field.
TEST_P(DamagedTable, GetsOneClearMessage)
{
    const Damage& d = GetParam();
    TempDir dir;
    // The module is 100 letters and no real music, since the tables are read without looking into
    // it. Its length matters to the cases: 100 is above 63 and so takes two bytes as a compact
    // index, the room that the replacement sizes are made for.
    UnrealPackage p = MakeUnrealPackage({.version = d.version, .type = "s3m", .module = std::string(100, 'm')});
    d.damage(p);
    const std::string path = dir / "p.umx";
    WriteFile(path, p.bytes);

    std::string expected = d.message;
    // The order counts: the text put in for "$D" holds a "$P", which the next step turns into the
    // path.
    if (const auto at = expected.find("$D"); at != std::string::npos)
        expected.replace(at, 2, "Damaged package $P: ");
    if (const auto at = expected.find("$P"); at != std::string::npos)
        expected.replace(at, 2, path);
    TPackageTables t;
    try {
        ReadPackageTables(path, t);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        // The whole text is compared, so a message with the wrong export number or value fails as
        // surely as a missing one.
        EXPECT_EQ(std::string(f.what()), expected);
    }
}

// Replacements keep the length of the field, so only the named field is wrong. In the six bytes
// 0x40, 0x80 four times and 0x01, the fifth still announces another, which is one too many. 0x85
// is the sign bit with 5, so -5. With 8 names the last valid index is 7, and 8 is the first one
// out of range. Name indices this small take one byte, which puts an import's package at + 2 and
// its name at + 6. Compact(70'000) takes three bytes and so covers the first name's length and the
// two bytes after it.
const Damage kDamage[] = {
    {"NoTag", [](UnrealPackage& p) { p.bytes[0] = 'X'; }, "$P is not an Unreal package"},
    {"ThreeBytes", [](UnrealPackage& p) { p.bytes.resize(3); }, "$P is not an Unreal package"},
    {"HeaderCut", [](UnrealPackage& p) { p.bytes.resize(30); }, "$Dthe header runs past the end of the file"},
    {"NameCountHuge", [](UnrealPackage& p) { Put32(p.bytes, p.nameCountAt, INT_MAX); },
     "$Dthe name count 2147483647 is out of range"},
    {"NameCountNegative", [](UnrealPackage& p) { Put32(p.bytes, p.nameCountAt, -1); },
     "$Dthe name count -1 is out of range"},
    {"ImportCountBeyondTheFile", [](UnrealPackage& p) { Put32(p.bytes, p.importCountAt, 100'000); },
     "$Dthe import count 100000 is out of range"},
    {"ExportCountHuge", [](UnrealPackage& p) { Put32(p.bytes, p.exportCountAt, INT_MIN); },
     "$Dthe export count -2147483648 is out of range"},
    {"NameOffsetOutside", [](UnrealPackage& p) { Put32(p.bytes, p.nameOffsetAt, 1'000'000); },
     "$Dthe name table starts outside the file, at 1000000"},
    {"ExportOffsetInTheHeader", [](UnrealPackage& p) { Put32(p.bytes, p.exportOffsetAt, 8); },
     "$Dthe export table starts outside the file, at 8"},
    {"NameTableCut", [](UnrealPackage& p) { Put32(p.bytes, p.nameOffsetAt, static_cast<std::int32_t>(p.bytes.size() - 3)); },
     "$Dthe name table runs past the end of the file"},
    {"NameLengthHuge", [](UnrealPackage& p) { p.bytes.replace(p.nameAt[0], 3, Compact(70'000)); },
     "$Dname 0 has a length of 70000"},
    {"CompactLongerThan5Bytes",
     [](UnrealPackage& p) { p.bytes.replace(p.exports[0].at, 6, std::string("\x40\x80\x80\x80\x80\x01", 6)); },
     "$Da compact index in the export table is longer than 5 bytes"},
    {"ExportNameOutOfRange", [](UnrealPackage& p) { p.bytes[p.exports[0].nameAt] = 60; },
     "$Dexport 1 names name 60 of 8"},
    {"ExportClassOutOfRange", [](UnrealPackage& p) { p.bytes[p.exports[0].at] = static_cast<char>(0x85); },
     "$Dexport 1's class refers to object -5, which is not in the package"},
    {"ImportPackageOutOfRange", [](UnrealPackage& p) { Put32(p.bytes, p.importAt[0] + 2, 7); },
     "$Dimport 1 refers to object 7, which is not in the package"},
    {"ImportNameOutOfRange", [](UnrealPackage& p) { p.bytes[p.importAt[1] + 6] = 9; },
     "$Dimport 2 names name 9 of 8"},
    {"DataOutsideTheFile", [](UnrealPackage& p) { p.bytes.replace(p.exports[0].serialOffsetAt, 2, Compact(8000)); },
     "$Dthe data of music export 1 lies outside the file"},
    {"PropertiesBeforeTheModule", [](UnrealPackage& p) { p.bytes[p.objectDataAt] = 2; },
     "$Dmusic export 1 has properties before its module, which this reading does not know"},
    {"FormatNameOutOfRange", [](UnrealPackage& p) { p.bytes[p.exports[0].formatAt] = 8; },
     "$Dmusic export 1 names name 8 of 8"},
    {"ModulePastItsData", [](UnrealPackage& p) { p.bytes.replace(p.exports[0].moduleSizeAt, 2, Compact(101)); },
     "$Dthe module of music export 1 runs past the end of its data"},
    // 5 in two bytes, as long as the size it replaces.
    {"DataCutShort", [](UnrealPackage& p) { p.bytes.replace(p.exports[0].serialSizeAt, 2, std::string("\x45\x00", 2)); },
     "$Dthe data of music export 1 runs past the end of its data"},
    {"NoMusicClass", [](UnrealPackage& p) { p.bytes[p.importAt[0] + 6] = static_cast<char>(p.typeIndex); },
     "$P holds no music"},
    {"V61NameNeverEnds",
     [](UnrealPackage& p) {
         // Cuts the file just inside its first name and adds 70'000 letters with no zero among
         // them. That is more than the limit of 65536, so the limit is met before the end of the
         // file, which would give a different message.
         p.bytes.resize(p.namesAt + 2);
         p.bytes += std::string(70'000, 'n');
     },
     "$Da name in the name table is longer than 65536 bytes", 61},
};

INSTANTIATE_TEST_SUITE_P(Fields, DamagedTable, testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// A 1 GiB package, its tables at the end, is answered from a few reads of
// its head and its tail: the gap between them is a hole, never read.
TEST(PackageTables, ReadsOnlyWhatItNeedsOfAHugePackage)
{
    TempDir dir;
    const UnrealPackage p = MakeUnrealPackage({.type = "s3m", .module = std::string(100, 'm')});
    // 1'073'741'824 bytes. The table offsets are signed 32-bit numbers, so a gap twice as large
    // would no longer fit.
    constexpr std::size_t kGap = std::size_t{1} << 30;
    // The head is all that lies before the import table. The import and export tables move back by
    // the gap, so their two offsets in the header are raised by it, while the offset of the name
    // table stays.
    std::string head = p.bytes.substr(0, p.importsAt);
    Put32(head, p.importOffsetAt, static_cast<std::int32_t>(p.importsAt + kGap));
    Put32(head, p.exportOffsetAt, static_cast<std::int32_t>(p.exportsAt + kGap));
    const std::string path = dir / "big.umx";
    WriteFile(path, head);
    // Growing the file this way fills it with zeros without writing them, and many file systems
    // then store no data for the gap.
    std::filesystem::resize_file(path, p.importsAt + kGap);
    // Append mode puts the tail right after the gap. Opening with "wb" would empty the file first.
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fwrite(p.bytes.data() + p.importsAt, 1, p.bytes.size() - p.importsAt, f);
    // Closing writes out what is still buffered, so it has to come before the reading.
    std::fclose(f);

    TPackageTables t;
    ReadPackageTables(path, t);
    ASSERT_EQ(t.Music.size(), 1u);
    // The module lies in the head, so its offset is the one from before the gap was put in. Only
    // the file's size grows by the gap.
    EXPECT_EQ(t.Music[0].Offset, static_cast<std::int64_t>(p.moduleAt));
    EXPECT_EQ(t.PackageSize, static_cast<std::int64_t>(p.bytes.size() + kGap));
}

}  // namespace
