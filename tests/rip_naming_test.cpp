// What rip decides around the music: the album's name, the tracks' names and
// titles, the comment's paragraph and the playlist, as pure functions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "operations/GameFolder.h"
#include "operations/NaturalOrder.h"
#include "rip/Ripping.h"

using fixtures::TempDir;
namespace fs = std::filesystem;

TEST(RipNaming, TheAlbumIsTheFolderAboveMusicElseThePathsOwnName)
{
    TempDir dir;
    const std::string root = dir.Path().string();
    fs::create_directories(root + "/DeusEx/Music/Sub");
    fs::create_directories(root + "/UT/MUSIC");
    fs::create_directories(root + "/Mods/Soundtrack");
    fs::create_directories(root + "/Elsewhere/Tracks");
    fs::create_directories(root + "/Unreal");
    fs::create_directory_symlink(root + "/Elsewhere/Tracks", root + "/Unreal/Music");
    struct Case {
        std::string path, album;
    };
    const std::vector<Case> cases = {
        {root + "/DeusEx/Music", "DeusEx"},
        {root + "/DeusEx/Music/Sub/A.umx", "DeusEx"},
        {root + "/DeusEx/Music/", "DeusEx"},
        {root + "/UT/MUSIC", "UT"},
        {root + "/Mods/Soundtrack", "Soundtrack"},
        {root + "/Mods/Soundtrack/Theme.UMX", "Theme"},
        {root + "/DeusEx/Music/Sub/../..", "DeusEx"},  // taken as the folder it names
        {root + "/Unreal/Music", "Unreal"},            // as given, not where the link leads
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultAlbum(c.path), c.album) << c.path;
    EXPECT_EQ(DefaultAlbum("."), fs::current_path().filename().string());
}

// The page's game folder is the album's rule on the path as it was opened,
// without the album's fallback to the package's own name.
TEST(RipNaming, TheGameFolderIsTheFolderAboveMusicAsThePathIsWritten)
{
    struct Case {
        std::string path, game;
    };
    const std::vector<Case> cases = {
        {"UnrealTournament/Music/Foundry.umx", "UnrealTournament"},
        {"Games/Deus Ex/MUSIC/Intro.umx", "Deus Ex"},
        {"Rune/music/Sub/Music/A.umx", "Rune"},  // the first Music folder
        {"Music/Foundry.umx", ""},               // the Music folder itself was opened
        {"Foundry.umx", ""},
        {"Mods/Soundtrack/Theme.umx", ""},
        {"../Music/A.umx", ""},
        {"Unreal/./Music/A.umx", "Unreal"},
        {"Unreal/Sub/../Music/A.umx", "Unreal"},
        {"/home/me/UT/Music/A.umx", "UT"},
        {"Music.umx", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameFolder(c.path), c.game) << c.path;
}

// Names that Windows, macOS, Linux and a phone's FAT or exFAT card all take
// as they are: the album's folder, and each track's file by its title.
TEST(RipNaming, NamesAreSafeOnEverySystem)
{
    struct Case {
        std::string name;
        std::size_t longest;
        std::string safe;
    };
    const std::vector<Case> cases = {
        {"a/b\\c\x01", 200, "a_b_c_"},
        {"<>:\"|?*\x7F\x1F", 200, "_________"},
        {"AC/DC \"Live\" at Na Pali", 200, "AC_DC _Live_ at Na Pali"},
        {".hidden", 200, "_hidden"},
        {"..", 200, "_"},
        {"  ", 200, "Album"},  // nothing left: the fallback
        {" . ", 200, "Album"},
        {"", 200, "Album"},
        {"Live...", 200, "Live"},  // Windows would drop them from the name
        {"Live. . ", 200, "Live"},
        {"Caf\u00e9 ", 200, "Caf\u00e9"},
        {"CON", 200, "CON_"},  // Windows's devices, in any case and before any extension
        {"con", 200, "con_"},
        {"nul.txt", 200, "nul_.txt"},
        {"CON .flac", 200, "CON_ .flac"},
        {"Aux.tar.gz", 200, "Aux_.tar.gz"},
        {"prn.", 200, "prn_"},
        {"COM1", 200, "COM1_"},
        {"lpt9.m3u8", 200, "lpt9_.m3u8"},
        {"COM\u00B9", 200, "COM\u00B9_"},
        {"COM0", 200, "COM0"},  // and only those
        {"COM10", 200, "COM10"},
        {"LPT", 200, "LPT"},
        {"CONSOLE", 200, "CONSOLE"},
        {"Nul Points", 200, "Nul Points"},
        {"My CON.flac", 200, "My CON.flac"},
        {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},  // never half a character
        {"ab cd", 3, "ab"},       // what the cut leaves follows the rules too
        {"CON.flac", 4, "CON_"},  // the "_" fits within the limit
        {"nul.flac", 6, "nul_.f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeName(c.name, "Album", c.longest), c.safe) << c.name << " in " << c.longest;
    // The whole name within what every system takes, at a character's end.
    std::string accents;
    for (int i = 0; i < 300; ++i)
        accents += "\u00e9";
    EXPECT_EQ(SafeName(accents, "Album", kLongestName), accents.substr(0, 254));
}

// The number keeps the names of one album apart, whatever their titles
// become; the title's tag keeps it as the module has it.
TEST(RipNaming, TrackFilesAreNumberedAndSafeWithinTheLongestName)
{
    struct Case {
        int number, width;
        std::string title, extension, file;
    };
    const std::vector<Case> cases = {
        {3, 2, "Song", "flac", "03 Song.flac"},
        {12, 3, "Song: a/b (Section 4)", "opus", "012 Song_ a_b (Section 4).opus"},
        {1, 2, "Who? <Me>*", "flac", "01 Who_ _Me__.flac"},
        {2, 2, "The End...", "flac", "02 The End.flac"},
        {2, 2, "...", "flac", "02 _.flac"},  // nothing of the title left
        {2, 2, "", "flac", "02 _.flac"},
        {4, 2, ".Intro", "ogg", "04 .Intro.ogg"},  // a dot within a name hides nothing
        {5, 2, "Aux", "wav", "05 Aux.wav"},        // a title is no device's name in its file's
        {1, 2, std::string(300, 'x'), "flac", "01 " + std::string(200, 'x') + ".flac"},
        {1, 2, std::string(199, 'x') + "\u00e9", "flac", "01 " + std::string(199, 'x') + ".flac"},
        {1, 2, std::string(199, 'x') + " y", "flac", "01 " + std::string(199, 'x') + ".flac"},
        // However wide the number, the whole name is within the limit (255).
        {1, 60, std::string(300, 'x'), "flac", std::string(59, '0') + "1 " + std::string(189, 'x') + ".flac"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrackFileName(c.number, c.width, c.title, c.extension), c.file) << c.title;
}

TEST(RipNaming, TitlesSayTheSectionAndTheCommentTakesOneParagraph)
{
    EXPECT_EQ(TrackTitle("  The Title ", "Song", 1, 2), "The Title (Section 1)");
    EXPECT_EQ(TrackTitle("", "Song", 0, 1), "Song");

    EXPECT_EQ(FirstParagraph("\r\n  Music by X\r\n  for Y  \r\n\r\nGreets to Z"), "Music by X for Y");
    EXPECT_EQ(FirstParagraph(""), "");
    EXPECT_EQ(FirstParagraph(std::string(600, 'a')).size(), 500u);
    EXPECT_EQ(TrackComment("A.umx", "Song", "Music by X"), "A.umx, module Song\nMusic by X");
    EXPECT_EQ(TrackComment("A.umx", "Song", ""), "A.umx, module Song");
}

// The maps that play a track end its comment, as many as the comment's
// limit leaves room for; the comment before them is never cut.
TEST(RipNaming, PlayedInListsWholePlacesWithinTheCommentsLimit)
{
    const std::string comment = "A.umx, module Song";
    const std::vector<std::string> three = {"Deck (DM-Deck.unr)", "Caf\u00e9 (DM-Two.unr)", "dm-none.unr"};
    struct Case {
        std::string comment;
        std::vector<std::string> places;
        std::size_t most;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {comment, {}, 1500, comment},
        {comment, three, 1500, comment + "\nPlayed in: Deck (DM-Deck.unr), Caf\u00e9 (DM-Two.unr), dm-none.unr"},
        // Room for the list of three is 62 bytes ("é" takes two): one less
        // and the last place goes, counted; cut by whole places, never
        // inside one.
        {comment, three, comment.size() + 1 + 62, comment + "\nPlayed in: Deck (DM-Deck.unr), Caf\u00e9 (DM-Two.unr), dm-none.unr"},
        {comment, three, comment.size() + 1 + 61, comment + "\nPlayed in: Deck (DM-Deck.unr), Caf\u00e9 (DM-Two.unr), and 1 more"},
        {comment, three, comment.size() + 1 + 60, comment + "\nPlayed in: Deck (DM-Deck.unr), and 2 more"},
        {comment, three, comment.size() + 1 + 40, comment + "\nPlayed in: 3 maps"},
        {comment, three, comment.size() + 1 + 16, comment},
        {std::string(2000, 'c'), three, 1500, std::string(2000, 'c')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithPlayedIn(c.comment, c.places, c.most), c.expected) << c.most;
    // The default limit holds a long list cut short.
    const std::vector<std::string> many(500, "A Long Map Title (DM-Long.unr)");
    const std::string cut = WithPlayedIn(comment, many);
    EXPECT_LE(cut.size(), kMostCommentBytes);
    EXPECT_EQ(cut.substr(0, comment.size() + 12), comment + "\nPlayed in: ");
    EXPECT_EQ(cut.substr(cut.size() - 5), " more");
}

TEST(RipNaming, ATitleTwoModulesShareNamesItsPackageAndNoTitleIsThePackagesName)
{
    const std::vector<TitleSource> modules = {
        {"Unreal #9 (By Michiel)", "Kran2"}, {"Hub 7", "Crater"},   {" Unreal #9 (By Michiel) ", "Kran32"},
        {"", "Dig"},                         {"  ", "Dusk"},        {"Unreal #9 (By Michiel)", "Newmca9"},
    };
    EXPECT_EQ(AlbumTitles(modules), (std::vector<std::string>{"Unreal #9 (By Michiel) (Kran2)", "Hub 7",
                                                               "Unreal #9 (By Michiel) (Kran32)", "Dig", "Dusk",
                                                               "Unreal #9 (By Michiel) (Newmca9)"}));
}

TEST(RipNaming, ThePlaylistListsTheTracksInOrderWithTheirSeconds)
{
    EXPECT_EQ(Playlist({{"01 A.flac", 61.5, "A"}, {"02 B - Section 1.flac", 2.4, "B\nline (Section 1)"}}),
              "#EXTM3U\n#EXTINF:62,A\n01 A.flac\n#EXTINF:2,B line (Section 1)\n02 B - Section 1.flac\n");
}

TEST(RipNaming, PackagesComeInNaturalOrderCaseIgnored)
{
    // Each row in order: every name comes before every later one.
    const std::vector<std::string> inOrder = {
        "Music/A/b.umx",     "Music/Chizra1.umx", "Music/Kran2.umx",   "Music/Kran32.umx", "Music/Newmca7.umx",
        "Music/newmca9.umx", "Music/Newmca13.umx", "Music/Song007.umx", "Music/Song7.umx",
        "Music/Song8.umx",   "Music/utend.umx",   "Music/UTmenu23.umx", "Music/zz.umx",
        "Music2/a.umx",
    };
    for (std::size_t i = 0; i < inOrder.size(); ++i)
        for (std::size_t j = 0; j < inOrder.size(); ++j)
            EXPECT_EQ(NaturalLess(inOrder[i], inOrder[j]), i < j) << inOrder[i] << " against " << inOrder[j];
    EXPECT_TRUE(NaturalLess("A.umx", "a.umx"));  // told apart, always one way
    EXPECT_FALSE(NaturalLess("a.umx", "A.umx"));
    EXPECT_TRUE(NaturalLess("Song99999999999999999999.umx", "Song100000000000000000000.umx"));
}
