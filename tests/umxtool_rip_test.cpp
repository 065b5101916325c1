// umxtool rip over a game's Music folder the tests make: which tracks come
// out under which names and tags, what the playlist and the manifest say,
// and what a second run, other jobs and other options do.
#include <flacfile.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <xiphcomment.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "RenderWorkspace.h"
#include "S3mWriter.h"
#include "ToolRunner.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// Three sections, the last of which strikes no note.
S3mSpec ThreeSections()
{
    return {.orders = {0, 1, 255, 2, 255, 3, 255}, .patterns = 4, .silentFrom = 3, .title = "Three Title"};
}

// Game/Music: "Alpha" in two packages under two names, the three-section
// "Three", a stub and a package cut short.
struct RipWorkspace {
    TempDir dir;
    std::string music = dir / "Game/Music";
    std::string alpha = MakeS3m({.orders = {0, 1}, .title = "Alpha Title"});
    std::string three = MakeS3m(ThreeSections());
    std::string out = dir / "out";

    RipWorkspace()
    {
        fs::create_directories(music);
        WriteFile(music + "/A.umx", MakeUnrealPackage({.name = "Alpha", .type = "s3m", .module = alpha}).bytes);
        WriteFile(music + "/B.umx", MakeUnrealPackage({.name = "AlphaCopy", .type = "s3m", .module = alpha}).bytes);
        WriteFile(music + "/C.umx", MakeUnrealPackage({.name = "Three", .type = "s3m", .module = three}).bytes);
        WriteFile(music + "/D.umx", MakeUnrealPackage({.name = "Stub", .type = "s3m", .stub = true}).bytes);
        const std::string whole = MakeUnrealPackage({.name = "Cut", .type = "s3m", .module = three}).bytes;
        WriteFile(music + "/E.umx", whole.substr(0, whole.size() / 2));
    }
    // Once through without a fade, unless `extra` says otherwise: quick.
    ToolResult Rip(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> args = {"rip", "-o", out, "--artist", "Tester"};
        if (std::find(extra.begin(), extra.end(), "--loops") == extra.end())
            args.insert(args.end(), {"--loops", "1", "--fade", "0"});
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(music);
        return RunTool(args);
    }
    std::string Album(const std::string& name = "") const { return out + "/Game/" + name; }
};

// A FLAC track's Vorbis comment `key` as TagLib reads it; one given twice
// reads "first|second".
std::string Tag(const std::string& path, const char* key)
{
    TagLib::FLAC::File file(path.c_str());
    const TagLib::Ogg::XiphComment* comment = file.xiphComment();
    if (comment == nullptr || !comment->contains(key))
        return "(none)";
    return comment->fieldListMap()[key].toString("|").to8Bit(true);
}

std::string Sha256Of(const std::string& bytes)
{
    TempDir dir;
    WriteFile(dir / "m", bytes);
    FILE* pipe = ::popen(("sha256sum " + ShellQuote(dir / "m")).c_str(), "r");
    char hex[65] = {};
    const bool read = pipe != nullptr && std::fread(hex, 1, 64, pipe) == 64;
    if (pipe != nullptr)
        ::pclose(pipe);
    return read ? hex : "";
}

// Every file under `folder` by its name: its bytes.
std::map<std::string, std::string> Files(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFile(entry.path().string());
    return files;
}

const std::vector<std::string> kTracks = {"01 Alpha.flac", "02 Three - Section 0.flac", "03 Three - Section 1.flac"};

}  // namespace

TEST(UmxtoolRip, RipsEachSoundingSectionOnceAsATaggedTrack)
{
    RipWorkspace w;
    const ToolResult r = w.Rip();
    EXPECT_EQ(r.status, 1) << r.err;  // E.umx is cut short; the rest is still ripped
    std::string expectedOut;
    for (const std::string& track : kTracks)
        expectedOut += w.Album(track) + "\n";
    EXPECT_EQ(r.out, expectedOut);
    EXPECT_NE(r.err.find(w.music + "/D.umx: Stub holds no module data: listed as a stub"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(w.music + "/C.umx: Three, section 2 renders to silence: left out"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("umxtool: Damaged package " + w.music + "/E.umx: "), std::string::npos) << r.err;

    std::vector<std::string> names;
    for (const auto& [name, bytes] : Files(w.Album()))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"01 Alpha.flac", "02 Three - Section 0.flac",
                                               "03 Three - Section 1.flac", "Game.m3u8", "rip.json"}));

    // Each track is what render makes of that section, sample for sample.
    const std::vector<std::pair<std::string, std::string>> sources = {
        {w.music + "/A.umx", "0"}, {w.music + "/C.umx", "0"}, {w.music + "/C.umx", "1"}};
    for (std::size_t t = 0; t < kTracks.size(); ++t) {
        TempDir rendered;
        const std::string wav = rendered / "r.wav";
        ASSERT_EQ(RunTool({"render", "--section", sources[t].second, "-o", wav, sources[t].first}).status, 0);
        const Audio track = ReadAudio(w.Album(kTracks[t]));
        EXPECT_EQ(track.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << kTracks[t];
        EXPECT_EQ(track.samples, ReadAudio(wav).samples) << kTracks[t];
    }

    const nlohmann::json m = nlohmann::json::parse(ReadFile(w.Album("rip.json")));
    EXPECT_EQ(m["album"], "Game");
    ASSERT_EQ(m["tracks"].size(), 3u);
    struct Tags {
        std::string title, number, comment;
    };
    const std::vector<Tags> tags = {{"Alpha Title", "1", "A.umx, module Alpha"},
                                    {"Three Title (Section 0)", "2", "C.umx, module Three"},
                                    {"Three Title (Section 1)", "3", "C.umx, module Three"}};
    for (std::size_t t = 0; t < kTracks.size(); ++t) {
        const std::string path = w.Album(kTracks[t]);
        EXPECT_EQ(Tag(path, "TITLE"), tags[t].title);
        EXPECT_EQ(Tag(path, "ALBUM"), "Game");
        EXPECT_EQ(Tag(path, "ARTIST"), "Tester");
        EXPECT_EQ(Tag(path, "TRACKNUMBER"), tags[t].number);
        EXPECT_EQ(Tag(path, "TRACKTOTAL"), "3");
        EXPECT_EQ(Tag(path, "COMMENT"), tags[t].comment);
        EXPECT_EQ(m["tracks"][t]["tags"]["track"], tags[t].number + "/3");  // as manifests have always said
    }

    std::string playlist = "#EXTM3U\n";
    for (std::size_t t = 0; t < kTracks.size(); ++t) {
        const nlohmann::json& track = m["tracks"][t];
        EXPECT_EQ(track["order"], t + 1);
        EXPECT_EQ(track["file"], kTracks[t]);
        const Audio audio = ReadAudio(w.Album(kTracks[t]));
        EXPECT_NEAR(track["length"].get<double>(), audio.samples.size() / 2 / 44100.0, 0.001);
        playlist += "#EXTINF:" + std::to_string(std::lround(track["length"].get<double>())) + "," + tags[t].title +
                    "\n" + kTracks[t] + "\n";
    }
    EXPECT_EQ(m["tracks"][0]["packages"], (nlohmann::json{w.music + "/A.umx", w.music + "/B.umx"}));
    EXPECT_EQ(m["tracks"][0]["module"], "Alpha");
    EXPECT_EQ(m["tracks"][0]["sha256"], Sha256Of(w.alpha));
    EXPECT_EQ(m["tracks"][2]["sha256"], Sha256Of(w.three));
    EXPECT_EQ(m["tracks"][2]["section"], 1);
    EXPECT_EQ(m["leftOut"], (nlohmann::json::parse(R"([{"packages": [")" + w.music + R"(/C.umx"], "module": "Three",
        "section": 2, "sha256": ")" + Sha256Of(w.three) + R"(", "why": "renders to silence"}])")));
    EXPECT_EQ(m["stubs"], (nlohmann::json::parse(R"([{"package": ")" + w.music + R"(/D.umx", "module": "Stub"}])")));
    ASSERT_EQ(m["failed"].size(), 1u);
    EXPECT_EQ(m["failed"][0]["package"], w.music + "/E.umx");
    EXPECT_EQ(ReadFile(w.Album("Game.m3u8")), playlist);
}

TEST(UmxtoolRip, TagsFromNamesThatAreNoUtf8ReadAsWindows1252)
{
    TempDir dir;
    const std::string music = dir / "Spiel\xe9/Music";
    fs::create_directories(music);
    WriteFile(music + "/A.umx",
              MakeUnrealPackage({.name = "Alpha", .type = "s3m", .module = MakeS3m({.orders = {0}})}).bytes);
    const ToolResult r =
        RunTool({"rip", "-o", dir / "out", "--artist", "Caf\xe9", "--loops", "1", "--fade", "0", music});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> tracks;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "out"))
        if (entry.path().extension() == ".flac")
            tracks.push_back(entry.path().string());
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(Tag(tracks[0], "ALBUM"), "Spiel\u00e9");
    EXPECT_EQ(Tag(tracks[0], "ARTIST"), "Caf\u00e9");
    EXPECT_EQ(Tag(tracks[0], "TRACKNUMBER"), "1");
    EXPECT_EQ(Tag(tracks[0], "TRACKTOTAL"), "1");

    // The manifest says what the tags say: the next run keeps the track.
    const ToolResult again =
        RunTool({"rip", "-o", dir / "out", "--artist", "Caf\xe9", "--loops", "1", "--fade", "0", music});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("1 track was ripped before the same way and is whole: kept"), std::string::npos)
        << again.err;
}

TEST(UmxtoolRip, ASecondRunWritesNothingAndJobsChangeNoByte)
{
    RipWorkspace w;
    ASSERT_EQ(w.Rip({"--jobs", "1"}).status, 1);
    const auto first = Files(w.Album());
    std::map<std::string, struct stat> before;
    for (const auto& [name, bytes] : first)
        ::stat(w.Album(name).c_str(), &before[name]);

    const ToolResult again = w.Rip({"--jobs", "2"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("3 tracks were ripped before the same way and are whole: kept"), std::string::npos)
        << again.err;
    for (const auto& [name, bytes] : first) {
        struct stat now {};
        ::stat(w.Album(name).c_str(), &now);
        EXPECT_EQ(now.st_ino, before[name].st_ino) << name << " was written again";
    }

    // Rendered anew on two jobs, every byte is the same.
    const ToolResult forced = w.Rip({"--jobs", "2", "--force"});
    EXPECT_EQ(forced.status, 1);
    EXPECT_NE(forced.out.find("01 Alpha.flac"), std::string::npos);
    EXPECT_EQ(Files(w.Album()), first);
}

TEST(UmxtoolRip, OtherOptionsRenderAgainButAFileRipDidNotMakeIsKept)
{
    RipWorkspace w;
    ASSERT_EQ(w.Rip().status, 1);
    const ToolResult looped = w.Rip({"--loops", "2"});  // the later one counts
    EXPECT_EQ(looped.status, 1);
    EXPECT_NE(looped.out.find("01 Alpha.flac"), std::string::npos) << looped.err;

    // A file of that name that no rip made is never replaced unasked.
    RipWorkspace fresh;
    fs::create_directories(fresh.Album());
    WriteFile(fresh.Album("01 Alpha.flac"), "mine");
    const ToolResult r = fresh.Rip();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(fresh.Album("01 Alpha.flac")), "mine");
    EXPECT_NE(r.err.find("exists (use --force to replace it)"), std::string::npos) << r.err;
}

TEST(UmxtoolRip, RefusesWhatTheFormatCannotHoldBeforeRendering)
{
    RipWorkspace w;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--format", "mp3", "--bits", "24"}, "mp3 holds no 24-bit samples"},
        {{"--format", "aiff"}, "the formats are flac, opus, ogg, mp3 and wav, not aiff"},
        {{"--jobs", "0"}, "a whole number of jobs from 1 to 256, not 0"},
    };
    for (const Case& c : cases) {
        const ToolResult r = w.Rip(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(w.out)) << c.message;
    }
}

TEST(UmxtoolRip, CtrlCLeavesTheWholeTracksAndAManifestOfThem)
{
    TempDir dir;
    const std::string music = dir / "Game/Music";
    fs::create_directories(music);
    // A long module, rendered first as the longest, and a short one that is
    // done while the long one still renders.
    const std::string longModule = MakeS3m({.orders = {0, 1, 2, 3, 4, 5, 6, 7}, .patterns = 8, .rows = 64});
    WriteFile(music + "/A.umx", MakeUnrealPackage({.name = "Long", .type = "s3m", .module = longModule}).bytes);
    WriteFile(music + "/B.umx", MakeUnrealPackage({.name = "Short", .type = "s3m", .module = MakeS3m({})}).bytes);
    const std::string out = dir / "out";
    const std::string album = out + "/Game";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execl(UMXTOOL_PATH, UMXTOOL_PATH, "rip", "--jobs", "2", "--loops", "40", "-o", out.c_str(), music.c_str(),
                nullptr);
        ::_exit(127);
    }
    bool shortDone = false;
    for (int i = 0; i < 60'000 && !shortDone; ++i) {
        shortDone = ReadFile(album + "/rip.json").find("02 Short.flac") != std::string::npos;
        if (!shortDone)
            ::usleep(1000);
    }
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(shortDone) << "the short track never appeared in the manifest";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(album))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"02 Short.flac", "Game.m3u8", "rip.json"}));
    const nlohmann::json m = nlohmann::json::parse(ReadFile(album + "/rip.json"));
    ASSERT_EQ(m["tracks"].size(), 1u);
    EXPECT_EQ(m["tracks"][0]["file"], "02 Short.flac");
    // The length is kept to the millisecond: 22 frames at most apart.
    EXPECT_NEAR(static_cast<double>(ReadAudio(album + "/02 Short.flac").samples.size() / 2),
                m["tracks"][0]["length"].get<double>() * 44100, 23);
}
