// What render and rip share of a module's render, without the commands
// around it: the quality asked, and the look for silence that leaves the
// module where it found it.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "operations/ModuleRendering.h"
#include "package/Failure.h"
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
