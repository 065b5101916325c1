// umxtool render and play, run as a user runs them, against what the sound
// library renders of the same module in this process.
#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RenderWorkspace.h"
#include "ToolRunner.h"
#include "playback/Sound.h"

using namespace fixtures;

namespace {

std::uint32_t LE(const std::string& bytes, std::size_t at, int count)
{
    std::uint32_t v = 0;
    for (int i = count - 1; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

Samples SamplesOf(const std::string& bytes, std::size_t from = 0)
{
    Samples s((bytes.size() - std::min(from, bytes.size())) / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(LE(bytes, from + 2 * i, 2));
    return s;
}

// The samples of a WAV file whose data chunk comes first, at 36: the tags'
// chunks follow it.
Samples WavSamples(const std::string& wav)
{
    return wav.size() < 44 ? Samples{} : SamplesOf(wav.substr(44, LE(wav, 40, 4)));
}

using Workspace = RenderWorkspace;

}  // namespace

TEST(UmxtoolRender, WritesTheModuleAsAWavOfExactlyTheLibrarysSamples)
{
    Workspace w;
    const std::string out = w.dir / "out.wav";
    const ToolResult r = RunTool({"render", "-o", out, w.package});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, out + "\n");
    EXPECT_EQ(r.err, "");

    const std::string wav = ReadFile(out);
    ASSERT_GE(wav.size(), 44u);
    const std::uint32_t data = LE(wav, 40, 4);
    ASSERT_LE(44u + data, wav.size());
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(LE(wav, 4, 4), wav.size() - 8);  // the samples, and the tags after them
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(LE(wav, 16, 4), 16u);      // fmt chunk size
    EXPECT_EQ(LE(wav, 20, 2), 1u);       // PCM
    EXPECT_EQ(LE(wav, 22, 2), 2u);       // stereo
    EXPECT_EQ(LE(wav, 24, 4), 44100u);   // frames per second
    EXPECT_EQ(LE(wav, 28, 4), 176400u);  // bytes per second
    EXPECT_EQ(LE(wav, 32, 2), 4u);       // bytes per frame
    EXPECT_EQ(LE(wav, 34, 2), 16u);      // bits per sample
    EXPECT_EQ(wav.substr(36, 4), "data");

    const Samples expected = RenderOf(w.plain);
    ASSERT_GT(*std::max_element(expected.begin(), expected.end()), 10000);
    EXPECT_EQ(WavSamples(wav), expected);
    // Nothing but the result is left beside it.
    EXPECT_EQ(Names(w.dir.Path()), (std::vector<std::string>{"out.wav", "plain.mod", "song.umx"}));
}

TEST(UmxtoolRender, NamesTheWavAfterTheModuleInTheCurrentFolder)
{
    Workspace w;
    const ToolResult r = RunTool({"render", w.package}, "cd " + ShellQuote(w.dir.Path().string()) + " &&");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "./Song.mod.wav\n");
    EXPECT_EQ(WavSamples(ReadFile(w.dir / "Song.mod.wav")), RenderOf(w.plain));
}

struct FailureCase {
    const char* what;
    std::string message;  // after "umxtool: "; "$P" stands for the package, "$O" for the output, "$F" for its folder
    bool fixed = false;   // read at the window's fixed places
};

class UmxtoolRenderFailure : public ::testing::TestWithParam<FailureCase> {};

// Each case starts from the good package of Workspace, or its fixed-place
// twin, and changes one thing.
TEST_P(UmxtoolRenderFailure, ReportsTheCauseAndLeavesNoFile)
{
    Workspace w;
    const std::string what = GetParam().what;
    std::string package = w.package;
    std::string out = w.dir / "out.wav";
    PackageSpec spec = w.FixedSpec();
    if (what == "missing package") {
        package = w.dir / "missing.umx";
    } else if (what == "garbage as the module") {
        WriteFile(w.package, MakeUnrealPackage({.name = "Song", .type = "mod",
                                                .module = std::string(w.mod.size(), '\x5A')}).bytes);
    } else if (what == "no module data") {
        WriteFile(w.package, MakeUnrealPackage({.name = "Song", .type = "mod", .stub = true}).bytes);
    } else if (what == "FilePos beyond the end") {
        spec = SpecWithFilePos(1000 + w.mod.size(), static_cast<std::int32_t>(2000 + w.mod.size()), "Song", {"mod", 3});
    } else if (what == "negative FilePos") {
        spec = SpecWithFilePos(1000 + w.mod.size(), -10, "Song", {"mod", 3});
    } else if (what == "length overflows") {
        spec.exportOffset = INT_MAX;  // FilePos near INT_MIN: PackageSize - FilePos leaves 32 bits
        spec.importOffset = static_cast<std::int32_t>(spec.size) + 100;
    } else if (what == "output folder cannot be made") {
        out = w.dir / "plain.mod/out.wav";  // a file stands where the folder would be
    }
    if (GetParam().fixed)
        WriteFile(w.package, MakePackage(spec));

    std::vector<std::string> args = {"render", "-o", out, package};
    if (GetParam().fixed)
        args.insert(args.begin() + 1, "--fixed");
    if (what == "no such module")
        args.insert(args.begin() + 1, {"--module", "2"});
    const ToolResult r = RunTool(args);
    EXPECT_EQ(r.status, 1) << what;
    std::string message = GetParam().message;
    if (const auto at = message.find("$P"); at != std::string::npos)
        message.replace(at, 2, package);
    if (const auto at = message.find("$O"); at != std::string::npos)
        message.replace(at, 2, out);
    if (const auto at = message.find("$F"); at != std::string::npos)
        message.replace(at, 2, std::filesystem::path(out).parent_path().string());
    EXPECT_EQ(r.err, "umxtool: " + message + "\n") << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(Names(w.dir.Path()), (std::vector<std::string>{"plain.mod", "song.umx"})) << what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UmxtoolRenderFailure,
    ::testing::Values(
        FailureCase{"missing package", "Cannot open file $P (No such file or directory)"},
        FailureCase{"garbage as the module", "$P: Can't load music (error code: " +
                                                 std::to_string(SOUND_ERROR_FORMAT) +
                                                 ", not a module the decoder knows)"},
        FailureCase{"no module data",
                    "$P: module 1 (Song) holds no module data, as in a dedicated server's copy of a package"},
        FailureCase{"no such module", "$P holds 1 module; there is no module 2"},
        FailureCase{"FilePos beyond the end", "$P: Range check error", true},
        FailureCase{"negative FilePos", "$P: Range check error", true},
        FailureCase{"length overflows", "$P: Integer overflow", true},
        FailureCase{"output folder cannot be made", "$P: Cannot open file $F (Not a directory)"}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(UmxtoolPlay, PlaysTheModuleToItsEndOnTheDevice)
{
    Workspace w;
    const std::string raw = w.dir / "device.raw";
    // The disk driver writes every sample the device plays; 5 ms per 23 ms
    // buffer keeps it ahead of the clock the tool waits by.
    const ToolResult r = RunTool({"play", w.package}, "SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=5 SDL_DISKAUDIOFILE=" +
                                                          ShellQuote(raw));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("umxtool:"), std::string::npos) << r.err;  // SDL's disk driver says it is one
    EXPECT_EQ(r.out, "");

    const Samples expected = RenderOf(w.plain);
    const Samples heard = SamplesOf(ReadFile(raw));
    ASSERT_LT(FirstNonZero(heard), heard.size()) << "nothing was heard";
    const std::size_t start = FirstNonZero(heard) - FirstNonZero(expected);
    EXPECT_EQ(start % (2 * 1024), 0u);  // the module begins with a device buffer
    ASSERT_GE(heard.size(), start + expected.size());
    EXPECT_EQ(Samples(heard.begin() + static_cast<std::ptrdiff_t>(start),
                      heard.begin() + static_cast<std::ptrdiff_t>(start + expected.size())),
              expected);
    EXPECT_TRUE(std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(start + expected.size()), heard.end(),
                            [](std::int16_t v) { return v == 0; }));
}

TEST(UmxtoolPlay, ReportsTheLibrarysCode)
{
    Workspace w;
    const ToolResult noDevice = RunTool({"play", w.package}, "SDL_AUDIODRIVER=no-such-driver");
    EXPECT_EQ(noDevice.status, 1);
    EXPECT_EQ(noDevice.err, "umxtool: " + w.package + ": Can't initialize digital sound system (error code: " +
                                std::to_string(SOUND_ERROR_DEVICE) + ", no sound output could be opened)\n");

    WriteFile(w.package,
              MakeUnrealPackage({.name = "Song", .type = "mod", .module = std::string(w.mod.size(), '\0')}).bytes);
    const ToolResult garbage = RunTool({"play", w.package}, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null");
    EXPECT_EQ(garbage.status, 1);
    EXPECT_EQ(garbage.err, "umxtool: " + w.package + ": Can't load music (error code: " +
                               std::to_string(SOUND_ERROR_FORMAT) + ", not a module the decoder knows)\n");
}

// On a narrow terminal the status line is cut to fit, so it never wraps:
// a wrapped line is rewritten on a new row each time and scrolls the screen.
TEST(UmxtoolPlay, StatusLineFitsTheTerminal)
{
    if (std::system("script -qec true /dev/null </dev/null >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) or no terminal to give the tool";
    Workspace w;
    const std::string longName = w.dir / std::string(60, 'n').append(".umx");
    std::filesystem::copy_file(w.package, longName);
    const std::string log = w.dir / "terminal.log";
    const std::string command = "stty cols 40; SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=0 SDL_DISKAUDIOFILE=/dev/null " +
                                ShellQuote(UMXTOOL_PATH) + " play " + ShellQuote(longName);
    ASSERT_EQ(std::system(("script -qec " + ShellQuote(command) + " /dev/null </dev/null >" + log).c_str()), 0);

    std::string screen = ReadFile(log);
    for (std::size_t at; (at = screen.find("\x1b[K")) != std::string::npos;)
        screen.erase(at, 3);
    std::size_t lines = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = screen.find_first_of("\r\n", start)) != std::string::npos; start = end + 1) {
        const std::string line = screen.substr(start, end - start);
        if (line.find(" / ") == std::string::npos)
            continue;  // SDL's own warning about its disk driver
        EXPECT_LT(line.size(), 40u) << line;
        ++lines;
    }
    EXPECT_GT(lines, 0u) << "no status line was shown: " << screen;
}

// A render that fails on the way is a failure, however little it wrote:
// under a memory limit that lets the module load but not the minute of
// look-ahead a 60 s fade reads, the tool says so and leaves no file.
TEST(UmxtoolRender, AFailureOnTheWayFailsAndLeavesNoFile)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address space limit";
#endif
    Workspace w;
    const std::string out = w.dir / "out.wav";
    TempDir io;
    // One malloc arena: what the threads reserve does not vary from run to run.
    const auto render = [&](long kib, const std::vector<std::string>& options) {
        std::string run = "(ulimit -v " + std::to_string(kib) + "; MALLOC_ARENA_MAX=1 exec " + ShellQuote(UMXTOOL_PATH) +
                          " render --force";
        for (const std::string& o : options)
            run += " " + ShellQuote(o);
        run += " -o " + ShellQuote(out) + " " + ShellQuote(w.package) + ") 2>" + ShellQuote(io / "err") + " >/dev/null";
        const int raw = std::system(("bash -c " + ShellQuote(run)).c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    // The least address space, to 1 MiB, in which the render without a fade succeeds.
    long least = 0;
    for (long kib = 8 * 1024; kib <= 1024 * 1024; kib += 1024) {
        if (render(kib, {}) == 0) {
            least = kib;
            break;
        }
    }
    ASSERT_NE(least, 0) << "no limit up to 1 GiB let the render through: " << ReadFile(io / "err");
    std::filesystem::remove(out);
    // 2 MiB more: well short of the fade's 10 MiB of look-ahead.
    EXPECT_EQ(render(least + 2048, {"--fade", "60"}), 1);
    const std::string err = ReadFile(io / "err");
    const std::string failure = "umxtool: " + w.package + ": Can't render music (error code: " +
                                std::to_string(SOUND_ERROR_MEMORY) + ", out of memory)\n";
    ASSERT_GE(err.size(), failure.size()) << err;
    EXPECT_EQ(err.substr(err.size() - failure.size()), failure) << err;
    EXPECT_EQ(Names(w.dir.Path()), (std::vector<std::string>{"plain.mod", "song.umx"}));
}

// The encoder runs on a thread of its own: one that cannot start (here its
// stack, as large as the stack limit, does not fit in the address space)
// is a failure of the render, with its reason, and never an abort.
TEST(UmxtoolRender, AnEncoderThatCannotStartFailsAndLeavesNoFile)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address space limit";
#endif
    Workspace w;
    TempDir io;
    const std::string run = "(ulimit -s 4000000; ulimit -v 2000000; exec " + ShellQuote(UMXTOOL_PATH) + " render -o " +
                            ShellQuote(w.dir / "out.wav") + " " + ShellQuote(w.package) + ") 2>" + ShellQuote(io / "err") +
                            " >/dev/null";
    const int raw = std::system(("bash -c " + ShellQuote(run)).c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    EXPECT_EQ(ReadFile(io / "err"),
              "umxtool: " + w.package + ": Cannot start the audio encoder (Resource temporarily unavailable)\n");
    EXPECT_EQ(Names(w.dir.Path()), (std::vector<std::string>{"plain.mod", "song.umx"}));
}

// Without a sound card ALSA's library has much to say while SDL tries it:
// only the tool's own line reaches the terminal.
TEST(UmxtoolPlay, WithoutASoundCardOnlyItsOwnLineIsPrinted)
{
    Workspace w;
    // A card of that name exists nowhere: ALSA fails as it does without a card.
    const ToolResult r = RunTool({"play", w.package}, "SDL_AUDIODRIVER=alsa ALSA_CARD=umx-no-such-card");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "umxtool: " + w.package + ": Can't initialize digital sound system (error code: " +
                         std::to_string(SOUND_ERROR_DEVICE) + ", no sound output could be opened)\n");
}

namespace {

// An audio file's samples as fractions of full scale, as a player reads
// them, and its sample type.
struct Wide {
    int subtype = 0;
    std::vector<double> samples;
};

Wide ReadWide(const std::string& path)
{
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
    Wide wide;
    if (!file)
        return wide;
    wide.subtype = info.format & SF_FORMAT_SUBMASK;
    wide.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    wide.samples.resize(static_cast<std::size_t>(sf_readf_double(file.get(), wide.samples.data(), info.frames)) *
                        static_cast<std::size_t>(info.channels));
    return wide;
}

// What the library renders of the module at `rate`.
Samples LibraryRenderAt(const std::string& module, std::uint32_t rate)
{
    const std::uint32_t handle =
        Sound_MusicLoad(1, module.data(), 0, static_cast<std::uint32_t>(module.size()), SOUND_MUSIC_RAMP);
    Samples all, piece(2 * 4096);
    while (const std::size_t frames = Sound_MusicRenderAt(handle, piece.data(), 4096, rate))
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(2 * frames));
    Sound_MusicFree(handle);
    return all;
}

ToolResult Render(const std::vector<std::string>& options, const std::string& out, const std::string& package)
{
    std::vector<std::string> args = {"render", "--force", "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(package);
    return RunTool(args);
}

}  // namespace

TEST(UmxtoolRenderQuality, ARateIsTheLibrarysRenderAtThatRate)
{
    Workspace w;
    const std::string out = w.dir / "out.wav";
    const ToolResult r = Render({"--rate", "22050"}, out, w.package);
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio audio = ReadAudio(out);
    EXPECT_EQ(audio.rate, 22050);
    const Samples expected = LibraryRenderAt(w.mod, 22050);
    EXPECT_EQ(audio.samples, expected);
    // Half the frames of the usual rate, to the decoder's last chunk.
    EXPECT_NEAR(static_cast<double>(expected.size()), RenderOf(w.plain).size() / 2.0, 2 * 1024);
}

// Rendered as floats: the 16-bit samples to within their last bit, and finer.
TEST(UmxtoolRenderQuality, WiderSamplesHoldTheSixteenBitOnes)
{
    Workspace w;
    const Samples whole = RenderOf(w.plain);
    const struct {
        const char* bits;
        const char* extension;
        int subtype;
    } cases[] = {{"24", "wav", SF_FORMAT_PCM_24}, {"float", "wav", SF_FORMAT_FLOAT}, {"24", "flac", SF_FORMAT_PCM_24}};
    for (const auto& c : cases) {
        const std::string what = std::string(c.bits) + " bits in ." + c.extension;
        const std::string out = w.dir / ("out." + std::string(c.extension));
        const ToolResult r = Render({"--bits", c.bits}, out, w.package);
        ASSERT_EQ(r.status, 0) << what << ": " << r.err;
        const Wide wide = ReadWide(out);
        EXPECT_EQ(wide.subtype, c.subtype) << what;
        ASSERT_EQ(wide.samples.size(), whole.size()) << what;
        std::size_t off = 0, finer = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            const double v = wide.samples[i] * 32768;
            off += std::abs(v - whole[i]) > 1 ? 1 : 0;
            finer += v != std::round(v) ? 1 : 0;
        }
        EXPECT_EQ(off, 0u) << what;
        // The square's flat stretches fall on the 16-bit grid; its edges do not.
        EXPECT_GT(finer, whole.size() / 100) << what << ": more than 16 bits' worth";
    }
}

TEST(UmxtoolRenderQuality, TheDecodersOptionsChangeWhatItMakes)
{
    TempDir dir;
    // One channel, heard on the left alone at the module's own width.
    const std::string package = dir / "left.umx";
    WriteFile(package, MakeUnrealPackage({.type = "mod", .module = MakeMod({.voices = 1})}).bytes);
    const auto channels = [](const Samples& s) {
        Samples left, right;
        for (std::size_t i = 0; i + 1 < s.size(); i += 2)
            left.push_back(s[i]), right.push_back(s[i + 1]);
        return std::pair{left, right};
    };
    const std::string plain = dir / "plain.wav", mono = dir / "mono.wav", held = dir / "held.wav";
    ASSERT_EQ(Render({}, plain, package).status, 0);
    ASSERT_EQ(Render({"--stereo-separation", "0"}, mono, package).status, 0);
    ASSERT_EQ(Render({"--interpolation", "1"}, held, package).status, 0);
    const auto [plainLeft, plainRight] = channels(ReadAudio(plain).samples);
    const auto [monoLeft, monoRight] = channels(ReadAudio(mono).samples);
    EXPECT_NE(plainLeft, plainRight);
    EXPECT_FALSE(AllZero(monoLeft));
    EXPECT_EQ(monoLeft, monoRight);
    EXPECT_NE(ReadAudio(held).samples, ReadAudio(plain).samples);
    EXPECT_EQ(ReadAudio(held).samples.size(), ReadAudio(plain).samples.size());
}

// Refused before the package is even read: exit status 2, nothing written.
TEST(UmxtoolRenderQuality, WhatCannotBeWrittenIsACommandLineError)
{
    Workspace w;
    const struct {
        std::vector<std::string> args;
        std::string err;  // after "umxtool: "
    } cases[] = {
        {{"--bits", "24", "-o", w.dir / "out.mp3"}, "mp3 holds no 24-bit samples (wav and flac do)"},
        {{"--bits", "float", "-o", w.dir / "out.ogg"}, "ogg holds no float samples (wav does)"},
        {{"--rate", "22050", "-o", w.dir / "out.opus"}, "opus is written at 8000, 12000, 16000, 24000 or 48000 Hz, not 22050"},
        {{"--rate", "7999"}, "--rate: a whole number of Hz from 8000 to 192000, not 7999"},
        {{"--rate", "192001"}, "--rate: a whole number of Hz from 8000 to 192000, not 192001"},
        {{"--rate", "44.1"}, "--rate: a whole number of Hz from 8000 to 192000, not 44.1"},
        {{"--bits", "32"}, "--bits: the sample sizes are 16, 24 and float, not 32"},
        {{"--interpolation", "3"}, "--interpolation: the filter lengths are 1, 2, 4 and 8, not 3"},
        {{"--stereo-separation", "201"}, "--stereo-separation: a whole percentage from 0 to 200, not 201"},
        {{"--stereo-separation", "-1"}, "--stereo-separation: a whole percentage from 0 to 200, not -1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(w.package);
        const ToolResult r = RunTool(args, "cd " + ShellQuote(w.dir.Path().string()) + " &&");
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 2) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err, "umxtool: " + c.err + " (see umxtool render --help)\n") << what;
        EXPECT_EQ(Names(w.dir.Path()), (std::vector<std::string>{"plain.mod", "song.umx"})) << what;
    }
}
