// Sections, passes, fades and the end of a module, through the library's C
// calls, against libopenmpt's own rendering of the same bytes.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DecoderRender.h"
#include "PlaybackFixture.h"
#include "S3mWriter.h"
#include "SoundCapture.h"
#include "playback/Sound.h"

using namespace fixtures;

namespace {

double Rms(const Samples& s)
{
    double sum = 0;
    for (const std::int16_t v : s)
        sum += static_cast<double>(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}

class SectionsTest : public PlaybackTest {
protected:
    const std::string module = MakeS3m(TwoSections());
};

}  // namespace

TEST_F(SectionsTest, TellsTitleFormatChannelsAndEachSectionsStartAndDuration)
{
    const std::uint32_t handle = Load(module);
    SOUND_MUSIC_INFO info{};
    ASSERT_NE(Sound_MusicGetInfo(handle, &info), 0);
    EXPECT_STREQ(info.title, "Two Sections");
    EXPECT_STREQ(info.format, "Scream Tracker 3");
    EXPECT_EQ(info.channels, 8u);  // the channels the file enables, not those that strike notes
    EXPECT_EQ(info.sections, 2u);

    SOUND_SECTION first{}, second{};
    ASSERT_NE(Sound_MusicGetSection(handle, 0, &first), 0);
    ASSERT_NE(Sound_MusicGetSection(handle, 1, &second), 0);
    EXPECT_EQ(first.order, 0u);
    EXPECT_NEAR(first.seconds, 1.92, 1e-6);
    EXPECT_EQ(second.order, 3u);
    EXPECT_NEAR(second.seconds, 1.92, 1e-6);  // pattern 2, then pattern 3 up to its jump back
    EXPECT_NE(first.loops, 0u);
    EXPECT_NE(second.loops, 0u);
}

// A section loops where its end leads back into its own orders, as the
// decoder plays on after it; the second time through of one that does not
// would be another section's music, so that it plays once, as long as the
// decoder's render of it once through.
TEST_F(SectionsTest, TellsWhetherEachSectionLoopsBackIntoItselfAndPlaysAnEndingOnce)
{
    struct Case {
        const char* what;
        S3mSpec spec;
        std::vector<std::uint32_t> loops;  // each section's
    };
    const Case cases[] = {
        {"a song, and an ending that jumps into it", SongAndEnding(), {1, 0}},
        {"a song, and an ending after which the module ends", SongAndEnding(EndingLeaves::AtTheModuleEnd), {1, 0}},
        {"two songs, the first ending at a marker, which starts it again", TwoSections(), {1, 1}},
        {"a song that loops back past another's orders",
         {.orders = {0, 1, 255, 2, 3, 255, 4, 5}, .patterns = 6, .jumps = {{1, 6}, {3, 3}, {5, 6}}},
         {1, 1}},
        {"a song, a piece that ends at a marker, which starts it again, and one that ends the module",
         {.orders = {0, 1, 255, 2, 255, 3}, .patterns = 4, .jumps = {{1, 0}}},
         {1, 1, 0}},
        {"an ending that jumps into the middle of a song of another tempo",
         {.orders = {0, 1, 2}, .patterns = 3, .speed = 7, .tempo = 150, .jumps = {{1, 1}, {2, 1}}},
         {1, 0}},
        {"a song alone", {}, {1}},
    };
    for (const Case& c : cases) {
        const std::string bytes = MakeS3m(c.spec);
        const std::uint32_t probe = Load(bytes);
        SOUND_MUSIC_INFO info{};
        ASSERT_NE(Sound_MusicGetInfo(probe, &info), 0) << c.what;
        ASSERT_EQ(info.sections, c.loops.size()) << c.what;
        Sound_MusicFree(probe);
        for (std::uint32_t i = 0; i < info.sections; ++i) {
            const std::string what = std::string(c.what) + ", section " + std::to_string(i);
            const std::uint32_t handle = Load(bytes);
            SOUND_SECTION section{};
            ASSERT_NE(Sound_MusicGetSection(handle, i, &section), 0) << what;
            EXPECT_EQ(section.loops != 0, c.loops[i] != 0) << what;
            ASSERT_NE(Sound_MusicSetSection(handle, i, 2, 0), 0) << what;
            const Samples twice = RenderAll(handle);
            EXPECT_EQ(twice, DecoderRender(bytes, static_cast<int>(i), c.loops[i] != 0 ? 2 : 1)) << what;
            Sound_MusicFree(handle);
        }
    }
}

// Whatever passes and fade are asked, an ending plays once, to its own end,
// unfaded; its length and passes say so. The song before it plays as asked.
TEST_F(SectionsTest, AnEndingsLengthAndPassesAreItsOnePass)
{
    const std::string song = MakeS3m(SongAndEnding());
    struct Case {
        const char* what;
        std::uint32_t section, loops, fadeMs;
        int passes;  // of the decoder's own render, unfaded
    };
    const Case cases[] = {
        {"the ending twice", 1, 2, 0, 1},
        {"the ending three times, faded", 1, 3, 500, 1},
        {"the ending once, faded", 1, 1, 500, 1},
        {"the song twice", 0, 2, 0, 2},
        {"the song three times", 0, 3, 0, 3},
    };
    for (const Case& c : cases) {
        const std::uint32_t handle = Load(song);
        ASSERT_NE(Sound_MusicSetSection(handle, c.section, c.loops, c.fadeMs), 0) << c.what;
        std::uint64_t first = 0, later = 0;
        ASSERT_NE(Sound_MusicGetPasses(handle, 0, &first, &later), 0) << c.what;
        const std::uint64_t length = Sound_MusicGetLength(handle, 0);
        const Samples rendered = RenderAll(handle);
        EXPECT_EQ(rendered, DecoderRender(song, static_cast<int>(c.section), c.passes)) << c.what;
        EXPECT_EQ(length, rendered.size() / 2) << c.what;
        EXPECT_EQ(later == 0, c.section == 1) << c.what;
        EXPECT_EQ(first + (c.loops - 1) * later, length) << c.what;
        Sound_MusicFree(handle);
    }
}

// The sections are read off the loaded decoder itself; what plays after
// must still be the untouched module from its start.
TEST_F(SectionsTest, AskingAboutSectionsLeavesWhatPlaysUnchanged)
{
    const std::uint32_t handle = Load(module);
    SOUND_SECTION section{};
    ASSERT_NE(Sound_MusicGetSection(handle, 1, &section), 0);
    EXPECT_EQ(RenderAll(handle), DecoderRender(module, 0, 1));
}

TEST_F(SectionsTest, RendersTheChosenSectionPassesAndLengthAsTheDecoderDoes)
{
    struct Case {
        const char* what;
        std::uint32_t section, loops;
    };
    const Case cases[] = {
        {"section 0 once: what Play plays", 0, 1},
        {"section 1 once", 1, 1},
        {"section 1 twice: the second pass is the looped pattern alone", 1, 2},
        {"section 0 three times", 0, 3},
    };
    for (const Case& c : cases) {
        const std::uint32_t handle = Load(module);
        ASSERT_NE(Sound_MusicSetSection(handle, c.section, c.loops, 0), 0) << c.what;
        const std::uint64_t length = Sound_MusicGetLength(handle, 0);
        const Samples rendered = RenderAll(handle);
        const Samples expected = DecoderRender(module, static_cast<int>(c.section), static_cast<int>(c.loops));
        EXPECT_FALSE(AllZero(rendered)) << c.what;
        EXPECT_EQ(rendered, expected) << c.what;
        EXPECT_EQ(length, rendered.size() / 2) << c.what;
        Sound_MusicFree(handle);
    }
}

TEST_F(SectionsTest, LengthAtAnotherRateCountsWhatRendersAtIt)
{
    const std::uint32_t handle = Load(module);
    ASSERT_NE(Sound_MusicSetSection(handle, 1, 2, 0), 0);
    const std::uint64_t length = Sound_MusicGetLength(handle, 48000);
    Samples piece(2 * 4096);
    std::uint64_t frames = 0;
    while (const std::size_t got = Sound_MusicRenderAt(handle, piece.data(), 4096, 48000))
        frames += got;
    EXPECT_EQ(length, frames);
    EXPECT_NE(length, Sound_MusicGetLength(handle, 44100));
}

// "Twice, then fade out": the same length, the same sound up to the fade,
// then ever quieter to a silent last frame.
TEST_F(SectionsTest, AFadeKeepsTheLengthAndEndsInSilence)
{
    const std::uint32_t plain = Load(module);
    const std::uint32_t faded = Load(module);
    ASSERT_NE(Sound_MusicSetSection(plain, 1, 2, 0), 0);
    ASSERT_NE(Sound_MusicSetSection(faded, 1, 2, 500), 0);
    const Samples a = RenderAll(plain);
    const Samples b = RenderAll(faded);
    ASSERT_EQ(a.size(), b.size());
    const std::size_t fade = 2 * 44100 / 2;  // samples in 500 ms
    ASSERT_GT(a.size(), 2 * fade);
    const std::size_t from = a.size() - fade;
    EXPECT_EQ(Slice(a, 0, from), Slice(b, 0, from));
    EXPECT_EQ(b[b.size() - 1], 0);
    EXPECT_EQ(b[b.size() - 2], 0);
    // Quarter by quarter of the fade, against the same stretch unfaded.
    double before = 1.0;
    for (std::size_t q = 0; q < 4; ++q) {
        const double rms = Rms(Slice(a, from + q * fade / 4, fade / 4));
        const double ratio = Rms(Slice(b, from + q * fade / 4, fade / 4)) / rms;
        ASSERT_GT(rms, 1000) << "quarter " << q << " should not be silent unfaded";
        EXPECT_LT(ratio, before) << "quarter " << q;
        // A straight fade from g0 to g1 keeps sqrt((g0² + g0 g1 + g1²) / 3) of the power.
        const double g0 = 1.0 - q / 4.0, g1 = g0 - 0.25;
        EXPECT_NEAR(ratio, std::sqrt((g0 * g0 + g0 * g1 + g1 * g1) / 3), 0.06) << "quarter " << q;
        before = ratio;
    }
}

// A jump drops what the module had read ahead, its fade's length of it
// where it fades: it plays on as one that jumped before reading anything,
// with the fade on the last frames again, each the unfaded frame times
// (left - 1) / fade, rounded. Only silence is read before the jump, so that
// both jump with no channel sounding.
TEST_F(SectionsTest, AJumpDropsWhatWasReadAheadAndFadesTheMusicFromThere)
{
    const std::string quietFirst = MakeS3m({.orders = {1, 0}, .silentFrom = 1});
    ASSERT_NE(Sound_Init(-1, 44100, 0, nullptr), 0);  // paused: the device takes nothing meanwhile
    const auto jumped = [&](std::uint32_t fadeMs, bool readFirst) {
        const std::uint32_t handle = Load(quietFirst);
        EXPECT_NE(Sound_MusicSetSection(handle, 0, 1, fadeMs), 0);
        Samples piece(2 * 1000);
        if (readFirst) {
            EXPECT_EQ(Sound_MusicRender(handle, piece.data(), 1000), 1000u);
            EXPECT_TRUE(AllZero(piece));
        }
        EXPECT_NE(Sound_MusicPlayEx(handle, 1, -1, 0), 0) << "error code " << Sound_ErrorGetCode();
        EXPECT_NE(Sound_ChannelStop(handle), 0);
        return RenderAll(handle);
    };
    const std::uint32_t fadeMs = 300;
    const Samples plain = jumped(0, false);
    const Samples faded = jumped(fadeMs, false);
    EXPECT_EQ(jumped(0, true), plain);
    EXPECT_EQ(jumped(fadeMs, true), faded);

    const std::size_t fade = fadeMs * 44100 / 1000;
    ASSERT_EQ(faded.size(), plain.size());
    ASSERT_GT(plain.size(), 4 * fade);
    const std::size_t frames = plain.size() / 2;
    std::size_t wrong = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t left = frames - f;
        const double gain = left > fade ? 1.0 : static_cast<double>(left - 1) / static_cast<double>(fade);
        for (std::size_t k = 0; k < 2; ++k)
            wrong += faded[2 * f + k] != std::lround(plain[2 * f + k] * gain) ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_FALSE(AllZero(Slice(plain, plain.size() - 2 * fade, 2 * fade))) << "the fade lies on sound";
}

// A seek lands at the row's start nearest the time asked, counted from the
// chosen section's start; what renders from there is the rest of that
// section, whatever had been rendered before. Past the end it lands on the
// last row.
TEST_F(SectionsTest, ASeekPlaysOnFromAboutThatTimeIntoTheChosenSection)
{
    const std::uint32_t handle = Load(module);
    ASSERT_NE(Sound_MusicSetSection(handle, 1, 1, 0), 0);
    const auto whole = static_cast<double>(Sound_MusicGetLength(handle, 0));
    ASSERT_GT(whole, 1.9 * 44100);
    Samples piece(2 * 4096);
    ASSERT_EQ(Sound_MusicRender(handle, piece.data(), 4096), 4096u);
    struct Case {
        double seconds;
        double near;  // half a row of this module, at most
    };
    for (const Case c : {Case{1.0, 0.06}, Case{0.0, 0.0}, Case{1.5, 0.06}}) {
        double reached = -1;
        ASSERT_NE(Sound_MusicSeek(handle, c.seconds, &reached), 0) << c.seconds;
        EXPECT_NEAR(reached, c.seconds, c.near) << c.seconds;
        const Samples rest = RenderAll(handle);
        EXPECT_FALSE(AllZero(rest)) << c.seconds;
        EXPECT_NEAR(static_cast<double>(rest.size() / 2), whole - reached * 44100, 1024) << c.seconds;
        EXPECT_NE(Sound_MusicEnded(handle), 0) << c.seconds;
    }
    // Past the end: at the last row, of which only what is left plays.
    double reached = -1;
    ASSERT_NE(Sound_MusicSeek(handle, 60, &reached), 0);
    EXPECT_NEAR(reached, 1.92, 0.01);
    EXPECT_LE(RenderAll(handle).size() / 2, static_cast<std::size_t>(0.12 * 44100));
    EXPECT_NE(Sound_MusicEnded(handle), 0);

    struct Refused {
        const char* what;
        std::uint32_t handle;
        double seconds;
        std::uint32_t code;
    };
    const Refused refused[] = {
        {"before the start", handle, -0.5, SOUND_ERROR_RANGE},
        {"no time at all", handle, std::nan(""), SOUND_ERROR_RANGE},
        {"for ever", handle, INFINITY, SOUND_ERROR_RANGE},
        {"handle 0", 0, 1.0, SOUND_ERROR_HANDLE},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(Sound_MusicSeek(r.handle, r.seconds, nullptr), 0) << r.what;
        EXPECT_EQ(Sound_ErrorGetCode(), r.code) << r.what;
    }
}

TEST_F(SectionsTest, RefusesWhatTheModuleDoesNotHold)
{
    const std::uint32_t h = Load(module);
    SOUND_SECTION section{};
    struct Case {
        const char* what;
        std::function<bool()> call;  // whether it answered 0
        std::uint32_t code;
    };
    const Case cases[] = {
        {"section 2 of 2", [&] { return Sound_MusicGetSection(h, 2, &section) == 0; }, SOUND_ERROR_RANGE},
        {"no place for the answer", [&] { return Sound_MusicGetSection(h, 0, nullptr) == 0; }, SOUND_ERROR_UNKNOWN},
        {"choosing section 2", [&] { return Sound_MusicSetSection(h, 2, 1, 0) == 0; }, SOUND_ERROR_RANGE},
        {"no pass at all", [&] { return Sound_MusicSetSection(h, 0, 0, 0) == 0; }, SOUND_ERROR_RANGE},
        {"a fade over a minute", [&] { return Sound_MusicSetSection(h, 0, 1, 60001) == 0; }, SOUND_ERROR_RANGE},
        {"length at 1 Hz", [&] { return Sound_MusicGetLength(h, 1) == 0; }, SOUND_ERROR_RANGE},
        {"info without a place for it", [&] { return Sound_MusicGetInfo(h, nullptr) == 0; }, SOUND_ERROR_UNKNOWN},
        {"info of handle 0", [&] { return Sound_MusicGetInfo(0, nullptr) == 0; }, SOUND_ERROR_HANDLE},
        {"a section of handle 0", [&] { return Sound_MusicGetSection(0, 0, &section) == 0; }, SOUND_ERROR_HANDLE},
        {"choosing on handle 0", [&] { return Sound_MusicSetSection(0, 0, 1, 0) == 0; }, SOUND_ERROR_HANDLE},
        {"length of handle 0", [&] { return Sound_MusicGetLength(0, 0) == 0; }, SOUND_ERROR_HANDLE},
        {"is handle 0 playing", [&] { return Sound_MusicIsPlaying(0) == 0; }, SOUND_ERROR_HANDLE},
    };
    for (const Case& c : cases) {
        Sound_MusicGetInfo(0, nullptr);  // a failure of another code first
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(Sound_ErrorGetCode(), c.code) << c.what;
    }
    // A refused choice leaves the module as it was.
    EXPECT_EQ(RenderAll(h), DecoderRender(module, 0, 1));
}

// Through SDL's disk driver: the device hears the chosen section, passes
// and fade as they render; the module says it plays until the device has
// taken its last frame, and not after a stop.
TEST_F(SectionsTest, PlaysTheChoiceAndIsPlayingUntilTheDeviceHasTakenTheLastFrame)
{
    const std::uint32_t rendered = Load(module);
    ASSERT_NE(Sound_MusicSetSection(rendered, 1, 2, 300), 0);
    const Samples expected = RenderAll(rendered);
    ASSERT_NE(Sound_Init(-1, 44100, 0, nullptr), 0);
    const std::uint32_t handle = Load(module);
    ASSERT_NE(Sound_MusicSetSection(handle, 1, 2, 300), 0);
    EXPECT_EQ(Sound_MusicIsPlaying(handle), 0);
    ASSERT_NE(Sound_MusicPlay(handle), 0);
    ASSERT_NE(Sound_Start(), 0);
    EXPECT_NE(Sound_MusicIsPlaying(handle), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Sound_MusicIsPlaying(handle) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(Sound_MusicIsPlaying(handle), 0) << "never ended";
    const Samples heard = ReadSamples(out);
    ASSERT_GE(heard.size(), expected.size()) << "it said it ended before the device had its last frame";
    EXPECT_EQ(Slice(heard, FirstNonZero(heard), expected.size()), Slice(expected, FirstNonZero(expected), expected.size()));
    // Stopped halfway through a second play: no longer playing.
    ASSERT_NE(Sound_MusicPlay(handle), 0);
    EXPECT_NE(Sound_MusicIsPlaying(handle), 0);
    ASSERT_NE(Sound_ChannelStop(handle), 0);
    EXPECT_EQ(Sound_MusicIsPlaying(handle), 0);
}
