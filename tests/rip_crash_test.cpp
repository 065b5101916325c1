// umxtool rip killed at every file operation of a rerun in turn, then run
// again: whatever the moment, the next run finishes the album as a run that
// was never stopped makes it, touches nothing of its user's, and leaves no
// temporary file. The rerun renders (a package added, which renumbers the
// rest), moves tracks in a ring (two modules of one title whose packages
// swap names), retags (another artist) and removes (a package taken out).
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "S3mWriter.h"
#include "ToolRunner.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// Every call in turn; under the sanitizers, whose every run takes several
// times as long, every UMX_CRASH_STRIDE-th (the plain build stops at each).
#ifndef UMX_CRASH_STRIDE
#define UMX_CRASH_STRIDE 1
#endif
constexpr int kStride = UMX_CRASH_STRIDE;

// What the shell says of a run that strace killed.
constexpr int kKilled = 128 + 9;

// A command's prefix that runs it under strace, killed at the `n`th use of
// the system call `call`. LeakSanitizer cannot run under a tracer: off for
// that run alone.
std::string KilledAt(const std::string& call, int n)
{
    return "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -o /dev/null -qq -e trace=" +
           call + " -e inject=" + call + ":signal=KILL:when=" + std::to_string(n);
}

std::string Module(const char* title, int amplitude)
{
    return MakeS3m({.orders = {0, 1}, .amplitude = amplitude, .title = title});
}

void Package(const std::string& path, const char* name, const std::string& module)
{
    WriteFile(path, MakeUnrealPackage({.name = name, .type = "s3m", .module = module}).bytes);
}

// Every file of the album by its name; the manifest without the times the
// files were written at, which no two runs share.
std::map<std::string, std::string> Album(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFile(entry.path().string());
    if (files.count("rip.json") != 0) {
        nlohmann::json manifest = nlohmann::json::parse(files["rip.json"]);
        for (const char* list : {"tracks", "earlier"})
            for (auto& file : manifest[list])
                file.erase("modified");
        if (manifest["playlist"].is_object())
            manifest["playlist"].erase("modified");
        files["rip.json"] = manifest.dump(1);
    }
    return files;
}

// The names whose files differ, or that one side lacks.
std::vector<std::string> Differences(const std::map<std::string, std::string>& now,
                                     const std::map<std::string, std::string>& expected)
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : now)
        if (expected.count(name) == 0 || expected.at(name) != bytes)
            names.push_back(name);
    for (const auto& [name, bytes] : expected)
        if (now.count(name) == 0)
            names.push_back(name);
    return names;
}

struct CrashWorkspace {
    TempDir dir;
    std::string music = dir / "Game/Music";
    std::string out = dir / "out";
    std::string album = dir / "out/Game";
    std::string first = dir / "first";  // the album as the first run left it
    std::string same1 = Module("Same", 40);
    std::string same2 = Module("Same", 60);
    std::string format;

    explicit CrashWorkspace(std::string f) : format(std::move(f))
    {
        fs::create_directories(music);
        Package(music + "/A.umx", "Alpha", Module("Alpha", 50));
        Package(music + "/G.umx", "Gone", Module("Gone", 30));
        Package(music + "/P1.umx", "Same", same1);
        Package(music + "/P2.umx", "Same", same2);
        EXPECT_EQ(Rip("First").status, 0);
        // The user's own, beside rip's: a note, and files under the names
        // rip would first think of for a move aside in the ring.
        WriteFile(album + "/notes.txt", "mine");
        for (const char* track : {"03 Same (P1).", "04 Same (P2)."})
            WriteFile(album + "/.rip-moving-1-" + track + format, "also mine");
        EXPECT_EQ(std::system(("cp -a " + ShellQuote(album) + " " + ShellQuote(first)).c_str()), 0);
        Change();
    }
    // The rerun's Music folder: one package more, one less, two swapped.
    void Change() const
    {
        Package(music + "/0.umx", "New", Module("New", 70));
        fs::remove(music + "/G.umx");
        Package(music + "/P1.umx", "Same", same2);
        Package(music + "/P2.umx", "Same", same1);
    }
    // The first run's Music folder again.
    void PutBack() const
    {
        fs::remove(music + "/0.umx");
        Package(music + "/G.umx", "Gone", Module("Gone", 30));
        Package(music + "/P1.umx", "Same", same1);
        Package(music + "/P2.umx", "Same", same2);
    }
    ToolResult Rip(const char* artist, const std::string& prefix = "") const
    {
        return RunTool({"rip", "--jobs", "1", "--loops", "1", "--fade", "0", "--format", format, "--artist", artist,
                        "-o", out, music},
                       prefix);
    }
    void Restore() const
    {
        fs::remove_all(album);
        EXPECT_EQ(std::system(("cp -a " + ShellQuote(first) + " " + ShellQuote(album)).c_str()), 0);
    }
};

}  // namespace

// FLAC takes new tags in place; WAV is written anew beside the old file.
class RipCrash : public testing::TestWithParam<const char*> {};

TEST_P(RipCrash, ARerunKilledAtAnyFileOperationIsFinishedByTheNextRun)
{
    CrashWorkspace w(GetParam());
    const ToolResult clean = w.Rip("Second");
    ASSERT_EQ(clean.status, 0) << clean.err;
    // The rerun did all four kinds of work, or the test proves little.
    for (const char* said : {"renamed for the album's new order", "retagged, not rendered again", "removed "})
        EXPECT_NE(clean.err.find(said), std::string::npos) << said << "\n" << clean.err;
    const std::map<std::string, std::string> expected = Album(w.album);
    const std::map<std::string, std::string> firstAlbum = Album(w.first);
    ASSERT_EQ(expected.at("notes.txt"), "mine");
    for (const char* track : {"03 Same (P1).", "04 Same (P2)."})
        ASSERT_EQ(expected.at(".rip-moving-1-" + std::string(track) + w.format), "also mine");

    // Each call that changes the folder, killed at its first use, its
    // second... until a run gets through: every use of each is a stop once.
    // One call at a time, for each counts its own uses: killed at a write's
    // third use, say, a run never reaches a rename's third.
    const std::vector<std::string> kinds = {"rename", "renameat2", "linkat", "write", "pwrite64", "fsync", "unlink"};
    for (const std::string& calls : kinds) {
        int stops = 0;
        for (int n = 1;; n += kStride) {
            SCOPED_TRACE(calls + " killed at call " + std::to_string(n));
            w.Restore();
            const ToolResult killed = w.Rip("Second", KilledAt(calls, n));
            if (killed.status == 0)
                break;
            ASSERT_EQ(killed.status, kKilled) << killed.err;
            ++stops;
            const ToolResult again = w.Rip("Second");
            ASSERT_EQ(again.status, 0) << again.err;
            // Byte for byte, names and all: no track holds another's music,
            // nothing of the user's changed, no temporary file is left.
            const auto now = Album(w.album);
            ASSERT_EQ(Differences(now, expected), std::vector<std::string>{})
                << "now:\n" << (now.count("rip.json") ? now.at("rip.json") : "") << "\nexpected:\n" << expected.at("rip.json")
                << "\n" << again.err << "\nplaylist now:\n" << (now.count("Game.m3u8") ? now.at("Game.m3u8") : "")
                << "\nexpected:\n" << expected.at("Game.m3u8");

            // Stopped between two moves of a ring, with the packages put
            // back as they were: each track is known by its bytes, never by
            // the name it was left under, and the first album comes back.
            if (calls.starts_with("rename")) {
                w.Restore();
                (void)w.Rip("Second", KilledAt(calls, n));
                w.PutBack();
                const ToolResult back = w.Rip("First");
                w.Change();
                ASSERT_EQ(back.status, 0) << back.err;
                ASSERT_EQ(Differences(Album(w.album), firstAlbum), std::vector<std::string>{}) << back.err;
            }
        }
        // Only a FLAC file takes its tags in place, in one positioned write.
        if (calls != "pwrite64" || w.format == "flac") {
            EXPECT_GT(stops, 0) << calls;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RipCrash, testing::Values("flac", "wav"));
