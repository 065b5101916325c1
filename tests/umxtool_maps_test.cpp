// umxtool maps over a game folder the tests make: each map's song and
// music events found among the Music folder's packages, every problem a
// song can have, the other way round (--by-music), the summary, --check and
// --music, and a map that cannot be read among good ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "GameMaps.h"
#include "PackageWriter.h"
#include "S3mWriter.h"
#include "ToolRunner.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// Game/Music: Foundry (a module of two sections), Credits (one, which no
// map plays) and Stub (a server's copy). Game/Maps: DM-Deck, whose song
// plays and whose events name Foundry again and a missing package;
// dm-other.UNR, whose songs find Foundry by another case but no such
// music or section, and the stub; Broken.dx, a package that is no map.
struct GameFolder {
    // The paths below are built from the members before them, so the order of declaration matters:
    // dir has to come first, then game.
    TempDir dir;
    std::string game = dir / "Game";
    std::string music = game + "/Music";
    std::string maps = game + "/Maps";

    GameFolder()
    {
        fs::create_directories(music);
        fs::create_directories(maps);
        // In an S3M order list 255 marks an end, so {0, 255, 1} holds two separate stretches of
        // music, sections 0 and 1. Section 2 is therefore the first that does not exist, which the
        // "no such section" cases rely on.
        WriteFile(music + "/Foundry.umx",
                  MakeUnrealPackage({.name = "Foundry", .type = "s3m",
                                     .module = MakeS3m({.orders = {0, 255, 1}, .title = "Foundry"})})
                      .bytes);
        WriteFile(music + "/Credits.umx",
                  MakeUnrealPackage({.name = "Credits", .type = "s3m", .module = MakeS3m({.title = "Credits"})}).bytes);
        WriteFile(music + "/Stub.umx", MakeUnrealPackage({.name = "Stub", .type = "s3m", .stub = true}).bytes);
        // The transitions come back as words: 3 is "fade" and 1 is "instant". Fields not set here
        // are null in the JSON and left out of an event's text. The third event names no song at
        // all and only asks for silence.
        Map("DM-Deck.unr", {.title = "Deck", .author = "Tests", .song = MapSongSpec{"Foundry", "Foundry", 1},
                            .cdTrack = 5,
                            .events = {{.song = MapSongSpec{"Foundry", "Foundry", 0}, .transition = 3, .onceOnly = true},
                                       {.song = MapSongSpec{"Lost", "Lost", 0}, .allPlayers = true},
                                       {.transition = 1, .silence = true}}});
        // The two letter cases of Foundry must lead to the same file. The song then fails on its
        // name, "Nope", and the first event on its section, 2.
        Map("dm-other.UNR", {.title = "Other", .song = MapSongSpec{"fOUNDRY", "Nope", 0},
                             .events = {{.song = MapSongSpec{"Foundry", "foundry", 2}},
                                        {.song = MapSongSpec{"Stub", "Stub", 0}}}});
        // A copy of a sound music package under a map's extension: it opens as a package but holds
        // no Level, so the failure is about its content and not its format. notes.txt must be
        // passed over without a word, as its extension is not a map's.
        WriteFile(maps + "/Broken.dx", ReadFile(music + "/Credits.umx"));
        WriteFile(maps + "/notes.txt", "not a map");
    }
    // Writes over a map of the same name, which lets a test replace one of the maps made above or
    // reuse one file for many cases.
    void Map(const std::string& file, const GameMapSpec& spec) const { WriteFile(maps + "/" + file, MakeGameMap(spec).bytes); }
};

// MUSIC as the JSON has it.
std::string Music(const std::string& package, const std::string& name, int section, const std::string& path,
                  const std::string& problem = "")
{
    // An empty path or problem becomes null. The strings go in without escaping, so callers must
    // pass none that JSON would have to escape.
    return R"({"package":")" + package + R"(","name":")" + name + R"(","section":)" + std::to_string(section) +
           R"(,"path":)" + (path.empty() ? "null" : "\"" + path + "\"") + R"(,"problem":)" +
           (problem.empty() ? "null" : "\"" + problem + "\"") + "}";
}

}  // namespace

// With --json a map that cannot be read gets an object with its error, and standard error stays
// empty. The status of 1 is due to that map alone: missing packages and sections do not change it
// unless --check is given.
TEST(UmxtoolMaps, ListsEachMapsMusicAsJsonAndGoesOnPastOneItCannotRead)
{
    GameFolder g;
    const std::string foundry = g.music + "/Foundry.umx", stub = g.music + "/Stub.umx";
    const ToolResult r = RunTool({"maps", "--json", g.game});
    EXPECT_EQ(r.status, 1);  // Broken.dx
    EXPECT_EQ(r.err, "");
    // A song whose package was found keeps its path even when the music, section or data is
    // missing. Only a missing package has a null path. The package and name are spelled as the map
    // spells them, while the path has the file's own spelling.
    EXPECT_EQ(r.out,
              R"({"map":")" + g.maps + R"(/Broken.dx","title":null,"author":null,"song":null,"cdTrack":null,"events":[],)"
              R"("error":")" + g.maps + R"(/Broken.dx is not a map: it holds no Level"})" "\n"
              R"({"map":")" + g.maps + R"(/DM-Deck.unr","title":"Deck","author":"Tests","song":)" +
                  Music("Foundry", "Foundry", 1, foundry) + R"(,"cdTrack":5,"events":[)"
              R"({"object":"MusicEvent0","song":)" + Music("Foundry", "Foundry", 0, foundry) +
                  R"(,"transition":"fade","silence":null,"onceOnly":true,"allPlayers":null},)"
              R"({"object":"MusicEvent1","song":)" + Music("Lost", "Lost", 0, "", "missing package") +
                  R"(,"transition":null,"silence":null,"onceOnly":null,"allPlayers":true},)"
              R"({"object":"MusicEvent2","song":null,"transition":"instant","silence":true,"onceOnly":null,"allPlayers":null}],)"
              R"("error":null})" "\n"
              R"({"map":")" + g.maps + R"(/dm-other.UNR","title":"Other","author":null,"song":)" +
                  Music("fOUNDRY", "Nope", 0, foundry, "no such music") + R"(,"cdTrack":null,"events":[)"
              R"({"object":"MusicEvent0","song":)" + Music("Foundry", "foundry", 2, foundry, "no such section") +
                  R"(,"transition":null,"silence":null,"onceOnly":null,"allPlayers":null},)"
              R"({"object":"MusicEvent1","song":)" + Music("Stub", "Stub", 0, stub, "no module data") +
                  R"(,"transition":null,"silence":null,"onceOnly":null,"allPlayers":null}],"error":null})" "\n");
}

TEST(UmxtoolMaps, TextSaysEachMapsMusicThenWhatIsUsedMissingAndNeverPlayed)
{
    GameFolder g;
    const ToolResult r = RunTool({"maps", g.game});
    EXPECT_EQ(r.status, 1);
    // In text mode the unreadable map is reported here and not among the maps on standard output,
    // where only the summary counts it.
    EXPECT_EQ(r.err, "umxtool: " + g.maps + "/Broken.dx is not a map: it holds no Level\n");
    const std::string foundry = g.music + "/Foundry.umx";
    // The summary counts packages without regard to case, so fOUNDRY and Foundry are one and the
    // total is 3. A missing package counts as used and is listed again with the maps that want it.
    // Stub counts as used although it has no data to play, so Credits is the only one left over. A
    // map without an author says "(none)", but one without a CD track has no such line.
    EXPECT_EQ(r.out, g.maps + "/DM-Deck.unr\n"
                     "  Title: Deck\n"
                     "  Author: Tests\n"
                     "  Song: Foundry.Foundry, section 1  " + foundry + "\n"
                     "  CD track: 5\n"
                     "  Event MusicEvent0: Foundry.Foundry, section 0  " + foundry + " (fade, once only)\n"
                     "  Event MusicEvent1: Lost.Lost, section 0  MISSING (all players)\n"
                     "  Event MusicEvent2: no song (instant, silence)\n"
                     "\n" +
                     g.maps + "/dm-other.UNR\n"
                     "  Title: Other\n"
                     "  Author: (none)\n"
                     "  Song: fOUNDRY.Nope, section 0  " + foundry + "  (no such music)\n"
                     "  Event MusicEvent0: Foundry.foundry, section 2  " + foundry + "  (no such section)\n"
                     "  Event MusicEvent1: Stub.Stub, section 0  " + g.music + "/Stub.umx  (no module data)\n"
                     "\n"
                     "Maps read: 2 (1 could not be read)\n"
                     "Packages used: 3\n"
                     "  Foundry  " + foundry + "\n"
                     "  Lost  MISSING\n"
                     "  Stub  " + g.music + "/Stub.umx\n"
                     "Packages missing: 1\n"
                     "  Lost: " + g.maps + "/DM-Deck.unr\n"
                     "Packages no map plays: 1\n"
                     "  " + g.music + "/Credits.umx\n");
}

TEST(UmxtoolMaps, ByMusicListsTheMapsAndEventsThatPlayEachSection)
{
    GameFolder g;
    // Without the unreadable map the status is 0 and the count in the summary has no remark after
    // it, which the search for "Maps read: 3\n" below depends on.
    fs::remove(g.maps + "/Broken.dx");
    // Asks for section 1 in another spelling than DM-Deck does, so the two maps must fall into one
    // group. It has no title, so it is listed as "(none)".
    g.Map("CTF-Two.unr", {.song = MapSongSpec{"foundry", "FOUNDRY", 1}});
    const std::string foundry = g.music + "/Foundry.umx";
    const ToolResult r = RunTool({"maps", "--by-music", g.maps});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string summaryStart = "Maps read: 3\n";
    // If the summary were not found, the substr below would take the whole output, and the failure
    // would be hard to read.
    ASSERT_NE(r.out.find(summaryStart), std::string::npos) << r.out;
    // Groups follow package, name and section without regard to case, so Nope comes after
    // Foundry's sections and before Lost. An event's name after the map means that the event plays
    // the section; a map without one plays it as its own song.
    EXPECT_EQ(r.out.substr(0, r.out.find(summaryStart)),
              "Foundry.Foundry, section 0  " + foundry + "\n"
              "  Deck (" + g.maps + "/DM-Deck.unr), MusicEvent0\n"
              "\n"
              // Named as the first map in the walk names it.
              "foundry.FOUNDRY, section 1  " + foundry + "\n"
              "  (none) (" + g.maps + "/CTF-Two.unr)\n"
              "  Deck (" + g.maps + "/DM-Deck.unr)\n"
              "\n"
              "Foundry.foundry, section 2  " + foundry + "  (no such section)\n"
              "  Other (" + g.maps + "/dm-other.UNR), MusicEvent0\n"
              "\n"
              "fOUNDRY.Nope, section 0  " + foundry + "  (no such music)\n"
              "  Other (" + g.maps + "/dm-other.UNR)\n"
              "\n"
              "Lost.Lost, section 0  MISSING\n"
              "  Deck (" + g.maps + "/DM-Deck.unr), MusicEvent1\n"
              "\n"
              "Stub.Stub, section 0  " + g.music + "/Stub.umx  (no module data)\n"
              "  Other (" + g.maps + "/dm-other.UNR), MusicEvent1\n"
              "\n");

    // A single map file may be given instead of a folder, and its packages are still found in the
    // Music folder beside Maps. The null object marks the map's own song, as opposed to an event.
    const ToolResult json = RunTool({"maps", "--by-music", "--json", g.maps + "/CTF-Two.unr"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, R"({"package":"foundry","name":"FOUNDRY","section":1,"path":")" + foundry +
                            R"(","problem":null,"playedIn":[{"map":")" + g.maps +
                            R"(/CTF-Two.unr","title":null,"object":null}]})" "\n");
}

// One map per case, read alone: its song's path and problem, and the exit
// status with --check and without.
TEST(UmxtoolMaps, EachProblemOfASongAndWhatCheckMakesOfIt)
{
    GameFolder g;
    const std::string foundry = g.music + "/Foundry.umx";
    struct Case {
        const char* name;
        MapSongSpec song;
        std::string path, problem;
    };
    // Each expected status follows from the problem column: with --check a problem gives 1 and
    // none gives 0. A package that cannot be read still has a path, and its problem is the
    // reader's whole message.
    const std::vector<Case> cases = {
        {"plays", {"Foundry", "Foundry", 1}, foundry, ""},
        {"by another case", {"FOUNDRY", "foundry", 0}, foundry, ""},
        {"missing package", {"Lost", "Lost", 0}, "", "missing package"},
        {"no such music", {"Foundry", "Other", 0}, foundry, "no such music"},
        {"no such section", {"Foundry", "Foundry", 2}, foundry, "no such section"},
        {"no module data", {"Stub", "Stub", 0}, g.music + "/Stub.umx", "no module data"},
        {"a package that cannot be read", {"Broken", "Broken", 0}, g.music + "/Broken.umx",
         "Damaged package " + g.music + "/Broken.umx: the header runs past the end of the file"},
    };
    // The first 20 bytes keep the signature but cut the header short, so the package is found and
    // then reported as damaged, not as something other than a package. It lies in Music and has
    // nothing to do with Broken.dx in Maps.
    WriteFile(g.music + "/Broken.umx", ReadFile(foundry).substr(0, 20));
    for (const Case& c : cases) {
        const std::string map = g.maps + "/Case.unr";
        g.Map("Case.unr", {.song = c.song});
        const std::string line = R"({"map":")" + map + R"(","title":null,"author":null,"song":)" +
                                 Music(c.song.package, c.song.name, c.song.section, c.path, c.problem) +
                                 R"(,"cdTrack":null,"events":[],"error":null})" "\n";
        // Without --check a song's problem is only told and the status stays 0. With it the output
        // must be the same to the byte, and only the status may change.
        const ToolResult plain = RunTool({"maps", "--json", map});
        EXPECT_EQ(plain.out, line) << c.name;
        EXPECT_EQ(plain.status, 0) << c.name;
        const ToolResult checked = RunTool({"maps", "--json", "--check", map});
        EXPECT_EQ(checked.out, line) << c.name;
        EXPECT_EQ(checked.status, c.problem.empty() ? 0 : 1) << c.name;
    }
}

// A map outside any Maps folder finds its packages only through --music;
// folders given are searched in their order, before the map's own.
TEST(UmxtoolMaps, MusicFoldersGivenAreSearchedFirstAndInOrder)
{
    TempDir dir;
    // The folder is deliberately not called Maps, so no Music folder is looked for beside it and
    // the map depends on --music alone.
    fs::create_directories(dir / "Loose");
    fs::create_directories(dir / "First");
    fs::create_directories(dir / "Second/Sub");
    const std::string map = dir / "Loose/DM-Loose.unr";
    WriteFile(map, MakeGameMap({.song = MapSongSpec{"Song", "Song", 0}}).bytes);
    const std::string module = MakeS3m();
    // This copy lies one folder deeper and differs from the map's spelling in both name and
    // extension, so finding it takes a search through subfolders that ignores case. The copy in
    // First fits the same song, so the path in the output tells which folder won.
    WriteFile(dir / "Second/Sub/song.UMX", MakeUnrealPackage({.name = "Song", .type = "s3m", .module = module}).bytes);
    WriteFile(dir / "First/SONG.umx", MakeUnrealPackage({.name = "SONG", .type = "s3m", .module = module}).bytes);

    struct Case {
        std::vector<std::string> music;
        std::string path;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{dir / "Second"}, dir / "Second/Sub/song.UMX"},
        {{dir / "First", dir / "Second"}, dir / "First/SONG.umx"},
        {{dir / "Second", dir / "First"}, dir / "Second/Sub/song.UMX"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"maps", "--json"};
        // The option is repeated for each folder, and the order of the arguments is the order of
        // the search. The last two cases give the same two folders in turn and must end at
        // different files.
        for (const std::string& folder : c.music)
            args.insert(args.end(), {"--music", folder});
        args.push_back(map);
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, R"({"map":")" + map + R"(","title":null,"author":null,"song":)" +
                             Music("Song", "Song", 0, c.path, c.path.empty() ? "missing package" : "") +
                             R"(,"cdTrack":null,"events":[],"error":null})" "\n")
            << c.music.size();
    }

    // A --music folder that is not there is a failure of its own.
    const ToolResult missing = RunTool({"maps", "--music", dir / "Nowhere", map});
    // The map itself can be read and --check is not given, so the status of 1 comes from the
    // folder. A song that is not found would have left it at 0, as in the first case above.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "umxtool: Cannot open folder " + (dir / "Nowhere") + " (No such file or directory)\n");
}

// A map named from inside its Maps folder: the path as written leads to no
// Maps folder, the current folder's does.
TEST(UmxtoolMaps, TheMusicFolderBesideTheMapsFolderIsFoundFromInsideIt)
{
    GameFolder g;
    fs::remove(g.maps + "/Broken.dx");
    // The second argument is put before the command in the shell, so the tool starts with Maps as
    // its current folder and gets a bare file name. The path it reports must still be the full one
    // of the Music folder.
    const ToolResult r = RunTool({"maps", "--json", "DM-Deck.unr"}, "cd " + ShellQuote(g.maps) + " &&");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(R"("song":)" + Music("Foundry", "Foundry", 1, g.music + "/Foundry.umx")), std::string::npos)
        << r.out;
}

TEST(UmxtoolMaps, WrongCommandLines)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string message;
        int status;
    };
    // Status 2 means the command line itself is wrong, and status 1 that it was understood but its
    // path was of no use. "Empty" is never created, so it is reported as a file that cannot be
    // opened, while the temporary folder exists and merely has no maps in it.
    const std::vector<Case> cases = {
        {{"maps"}, "umxtool: PATH is required (see umxtool maps --help)\n", 2},
        {{"maps", "--music"}, "umxtool: --music: 1 required DIR missing (see umxtool maps --help)\n", 2},
        {{"maps", dir / "Empty"}, "umxtool: Cannot open file " + (dir / "Empty") + " (No such file or directory)\n", 1},
        {{"maps", dir.Path().string()}, "umxtool: " + dir.Path().string() + " holds no maps (.unr or .dx files)\n", 1},
    };
    for (const Case& c : cases) {
        const ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        // Only the beginning of standard error is compared, so text after the message does not
        // fail the test.
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
    }
}

// A map's title and its events' names are the map's bytes: on a terminal
// their control characters show as \xHH, as every command shows a name's;
// into a pipe they are data, as they are.
TEST(UmxtoolMaps, ControlCharactersOfAMapShowEscapedOnATerminal)
{
    if (std::system("script -qec true /dev/null </dev/null >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) to give umxtool a terminal";
    GameFolder g;
    // The run under script must end with status 0, and a map that cannot be read would make it 1.
    // Removing the other map leaves only DM-Deck, which is rewritten below with control
    // characters.
    fs::remove(g.maps + "/Broken.dx");
    fs::remove(g.maps + "/dm-other.UNR");
    g.Map("DM-Deck.unr", {.title = "Red\x1b[31m\a", .author = "\x9b", .song = MapSongSpec{"Foundry", "Foundry", 0}});
    const std::string log = g.dir / "log";
    const std::string command = ShellQuote(UMXTOOL_PATH) + " maps " + ShellQuote(g.maps);
    ASSERT_EQ(std::system(("script -qec " + ShellQuote(command) + " /dev/null </dev/null >" + log).c_str()), 0)
        << ReadFile(log);
    const std::string screen = ReadFile(log);
    EXPECT_NE(screen.find("Title: Red\\x1B[31m\\x07"), std::string::npos) << screen;
    // Windows-1252's 0x9B is a character, not the C1 control.
    EXPECT_NE(screen.find("Author: \u203A"), std::string::npos) << screen;
    // The whole log is searched, so not one raw escape byte may have reached the terminal, whether
    // from the title or from anywhere else in the output.
    EXPECT_EQ(screen.find('\x1b'), std::string::npos) << screen;

    const ToolResult piped = RunTool({"maps", g.maps});
    EXPECT_NE(piped.out.find("Title: Red\x1b[31m\a\n"), std::string::npos) << piped.out;
}
