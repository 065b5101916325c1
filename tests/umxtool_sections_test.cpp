// umxtool sections, and render and play of a chosen section, run as a user
// runs them, against libopenmpt's own rendering of the same module.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DecoderRender.h"
#include "ItWriter.h"
#include "PackageWriter.h"
#include "RenderWorkspace.h"
#include "S3mWriter.h"
#include "ToolRunner.h"

using namespace fixtures;

namespace {

// A package of the games' layout holding the two-section module "Foundry",
// and one holding bytes no decoder takes.
struct SectionsWorkspace {
    TempDir dir;
    std::string module = MakeS3m(TwoSections());
    std::string package = dir / "foundry.umx";
    std::string garbage = dir / "garbage.umx";

    SectionsWorkspace()
    {
        WriteFile(package, MakeUnrealPackage({.name = "Foundry", .type = "s3m", .module = module}).bytes);
        WriteFile(garbage, MakeUnrealPackage({.name = "Noise", .type = "s3m", .module = std::string(4000, 'x')}).bytes);
    }
};

// A package holding "Song", a song and the short ending after it, which
// leaves the song's orders as `leaves` says.
struct EndingWorkspace {
    explicit EndingWorkspace(EndingLeaves leaves) : module(MakeS3m(SongAndEnding(leaves)))
    {
        WriteFile(package, MakeUnrealPackage({.name = "Song", .type = "s3m", .module = module}).bytes);
    }

    TempDir dir;
    std::string module;
    std::string package = dir / "song.umx";
};

// A package holding "Credits", a module whose message and names hold the
// credits, as many do: a blank line in the message, unnamed slots between
// and after the names, and a name with a terminal's escape sequence.
struct TextWorkspace {
    TempDir dir;
    std::string package = dir / "credits.umx";

    TextWorkspace()
    {
        const std::string module = MakeIt({.title = "Credits",
                                           .message = "Music by Someone\n\nthanks to all\n",
                                           .instruments = {"Lead", "", "Bass \x1b[1mloud", "", ""},
                                           .samples = {"square", ""}});
        WriteFile(package, MakeUnrealPackage({.name = "Credits", .type = "it", .module = module}).bytes);
    }
};

}  // namespace

TEST(UmxtoolSections, ListsEachSectionsStartAndDuration)
{
    SectionsWorkspace w;
    const ToolResult r = RunTool({"sections", w.package});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Name= Foundry\n"
              "Format= s3m (Scream Tracker 3)\n"
              "Title= Two Sections\n"
              "Channels= 8\n"
              "Section  Order  Duration  Loops\n"
              "      0      0  0:01.920  yes\n"
              "      1      3  0:01.920  yes\n");
}

// --fixed takes the module where the window finds it, as every command does.
TEST(UmxtoolSections, FixedReadsTheModuleWhereTheWindowDoes)
{
    RenderWorkspace w;
    const std::string fixed = w.dir / "fixed.umx";
    WriteFile(fixed, MakePackage(w.FixedSpec()));
    const ToolResult r = RunTool({"sections", "--fixed", fixed});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("Title=")), "Name= Song\nFormat= mod (ProTracker MOD (M.K.))\n");
    EXPECT_NE(r.out.find("Section  Order  Duration  Loops\n      0      0  0:0"), std::string::npos) << r.out;
    // Read by its tables, the same package holds no music: the window's reading is the only way in.
    EXPECT_EQ(RunTool({"sections", fixed}).status, 1);
}

TEST(UmxtoolSections, JsonGivesOneLinePerFileAndTheDecodersFailure)
{
    SectionsWorkspace w;
    const ToolResult r = RunTool({"sections", "--json", w.package, w.garbage});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::size_t newline = r.out.find('\n');
    ASSERT_NE(newline, std::string::npos) << r.out;
    const auto good = nlohmann::json::parse(r.out.substr(0, newline));
    const auto bad = nlohmann::json::parse(r.out.substr(newline + 1));

    EXPECT_EQ(good["path"], w.package);
    EXPECT_TRUE(good["error"].is_null());
    ASSERT_EQ(good["modules"].size(), 1u);
    const auto& m = good["modules"][0];
    EXPECT_EQ(m["name"], "Foundry");
    EXPECT_EQ(m["type"], "s3m");
    EXPECT_EQ(m["title"], "Two Sections");
    EXPECT_NEAR(m["duration"].get<double>(), 1.92, 1e-9);  // section 0's: what Play plays
    ASSERT_EQ(m["sections"].size(), 2u);
    EXPECT_EQ(m["sections"][1]["order"], 3);
    EXPECT_NEAR(m["sections"][1]["duration"].get<double>(), 1.92, 1e-9);
    EXPECT_EQ(m["sections"][1]["loops"], true);

    EXPECT_EQ(bad["path"], w.garbage);
    EXPECT_TRUE(bad["modules"].empty());
    EXPECT_EQ(bad["error"], "Can't load music (error code: " + std::to_string(SOUND_ERROR_FORMAT) +
                                ", not a module the decoder knows)");
}

TEST(UmxtoolSections, RenderOfASectionIsTheDecodersOwnRenderOfIt)
{
    SectionsWorkspace w;
    struct Case {
        std::vector<std::string> options;
        int subsong, passes;
    };
    const Case cases[] = {
        {{}, 0, 1},
        {{"--section", "1"}, 1, 1},
        {{"--section", "1", "--loops", "2"}, 1, 2},
    };
    for (const Case& c : cases) {
        const std::string out = w.dir / "out.wav";
        std::vector<std::string> args = {"render", "--force", "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(w.package);
        const ToolResult r = RunTool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadAudio(out).samples, DecoderRender(w.module, c.subsong, c.passes)) << testing::PrintToString(args);
    }
}

TEST(UmxtoolSections, AFadedRenderKeepsItsLengthAndEndsInSilence)
{
    SectionsWorkspace w;
    const std::string plain = w.dir / "plain.wav", faded = w.dir / "faded.wav";
    ASSERT_EQ(RunTool({"render", "--section", "1", "--loops", "2", "-o", plain, w.package}).status, 0);
    const ToolResult r = RunTool({"render", "--section", "1", "--loops", "2", "--fade", "0.5", "-o", faded, w.package});
    ASSERT_EQ(r.status, 0) << r.err;
    const Samples a = ReadAudio(plain).samples, b = ReadAudio(faded).samples;
    ASSERT_EQ(a.size(), b.size());
    const std::size_t fade = 44100;  // samples in half a second
    EXPECT_EQ(Samples(a.begin(), a.end() - fade), Samples(b.begin(), b.end() - fade));
    EXPECT_EQ(Samples(b.end() - 20, b.end()), Samples(20, 0)) << "the last frames are silent";
    EXPECT_NE(Samples(a.end() - 20, a.end()), Samples(20, 0)) << "unfaded, they are not";
}

TEST(UmxtoolSections, ASectionTheModuleLacksIsRefusedWithHowManyItHas)
{
    SectionsWorkspace w;
    const std::string out = w.dir / "out.wav";
    for (const std::string command : {"render", "play"}) {
        std::vector<std::string> args = {command, "--section", "2", w.package};
        if (command == "render")
            args.insert(args.begin() + 1, {"-o", out});
        const ToolResult r = RunTool(args, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null");
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, "umxtool: " + w.package + ": the module holds 2 sections (0 to 1); there is no section 2\n")
            << command;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

// The end comes from the library, not from a clock: the device has heard
// exactly the section, and the tool has ended by itself.
TEST(UmxtoolSections, PlayOfASectionEndsByItselfWhenTheSectionHasBeenHeard)
{
    SectionsWorkspace w;
    const std::string raw = w.dir / "device.raw";
    const ToolResult r = RunTool({"play", "--section", "1", w.package},
                                 "SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=5 SDL_DISKAUDIOFILE=" + ShellQuote(raw));
    EXPECT_EQ(r.status, 0) << r.err;
    const Samples expected = DecoderRender(w.module, 1, 1);
    const Samples heard = ReadSamples(raw);
    const std::size_t start = FirstNonZero(heard) - FirstNonZero(expected);
    ASSERT_LT(FirstNonZero(heard), heard.size()) << "nothing was heard";
    ASSERT_GE(heard.size(), start + expected.size());
    EXPECT_EQ(Slice(heard, start, expected.size()), expected);
    // The disk driver plays about four times faster than the clock: a tool
    // that waited out the section's 2 s by the clock would leave seconds of
    // silence behind it, one that asks the library at most its polling's.
    EXPECT_LE(heard.size() - start - expected.size(), 2 * 44100u) << "samples of silence after the section";
}

// A render on a terminal draws its bar; piped, it says nothing on stderr.
TEST(UmxtoolSections, RenderShowsItsProgressOnATerminalOnly)
{
    if (std::system("script -qec true /dev/null </dev/null >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) or no terminal to give the tool";
    SectionsWorkspace w;
    const std::string out = w.dir / "long.wav", log = w.dir / "terminal.log";
    // 200 passes of the looped pattern: long enough for the bar to be drawn more than once.
    const std::vector<std::string> args = {"render", "--section", "1", "--loops", "200", "-o", out, w.package};
    std::string command = "stty cols 100; " + ShellQuote(UMXTOOL_PATH);
    for (const std::string& a : args)
        command += " " + ShellQuote(a);
    ASSERT_EQ(std::system(("script -qec " + ShellQuote(command) + " /dev/null </dev/null >" + log).c_str()), 0);
    const std::string screen = ReadFile(log);
    // 1.92 s, then 199 passes of 0.96 s and the decoder's last 0.1 s: 3:13.
    EXPECT_NE(screen.find("Rendering " + out + "   0% [--------------------] 0:00 / 3:13"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("% [#"), std::string::npos) << screen;
    EXPECT_NE(screen.find(out + "\r\n"), std::string::npos) << "the path is printed when done: " << screen;

    std::filesystem::remove(out);
    const ToolResult piped = RunTool(args);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

// A fade longer than the music fades all of it, from the first frame on,
// and the tool says so; a shorter one says nothing. What plays counts all
// its passes.
TEST(UmxtoolSections, AFadeLongerThanTheMusicStartsAtOnceAndSaysSo)
{
    SectionsWorkspace w;
    struct Case {
        std::vector<std::string> options;
        bool whole;  // the fade is longer than what plays
    };
    const Case cases[] = {
        {{"--section", "1", "--fade", "5"}, true},
        {{"--section", "1", "--loops", "2", "--fade", "3.5"}, true},
        {{"--section", "1", "--loops", "3", "--fade", "3.5"}, false},
        {{"--section", "1", "--fade", "1"}, false},
    };
    for (const Case& c : cases) {
        const std::string plain = w.dir / "plain.wav", faded = w.dir / "faded.wav";
        std::vector<std::string> args = {"render", "--force", "-o", faded};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(w.package);
        const std::string what = testing::PrintToString(c.options);
        const ToolResult r = RunTool(args);
        ASSERT_EQ(r.status, 0) << r.err;

        // The length that plays, and the fade, as the note words them.
        std::vector<std::string> unfaded = {"render", "--force", "-o", plain};
        unfaded.insert(unfaded.end(), c.options.begin(), c.options.end() - 2);
        unfaded.push_back(w.package);
        ASSERT_EQ(RunTool(unfaded).status, 0) << what;
        const Samples a = ReadAudio(plain).samples, b = ReadAudio(faded).samples;
        ASSERT_EQ(a.size(), b.size()) << what;
        const double fade = std::stod(c.options.back());
        const auto ms = static_cast<long>(std::lround(static_cast<double>(a.size() / 2) * 1000 / 44100));
        char length[32];
        std::snprintf(length, sizeof length, "0:%02ld.%03ld", ms / 1000, ms % 1000);
        char fadeText[32];
        std::snprintf(fadeText, sizeof fadeText, "0:%02ld.%03ld", std::lround(fade * 1000) / 1000,
                      std::lround(fade * 1000) % 1000);
        ASSERT_EQ(c.whole, fade * 1000 > static_cast<double>(ms)) << what << ": the case's own premise";
        EXPECT_EQ(r.err, c.whole ? "umxtool: note: " + w.package + ": the fade of " + fadeText +
                                       " is longer than the music, " + length + ": it starts at once\n"
                                 : "")
            << what;

        if (c.whole) {
            // No frame sounds at full volume: the first is as quiet as the
            // music's share of the fade.
            const double most = static_cast<double>(a.size() / 2) / (fade * 44100);
            std::size_t louder = 0;
            for (std::size_t i = 0; i < a.size(); ++i)
                louder += std::abs(b[i]) > std::abs(a[i]) * most + 1 ? 1 : 0;
            EXPECT_EQ(louder, 0u) << what;
            EXPECT_NE(Slice(a, 0, 2 * 44100 / 10), Slice(b, 0, 2 * 44100 / 10)) << what;
        } else {
            EXPECT_EQ(Slice(a, 0, 2 * 44100 / 10), Slice(b, 0, 2 * 44100 / 10)) << what << ": the start is untouched";
        }
    }
}

// A duration in JSON is the decoder's to the millisecond, as the lines show
// it: a tempo whose rows last a third of a millisecond's fraction gives no
// long tail of digits.
TEST(UmxtoolSections, JsonDurationsAreToTheMillisecond)
{
    TempDir dir;
    const std::string module = MakeS3m({.speed = 7, .tempo = 150});
    const std::string package = dir / "odd.umx";
    WriteFile(package, MakeUnrealPackage({.name = "Odd", .type = "s3m", .module = module}).bytes);
    openmpt_module* decoder = openmpt_module_create_from_memory2(module.data(), module.size(), openmpt_log_func_silent,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(decoder, nullptr);
    const double seconds = openmpt_module_get_duration_seconds(decoder);
    openmpt_module_destroy(decoder);
    const double rounded = std::round(seconds * 1000) / 1000;
    ASSERT_NE(rounded, seconds) << "a duration that is whole milliseconds shows nothing";

    const ToolResult r = RunTool({"sections", "--json", package});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = nlohmann::json(rounded).dump();
    EXPECT_NE(r.out.find("\"duration\":" + text + ",\"sections\":[{\"order\":0,\"duration\":" + text +
                         ",\"loops\":true}]"),
              std::string::npos)
        << r.out;
}

// --text adds, after a module's sections, its message and the names of its
// instruments and samples, numbered as trackers number them, without the
// unnamed slots after the last name.
TEST(UmxtoolSections, TextAddsTheMessageAndTheNames)
{
    TextWorkspace w;
    const ToolResult plain = RunTool({"sections", w.package});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(plain.out.substr(0, plain.out.find("Channels=")),
              "Name= Credits\nFormat= it (Impulse Tracker 2.14)\nTitle= Credits\n");
    const ToolResult r = RunTool({"sections", "--text", w.package});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, plain.out +
                         "  Message:\n"
                         "    Music by Someone\n"
                         "\n"
                         "    thanks to all\n"
                         "  Instruments:\n"
                         "     1  Lead\n"
                         "     2\n"
                         "     3  Bass \x1b[1mloud\n"
                         "  Samples:\n"
                         "     1  square\n");

    // A module without a message or instruments shows only what it has.
    SectionsWorkspace s3m;
    const ToolResult only = RunTool({"sections", "--text", s3m.package});
    EXPECT_EQ(only.status, 0) << only.err;
    EXPECT_EQ(only.out, RunTool({"sections", s3m.package}).out + "  Samples:\n     1  square\n");
}

// A name's escape sequence is data into a pipe, and on a terminal shown
// escaped, as every text of a module is.
TEST(UmxtoolSections, TextsAreEscapedOnATerminal)
{
    if (std::system("script -qec true /dev/null </dev/null >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) or no terminal to give the tool";
    TextWorkspace w;
    const std::string log = w.dir / "terminal.log";
    const std::string command = ShellQuote(UMXTOOL_PATH) + " sections --text " + ShellQuote(w.package);
    ASSERT_EQ(std::system(("script -qec " + ShellQuote(command) + " /dev/null </dev/null >" + log).c_str()), 0);
    const std::string screen = ReadFile(log);
    EXPECT_NE(screen.find("     3  Bass \\x1B[1mloud\r\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.find('\x1b'), std::string::npos) << screen;
}

TEST(UmxtoolSections, JsonTextAddsTheMessageAndTheNames)
{
    TextWorkspace w;
    const ToolResult r = RunTool({"sections", "--json", "--text", w.package});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto m = nlohmann::json::parse(r.out)["modules"][0];
    EXPECT_EQ(m["title"], "Credits");
    EXPECT_EQ(m["message"], "Music by Someone\n\nthanks to all\n");
    EXPECT_EQ(m["instruments"], nlohmann::json({"Lead", "", "Bass \x1b[1mloud"}));
    EXPECT_EQ(m["samples"], nlohmann::json({"square"}));

    const auto without = nlohmann::json::parse(RunTool({"sections", "--json", w.package}).out)["modules"][0];
    EXPECT_FALSE(without.contains("message"));
    EXPECT_FALSE(without.contains("instruments"));
}

// A song loops into itself; an ending, whose end jumps into the song or
// ends the module, does not, and sections says so, in lines and in JSON.
TEST(UmxtoolSections, SaysWhichSectionsLoop)
{
    for (const EndingLeaves leaves : {EndingLeaves::IntoTheSong, EndingLeaves::AtTheModuleEnd}) {
        EndingWorkspace w(leaves);
        const std::string what = leaves == EndingLeaves::IntoTheSong ? "into the song" : "at the module's end";
        const ToolResult lines = RunTool({"sections", w.package});
        EXPECT_EQ(lines.status, 0) << lines.err;
        EXPECT_EQ(lines.out.substr(lines.out.find("Section")),
                  "Section  Order  Duration  Loops\n"
                  "      0      0  0:02.880  yes\n"
                  "      1      3  0:00.960  no\n")
            << what;

        const ToolResult json = RunTool({"sections", "--json", w.package});
        EXPECT_EQ(json.status, 0) << json.err;
        const auto sections = nlohmann::json::parse(json.out)["modules"][0]["sections"];
        ASSERT_EQ(sections.size(), 2u) << what;
        EXPECT_EQ(sections[0]["loops"], true) << what;
        EXPECT_EQ(sections[1]["loops"], false) << what;
        EXPECT_EQ(sections[1]["order"], 3) << what;
    }
}

// "Twice" of an ending is the ending once, to its own end, unfaded, and the
// tool says why; the song before it renders twice as it always has: the
// decoder's own render of its two passes.
TEST(UmxtoolSections, AnEndingRendersOnceWhateverItsLoopsAndFade)
{
    struct Case {
        std::vector<std::string> options;
        int section, passes;  // of the decoder's own render
        bool note;
    };
    const Case cases[] = {
        {{"--section", "1", "--loops", "2"}, 1, 1, true},
        {{"--section", "1", "--loops", "3", "--fade", "0.5"}, 1, 1, true},
        {{"--section", "1"}, 1, 1, false},
        {{"--section", "0", "--loops", "2"}, 0, 2, false},
    };
    for (const EndingLeaves leaves : {EndingLeaves::IntoTheSong, EndingLeaves::AtTheModuleEnd}) {
        EndingWorkspace w(leaves);
        for (const Case& c : cases) {
            const std::string what = testing::PrintToString(c.options) +
                                     (leaves == EndingLeaves::IntoTheSong ? " into the song" : " at the module's end");
            const std::string out = w.dir / "out.wav";
            std::vector<std::string> args = {"render", "--force", "-o", out};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back(w.package);
            const ToolResult r = RunTool(args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, c.note ? "umxtool: note: " + w.package +
                                          ": section 1 does not loop back into itself: it plays once, to its end, "
                                          "without a fade\n"
                                    : "")
                << what;
            const Samples rendered = ReadAudio(out).samples;
            EXPECT_EQ(rendered, DecoderRender(w.module, c.section, c.passes)) << what;
            // The ending's 0.96 s and the decoder's last tenth; the song's
            // 2.88 s and 1.92 s and that tenth.
            EXPECT_NEAR(static_cast<double>(rendered.size() / 2) / 44100, c.section == 1 ? 1.06 : 4.9, 0.01) << what;
        }
    }
}

// play takes the same choice as render: the ending once, and the same note.
TEST(UmxtoolSections, PlayOfAnEndingPlaysItOnce)
{
    EndingWorkspace w(EndingLeaves::IntoTheSong);
    const std::string raw = w.dir / "device.raw";
    const ToolResult r = RunTool({"play", "--section", "1", "--loops", "2", w.package},
                                 "SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=5 SDL_DISKAUDIOFILE=" + ShellQuote(raw));
    EXPECT_EQ(r.status, 0) << r.err;
    // Beside SDL's own lines on its disk driver.
    EXPECT_NE(r.err.find("umxtool: note: " + w.package +
                         ": section 1 does not loop back into itself: it plays once, to its end, without a fade\n"),
              std::string::npos)
        << r.err;
    const Samples expected = DecoderRender(w.module, 1, 1);
    const Samples heard = ReadSamples(raw);
    ASSERT_LT(FirstNonZero(heard), heard.size()) << "nothing was heard";
    const std::size_t start = FirstNonZero(heard) - FirstNonZero(expected);
    ASSERT_GE(heard.size(), start + expected.size());
    EXPECT_EQ(Slice(heard, start, expected.size()), expected);
    // Nothing of the song after it: only the silence of the device's last buffers.
    EXPECT_TRUE(AllZero(Slice(heard, start + expected.size(), heard.size() - start - expected.size())));
}
