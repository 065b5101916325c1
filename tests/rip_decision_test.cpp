// What a rip decides against its earlier manifest and a snapshot of the
// album's folder, with no file system: what both umxtool and the page do with
// each track (keep, move, retag, render), the moves in an order that never
// takes a name still to be left, and which leftovers go at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/AudioFile.h"
#include "operations/ModuleRendering.h"
#include "rip/RipSteps.h"

namespace {

struct Module {
    std::string sha;
    std::string title;
    double seconds;
};

// An album of one-section modules, numbered and named by the real rules,
// as a rip of them in FLAC at the defaults makes it.
RipAlbum AlbumOf(const std::vector<Module>& modules)
{
    RipAlbum album;
    album.request.format = WithQuality(PickFormat("", "flac"), QualityOf({}).audio);
    album.request.quality = QualityOf({});
    album.request.album = "Game";
    album.name = AlbumName(album.request);
    album.shownDir = "out/Game";
    album.record = StartRecord(album.request);
    for (const Module& m : modules) {
        RipModule module;
        module.sha256 = m.sha;
        module.packages = {m.title + ".umx"};
        module.name = m.title;
        module.packageName = m.title;
        module.survey = RipSurvey{m.title, "", {m.seconds}, {1}, {false}};
        album.modules.push_back(std::move(module));
    }
    album.tracks = NumberTracks(album.modules, album.request, album.record, {});
    return album;
}

// The manifest a whole run of `album` leaves, its files at `modified`, and
// the snapshot of its folder then.
struct Earlier {
    RipRecord record;
    RipSnapshot snapshot;
};
Earlier RippedWhole(RipAlbum album, std::int64_t modified = 1000)
{
    Earlier earlier;
    for (std::size_t t = 0; t < album.tracks.size(); ++t) {
        const std::uintmax_t bytes = 100 + t;
        album.Rendered(t, "", {album.tracks[t].file, bytes, modified, std::nullopt}, 44100, {});
        earlier.snapshot[album.tracks[t].file] = {true, bytes, modified, std::nullopt};
    }
    earlier.record = RipRecord::Parse(album.ManifestText(), "rip.json");
    return earlier;
}

std::vector<std::string> Notes(RipReport& report, std::vector<std::string>& notes)
{
    report.note = [&](const std::string& note, RipHint) { notes.push_back(note); };
    return notes;
}

std::vector<std::string> FilesOf(const RipAlbum& album)
{
    std::vector<std::string> files;
    for (const RipTrack& track : album.tracks)
        files.push_back(track.file);
    return files;
}

}  // namespace

TEST(RipDecision, AWholeEarlierRunIsKeptAndNothingIsRendered)
{
    const std::vector<Module> modules = {{"a", "Alpha", 10}, {"b", "Beta", 20}};
    const Earlier earlier = RippedWhole(AlbumOf(modules));
    RipAlbum album = AlbumOf(modules);
    std::vector<std::string> notes;
    RipReport report;
    Notes(report, notes);
    album.earlier = EarlierFiles(earlier.record, earlier.snapshot, album.shownDir, report);
    const RipDecision decision = album.Decide(earlier.record, earlier.snapshot, report);
    EXPECT_TRUE(decision.moves.empty());
    EXPECT_TRUE(decision.retags.empty());
    EXPECT_TRUE(decision.renders.empty());
    EXPECT_EQ(decision.kept, 2u);
    EXPECT_EQ(notes, (std::vector<std::string>{"2 tracks were ripped before the same way and are whole: kept"}));
    EXPECT_EQ(album.Done(), 2u);
    EXPECT_TRUE(album.Leftovers(earlier.snapshot).empty());
}

TEST(RipDecision, EachTrackByWhatTheFolderHoldsOfItsEarlierFile)
{
    // One case per track's file: as left, changed by its user (size, time,
    // or bytes of the same size), gone; recorded with a hash (the time only
    // spares reading the file), and without (manifests of before, by size
    // and time alone). A hash of "?" stands for a file whose bytes the
    // executor was not asked to read: never taken for rip's.
    struct Case {
        const char* what;
        RipFolderEntry entry;
        bool timeRecorded;
        bool hashRecorded;
        bool changed;
        bool rendered;
    };
    const auto entry = [](bool regular, std::uintmax_t bytes, std::int64_t modified, const char* hash = nullptr) {
        return RipFolderEntry{regular, bytes, modified, hash ? std::optional<std::string>(hash) : std::nullopt};
    };
    const std::vector<Case> cases = {
        {"as left", entry(true, 100, 1000), true, true, false, false},
        {"another size", entry(true, 99, 1000), true, true, true, false},
        {"another time, the same bytes", entry(true, 100, 2000, "h"), true, true, false, false},
        {"another time, other bytes of that size", entry(true, 100, 2000, "x"), true, true, true, false},
        {"another time, bytes not read", entry(true, 100, 2000), true, true, true, false},
        {"no time recorded, the same bytes", entry(true, 100, 5555, "h"), false, true, false, false},
        {"no time recorded, a tag edited in place", entry(true, 100, 5555, "x"), false, true, true, false},
        {"not a regular file", entry(false, 0, 0), true, true, false, true},
        {"before hashes: another time", entry(true, 100, 2000), true, false, true, false},
        {"before hashes: no time recorded, any time now", entry(true, 100, 5555), false, false, false, false},
        {"before hashes: no time recorded, another size", entry(true, 7, 5555), false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RipAlbum first = AlbumOf({{"a", "Alpha", 10}});
        first.Rendered(0, "",
                       {first.tracks[0].file, 100, c.timeRecorded ? std::optional<std::int64_t>(1000) : std::nullopt,
                        c.hashRecorded ? std::optional<std::string>("h") : std::nullopt},
                       44100, {});
        const RipRecord before = RipRecord::Parse(first.ManifestText(), "rip.json");
        RipAlbum album = AlbumOf({{"a", "Alpha", 10}});
        const RipSnapshot snapshot = {{album.tracks[0].file, c.entry}};
        std::vector<std::string> notes;
        RipReport report;
        Notes(report, notes);
        album.earlier = EarlierFiles(before, snapshot, album.shownDir, report);
        const RipDecision decision = album.Decide(before, snapshot, report);
        EXPECT_EQ(decision.renders.size(), c.rendered ? 1u : 0u);
        EXPECT_EQ(album.tracks[0].state, c.rendered ? RipTrack::State::Pending : RipTrack::State::Done);
        // A file its user changed is theirs: said once, not rip's to replace.
        EXPECT_EQ(album.Replaces(album.tracks[0].file), c.entry.regular && !c.changed);
        const bool told = std::find(notes.begin(), notes.end(),
                                    "out/Game/01 Alpha.flac was changed since it was ripped: kept") != notes.end();
        EXPECT_EQ(told, c.changed);
    }
}

TEST(RipDecision, TracksThatSwapNamesGoByAHiddenNameFirst)
{
    // The modules trade places and titles: each new name is the other's old one.
    const Earlier earlier = RippedWhole(AlbumOf({{"a", "One", 10}, {"b", "Two", 20}}));
    RipAlbum album = AlbumOf({{"b", "One", 20}, {"a", "Two", 10}});
    std::vector<std::string> notes;
    RipReport report;
    Notes(report, notes);
    album.earlier = EarlierFiles(earlier.record, earlier.snapshot, album.shownDir, report);
    const RipDecision decision = album.Decide(earlier.record, earlier.snapshot, report);
    std::vector<std::string> steps;
    for (const RipMove& move : decision.moves)
        steps.push_back(move.from + " -> " + move.to + (move.aside ? " (aside)" : ""));
    EXPECT_EQ(steps, (std::vector<std::string>{"02 Two.flac -> .rip-moving-1-02 Two.flac (aside)",
                                               "01 One.flac -> 02 Two.flac",
                                               ".rip-moving-1-02 Two.flac -> 01 One.flac"}));
    // Their comments changed with their packages: both retagged, neither rendered.
    EXPECT_EQ(decision.retags, (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(decision.renders.empty());
    for (const RipMove& move : decision.moves) {
        ASSERT_TRUE(album.Moves(move));
        album.Moved(move, "", report);
    }
    album.TellMoves(decision, report);
    EXPECT_EQ(notes.back(), "2 tracks renamed for the album's new order and titles");
    EXPECT_TRUE(album.earlier.empty());
}

TEST(RipDecision, AMoveOntoAFileRipDidNotMakeIsRefusedAndOnlyThatTrackFails)
{
    // A new module comes first: Alpha moves to 02, where the user keeps a
    // file of their own; the new one is rendered.
    const Earlier earlier = RippedWhole(AlbumOf({{"a", "Alpha", 10}}));
    RipAlbum album = AlbumOf({{"n", "New", 30}, {"a", "Alpha", 10}});
    RipSnapshot snapshot = earlier.snapshot;
    snapshot["02 Alpha.flac"] = {true, 5, 5, std::nullopt};
    std::vector<RipFailure> failures;
    RipReport report;
    report.failed = [&](const RipFailure& f) { failures.push_back(f); };
    album.earlier = EarlierFiles(earlier.record, snapshot, album.shownDir, report);
    const RipDecision decision = album.Decide(earlier.record, snapshot, report);
    ASSERT_EQ(decision.moves.size(), 1u);
    EXPECT_EQ(decision.moves[0].refused, "out/Game/02 Alpha.flac exists");
    EXPECT_EQ(decision.renders, (std::vector<std::size_t>{0}));
    album.Moved(decision.moves[0], "", report);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].package, "Alpha.umx");
    // What happened, and that a file is in the way: each front says how to go on.
    EXPECT_EQ(failures[0].error, "out/Game/02 Alpha.flac exists");
    EXPECT_EQ(failures[0].hint, RipHint::InTheWay);
    EXPECT_EQ(album.tracks[1].state, RipTrack::State::Failed);
    EXPECT_TRUE(album.failed);
}

// A file its user changed comes with its hint; the words are each front's.
TEST(RipDecision, AChangedFileIsToldWithItsHint)
{
    const Earlier earlier = RippedWhole(AlbumOf({{"a", "Alpha", 10}}));
    RipSnapshot snapshot = earlier.snapshot;
    snapshot["01 Alpha.flac"].modified = 9;
    std::vector<RipHint> hints;
    RipReport report;
    report.note = [&](const std::string&, RipHint hint) { hints.push_back(hint); };
    (void)EarlierFiles(earlier.record, snapshot, "out/Game", report);
    EXPECT_EQ(hints, (std::vector<RipHint>{RipHint::Changed}));
}

TEST(RipDecision, RendersComeLongestFirstAndLeftoversAreWhatTheAlbumNoLongerNames)
{
    // An earlier run in FLAC; now Ogg: every track rendered, the FLAC files
    // removed once the run is whole, a changed one left to its user.
    RipAlbum flac = AlbumOf({{"a", "Alpha", 10}, {"b", "Beta", 30}, {"c", "Gamma", 20}});
    const Earlier earlier = RippedWhole(flac);
    RipAlbum album = AlbumOf({{"a", "Alpha", 10}, {"b", "Beta", 30}, {"c", "Gamma", 20}});
    album.request.format = WithQuality(PickFormat("", "ogg"), QualityOf({}).audio);
    album.record = StartRecord(album.request);
    album.tracks = NumberTracks(album.modules, album.request, album.record, {});
    RipSnapshot snapshot = earlier.snapshot;
    snapshot["03 Gamma.flac"].modified = 9;
    std::vector<std::string> notes;
    RipReport report;
    Notes(report, notes);
    album.earlier = EarlierFiles(earlier.record, snapshot, album.shownDir, report);
    const RipDecision decision = album.Decide(earlier.record, snapshot, report);
    EXPECT_EQ(decision.renders, (std::vector<std::size_t>{1, 2, 0}));
    EXPECT_DOUBLE_EQ(decision.seconds, 60);
    EXPECT_EQ(FilesOf(album), (std::vector<std::string>{"01 Alpha.ogg", "02 Beta.ogg", "03 Gamma.ogg"}));
    for (std::size_t t : decision.renders)
        album.Rendered(t, "", {album.tracks[t].file, 1, 1, std::nullopt}, 10, report);
    const std::vector<std::string> leftovers = album.Leftovers(snapshot);
    EXPECT_EQ(leftovers, (std::vector<std::string>{"01 Alpha.flac", "02 Beta.flac"}));
    album.Removed("01 Alpha.flac", report);
    EXPECT_EQ(notes.back(),
              "removed out/Game/01 Alpha.flac: an earlier rip made it and the album no longer holds it");
    // One that could not be removed is still listed as rip's.
    ASSERT_EQ(album.earlier.size(), 1u);
    EXPECT_EQ(album.earlier[0].file, "02 Beta.flac");
    EXPECT_NE(album.ManifestText().find("\"earlier\": [\n    {\n      \"file\": \"02 Beta.flac\""), std::string::npos)
        << album.ManifestText();
}
