// umxtool render's audio formats, read back as a player reads them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "PackageWriter.h"
#include "RenderWorkspace.h"
#include "S3mWriter.h"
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
// reaches the user with its reason and leaves no file, whatever the codec
// makes of the failed write.
TEST(UmxtoolFormats, AFullDiskLeavesNoFile)
{
    RenderWorkspace w;
    TempDir io;  // where the messages go: through a pipe, out of the limit's reach
    // 64 KiB holds all of the lossy files, 4 KiB none of them.
    const std::vector<std::pair<const char*, std::vector<const char*>>> cases = {
        {"0", {"song.wav", "song.flac", "song.ogg", "song.opus", "song.mp3"}},
        {"4", {"song.wav", "song.flac", "song.ogg", "song.opus", "song.mp3"}},
        {"64", {"song.wav", "song.flac"}},
    };
    for (const auto& [limit, names] : cases) {
        for (const char* name : names) {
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

// The bit rate of every MPEG-1 layer III frame of an MP3 file, in kbit/s,
// found by walking its frame headers; the first frame, lame's tag of the
// file, is left out.
std::vector<int> FrameBitrates(const std::string& bytes)
{
    static const int kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kRates[4] = {44100, 48000, 32000, 0};
    std::size_t at = 0;
    if (bytes.compare(0, 3, "ID3") == 0 && bytes.size() >= 10)
        at = 10 + (static_cast<std::size_t>(bytes[6] & 0x7F) << 21 | static_cast<std::size_t>(bytes[7] & 0x7F) << 14 |
                   static_cast<std::size_t>(bytes[8] & 0x7F) << 7 | static_cast<std::size_t>(bytes[9] & 0x7F));
    std::vector<int> rates;
    while (at + 4 <= bytes.size()) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at + i])); };
        const int kbps = kKbps[byte(2) >> 4];
        const int rate = kRates[(byte(2) >> 2) & 3];
        // MPEG-1 (11), layer III (01): FFFB or FFFA.
        if (byte(0) != 0xFF || (byte(1) & 0xFE) != 0xFA || kbps == 0 || rate == 0)
            break;
        rates.push_back(kbps);
        at += static_cast<std::size_t>(144000 * kbps / rate) + ((byte(2) >> 1) & 1);
    }
    if (!rates.empty())
        rates.erase(rates.begin());
    return rates;
}

}  // namespace

// lame's V3 spends its bits where the music needs them: the frames' rates
// vary, and few reach the format's top of 320 kbit/s, which a constant 320
// would spend on every frame at about three times the size.
TEST(UmxtoolFormats, Mp3IsVariableBitRateAtV3)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    if (sf_format_check(&info) == 0)
        GTEST_SKIP() << "this libsndfile cannot write .mp3";
    RenderWorkspace w;
    const std::string out = w.dir / "song.mp3";
    const ToolResult r = RunTool({"render", "--loops", "3", "-o", out, w.package});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<int> rates = FrameBitrates(ReadFile(out));
    // 3 passes of about 2 s, in frames of 1,152 samples.
    ASSERT_GT(rates.size(), 200u);
    std::map<int, std::size_t> count;
    double sum = 0;
    for (const int kbps : rates) {
        ++count[kbps];
        sum += kbps;
    }
    EXPECT_GE(count.size(), 3u) << "a variable bit rate";
    EXPECT_LT(count[320], rates.size() / 20) << "frames at 320 kbit/s of " << rates.size();
    EXPECT_LT(sum / static_cast<double>(rates.size()), 224) << "mean kbit/s";
}

// The length is known before the first frame is rendered: a WAV file it
// would not fit is refused at once and never begun. A file size limit of
// 1 MiB stands in for the 4 GiB a late refusal would have written first.
TEST(UmxtoolFormats, AWavItWouldNotFitIsRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    // Rows of 255 ticks at tempo 32, about 20 s each: order 0 plays once,
    // then order 1 over and over, 40 s a pass.
    const std::string module = MakeS3m({.orders = {0, 1}, .patterns = 2, .rows = 2, .speed = 255, .tempo = 32,
                                        .jumps = {{1, 1}}});
    const std::string package = dir / "slow.umx";
    WriteFile(package, MakeUnrealPackage({.name = "Slow", .type = "s3m", .module = module}).bytes);
    struct Case {
        const char* loops;
        const char* reason;
    };
    const Case cases[] = {
        // 80 s + 999 * 40 s: 11 hours, about 7 GiB of WAV, refused by its length.
        {"1000", "longer than a WAV file holds; try .flac"},
        // 2 minutes, about 21 MiB: it fits a WAV file and is begun, to meet the size limit.
        {"2", "File too large"},
    };
    for (const Case& c : cases) {
        const std::string out = dir / "slow.wav";
        TempDir io;  // where the messages go: out of the limit's reach
        const std::string run = "(trap '' XFSZ; ulimit -f 1024; exec " + ShellQuote(UMXTOOL_PATH) + " render --loops " +
                                c.loops + " -o " + ShellQuote(out) + " " + ShellQuote(package) + ") 2>" +
                                ShellQuote(io / "err") + " >/dev/null";
        const int raw = std::system(("bash -c " + ShellQuote(run)).c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1) << c.loops;
        EXPECT_EQ(ReadFile(io / "err"),
                  "umxtool: " + package + ": Cannot write file " + out + " (" + c.reason + ")\n")
            << c.loops;
        EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"slow.umx"})) << c.loops;
    }
}
