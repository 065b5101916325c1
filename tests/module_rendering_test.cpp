// What render and rip share of a module's render, without the commands
// around it: the quality asked, and the look for silence that leaves the
// module where it found it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "operations/ModuleRendering.h"
#include "package/Failure.h"
#include "Fixtures.h"
#include "ModuleWriter.h"
#include "S3mWriter.h"

using namespace fixtures;

namespace {

std::unique_ptr<playback::ModuleRender> Opened(const std::string& bytes)
{
    return OpenRender(std::vector<char>(bytes.begin(), bytes.end()), {});
}

std::vector<std::int16_t> RenderAll(playback::ModuleRender& module)
{
    std::vector<std::int16_t> all, piece(2 * 4096);
    while (const std::size_t frames = module.Render(std::span<std::int16_t>(piece), 44100))
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(2 * frames));
    return all;
}

}  // namespace

TEST(ModuleRendering, QualityIsWhatTheOptionsAsk)
{
    const RenderQuality quality = QualityOf({.rate = 22050, .bits = "float", .interpolation = 2, .stereoSeparation = 50});
    EXPECT_EQ(quality.audio.rate, 22050u);
    EXPECT_EQ(quality.audio.bits, SampleBits::Float);
    EXPECT_EQ(quality.decoder.interpolation, 2);
    EXPECT_EQ(quality.decoder.stereoSeparation, 50);
    EXPECT_EQ(QualityOf({.bits = "24"}).audio.bits, SampleBits::Int24);
    EXPECT_EQ(QualityOf({}).audio.bits, SampleBits::Int16);
    EXPECT_THROW(QualityOf({.bits = "32"}), RequestError);
}

// Silence is told apart in either sample size, and the module is then at
// its selection's start again: its render is a fresh one's.
TEST(ModuleRendering, SilenceIsFoundAndTheModuleLeftAtItsStart)
{
    const std::string quiet = MakeS3m({.silentFrom = 0});
    const std::string sounding = MakeS3m(TwoSections());
    const struct {
        const std::string& bytes;
        SectionChoice choice;
        SampleBits bits;
        bool silent;
    } cases[] = {
        {quiet, {}, SampleBits::Int16, true},
        {quiet, {0, 2, 1}, SampleBits::Float, true},
        {sounding, {}, SampleBits::Int16, false},
        {sounding, {1, 2, 0.7}, SampleBits::Float, false},
        {sounding, {1, 3, 0}, SampleBits::Int16, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.silent ? "silent" : "sounding") + ", section " +
                                 std::to_string(c.choice.section) + " " + std::to_string(c.choice.loops) + " times";
        AudioFormat format = PickFormat("", "wav");
        format.bits = c.bits;
        // The notes are the commands' to report.
        const auto module = Opened(c.bytes);
        static_cast<void>(SelectSection(*module, c.choice, "x"));
        EXPECT_EQ(RendersSilence(*module, c.choice, format), c.silent) << what;
        const auto fresh = Opened(c.bytes);
        static_cast<void>(SelectSection(*fresh, c.choice, "x"));
        const std::vector<std::int16_t> expected = RenderAll(*fresh);
        EXPECT_FALSE(expected.empty()) << what;
        EXPECT_EQ(RenderAll(*module), expected) << what;
    }
}

// An ending plays once, to its end, unfaded, whatever the choice asks, and
// says so; what a rip plans on counts it once. The song plays as asked.
TEST(ModuleRendering, AnEndingIsPlannedAndRenderedOnce)
{
    const std::string song = MakeS3m(SongAndEnding());
    const struct {
        SectionChoice choice;
        int passes;
        double seconds;  // planned: the decoder's duration once through, times the passes
        bool note;
    } cases[] = {
        {{0, 1, 0}, 1, 2.88, false},
        {{0, 2, 1}, 2, 5.76, false},
        {{1, 1, 0}, 1, 0.96, false},
        {{1, 2, 0}, 1, 0.96, true},
        {{1, 1, 0.5}, 1, 0.96, true},
        {{1, 2, 10}, 1, 0.96, true},
    };
    for (const auto& c : cases) {
        const std::string what = "section " + std::to_string(c.choice.section) + " " +
                                 std::to_string(c.choice.loops) + " times, fade " + std::to_string(c.choice.fade);
        const auto module = Opened(song);
        EXPECT_EQ(PassesPlayed(*module, c.choice), c.passes) << what;
        EXPECT_NEAR(PlannedSeconds(*module, c.choice), c.seconds, 1e-9) << what;
        const std::string note = SelectSection(*module, c.choice, "x");
        EXPECT_EQ(note, c.note ? PlaysOnceNote("x", 1) : "") << what;
        if (c.choice.section == 1) {
            // The ending once, unfaded, and no other music.
            const auto once = Opened(song);
            static_cast<void>(SelectSection(*once, {1, 1, 0}, "x"));
            EXPECT_EQ(RenderAll(*module), RenderAll(*once)) << what;
        }
    }
}

// The most a render's file takes, told before it starts, is never less than
// what it writes, in every format; told from the plan alone, it may lie
// above it where later passes run shorter than the first (or a fade ends
// the last one early), but not by half, nor do the frames it plans.
TEST(ModuleRendering, TheMostBytesARenderTakesHoldWhatItWrites)
{
    const std::string song = MakeS3m(SongAndEnding());
    const std::string twin = MakeS3m(TwoSections());
    const std::string held = MakeMod({.orders = 4, .rows = 64, .speed = 3});
    const struct {
        const std::string& bytes;
        SectionChoice choice;
    } cases[] = {
        {song, {0, 1, 0}},
        {song, {0, 3, 1.5}},
        {song, {1, 1000, 0}},  // an ending: once, whatever the loops
        {twin, {1, 2, 0}},
        {held, {0, 2, 0}},
    };
    const TempDir dir;
    for (const auto& c : cases) {
        std::uint64_t wavBytes = 0;
        for (const AudioFormat& format : WritableFormats()) {
            const std::string what = std::string(format.name) + ", section " + std::to_string(c.choice.section) +
                                     " " + std::to_string(c.choice.loops) + " times";
            const auto module = Opened(c.bytes);
            static_cast<void>(SelectSection(*module, c.choice, "x"));
            const RenderTarget target{dir / ("out." + std::string(format.name)), format, Replace::RegularFile,
                                      SectionTags(*module, "Song", "song.umx", c.choice.section)};
            std::uint64_t frames = 0;
            const std::uint64_t most = MostRenderBytes(*module, c.choice, target, frames);
            ASSERT_TRUE(RenderToFile(*module, c.choice, target, [](std::uint64_t) { return true; })) << what;
            const std::uint64_t size = std::filesystem::file_size(target.path);
            EXPECT_GE(most, size) << what;
            if (format.name == "wav") {
                EXPECT_LE(most, size * 3 / 2 + 44100 * 4 + 8192) << what;
                SF_INFO info{};
                SNDFILE* file = sf_open(target.path.c_str(), SFM_READ, &info);
                ASSERT_NE(file, nullptr) << what;
                sf_close(file);
                const auto written = static_cast<std::uint64_t>(info.frames);
                EXPECT_LE(frames, written * 3 / 2) << what;
                EXPECT_GE(frames * 3 / 2, written) << what;
                wavBytes = size;
            }
            if (format.name == "flac") {
                EXPECT_LE(most, wavBytes * 3 / 2 + 44100 * 4 + 32768) << what;
            }
        }
    }
}
