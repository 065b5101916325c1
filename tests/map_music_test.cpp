// A map's music read from its LevelInfo and MusicEvents: every field, the
// properties passed over, and one clear message for each damaged field.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>
#include <string>

#include "Fixtures.h"
#include "MapWriter.h"
#include "package/Failure.h"
#include "package/InputFile.h"
#include "package/MapMusic.h"
#include "package/PackageTables.h"

using namespace fixtures;
using namespace fixtures::map_ref;

// GoogleTest finds a PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// the type it prints and not in the unnamed namespace below. It gives a failed comparison readable
// references such as "MyLevel.Inside (in map)".
void PrintTo(const TMusicRef& r, std::ostream* os) { *os << r.Package << "." << r.Name << (r.InMap ? " (in map)" : ""); }

namespace {

TMapMusic ReadMap(const TempDir& dir, const UnrealMap& map)
{
    // The name is fixed, so a test that writes "map.unr" into the same folder again puts another
    // map in this one's place. DamagedMap does so after its first reading.
    const std::string path = dir / "map.unr";
    WriteFile(path, map.bytes);
    return ReadMapMusic(path);
}

// Package and object share one name here, so a reading that swapped the two fields would still
// match. The cases that expect Finale and Inside are the ones that tell them apart.
TMusicRef Foundry() { return {"Foundry", "Foundry", false}; }

// The music of the default map, changed by a case.
TMapMusic DefaultMusic()
{
    // These values have to agree with what MapSpec{} writes into the LevelInfo. Events stays
    // empty, as the default map is expected to have none.
    TMapMusic m;
    m.Title = "Foundry Deck", m.Author = "Tests", m.Song = Foundry(), m.SongSection = 2, m.CdTrack = 5;
    return m;
}

// One case: MakeMap writes the spec, and the reading must equal DefaultMusic() after expect has
// changed it.
struct Reading {
    const char* name;
    MapSpec spec;
    // An empty body says that the layout may vary but the music may not. A case that replaces
    // levelInfo starts with m = {} instead, because none of the default properties are in its map
    // any more.
    std::function<void(TMapMusic&)> expect;  // from DefaultMusic()
};

// Without this GoogleTest would describe a failed case by the raw bytes of the struct.
void PrintTo(const Reading& r, std::ostream* os) { *os << r.name; }

class MapReading : public testing::TestWithParam<Reading> {};

TEST_P(MapReading, FindsTheLevelInfosMusic)
{
    const Reading& r = GetParam();
    TempDir dir;
    // The whole struct is compared, not just the fields a case speaks of, so a value that strays
    // into another field fails the case too.
    TMapMusic expected = DefaultMusic();
    r.expect(expected);
    EXPECT_EQ(ReadMap(dir, MakeMap(r.spec).map), expected);
}

// Everything the reading must pass over before the music: a struct, array
// elements with indices of one, two and four bytes, a float, a name, sizes
// of one, two and four bytes, and elements past the first of the very
// properties it reads.
std::vector<MapProperty> Clutter()
{
    // The float is an int property with its type changed. Its value is passed over, so only its
    // size matters to the test.
    MapProperty wide = IntProperty("Bulk", 1);
    wide.type = kFloat;
    // The indices 5, 300 and 70'000 need one, two and four bytes, and so do the struct sizes 12,
    // 300 and 70'000. A size or index read at the wrong width throws off where the next property
    // begins. The last three carry wrong values under names the reading wants, with array indices
    // 1, 3 and 1: a reading that ignored the index would take "Not the title" for the title.
    return {StructProperty("Camera", "Vector", std::string(12, '\x7F')), Element(IntProperty("Tags", 9), 5),
            Element(IntProperty("Tags", 9), 300), Element(IntProperty("Tags", 9), 70'000),
            Element(ByteProperty("Team", 1), 2, 4), wide, NameProperty("Tag", "LevelInfo"),
            StructProperty("Fog", "Plane", std::string(300, '\x01')), StructProperty("Zone", "Big", std::string(70'000, 'z')),
            Element(StrProperty("Title", "Not the title"), 1), Element(ObjectProperty("Song", kSound), 3),
            Element(ByteProperty("SongSection", 9), 1, 2)};
}

std::vector<MapProperty> WithClutter(std::vector<MapProperty> properties)
{
    std::vector<MapProperty> all = Clutter();
    // The real properties go in after the first three, so there is clutter on both sides. The
    // decoy elements of Title, Song and SongSection then come later than the real ones and would
    // overwrite them if they were taken.
    all.insert(all.begin() + 3, properties.begin(), properties.end());
    return all;
}

// This has to be defined above kReadings. Objects at namespace scope in one source file are
// initialised in order, and kReadings copies this vector while it is being built.
const std::vector<MapProperty> kDefault = MapSpec{}.levelInfo;

// A spec of {} is the default map. OtherTypes stores -10 in an int called Song, the very number of
// the default song's import, so that nothing but the type tells it from a real reference.
// TitleUpToItsZero passes the length 9 (four characters, the zero, four more), since a std::string
// made from the literal alone would end at "Deck". SongNone, object 0, must read the same as a map
// that stores no song.
const Reading kReadings[] = {
    {"AsWritten", {}, [](TMapMusic&) {}},
    {"Version68", {.version = 68}, [](TMapMusic&) {}},
    {"Version64", {.version = 64}, [](TMapMusic&) {}},
    {"Version61", {.version = 61}, [](TMapMusic&) {}},
    {"NothingStored", {.levelInfo = {}}, [](TMapMusic& m) { m = {}; }},
    {"SongNone", {.levelInfo = {ObjectProperty("Song", 0)}}, [](TMapMusic& m) { m = {}; }},
    {"SongInAGroup", {.levelInfo = {ObjectProperty("Song", kGroupedSong)}},
     [](TMapMusic& m) { m = {}, m.Song = TMusicRef{"Foundry", "Finale", false}; }},
    {"SongInTheMap", {.levelInfo = {ObjectProperty("Song", kInMapSong)}},
     [](TMapMusic& m) { m = {}, m.Song = TMusicRef{"MyLevel", "Inside", true}; }},
    {"OlderStringTitles",
     {.levelInfo = {StringProperty("Title", "Old Deck", 64), StringProperty("Author", "Someone", 7)}},
     [](TMapMusic& m) { m = {}, m.Title = "Old Deck", m.Author = "Someone"; }},
    {"StateFrameNode0", {.stateNode = 0}, [](TMapMusic&) {}},
    {"StateFrameNodeNot0", {.stateNode = 300}, [](TMapMusic&) {}},
    {"NamesInAnyCase", {.levelInfo = {StrProperty("TITLE", "Loud"), ByteProperty("cdtrack", 7)}},
     [](TMapMusic& m) { m = {}, m.Title = "Loud", m.CdTrack = 7; }},
    {"PassesOverWhatItDoesNotRead", {.levelInfo = WithClutter(kDefault)}, [](TMapMusic&) {}},
    {"PassesOverWhatItDoesNotReadWithAStateFrame", {.levelInfo = WithClutter(kDefault), .stateNode = 2},
     [](TMapMusic&) {}},
    // A property of another type than the engine's is not the engine's.
    {"OtherTypes", {.levelInfo = {IntProperty("SongSection", 3), StrProperty("CdTrack", "5"), IntProperty("Song", -10)}},
     [](TMapMusic& m) { m = {}; }},
    {"TitleUpToItsZero", {.levelInfo = {StrProperty("Title", std::string("Deck\0Rest", 9))}},
     [](TMapMusic& m) { m = {}, m.Title = "Deck"; }},
    {"OnlyTheFirstActorCounts",
     {.leftovers = {{StrProperty("Title", "Copied One"), ObjectProperty("Song", kGroupedSong)},
                    {StrProperty("Title", "Copied Two"), ByteProperty("CdTrack", 9)}}},
     [](TMapMusic&) {}},
    {"AmongFillers", {.fillers = 20, .fillerBytes = 500}, [](TMapMusic&) {}},
    {"Events",
     {.events = {{ObjectProperty("Song", kGroupedSong), ByteProperty("SongSection", 4), ByteProperty("CdTrack", 3),
                  ByteProperty("Transition", 5), BoolProperty("bSilence", true), BoolProperty("bOnceOnly", false),
                  BoolProperty("bAffectAllPlayers", true)},
                 {},
                 WithClutter({BoolProperty("bsilence", false), ByteProperty("Transition", 9),
                              ObjectProperty("Song", kInMapSong)})}},
     [](TMapMusic& m) {
         // The values follow the order of the struct's fields, not that of the stored properties.
         // The second event stores nothing and keeps its defaults beside its name. The third shows
         // section 0 although its clutter has a SongSection of 9, because that one is element 1 of
         // an array. Its transition 9 comes back as stored, although the names run out before it.
         m.Events = {{"MusicEvent0", TMusicRef{"Foundry", "Finale", false}, 4, 3, 5, true, false, true},
                     {"MusicEvent1"},
                     {"MusicEvent2", TMusicRef{"MyLevel", "Inside", true}, 0, {}, 9, false, {}, {}}};
     }},
};

// The case name becomes part of the test's name, so it has to be unique in the table and made of
// letters and digits. GoogleTest refuses spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Maps, MapReading, testing::ValuesIn(kReadings),
                         [](const auto& info) { return std::string(info.param.name); });

// 0 to 8191 in two bytes, as long as the data offsets and sizes it replaces.
std::string Compact2(std::int32_t value) { return {static_cast<char>(0x40 | (value & 0x3F)), static_cast<char>(value >> 6)}; }

// For fields of a fixed four bytes, such as table offsets and counts. Any value fits there without
// moving what follows, which does not hold for a compact index.
void Put32(std::string& b, std::size_t at, std::int32_t v) { PutInt32LE(b, at, v); }

// One case: a spec that reads well, the change that spoils it, and the exact text of the failure
// that must follow.
struct Damage {
    const char* name;
    std::function<void(MapFixture&)> damage;
    std::string message;  // "$P" stands for the path; "$D" for "Damaged package $P: "
    // Set only where the field to damage is missing from the default map, such as an event's data,
    // a struct's name or a state frame.
    MapSpec spec{};
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedMap : public testing::TestWithParam<Damage> {};

// Each case starts from one good map and changes one field.
TEST_P(DamagedMap, GetsOneClearMessage)
{
    const Damage& d = GetParam();
    TempDir dir;
    MapFixture f = MakeMap(d.spec);
    // This call stands outside the try block, so a map that was already bad ends the test with an
    // unexpected exception and cannot pass by chance with the expected message.
    ReadMap(dir, f.map);  // good before the damage
    d.damage(f);
    const std::string path = dir / "map.unr";
    WriteFile(path, f.map.bytes);

    std::string expected = d.message;
    // "$D" goes first because its replacement brings in a "$P" of its own. "$Dthe header runs
    // past" becomes "Damaged package $P: the header runs past", and the next step fills in the
    // path.
    if (const auto at = expected.find("$D"); at != std::string::npos)
        expected.replace(at, 2, "Damaged package $P: ");
    if (const auto at = expected.find("$P"); at != std::string::npos)
        expected.replace(at, 2, path);
    try {
        // The result is dropped, since only the exception counts. A return without one reaches
        // ADD_FAILURE.
        ReadMapMusic(path);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        // The text must match in full, so rewording a message in the reader means changing the
        // table too. An exception of another type is not caught here and fails the test by itself.
        EXPECT_EQ(std::string(f.what()), expected);
    }
}

// The default map's LevelInfo, its properties in order and its Level's actor list.
const MapExportAt& LevelInfo(const MapFixture& f) { return f.map.Export(f.levelInfo); }
// Properties are found by their place in the default list: Title is 0 and Song is 2. These helpers
// therefore fit only cases that leave levelInfo as it is. The StructNameOutOfRange case, whose
// list is Clutter, indexes the properties itself.
std::size_t TitleSizeAt(const MapFixture& f) { return LevelInfo(f).properties[0].sizeAt; }
std::size_t TitleValueAt(const MapFixture& f) { return LevelInfo(f).properties[0].valueAt; }
std::size_t SongValueAt(const MapFixture& f) { return LevelInfo(f).properties[2].valueAt; }
// The actor list starts where the Level's own properties end. Its count is in the first four
// bytes, and the index of the first actor starts at byte 8, hence the + 8 in the cases below.
std::size_t ActorsAt(const MapFixture& f) { return f.map.Export(f.level).tailAt; }

// Replacements keep the length of what they replace, or every later offset would be wrong and
// another message would come first. Object numbers above 0 are exports counted from 1, those below
// 0 are imports, and 0 is none. A compact index up to 63 either way takes one byte: 60 is its own
// byte, and 0xBF is the sign bit with 63, so -63. Compact2(8000) gives 0x40 and 0x7D, as 8000 is
// 125 times 64. "60 of 24" counts the names of the case's map, which are 32 once Clutter is in it.
const Damage kDamage[] = {
    {"NoTag", [](MapFixture& f) { f.map.bytes[0] = 'X'; }, "$P is not an Unreal package"},
    {"LaterEngine", [](MapFixture& f) { f.map.bytes[f.map.versionAt] = static_cast<char>(128); },
     "$P is a package of a later engine (version 128), not a map of Unreal's first engine"},
    {"NoLevel", [](MapFixture& f) { f.map.bytes.replace(f.map.Export(f.level).classAt, 1, Compact(kBrushClass)); },
     "$P is not a map: it holds no Level"},
    {"HeaderCut", [](MapFixture& f) { f.map.bytes.resize(30); }, "$Dthe header runs past the end of the file"},
    {"NameTableCut",
     [](MapFixture& f) { Put32(f.map.bytes, f.map.nameOffsetAt, static_cast<std::int32_t>(f.map.bytes.size() - 3)); },
     "$Dthe name table runs past the end of the file"},
    // Its last byte, a name index in range, is the first field of an import.
    {"ImportTableCut",
     [](MapFixture& f) { Put32(f.map.bytes, f.map.importOffsetAt, static_cast<std::int32_t>(f.map.bytes.size() - 1)); },
     "$Dthe import table runs past the end of the file"},
    {"ExportTableCut", [](MapFixture& f) { f.map.bytes.resize(f.map.bytes.size() - 2); },
     "$Dthe export table runs past the end of the file"},
    {"ExportCountHuge", [](MapFixture& f) { Put32(f.map.bytes, f.map.exportCountAt, INT_MAX); },
     "$Dthe export count 2147483647 is out of range"},
    {"ExportClassOutOfRange", [](MapFixture& f) { f.map.bytes[LevelInfo(f).classAt] = static_cast<char>(0xBF); },
     "$Dexport 3's class refers to object -63, which is not in the package"},
    {"LevelDataOutside", [](MapFixture& f) { f.map.bytes.replace(f.map.Export(f.level).serialOffsetAt, 2, Compact2(8000)); },
     "$Dthe data of export 5 (MyLevel) lies outside the file"},
    {"LevelListsNoActors", [](MapFixture& f) { Put32(f.map.bytes, ActorsAt(f), 0); },
     "$Dlevel export 5 (MyLevel) lists no actors"},
    {"ActorCountBeyondItsData", [](MapFixture& f) { Put32(f.map.bytes, ActorsAt(f), 1000); },
     "$Dthe actor count 1000 of level export 5 (MyLevel) is out of range"},
    {"ActorCountNegative", [](MapFixture& f) { Put32(f.map.bytes, ActorsAt(f), -2); },
     "$Dthe actor count -2 of level export 5 (MyLevel) is out of range"},
    {"ActorListCut", [](MapFixture& f) { f.map.bytes.replace(f.map.Export(f.level).serialSizeAt, 1, Compact(4)); },
     "$Dthe actor list of level export 5 (MyLevel) runs past the end of its data"},
    {"FirstActorOutOfRange", [](MapFixture& f) { f.map.bytes[ActorsAt(f) + 8] = 60; },
     "$Dthe first actor of level export 5 (MyLevel) refers to object 60, which is not in the package"},
    {"FirstActorABrush", [](MapFixture& f) { f.map.bytes[ActorsAt(f) + 8] = 4; },
     "$Dthe first actor of level export 5 (MyLevel) is export 4 (Brush0), not a LevelInfo"},
    {"FirstActorNone", [](MapFixture& f) { f.map.bytes[ActorsAt(f) + 8] = 0; },
     "$Dthe first actor of level export 5 (MyLevel) is none, not a LevelInfo"},
    {"FirstActorAnImport", [](MapFixture& f) { f.map.bytes.replace(ActorsAt(f) + 8, 1, Compact(kLevelInfoClass)); },
     "$Dthe first actor of level export 5 (MyLevel) is import 4 (LevelInfo), not a LevelInfo"},
    {"LevelInfoDataOutside",
     [](MapFixture& f) { f.map.bytes.replace(LevelInfo(f).serialOffsetAt, 2, Compact2(8000)); },
     "$Dthe data of export 3 (LevelInfo0) lies outside the file"},
    {"SongASound", [](MapFixture& f) { f.map.bytes.replace(SongValueAt(f), 1, Compact(kSound)); },
     "$Dproperty Song of export 3 (LevelInfo0) is import 13 (Click), not an object of class Music"},
    {"SongAPackage", [](MapFixture& f) { f.map.bytes.replace(SongValueAt(f), 1, Compact(kSongPackage)); },
     "$Dproperty Song of export 3 (LevelInfo0) is import 9 (Foundry), not an object of class Music"},
    {"SongABrush", [](MapFixture& f) { f.map.bytes[SongValueAt(f)] = 4; },
     "$Dproperty Song of export 3 (LevelInfo0) is export 4 (Brush0), not an object of class Music"},
    {"SongOutOfRange", [](MapFixture& f) { f.map.bytes.replace(SongValueAt(f), 1, Compact(-60)); },
     "$Dproperty Song of export 3 (LevelInfo0) refers to object -60, which is not in the package"},
    {"OuterChainLoops", [](MapFixture& f) { Put32(f.map.bytes, f.map.Import(kSongPackage).packageAt, kSong); },
     "$Dthe outer chain of import 10 (Foundry) loops"},
    {"OuterChainOutOfRange", [](MapFixture& f) { Put32(f.map.bytes, f.map.Import(kSongPackage).packageAt, -40); },
     "$Dimport 9 refers to object -40, which is not in the package"},
    {"PropertyPastItsObject", [](MapFixture& f) { f.map.bytes[TitleSizeAt(f)] = static_cast<char>(200); },
     "$Dproperty Title of export 3 (LevelInfo0) runs past the end of its data"},
    {"ValuePastItsSize", [](MapFixture& f) { f.map.bytes[TitleSizeAt(f)] = 3; },
     "$Dproperty Title of export 3 (LevelInfo0) runs past the end of its stated size"},
    {"NegativeTextLength", [](MapFixture& f) { f.map.bytes.replace(TitleValueAt(f), 1, Compact(-3)); },
     "$Dproperty Title of export 3 (LevelInfo0) has a text length of -3"},
    {"PropertyNameOutOfRange", [](MapFixture& f) { f.map.bytes[LevelInfo(f).properties[1].nameAt] = 60; },
     "$Da property of export 3 (LevelInfo0) names name 60 of 24"},
    {"PropertyListCut", [](MapFixture& f) { f.map.bytes.replace(LevelInfo(f).serialSizeAt, 1, Compact(1)); },
     "$Dthe property list of export 3 (LevelInfo0) runs past the end of its data"},
    {"NoNone", [](MapFixture& f) { f.map.bytes[LevelInfo(f).noneAt] = 63; },
     "$Da property of export 3 (LevelInfo0) names name 63 of 24"},
    {"StructNameOutOfRange", [](MapFixture& f) { f.map.bytes[LevelInfo(f).properties[0].structAt] = 50; },
     "$Dproperty Camera of export 3 (LevelInfo0) names name 50 of 32", {.levelInfo = Clutter()}},
    {"StateFrameCut", [](MapFixture& f) { f.map.bytes.replace(LevelInfo(f).serialSizeAt, 1, Compact(3)); },
     "$Dthe state frame of export 3 (LevelInfo0) runs past the end of its data", {.stateNode = 1}},
    {"EventDataOutside",
     [](MapFixture& f) { f.map.bytes.replace(f.map.Export(f.events[0]).serialOffsetAt, 2, Compact2(8000)); },
     "$Dthe data of export 6 (MusicEvent0) lies outside the file", {.events = {{BoolProperty("bSilence", true)}}}},
    {"EventSongASound", [](MapFixture& f) { f.map.bytes.replace(f.map.Export(f.events[0]).properties[0].valueAt, 1, Compact(kSound)); },
     "$Dproperty Song of export 6 (MusicEvent0) is import 13 (Click), not an object of class Music",
     {.events = {{ObjectProperty("Song", kSong)}}}},
};

// DamagedMap runs once for each row of kDamage, under the row's name. The same rules for names
// hold as for the readings above.
INSTANTIATE_TEST_SUITE_P(Fields, DamagedMap, testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MapMusic, NamesEachTransition)
{
    EXPECT_EQ(TransitionName(static_cast<int>(MusicTransition::None)), "none");
    EXPECT_EQ(TransitionName(static_cast<int>(MusicTransition::Segue)), "segue");
    EXPECT_EQ(TransitionName(static_cast<int>(MusicTransition::SlowFade)), "slow fade");
    // The reading hands on transitions it has no name for, like the 9 among the events above, so
    // the naming has to answer for numbers past both ends. It gives an empty string.
    EXPECT_EQ(TransitionName(6), "");
    EXPECT_EQ(TransitionName(-1), "");
}

// A map of 5 MB, its Level and LevelInfo among thousands of objects with
// data and its tables at the end, as real maps are: the reading costs a
// small share of its bytes.
TEST(MapMusic, ReadsASmallShareOfABigMap)
{
    TempDir dir;
    // The one event is there so that the reading has to find an object beyond the LevelInfo among
    // the fillers.
    const MapFixture f = MakeMap({.events = {{ByteProperty("Transition", 3)}}, .fillers = 2'500, .fillerBytes = 1'000});
    // The share checked below says something only for a big file: in a small one the header and
    // tables alone could be more than a twentieth.
    ASSERT_GT(f.map.bytes.size(), 5'000'000u);
    const std::string path = dir / "big.unr";
    WriteFile(path, f.map.bytes);
    const InputFile file(path);
    // This form reads through a file the caller keeps open, which is how the test can ask for the
    // count afterwards.
    const TMapMusic music = ReadMapMusic(file, path);
    EXPECT_EQ(music.Title, "Foundry Deck");
    // An ASSERT, because the next line indexes the vector and must not run when it is empty.
    ASSERT_EQ(music.Events.size(), 1u);
    EXPECT_EQ(music.Events[0].Transition, 3);
    // Guards the limit below, which a counter that never moved would also meet.
    EXPECT_GT(file.BytesRead(), 0);
    // For 5'000'000 bytes the limit is 250'000.
    EXPECT_LT(file.BytesRead(), file.Size() / 20) << file.BytesRead() << " of " << file.Size();
}

TEST(MapMusic, CountsTheBytesThatArrive)
{
    TempDir dir;
    WriteFile(dir / "five", "12345");
    const InputFile file(dir / "five");
    char buffer[10];
    // Ten bytes are asked for at 3 of a file of five, so two arrive. The next read gets its four,
    // and the one at 9, past the end, gets none and does not throw. The count is 6, where the
    // bytes asked for would come to 24.
    file.ReadAt(3, buffer);
    file.ReadAt(0, std::span(buffer, 4));
    file.ReadAt(9, buffer);
    EXPECT_EQ(file.BytesRead(), 2 + 4);
}

}  // namespace
