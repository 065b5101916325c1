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
