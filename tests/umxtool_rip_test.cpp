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

#include "GameMaps.h"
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
    // 255 is the S3M order list's end mark, so the list falls into three sections: patterns 0 and
    // 1, then pattern 2, then pattern 3. With silentFrom at 3, only that last section is silent,
    // which makes it section 2 counted from 0.
    return {.orders = {0, 1, 255, 2, 255, 3, 255}, .patterns = 4, .silentFrom = 3, .title = "Three Title"};
}

// Game/Music: "Alpha" in two packages under two names, the three-section
// "Three", a stub and a package cut short.
struct RipWorkspace {
    // dir has to stay the first member. The paths below are built from it in order of declaration,
    // and the folder must outlive them.
    TempDir dir;
    std::string music = dir / "Game/Music";
    // The constructor wraps this module and `three` in packages, and tests hash the same bytes
    // again, so both are kept as members instead of being made on the spot.
    std::string alpha = MakeS3m({.orders = {0, 1}, .title = "Alpha Title"});
    std::string three = MakeS3m(ThreeSections());
    std::string out = dir / "out";

    RipWorkspace()
    {
        fs::create_directories(music);
        // A and B wrap the same module bytes under different names. The tests expect one track
        // from the pair, named for the first package and listing both.
        WriteFile(music + "/A.umx", MakeUnrealPackage({.name = "Alpha", .type = "s3m", .module = alpha}).bytes);
        WriteFile(music + "/B.umx", MakeUnrealPackage({.name = "AlphaCopy", .type = "s3m", .module = alpha}).bytes);
        WriteFile(music + "/C.umx", MakeUnrealPackage({.name = "Three", .type = "s3m", .module = three}).bytes);
        WriteFile(music + "/D.umx", MakeUnrealPackage({.name = "Stub", .type = "s3m", .stub = true}).bytes);
        // Half the bytes of a package that was whole keep its beginning but not the rest. It is
        // this file that makes a rip of the workspace end with status 1 until a test removes it.
        const std::string whole = MakeUnrealPackage({.name = "Cut", .type = "s3m", .module = three}).bytes;
        WriteFile(music + "/E.umx", whole.substr(0, whole.size() / 2));
    }
    // Once through without a fade, unless `extra` says otherwise: quick.
    ToolResult Rip(std::vector<std::string> extra = {}) const
    {
        // The defaults are added only when `extra` does not name the same option. Giving --loops
        // drops --fade 0 as well, since the two go in together; giving --fade alone puts it after
        // the default pair. The music folder goes last, behind the options.
        std::vector<std::string> args = {"rip", "-o", out};
        if (std::find(extra.begin(), extra.end(), "--artist") == extra.end())
            args.insert(args.end(), {"--artist", "Tester"});
        if (std::find(extra.begin(), extra.end(), "--loops") == extra.end())
            args.insert(args.end(), {"--loops", "1", "--fade", "0"});
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(music);
        return RunTool(args);
    }
    // The album folder is called Game after the folder that holds Music. With no name given, the
    // result is the folder itself with a slash at its end, which is how Files() gets it.
    std::string Album(const std::string& name = "") const { return out + "/Game/" + name; }
};

// A FLAC track's Vorbis comment `key` as TagLib reads it; one given twice
// reads "first|second".
std::string Tag(const std::string& path, const char* key)
{
    // xiphComment() gives null for a file without such a block, and contains() keeps a missing key
    // apart from one with an empty value. Both cases read "(none)", so a test can tell that a tag
    // is absent. The text comes back as UTF-8.
    TagLib::FLAC::File file(path.c_str());
    const TagLib::Ogg::XiphComment* comment = file.xiphComment();
    if (comment == nullptr || !comment->contains(key))
        return "(none)";
    return comment->fieldListMap()[key].toString("|").to8Bit(true);
}

// Hashes with the system's sha256sum instead of code shared with the tool, so the manifest's sum
// is checked against an independent one. A failure gives an empty string, which matches no real
// sum and so fails the comparison.
std::string Sha256Of(const std::string& bytes)
{
    TempDir dir;
    WriteFile(dir / "m", bytes);
    FILE* pipe = ::popen(("sha256sum " + ShellQuote(dir / "m")).c_str(), "r");
    // One byte more than the 64 hex digits of a SHA-256 sum. The zero left in the last place ends
    // the string.
    char hex[65] = {};
    // sha256sum prints the digest first and the file's name after it, so the first 64 characters
    // are all that is needed. Fewer than that counts as a failure.
    const bool read = pipe != nullptr && std::fread(hex, 1, 64, pipe) == 64;
    if (pipe != nullptr)
        ::pclose(pipe);
    return read ? hex : "";
}

// Every file under `folder` by its name: its bytes.
std::map<std::string, std::string> Files(const std::string& folder)
{
    // The map sorts by name, so comparisons and listings do not depend on the order in which the
    // file system hands out entries. Only the folder itself is read, not folders inside it.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFile(entry.path().string());
    return files;
}

// The same, the manifest without the times the files were written at.
std::map<std::string, std::string> FilesApartFromTheirTimes(const std::string& folder)
{
    // The manifest is parsed and written out again without "modified", a time that differs between
    // two runs even when the tracks are equal. Callers must compare two results of this function,
    // since the dump need not have the layout of the file on disk. A folder without a manifest
    // makes the parse throw.
    std::map<std::string, std::string> files = Files(folder);
    nlohmann::json manifest = nlohmann::json::parse(files["rip.json"]);
    for (auto& track : manifest["tracks"])
        track.erase("modified");
    files["rip.json"] = manifest.dump();
    return files;
}

// In album order, which the tests use as an index: Alpha once although two packages hold it, then
// the two sounding sections of Three. The silent section 2 gets neither a file nor a number.
const std::vector<std::string> kTracks = {"01 Alpha Title.flac", "02 Three Title (Section 0).flac",
                                          "03 Three Title (Section 1).flac"};

}  // namespace

TEST(UmxtoolRip, RipsEachSoundingSectionOnceAsATaggedTrack)
{
    RipWorkspace w;
    const ToolResult r = w.Rip();
    // Status 1 says that something could not be ripped. The checks that follow show that this did
    // not stop the other packages.
    EXPECT_EQ(r.status, 1) << r.err;  // E.umx is cut short; the rest is still ripped
    std::string expectedOut;
    for (const std::string& track : kTracks)
        expectedOut += w.Album(track) + "\n";
    // Standard output holds the paths of the finished tracks in album order and nothing else, one
    // to a line. The notes about stubs, silence and damage go to standard error.
    EXPECT_EQ(r.out, expectedOut);
    EXPECT_NE(r.err.find(w.music + "/D.umx: Stub holds no module data: listed as a stub"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(w.music + "/C.umx: Three, section 2 renders to silence: left out"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("umxtool: Damaged package " + w.music + "/E.umx: "), std::string::npos) << r.err;

    std::vector<std::string> names;
    for (const auto& [name, bytes] : Files(w.Album()))
        names.push_back(name);
    // Comparing the whole listing also catches stray temporary files. Files() sorts by byte, so
    // the digits come before "Game.m3u8" and that before "rip.json".
    EXPECT_EQ(names, (std::vector<std::string>{kTracks[0], kTracks[1], kTracks[2], "Game.m3u8", "rip.json"}));

    // Each track is what render makes of that section, sample for sample.
    const std::vector<std::pair<std::string, std::string>> sources = {
        {w.music + "/A.umx", "0"}, {w.music + "/C.umx", "0"}, {w.music + "/C.umx", "1"}};
    // render runs with its own defaults here, while the rip was given one pass and no fade. The
    // samples can match only as long as those two settings mean the same.
    for (std::size_t t = 0; t < kTracks.size(); ++t) {
        TempDir rendered;
        const std::string wav = rendered / "r.wav";
        // Sources and tracks pair up by index: track 1 comes from section 0 of A.umx, and tracks 2
        // and 3 from sections 0 and 1 of C.umx.
        ASSERT_EQ(RunTool({"render", "--section", sources[t].second, "-o", wav, sources[t].first}).status, 0);
        const Audio track = ReadAudio(w.Album(kTracks[t]));
        EXPECT_EQ(track.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << kTracks[t];
        EXPECT_EQ(track.samples, ReadAudio(wav).samples) << kTracks[t];
    }

    const nlohmann::json m = nlohmann::json::parse(ReadFile(w.Album("rip.json")));
    EXPECT_EQ(m["album"], "Game");
    // An ASSERT, because m is const and reading a const json array past its end is undefined. The
    // loops below index three tracks.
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
        EXPECT_EQ(Tag(path, "ALBUMARTIST"), "Tester");
        EXPECT_EQ(Tag(path, "GENRE"), "Soundtrack");
        EXPECT_EQ(Tag(path, "TRACKNUMBER"), tags[t].number);
        EXPECT_EQ(Tag(path, "TRACKTOTAL"), "3");
        EXPECT_EQ(Tag(path, "COMMENT"), tags[t].comment);
        // The manifest keeps number and total as one string, such as "2/3", while the FLAC file
        // has them as the two fields TRACKNUMBER and TRACKTOTAL.
        EXPECT_EQ(m["tracks"][t]["tags"]["track"], tags[t].number + "/3");  // as manifests have always said
    }

    std::string playlist = "#EXTM3U\n";
    for (std::size_t t = 0; t < kTracks.size(); ++t) {
        const nlohmann::json& track = m["tracks"][t];
        EXPECT_EQ(track["order"], t + 1);
        EXPECT_EQ(track["file"], kTracks[t]);
        const Audio audio = ReadAudio(w.Album(kTracks[t]));
        // The samples are interleaved stereo, so half their count is the number of frames, at
        // 44100 a second. The manifest rounds to the millisecond, hence the tolerance.
        EXPECT_NEAR(track["length"].get<double>(), audio.samples.size() / 2 / 44100.0, 0.001);
        // The expected playlist is built up track by track and compared as a whole at the end.
        // EXTINF takes whole seconds, rounded to the nearest: a length of 2.6 would be written as
        // 3. The title is the tag's, and the path is the bare file name because the playlist lies
        // beside the tracks.
        playlist += "#EXTINF:" + std::to_string(std::lround(track["length"].get<double>())) + "," + tags[t].title +
                    "\n" + kTracks[t] + "\n";
    }
    EXPECT_EQ(m["tracks"][0]["packages"], (nlohmann::json{w.music + "/A.umx", w.music + "/B.umx"}));
    EXPECT_EQ(m["tracks"][0]["module"], "Alpha");
    // The sum is that of the module inside the package, not of the package file. That is what lets
    // A.umx and B.umx share one entry.
    EXPECT_EQ(m["tracks"][0]["sha256"], Sha256Of(w.alpha));
    EXPECT_EQ(m["tracks"][2]["sha256"], Sha256Of(w.three));
    EXPECT_EQ(m["tracks"][2]["section"], 1);
    // The silent section is not dropped without a trace: the manifest names its package, module,
    // section and sum, and the reason it has no track.
    EXPECT_EQ(m["leftOut"], (nlohmann::json::parse(R"([{"packages": [")" + w.music + R"(/C.umx"], "module": "Three",
        "section": 2, "sha256": ")" + Sha256Of(w.three) + R"(", "why": "renders to silence"}])")));
    EXPECT_EQ(m["stubs"], (nlohmann::json::parse(R"([{"package": ")" + w.music + R"(/D.umx", "module": "Stub"}])")));
    ASSERT_EQ(m["failed"].size(), 1u);
    // Only the package's path is compared, which leaves the wording of the reason free to change.
    EXPECT_EQ(m["failed"][0]["package"], w.music + "/E.umx");
    EXPECT_EQ(ReadFile(w.Album("Game.m3u8")), playlist);
}

TEST(UmxtoolRip, TagsFromNamesThatAreNoUtf8ReadAsWindows1252)
{
    TempDir dir;
    // A lone byte E9 is not valid UTF-8. In Windows-1252 it is é, in code page 437 it is Θ. The
    // same byte stands in the folder's name, the artist and the module's title, so the tags show
    // which reading was used for each.
    const std::string music = dir / "Spiel\xe9/Music";
    fs::create_directories(music);
    WriteFile(music + "/A.umx",
              MakeUnrealPackage(
                  {.name = "Alpha", .type = "s3m", .module = MakeS3m({.orders = {0}, .title = "Caf\xe9 Song"})})
                  .bytes);
    const ToolResult r =
        RunTool({"rip", "-o", dir / "out", "--artist", "Caf\xe9", "--loops", "1", "--fade", "0", music});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> tracks;
    // The track is looked for at any depth, so the test does not have to say how the album
    // folder's name is spelled on disk. It must be the only one, as its path is used from here on.
    for (const auto& entry : fs::recursive_directory_iterator(dir / "out"))
        if (entry.path().extension() == ".flac")
            tracks.push_back(entry.path().string());
    ASSERT_EQ(tracks.size(), 1u);
    // The decoder reads an S3M's title as code page 437; the file is named
    // by the title as its tag has it.
    EXPECT_EQ(fs::path(tracks[0]).filename().string(), "01 Caf\u0398 Song.flac");
    EXPECT_EQ(Tag(tracks[0], "TITLE"), "Caf\u0398 Song");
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
    // The inode numbers are noted for the playlist and the manifest as well as for the tracks.
    for (const auto& [name, bytes] : first)
        ::stat(w.Album(name).c_str(), &before[name]);

    const ToolResult again = w.Rip({"--jobs", "2"});
    EXPECT_EQ(again.status, 1);
    // The status is still 1, because the damaged package is met again, but no path is printed
    // since no track was made.
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("3 tracks were ripped before the same way and are whole: kept"), std::string::npos)
        << again.err;
    for (const auto& [name, bytes] : first) {
        struct stat now {};
        ::stat(w.Album(name).c_str(), &now);
        // A file written anew and moved over the old one gets another inode, so an equal number
        // shows that the old file was left in place, even where the new bytes would have been the
        // same.
        EXPECT_EQ(now.st_ino, before[name].st_ino) << name << " was written again";
    }

    // Rendered anew on two jobs, every byte is the same.
    const auto firstApartFromTimes = FilesApartFromTheirTimes(w.Album());
    // Without --force the tracks would be kept, as just seen, and the comparison would say nothing
    // about rendering on two jobs.
    const ToolResult forced = w.Rip({"--jobs", "2", "--force"});
    EXPECT_EQ(forced.status, 1);
    EXPECT_NE(forced.out.find(kTracks[0]), std::string::npos);
    EXPECT_EQ(FilesApartFromTheirTimes(w.Album()), firstApartFromTimes);
}

TEST(UmxtoolRip, OtherOptionsRenderAgainButAFileRipDidNotMakeIsKept)
{
    RipWorkspace w;
    ASSERT_EQ(w.Rip().status, 1);
    // Since `extra` names --loops, Rip() leaves out its own pair, and --fade 0 is not passed here
    // either. The printed path shows that the track was rendered and not kept.
    const ToolResult looped = w.Rip({"--loops", "2"});  // the later one counts
    EXPECT_EQ(looped.status, 1);
    EXPECT_NE(looped.out.find(kTracks[0]), std::string::npos) << looped.err;

    // A file of that name that no rip made is never replaced unasked.
    RipWorkspace fresh;
    // The album folder and the file are made before the first rip, so there is no manifest that
    // could claim the file. The rip has to leave its bytes alone and say so.
    fs::create_directories(fresh.Album());
    WriteFile(fresh.Album(kTracks[0]), "mine");
    const ToolResult r = fresh.Rip();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(fresh.Album(kTracks[0])), "mine");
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
    // One workspace serves all cases because none of them may create the output folder. Status 2
    // marks a refused command line. Had the run gone on to the packages, the cut E.umx would have
    // given 1.
    for (const Case& c : cases) {
        const ToolResult r = w.Rip(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(w.out)) << c.message;
    }
}

// Game/Music with a long module, rendered first as the longest, and a
// short one that is done while the long one still renders.
struct LongAndShort {
    // A.umx becomes track 01 and B.umx track 02, yet the long one starts first and the short one
    // ends first. That order is what the interrupted runs rely on.
    TempDir dir;
    std::string music = dir / "Game/Music";
    std::string out = dir / "out";
    std::string album = out + "/Game";
    LongAndShort()
    {
        fs::create_directories(music);
        // Eight patterns of 64 rows, each played once in a pass, then repeated for
        // kInterruptedLoops passes. If this became quick to render, the signal could arrive after
        // the rip had ended.
        const std::string longModule =
            MakeS3m({.orders = {0, 1, 2, 3, 4, 5, 6, 7}, .patterns = 8, .rows = 64, .title = "Long"});
        WriteFile(music + "/A.umx", MakeUnrealPackage({.name = "Long", .type = "s3m", .module = longModule}).bytes);
        WriteFile(music + "/B.umx",
                  MakeUnrealPackage({.name = "Short", .type = "s3m", .module = MakeS3m({.title = "Short"})}).bytes);
    }
    // rip with `extra` and --loops kInterruptedLoops, interrupted once the
    // short track is in the manifest: its exit status, what it printed and
    // whether the short track was done.
    static constexpr int kInterruptedLoops = 40;
    // What is left of a run that was interrupted. If shortDone is false the wait ran out, so
    // callers assert it before they trust the rest.
    struct Stopped {
        int status = 0;
        std::string out, err;
        bool shortDone = false;
    };
    Stopped RipAndInterrupt(const std::vector<std::string>& extra) const
    {
        TempDir io;
        const std::string outFile = io / "out", errFile = io / "err";
        // Two jobs are needed so that the short track can finish while the long one is still
        // rendering.
        std::vector<std::string> args = {UMXTOOL_PATH, "rip", "--jobs", "2", "--loops",
                                         std::to_string(kInterruptedLoops), "-o", out};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(music);
        // A plain fork instead of RunTool, because the test needs the process id to send the
        // signal while the tool still runs. The arguments are put together beforehand.
        const pid_t child = ::fork();
        // The child only redirects its output into the two files and becomes the tool. Should
        // execv return, _exit leaves at once with 127, without running the test program's own
        // clean-up a second time.
        if (child == 0) {
            std::freopen(outFile.c_str(), "w", stdout);
            std::freopen(errFile.c_str(), "w", stderr);
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            // execv finds the end of the arguments by this null pointer. The others point into
            // `args`, which is still alive here.
            argv.push_back(nullptr);
            ::execv(UMXTOOL_PATH, argv.data());
            ::_exit(127);
        }
        // Done by this run: an earlier one may have listed it too.
        const auto shortDone = [&] {
            // The manifest is read while the tool may not have written it yet. With false as the
            // last argument a failed parse gives a discarded value instead of throwing, and the
            // loop simply tries again.
            const nlohmann::json m = nlohmann::json::parse(ReadFile(album + "/rip.json"), nullptr, false);
            // The loop count tells this run's manifest from that of an earlier one: the earlier
            // rip in these tests uses 1, this one 40.
            if (m.is_discarded() || !m.contains("tracks") || m["options"]["loops"] != kInterruptedLoops)
                return false;
            return std::any_of(m["tracks"].begin(), m["tracks"].end(),
                               [](const nlohmann::json& t) { return t["file"] == "02 Short.flac"; });
        };
        Stopped stopped;
        // Up to 60,000 tries with a pause of a millisecond after each that fails, so it gives up
        // after a minute or a little more instead of hanging.
        for (int i = 0; i < 60'000 && !stopped.shortDone; ++i) {
            stopped.shortDone = shortDone();
            // No pause once the track is listed: the signal should go out while the long track is
            // still being rendered.
            if (!stopped.shortDone)
                ::usleep(1000);
        }
        ::kill(child, SIGINT);
        int status = 0;
        ::waitpid(child, &status, 0);
        // WEXITSTATUS means something only after a normal exit. A tool killed outright by the
        // signal gives -1, so a test that expects 130 also checks that the tool handled the signal
        // and ended by itself.
        stopped.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Read only after waitpid, when the child has written out everything it had to say.
        stopped.out = ReadFile(outFile);
        stopped.err = ReadFile(errFile);
        return stopped;
    }
};

TEST(UmxtoolRip, CtrlCLeavesTheWholeTracksAndAManifestOfThem)
{
    LongAndShort w;
    const auto stopped = w.RipAndInterrupt({});
    ASSERT_TRUE(stopped.shortDone) << "the short track never appeared in the manifest";
    // 128 plus 2, the number of SIGINT: the status a shell reports for a program that was
    // interrupted.
    EXPECT_EQ(stopped.status, 130) << stopped.err;
    // Told although the track before it never finished.
    EXPECT_EQ(stopped.out, w.album + "/02 Short.flac\n");
    EXPECT_NE(stopped.err.find("umxtool: rip: stopped: 1 of 2 tracks done; run again to finish\n"), std::string::npos)
        << stopped.err;

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(w.album))
        names.insert(entry.path().filename().string());
    // Neither the unfinished long track nor a temporary file of it may stay behind, while the
    // playlist is there beside the manifest.
    EXPECT_EQ(names, (std::set<std::string>{"02 Short.flac", "Game.m3u8", "rip.json"}));
    const nlohmann::json m = nlohmann::json::parse(ReadFile(w.album + "/rip.json"));
    ASSERT_EQ(m["tracks"].size(), 1u);
    EXPECT_EQ(m["tracks"][0]["file"], "02 Short.flac");
    // The length is kept to the millisecond: 22 frames at most apart.
    EXPECT_NEAR(static_cast<double>(ReadAudio(w.album + "/02 Short.flac").samples.size() / 2),
                m["tracks"][0]["length"].get<double>() * 44100, 23);
}

TEST(UmxtoolRip, AStoppedRunWithOtherOptionsStillOwnsWhatEarlierRunsMade)
{
    LongAndShort w;
    // A full rip first, 16-bit by default, so that both files exist and belong to rip before the
    // run that is stopped.
    ASSERT_EQ(RunTool({"rip", "-o", w.out, "--loops", "1", "--fade", "0", w.music}).status, 0);
    // Rendered again 24-bit, stopped after the short one: the long track's
    // 16-bit file is still rip's.
    const auto stopped = w.RipAndInterrupt({"--bits", "24"});
    ASSERT_TRUE(stopped.shortDone);
    const nlohmann::json m = nlohmann::json::parse(ReadFile(w.album + "/rip.json"));
    // The stopped run had not replaced the long track, so its manifest carries that file under
    // "earlier" and not under "tracks". Without this record a later run would take it for a file
    // rip did not make.
    ASSERT_EQ(m["earlier"].size(), 1u) << m.dump(1);
    EXPECT_EQ(m["earlier"][0]["file"], "01 Long.flac");

    const ToolResult again = RunTool({"rip", "-o", w.out, "--bits", "24", "--loops", "1", "--fade", "0", w.music});
    EXPECT_EQ(again.status, 0) << again.err;
    // The refusal to replace a foreign file has the word "exists" in it. Its absence, with the
    // 24-bit file checked next, shows that the old track was replaced without --force.
    EXPECT_EQ(again.err.find("exists"), std::string::npos) << again.err;
    EXPECT_EQ(ReadAudio(w.album + "/01 Long.flac").format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
}

TEST(UmxtoolRip, TitlesTellModulesApartAndPackagesComeInNaturalOrder)
{
    TempDir dir;
    const std::string music = dir / "Game/Music";
    fs::create_directories(music);
    struct Package {
        std::string file, title;
        int exports = 1;
    };
    // Each module its own by its tempo; in the order the folder lists them.
    const std::vector<Package> packages = {
        {"Song10", "Shared"}, {"song9", "Shared"}, {"Crater", "Hub 7"}, {"Song2", ""}, {"Twice", "Twice", 2}};
    // The tempo goes up before each use, from 121 to 125, so no two modules have the same bytes.
    // Otherwise the two called "Shared" could be taken for copies of one module, as A.umx and
    // B.umx are elsewhere.
    int tempo = 120;
    for (const Package& p : packages)
        WriteFile(music + "/" + p.file + ".umx",
                  MakeUnrealPackage({.name = "Song", .type = "s3m",
                                     .module = MakeS3m({.orders = {0}, .tempo = ++tempo, .title = p.title}),
                                     .exports = p.exports})
                      .bytes);
    const std::string out = dir / "out";
    const ToolResult r = RunTool({"rip", "-o", out, "--loops", "1", "--fade", "0", music});
    ASSERT_EQ(r.status, 0) << r.err;
    // A title held by one module stands alone, an empty one gives way to the package's file name,
    // and one shared by two modules gets the package name in brackets. In Twice.umx the module
    // repeats itself, so it needs no telling apart.
    const std::vector<std::string> titles = {"Hub 7", "Song2", "Shared (song9)", "Shared (Song10)", "Twice"};
    std::string listed;
    for (std::size_t t = 0; t < titles.size(); ++t) {
        // The leading zero is fixed text, which is right for up to nine titles.
        const std::string file = "0" + std::to_string(t + 1) + " " + titles[t] + ".flac";
        listed += out + "/Game/" + file + "\n";
        EXPECT_EQ(Tag(out + "/Game/" + file, "TITLE"), titles[t]);
    }
    EXPECT_EQ(r.out, listed);
    EXPECT_NE(r.err.find(music + "/Twice.umx: Song repeats Song: ripped once"), std::string::npos) << r.err;
    const nlohmann::json m = nlohmann::json::parse(ReadFile(out + "/Game/rip.json"));
    // json::array is spelled out because braces around a single value may be taken as a copy of
    // that value instead of a list of one. The package appears once although it holds the module
    // twice.
    EXPECT_EQ(m["tracks"][4]["packages"], nlohmann::json::array({music + "/Twice.umx"}));
}

// Game/Music/A.umx, whose module's title no file's name may hold on
// Windows or on a phone's card.
struct AskingTitle {
    // As in RipWorkspace, dir comes first because the paths below are built from it.
    TempDir dir;
    std::string music = dir / "Game/Music";
    std::string out = dir / "out";
    static constexpr const char* kTitle = "Who? What: When";
    // Each character that is not allowed becomes one underscore, and the spaces stay: "Who? What:
    // When" turns into "Who_ What_ When".
    static constexpr const char* kFile = "01 Who_ What_ When.flac";
    AskingTitle()
    {
        fs::create_directories(music);
        WriteFile(music + "/A.umx",
                  MakeUnrealPackage({.name = "Ask", .type = "s3m", .module = MakeS3m({.orders = {0}, .title = kTitle})})
                      .bytes);
    }
    // Unlike RipWorkspace's, this one adds its options without looking at `extra` and passes no
    // artist. The folder holds just one good package, so a run can end with status 0.
    ToolResult Rip(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> args = {"rip", "-o", out, "--loops", "1", "--fade", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(music);
        return RunTool(args);
    }
};

TEST(UmxtoolRip, TagsSayTheAlbumAndTitleAsNamedAndOnlyNamesAreMadeSafe)
{
    AskingTitle w;
    // The slash would split the path in two if it stayed in the folder's name. It and both
    // quotation marks become underscores, giving "AC_DC _Live_ at Na Pali", while the tag and the
    // manifest keep the album as it was typed.
    const std::string album = "AC/DC \"Live\" at Na Pali";
    const ToolResult r = w.Rip({"--album", album});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string folder = w.out + "/AC_DC _Live_ at Na Pali";
    const std::string track = folder + "/" + AskingTitle::kFile;
    EXPECT_EQ(r.out, track + "\n");
    std::set<std::string> names;
    for (const auto& [name, bytes] : Files(folder))
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{AskingTitle::kFile, "AC_DC _Live_ at Na Pali.m3u8", "rip.json"}));

    EXPECT_EQ(Tag(track, "ALBUM"), album);
    EXPECT_EQ(Tag(track, "TITLE"), AskingTitle::kTitle);
    const nlohmann::json m = nlohmann::json::parse(ReadFile(folder + "/rip.json"));
    EXPECT_EQ(m["album"], album);
    EXPECT_EQ(m["tracks"][0]["tags"]["album"], album);
    EXPECT_EQ(m["tracks"][0]["file"], AskingTitle::kFile);
    const std::string playlist = ReadFile(folder + "/AC_DC _Live_ at Na Pali.m3u8");
    // The two spellings meet in the playlist: the title as it is after the comma, then the file's
    // safe name on the next line.
    EXPECT_NE(playlist.find("," + std::string(AskingTitle::kTitle) + "\n" + AskingTitle::kFile + "\n"),
              std::string::npos)
        << playlist;

    // What the manifest says is what the files hold: nothing to do again.
    const ToolResult again = w.Rip({"--album", album});
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("1 track was ripped before the same way and is whole: kept"), std::string::npos)
        << again.err;
}

// An album ripped when names kept more of the title: the next run gives
// each track the name it has now, as it does for a new number.
TEST(UmxtoolRip, ATrackUnderTheNameAnEarlierRipGaveItIsRenamedNotRendered)
{
    AskingTitle w;
    ASSERT_EQ(w.Rip().status, 0);
    const std::string album = w.out + "/Game";
    const std::string earlierName = "01 " + std::string(AskingTitle::kTitle) + ".flac";
    // The file and its manifest entry are changed together, so the album looks just as if an
    // earlier rip had used the longer name. Changing only one of them would test a missing file
    // instead.
    fs::rename(album + "/" + AskingTitle::kFile, album + "/" + earlierName);
    nlohmann::json m = nlohmann::json::parse(ReadFile(album + "/rip.json"));
    m["tracks"][0]["file"] = earlierName;
    WriteFile(album + "/rip.json", m.dump(2));
    struct stat before {};
    ASSERT_EQ(::stat((album + "/" + earlierName).c_str(), &before), 0);

    const ToolResult again = w.Rip();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");  // nothing rendered
    EXPECT_NE(again.err.find("umxtool: note: 1 track renamed for the album's new order and titles\n"),
              std::string::npos)
        << again.err;
    EXPECT_FALSE(fs::exists(album + "/" + earlierName));
    struct stat now {};
    ASSERT_EQ(::stat((album + "/" + AskingTitle::kFile).c_str(), &now), 0);
    // A rename keeps the inode, a new file would have another. This shows that the track was moved
    // and not rendered again or copied.
    EXPECT_EQ(now.st_ino, before.st_ino);
    EXPECT_EQ(nlohmann::json::parse(ReadFile(album + "/rip.json"))["tracks"][0]["file"], AskingTitle::kFile);
    // The line break in front makes sure that the name fills a whole line of the playlist.
    EXPECT_NE(ReadFile(album + "/Game.m3u8").find(std::string("\n") + AskingTitle::kFile + "\n"), std::string::npos);
}

TEST(UmxtoolRip, OnlyStubsMakeNoAlbum)
{
    TempDir dir;
    const std::string music = dir / "Game/Music";
    fs::create_directories(music);
    WriteFile(music + "/A.umx", MakeUnrealPackage({.name = "Stub", .type = "s3m", .stub = true}).bytes);
    const ToolResult r = RunTool({"rip", "-o", dir / "out", music});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("umxtool: no music to rip\n"), std::string::npos) << r.err;
    // The refusal has to come before the album folder is made, so that no empty album is left
    // behind.
    EXPECT_FALSE(fs::exists(dir / "out/Game"));
}

TEST(UmxtoolRip, ADamagedManifestStopsTheRunBeforeAnythingIsWritten)
{
    RipWorkspace w;
    ASSERT_EQ(w.Rip().status, 1);
    // Another program's file of that name, or rip's own damaged: said in
    // words, never in the parser's.
    const struct {
        const char* text;
        std::string said;
    } cases[] = {
        {"{\"album\": ", " is not rip's manifest: nothing was ripped (use --force to rip the album anew)"},
        {"[1, 2, 3]", " is not rip's manifest: nothing was ripped (use --force to rip the album anew)"},
        {R"({"album": "Game", "artist": "", "options": {}, "tracks": [{"file": 3}], "leftOut": []})",
         " is damaged (type must be string, but is number): nothing was ripped (use --force to rip the album anew)"},
    };
    // The first text does not parse, the second parses but is no object, and the third has the
    // expected members with a number where a file's name belongs. Only the third counts as a
    // damaged manifest; the other two are taken for something that is not rip's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(w.Album("rip.json"), c.text);
        // Taken after the bad manifest is written, so the comparison also shows that this file is
        // left as it is.
        const auto before = Files(w.Album());
        // Another artist would normally have the tracks retagged. That their bytes stay the same
        // shows that the run stopped before it touched them.
        const ToolResult r = w.Rip({"--artist", "Other"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The message is compared whole: not even the damaged E.umx is mentioned, so the run ends
        // before it reports on the packages.
        EXPECT_EQ(r.err, "umxtool: " + w.Album("rip.json") + c.said + "\n");
        EXPECT_EQ(Files(w.Album()), before);
    }

    const ToolResult forced = w.Rip({"--force"});
    EXPECT_EQ(forced.status, 1);  // E.umx is still cut short
    EXPECT_EQ(nlohmann::json::parse(ReadFile(w.Album("rip.json")))["tracks"].size(), 3u);
    EXPECT_NE(ReadFile(w.Album("Game.m3u8")).find(kTracks[2]), std::string::npos);
}

// What a person's --cover names: an image by its bytes.
std::string CoverFile(const TempDir& dir)
{
    const std::string path = dir / "cover.png";
    // The eight bytes of the PNG signature, then filler. It is not a picture that can be decoded,
    // so the tests that use it need the tool to go by the first bytes alone.
    WriteFile(path, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\x01'));
    return path;
}

std::size_t Pictures(const std::string& path)
{
    // Counts the picture blocks of the FLAC file, so a cover added twice would show as 2.
    TagLib::FLAC::File file(path.c_str());
    return file.pictureList().size();
}

TEST(UmxtoolRip, TagsAloneChangedAreRewrittenAndNewNumbersRenameTheFiles)
{
    RipWorkspace w;
    ASSERT_EQ(w.Rip().status, 1);
    // Kept under the old names, because the files are renamed later while the samples must stay
    // the same.
    std::map<std::string, std::vector<short>> sound;
    for (const std::string& track : kTracks)
        sound[track] = ReadAudio(w.Album(track)).samples;
    // The same options go to the three runs that follow. If one were left out, the tags would
    // differ and tracks would be retagged for that reason instead of the one under test.
    const std::vector<std::string> tagged = {"--artist", "Other", "--genre", "Game", "--year", "1998",
                                             "--cover", CoverFile(w.dir)};

    const ToolResult retagged = w.Rip(tagged);
    EXPECT_EQ(retagged.status, 1);  // E.umx is still cut short
    EXPECT_EQ(retagged.out, "");    // nothing rendered
    EXPECT_NE(retagged.err.find("umxtool: note: 3 tracks retagged, not rendered again\n"), std::string::npos)
        << retagged.err;
    for (const std::string& track : kTracks) {
        EXPECT_EQ(Tag(w.Album(track), "ARTIST"), "Other") << track;
        EXPECT_EQ(Tag(w.Album(track), "ALBUMARTIST"), "Other") << track;
        EXPECT_EQ(Tag(w.Album(track), "GENRE"), "Game") << track;
        EXPECT_EQ(Tag(w.Album(track), "DATE"), "1998") << track;
        EXPECT_EQ(Pictures(w.Album(track)), 1u) << track;
        EXPECT_EQ(ReadAudio(w.Album(track)).samples, sound[track]) << track;
    }

    // A package that comes first moves every track one number on.
    WriteFile(w.music + "/0.umx",
              MakeUnrealPackage({.name = "Intro", .type = "s3m", .module = MakeS3m({.orders = {0}, .title = "Intro"})})
                  .bytes);
    const ToolResult moved = w.Rip(tagged);
    EXPECT_EQ(moved.status, 1);
    // Only the new track is printed, as it is the only one rendered.
    EXPECT_EQ(moved.out, w.Album("01 Intro.flac") + "\n");
    EXPECT_NE(moved.err.find("umxtool: note: 3 tracks renamed for the album's new order and titles\n"),
              std::string::npos)
        << moved.err;
    // Renaming alone is not enough. The number and total inside each file change too: Alpha goes
    // from 1 of 3 to 2 of 4.
    EXPECT_NE(moved.err.find("umxtool: note: 3 tracks retagged, not rendered again\n"), std::string::npos)
        << moved.err;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Files(w.Album()))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"01 Intro.flac", "02 Alpha Title.flac",
                                               "03 Three Title (Section 0).flac", "04 Three Title (Section 1).flac",
                                               "Game.m3u8", "rip.json"}));
    for (std::size_t t = 0; t < kTracks.size(); ++t) {
        // The listing is sorted, so Intro is at 0 and old track t now stands at t + 1 with the
        // number t + 2. For t = 0 that is "02 Alpha Title.flac" with TRACKNUMBER 2.
        const std::string now = w.Album(names[t + 1]);
        EXPECT_EQ(ReadAudio(now).samples, sound[kTracks[t]]) << now;
        EXPECT_EQ(Tag(now, "TRACKNUMBER"), std::to_string(t + 2));
        EXPECT_EQ(Tag(now, "TRACKTOTAL"), "4");
    }
    // And that is the album: a run after it keeps all four.
    const ToolResult again = w.Rip(tagged);
    EXPECT_NE(again.err.find("4 tracks were ripped before the same way and are whole: kept"), std::string::npos)
        << again.err;
}

TEST(UmxtoolRip, AFileItsUserChangedIsTheirsAndLeftoversOfEarlierRipsGo)
{
    RipWorkspace w;
    ASSERT_EQ(w.Rip().status, 1);
    const std::string edited = w.Album(kTracks[0]);
    {
        // As a tag editor would: the same sound, another tag.
        TagLib::FLAC::File file(edited.c_str());
        // The argument true has the comment block created should there be none. The file object is
        // closed at the end of this scope, before the bytes are read back.
        file.xiphComment(true)->addField("MOOD", "calm");
        ASSERT_TRUE(file.save());
    }
    const std::string mine = ReadFile(edited);
    WriteFile(w.Album("notes.txt"), "mine");
    const std::string note = "umxtool: note: " + edited + " was changed since it was ripped: kept (use --force to "
                                                          "replace it)\n";

    const ToolResult retag = w.Rip({"--artist", "Other"});
    EXPECT_EQ(retag.status, 1);
    EXPECT_NE(retag.err.find(note), std::string::npos) << retag.err;
    // Two and not three: the edited track is left out of the retagging, although its artist is out
    // of date as well.
    EXPECT_NE(retag.err.find("umxtool: note: 2 tracks retagged, not rendered again\n"), std::string::npos)
        << retag.err;
    EXPECT_EQ(ReadFile(edited), mine);
    // A second run must not take the edited file for its own just because the first one saw it.
    // The manifest has to go on telling the two states apart.
    EXPECT_NE(w.Rip({"--artist", "Other"}).err.find(note), std::string::npos);  // still theirs
    EXPECT_EQ(ReadFile(edited), mine);

    // Another format: what rip made of the old one goes once the run is
    // whole (the package cut short taken out), what it did not make or its
    // user changed stays.
    fs::remove(w.music + "/E.umx");
    // With the damaged package gone the run can end with status 0, and only such a whole run
    // clears away the old tracks.
    const ToolResult wav = w.Rip({"--artist", "Other", "--format", "wav"});
    EXPECT_EQ(wav.status, 0) << wav.err;
    // Track 0 is left out because its user changed it. The listing below shows its FLAC file still
    // lying beside the new WAV.
    for (const std::size_t t : {1, 2})
        EXPECT_NE(wav.err.find("umxtool: note: removed " + w.Album(kTracks[t]) +
                               ": an earlier rip made it and the album no longer holds it\n"),
                  std::string::npos)
            << wav.err;
    std::set<std::string> names;
    for (const auto& [name, bytes] : Files(w.Album()))
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"01 Alpha Title.wav", "02 Three Title (Section 0).wav",
                                            "03 Three Title (Section 1).wav", kTracks[0], "notes.txt", "Game.m3u8",
                                            "rip.json"}));
    EXPECT_EQ(ReadFile(edited), mine);

    // Asked to, rip makes it its own again.
    const ToolResult forced = w.Rip({"--artist", "Other", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(Tag(edited, "MOOD"), "(none)");
    EXPECT_EQ(Tag(edited, "ARTIST"), "Other");
}

TEST(UmxtoolRip, AShortEndingStaysShortAsRenderMakesIt)
{
    TempDir dir;
    const std::string music = dir / "Game/Music";
    fs::create_directories(music);
    const std::string package = music + "/Ending.umx";
    WriteFile(package, MakeUnrealPackage({.name = "Ending", .type = "s3m", .module = MakeS3m(SongAndEnding())}).bytes);
    const std::string out = dir / "out";
    // Two loops are asked for, but the ending is expected to play once, so the two sections show
    // whether the loop count is applied to each by its kind.
    const std::vector<std::string> args = {"rip", "-o", out, "--loops", "2", "--fade", "0", music};
    const ToolResult r = RunTool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> tracks = {out + "/Game/01 Song and Ending (Section 0).flac",
                                             out + "/Game/02 Song and Ending (Section 1).flac"};
    EXPECT_EQ(r.out, tracks[0] + "\n" + tracks[1] + "\n");
    for (int section = 0; section < 2; ++section) {
        TempDir rendered;
        const std::string wav = rendered / "r.wav";
        ASSERT_EQ(RunTool({"render", "--section", std::to_string(section), "--loops", "2", "-o", wav, package}).status,
                  0);
        EXPECT_EQ(ReadAudio(tracks[section]).samples, ReadAudio(wav).samples) << section;
    }
    // 0.96 s once, and its notes ringing out; not the song's 2.88 s after it.
    const double ending = static_cast<double>(ReadAudio(tracks[1]).samples.size()) / 2 / 44100;
    EXPECT_GT(ending, 0.96);
    EXPECT_LT(ending, 1.5);

    // A manifest from before endings played once lists no passes: the
    // ending is made again, the song kept.
    nlohmann::json m = nlohmann::json::parse(ReadFile(out + "/Game/rip.json"));
    EXPECT_EQ(m["tracks"][0]["passes"], 2);
    EXPECT_EQ(m["tracks"][1]["passes"], 1);
    // Without "passes" a track is taken to have had as many as --loops asks for. Two is right for
    // the song, which is kept, but not for the ending, which needs one and is therefore rendered
    // again.
    for (auto& track : m["tracks"])
        track.erase("passes");
    WriteFile(out + "/Game/rip.json", m.dump(2));
    const ToolResult again = RunTool(args);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, tracks[1] + "\n");
    EXPECT_NE(again.err.find("1 track was ripped before the same way and is whole: kept"), std::string::npos)
        << again.err;
}

// Game/Music beside Game/Maps: each track's comment ends with the maps that
// play its section, by title and file, and rip.json lists them; a map added
// later retags the track it plays, and --maps names maps kept elsewhere.
TEST(UmxtoolRip, EachTrackSaysWhichMapsPlayIt)
{
    RipWorkspace w;
    const std::string maps = w.dir / "Game/Maps";
    fs::create_directories(maps);
    const auto map = [&](const std::string& file, const GameMapSpec& spec) {
        WriteFile(maps + "/" + file, MakeGameMap(spec).bytes);
    };
    // The map writes the package and the module in another case than A.umx and Alpha, and still
    // has to be matched with them.
    map("DM-One.unr", {.title = "One", .song = MapSongSpec{"a", "ALPHA", 0}});
    // A title is Windows-1252 in the map, UTF-8 in the tag.
    map("DM-Two.unr", {.title = "Caf\xe9", .song = MapSongSpec{"C", "Three", 1},
                       .events = {{.song = MapSongSpec{"C", "Three", 0}}}});
    // This map has no title, so it is listed by its file alone and its title in the manifest is
    // null. Section 2 of Three is silent and has no track, so the second song leads to nothing.
    map("dm-none.unr", {.events = {{.song = MapSongSpec{"C", "Three", 1}}, {.song = MapSongSpec{"C", "Three", 2}}}});
    WriteFile(maps + "/Broken.unr", "not a map");

    const ToolResult r = w.Rip();
    EXPECT_EQ(r.status, 1) << r.err;  // E.umx is cut short, as ever
    // A file that is no map costs only a note. The status of 1 comes from E.umx, not from this.
    EXPECT_NE(r.err.find("umxtool: note: " + maps + "/Broken.unr is not an Unreal package: no track says it plays there\n"),
              std::string::npos)
        << r.err;
    struct Played {
        std::string comment;
        nlohmann::json playedIn;
    };
    // Maps are listed by file name without regard to case: dm-none.unr comes before DM-Two.unr,
    // where sorting by byte would put the capitals first. DM-Two plays one section as its own song
    // and the other through an event, so it stands in both tracks' lists.
    const std::vector<Played> played = {
        {"A.umx, module Alpha\nPlayed in: One (DM-One.unr)",
         {{{"title", "One"}, {"map", maps + "/DM-One.unr"}}}},
        {"C.umx, module Three\nPlayed in: Caf\u00e9 (DM-Two.unr)",
         {{{"title", "Caf\u00e9"}, {"map", maps + "/DM-Two.unr"}}}},
        {"C.umx, module Three\nPlayed in: dm-none.unr, Caf\u00e9 (DM-Two.unr)",
         {{{"title", nullptr}, {"map", maps + "/dm-none.unr"}}, {{"title", "Caf\u00e9"}, {"map", maps + "/DM-Two.unr"}}}},
    };
    const nlohmann::json m = nlohmann::json::parse(ReadFile(w.Album("rip.json")));
    ASSERT_EQ(m["tracks"].size(), kTracks.size());
    for (std::size_t t = 0; t < kTracks.size(); ++t) {
        EXPECT_EQ(Tag(w.Album(kTracks[t]), "COMMENT"), played[t].comment) << kTracks[t];
        EXPECT_EQ(m["tracks"][t]["tags"]["comment"], played[t].comment) << kTracks[t];
        EXPECT_EQ(m["tracks"][t]["playedIn"], played[t].playedIn) << kTracks[t];
    }

    // Another map that plays Alpha: its track is retagged, nothing rendered.
    map("CTF-Alpha.unr", {.title = "Flags", .events = {{.song = MapSongSpec{"B", "AlphaCopy", 0}}}});
    const ToolResult again = w.Rip();
    EXPECT_EQ(again.out, "");
    // The map names the copy in B.umx, but the track is known by A.umx. Both packages have to lead
    // to the same track for it to be the one retagged.
    EXPECT_NE(again.err.find("umxtool: note: 1 track retagged, not rendered again\n"), std::string::npos) << again.err;
    EXPECT_EQ(Tag(w.Album(kTracks[0]), "COMMENT"), "A.umx, module Alpha\nPlayed in: Flags (CTF-Alpha.unr), One (DM-One.unr)");

    // The same maps named with --maps, beside music that has none.
    TempDir other;
    fs::create_directories(other / "Music");
    // D.umx and E.umx stay behind, so these runs can end with status 0. B.umx is needed, since the
    // CTF map names its module.
    for (const char* package : {"A.umx", "B.umx", "C.umx"})
        fs::copy_file(w.music + "/" + package, other / ("Music/" + std::string(package)));
    // Music lies directly in the temporary folder here, so the album's name is given instead of
    // being taken from the folder above.
    const ToolResult elsewhere = RunTool({"rip", "-o", other / "out", "--album", "Music", "--loops", "1", "--fade", "0",
                                          "--maps", maps, other / "Music"});
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
    EXPECT_EQ(Tag(other / "out/Music/01 Alpha Title.flac", "COMMENT"),
              "A.umx, module Alpha\nPlayed in: Flags (CTF-Alpha.unr), One (DM-One.unr)");
    // And without: no maps, no list, as rips have always been.
    const ToolResult none = RunTool({"rip", "-o", other / "plain", "--album", "Music", "--loops", "1", "--fade", "0", other / "Music"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(Tag(other / "plain/Music/01 Alpha Title.flac", "COMMENT"), "A.umx, module Alpha");
    // The key is left out altogether and not written as an empty list.
    EXPECT_FALSE(nlohmann::json::parse(ReadFile(other / "plain/Music/rip.json"))["tracks"][0].contains("playedIn"));
}
