// umxtool render's audio formats, read back as a player reads them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "RenderWorkspace.h"
#include "ToolRunner.h"

using namespace fixtures;

namespace {

int Peak(const Samples& s)
{
    int peak = 0;
    for (const std::int16_t v : s)
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
}

bool Writable(int format)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = format;
    return sf_format_check(&info) != 0;
}

TEST(UmxtoolFormats, FlacHoldsExactlyTheWavSamples)
{
    RenderWorkspace w;
    ASSERT_EQ(RunTool({"render", "-o", w.dir / "song.wav", w.package}).status, 0);
    const ToolResult r = RunTool({"render", "-o", w.dir / "song.flac", w.package});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, (w.dir / "song.flac") + "\n");

    const Audio wav = ReadAudio(w.dir / "song.wav");
    const Audio flac = ReadAudio(w.dir / "song.flac");
    EXPECT_EQ(wav.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(flac.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(flac.rate, 44100);
    EXPECT_EQ(flac.channels, 2);
    ASSERT_GT(Peak(wav.samples), 10000);
    EXPECT_EQ(flac.samples, wav.samples);
    EXPECT_EQ(wav.samples, RenderOf(w.plain));
    EXPECT_LT(std::filesystem::file_size(w.dir / "song.flac"), std::filesystem::file_size(w.dir / "song.wav"));
}

TEST(UmxtoolFormats, FormatOverridesTheExtensionAndNamesTheDefaultFile)
{
    RenderWorkspace w;
    const ToolResult named = RunTool({"render", "--format", "flac", "-o", w.dir / "song.bin", w.package});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(ReadAudio(w.dir / "song.bin").format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);

    const ToolResult unnamed = RunTool({"render", "--format", "flac", w.package},
                                       "cd " + ShellQuote(w.dir.Path().string()) + " &&");
    ASSERT_EQ(unnamed.status, 0) << unnamed.err;
    EXPECT_EQ(unnamed.out, "./Song.mod.flac\n");
    EXPECT_EQ(ReadAudio(w.dir / "Song.mod.flac").samples, RenderOf(w.plain));
}

struct LossyCase {
    const char* extension;
    int format;
    int rate;
    int codecFrame;  // the most frames an encoder may add or drop at the ends
};

void PrintTo(const LossyCase& c, std::ostream* os) { *os << c.extension; }

class UmxtoolLossy : public testing::TestWithParam<LossyCase> {};

TEST_P(UmxtoolLossy, DecodesToTheSongsLengthAndIsHeard)
{
    const LossyCase& c = GetParam();
    if (!Writable(c.format))
        GTEST_SKIP() << "this libsndfile cannot write ." << c.extension;
    RenderWorkspace w;
    const std::string out = w.dir / ("song." + std::string(c.extension));
    const ToolResult r = RunTool({"render", "-o", out, w.package});
    ASSERT_EQ(r.status, 0) << r.err;

    const Audio audio = ReadAudio(out);
    EXPECT_EQ(audio.format, c.format);
    EXPECT_EQ(audio.rate, c.rate);
    ASSERT_EQ(audio.channels, 2);
    const auto expected = static_cast<long>(RenderOf(w.plain).size() / 2) * c.rate / 44100;
    const auto frames = static_cast<long>(audio.samples.size() / 2);
    EXPECT_NEAR(frames, expected, c.codecFrame);
    EXPECT_GT(Peak(audio.samples), 10000);
}

INSTANTIATE_TEST_SUITE_P(Formats, UmxtoolLossy,
                         testing::Values(LossyCase{"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2048},
                                         LossyCase{"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 960},
                                         LossyCase{"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1152}),
                         [](const auto& info) { return std::string(info.param.extension); });

TEST(UmxtoolFormats, AnUnknownExtensionLeavesNoFile)
{
    RenderWorkspace w;
    const ToolResult r = RunTool({"render", "-o", w.dir / "song.aiff", w.package});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Names(w.dir.Path()), (std::vector<std::string>{"plain.mod", "song.umx"}));
}

// A file size limit stands in for a full disk: met by the file's header,
// as the file is opened, or by the encoder on its own thread, the failure
// reaches the user with its reason and leaves no file.
TEST(UmxtoolFormats, AFullDiskLeavesNoFile)
{
    RenderWorkspace w;
    TempDir io;  // where the messages go: through a pipe, out of the limit's reach
    for (const char* limit : {"0", "64"}) {
        for (const char* name : {"song.wav", "song.flac"}) {
            const std::string run = "(trap '' XFSZ; ulimit -f " + std::string(limit) + "; exec " +
                                    ShellQuote(UMXTOOL_PATH) + " render -o " + ShellQuote(w.dir / name) + " " +
                                    ShellQuote(w.package) + ") 2>&1 >/dev/null | cat >" + ShellQuote(io / "err");
            const int raw = std::system(("bash -c " + ShellQuote("set -o pipefail; " + run)).c_str());
            EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1) << name << " " << limit;
            EXPECT_EQ(ReadFile(io / "err"), "umxtool: " + w.package + ": Cannot write file " + (w.dir / name) +
                                                " (File too large)\n")
                << limit;
            EXPECT_EQ(Names(w.dir.Path()), (std::vector<std::string>{"plain.mod", "song.umx"})) << name;
        }
    }
}

}  // namespace
