// What umxtool rip never loses, whatever goes wrong: an earlier album on a
// full disk, another game's album in the same folder, the user's own
// playlist, a tag the user edited when the manifest has no times, and the
// reason of every failure, said once.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "S3mWriter.h"
#include "ToolRunner.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Game/Music with two one-section modules: two tracks.
struct Music {
    TempDir dir;
    std::string music = dir / "Game/Music";
    std::string out = dir / "out";
    std::string album = dir / "out/Game";

    explicit Music(const std::string& game = "Game")
    {
        music = dir / (game + "/Music");
        album = dir / ("out/" + game);
        fs::create_directories(music);
        Add("A.umx", "Alpha", 50);
        Add("B.umx", "Beta", 60);
    }
    void Add(const std::string& file, const char* title, int amplitude) const
    {
        WriteFile(music + "/" + file,
                  MakeUnrealPackage({.name = title, .type = "s3m",
                                     .module = MakeS3m({.orders = {0, 1}, .amplitude = amplitude, .title = title})})
                      .bytes);
    }
    ToolResult Rip(std::vector<std::string> extra = {}, const std::string& prefix = "") const
    {
        std::vector<std::string> args = {"rip", "--loops", "1", "--fade", "0", "-o", out};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(music);
        return RunTool(args, prefix);
    }
};

}  // namespace

TEST(UmxtoolRipKeeps, AFormatChangeOnAFullDiskKeepsTheEarlierAlbum)
{
    Music m;
    ASSERT_EQ(m.Rip().status, 0);
    const std::set<std::string> flac = Names(m.album);
    std::uintmax_t used = 0;
    for (const auto& entry : fs::directory_iterator(m.album))
        used += fs::file_size(entry.path());
    // The album on a small file system of its own, in a mount namespace of
    // the test's own: room for the FLAC album and little more, so the WAV
    // tracks fill it up. What it holds after the run is copied out.
    const std::string disk = m.dir / "disk";
    const std::string after = m.dir / "after";
    fs::create_directories(disk);
    TempDir io;
    const std::string run =
        "mount -t tmpfs -o size=" + std::to_string(used + 96 * 1024) + " tmpfs " + ShellQuote(disk) + " && cp -a " +
        ShellQuote(m.album) + " " + ShellQuote(disk + "/Game") + " && " + ShellQuote(UMXTOOL_PATH) +
        " rip --loops 1 --fade 0 --format wav -o " + ShellQuote(disk) + " " + ShellQuote(m.music) + " 2>" +
        ShellQuote(io / "err") + "; status=$?; cp -a " + ShellQuote(disk + "/Game") + " " + ShellQuote(after) +
        "; exit $status";
    const int raw = std::system(("unshare -Urm sh -c " + ShellQuote(run) + " </dev/null >/dev/null").c_str());
    const std::string err = ReadFile(io / "err");
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1) << err;
    // Every earlier track is still there, nothing half written is, and each
    // failure says why, once.
    std::set<std::string> left = Names(after);
    std::erase_if(left, [](const std::string& name) { return name.ends_with(".wav"); });
    EXPECT_EQ(left, flac);
    for (const auto& entry : fs::directory_iterator(after))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    EXPECT_NE(err.find("(No space left on device)\n"), std::string::npos) << err;
    EXPECT_LE(Count(err, "rip.json"), 1u) << err;
    EXPECT_EQ(Count(err, "removed "), 0u) << err;

    // Room again: the album in WAV, and only then the FLAC files go.
    fs::remove_all(m.album);
    fs::rename(after, m.album);
    const ToolResult room = m.Rip({"--format", "wav"});
    EXPECT_EQ(room.status, 0) << room.err;
    EXPECT_EQ(Names(m.album), (std::set<std::string>{"01 Alpha.wav", "02 Beta.wav", "Game.m3u8", "rip.json"}));
}

TEST(UmxtoolRipKeeps, ARunWithAFailedTrackRemovesNothing)
{
    Music m;
    ASSERT_EQ(m.Rip().status, 0);
    // A file of the user's where a WAV track would go: that track fails, and
    // the FLAC of it stays, as every other earlier file does.
    WriteFile(m.album + "/02 Beta.wav", "mine");
    const ToolResult r = m.Rip({"--format", "wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("umxtool: " + m.music + "/B.umx: " + m.album + "/02 Beta.wav exists (use --force to replace it)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Names(m.album), (std::set<std::string>{"01 Alpha.flac", "01 Alpha.wav", "02 Beta.flac", "02 Beta.wav",
                                                     "Game.m3u8", "rip.json"}));
    EXPECT_EQ(ReadFile(m.album + "/02 Beta.wav"), "mine");
}

TEST(UmxtoolRipKeeps, AnotherGamesAlbumInTheFolderIsNotReplaced)
{
    Music first("Tactical");
    ASSERT_EQ(first.Rip({"--album", "UT Mods"}).status, 0);
    // Another game's Music folder, into the same album.
    const std::string other = first.dir / "Hunt/Music";
    fs::create_directories(other);
    WriteFile(other + "/H.umx", MakeUnrealPackage({.name = "Hunt", .type = "s3m",
                                                   .module = MakeS3m({.orders = {0, 1}, .amplitude = 40, .title = "Hunt"})})
                                    .bytes);
    const std::string album = first.dir / "out/UT Mods";
    const std::set<std::string> before = Names(album);
    const std::string manifest = ReadFile(album + "/rip.json");
    const ToolResult r = RunTool({"rip", "--loops", "1", "--fade", "0", "--album", "UT Mods", "-o", first.out, other});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("umxtool: " + album + " holds another album: nothing was ripped (rip into another folder "
                                               "with -o, or as another album with --album, or use --force to replace "
                                               "it)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Names(album), before);
    EXPECT_EQ(ReadFile(album + "/rip.json"), manifest);

    const ToolResult forced =
        RunTool({"rip", "--loops", "1", "--fade", "0", "--album", "UT Mods", "--force", "-o", first.out, other});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(Names(album), (std::set<std::string>{"01 Hunt.flac", "UT Mods.m3u8", "rip.json"}));
}

TEST(UmxtoolRipKeeps, ThePlaylistAndFilesOfTheUsersOwnStay)
{
    Music m;
    fs::create_directories(m.album);
    WriteFile(m.album + "/Game.m3u8", "#EXTM3U\nmy favourites\n");
    const ToolResult r = m.Rip();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("umxtool: note: " + m.album + "/Game.m3u8 was not made by rip: kept (use --force to "
                                                       "replace it)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(m.album + "/Game.m3u8"), "#EXTM3U\nmy favourites\n");
    EXPECT_TRUE(nlohmann::json::parse(ReadFile(m.album + "/rip.json"))["playlist"].is_null());

    // Once the user takes theirs away, rip writes its own, and keeps it up.
    fs::remove(m.album + "/Game.m3u8");
    ASSERT_EQ(m.Rip().status, 0);
    m.Add("C.umx", "Gamma", 40);
    ASSERT_EQ(m.Rip().status, 0);
    EXPECT_NE(ReadFile(m.album + "/Game.m3u8").find("03 Gamma.flac"), std::string::npos);
}

TEST(UmxtoolRipKeeps, ATagEditOfTheSameSizeIsSeenWithoutTimes)
{
    Music m;
    ASSERT_EQ(m.Rip().status, 0);
    // A manifest as a zip's has it: no times. Then a tag edit that the
    // padding takes, so the file keeps its size.
    nlohmann::json manifest = nlohmann::json::parse(ReadFile(m.album + "/rip.json"));
    for (auto& track : manifest["tracks"])
        track.erase("modified");
    WriteFile(m.album + "/rip.json", manifest.dump(2));
    const std::string edited = m.album + "/01 Alpha.flac";
    const auto size = fs::file_size(edited);
    ASSERT_EQ(std::system(("metaflac --set-tag=RATING=5 " + ShellQuote(edited)).c_str()), 0);
    ASSERT_EQ(fs::file_size(edited), size);
    const std::string mine = ReadFile(edited);

    const ToolResult artist = m.Rip({"--artist", "Other"});
    EXPECT_EQ(artist.status, 0) << artist.err;
    EXPECT_NE(artist.err.find(edited + " was changed since it was ripped: kept"), std::string::npos) << artist.err;
    const ToolResult wav = m.Rip({"--artist", "Other", "--format", "wav"});
    EXPECT_EQ(wav.status, 0) << wav.err;
    EXPECT_EQ(ReadFile(edited), mine);
    EXPECT_FALSE(fs::exists(m.album + "/02 Beta.flac"));  // rip's own, unchanged: replaced by the WAV
}

TEST(UmxtoolRipKeeps, EveryFailureSaysWhyOnce)
{
    Music m;
    ASSERT_EQ(m.Rip().status, 0);
    // A link where a track would go is no file of rip's: it stays, said once.
    fs::create_symlink("/nonexistent", m.album + "/01 Alpha.wav");
    const ToolResult r = m.Rip({"--format", "wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Count(r.err, "01 Alpha.wav exists (use --force to replace it)"), 1u) << r.err;
    EXPECT_TRUE(fs::is_symlink(m.album + "/01 Alpha.wav"));
}
