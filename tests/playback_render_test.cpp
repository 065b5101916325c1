// A module rendered alone, off the library's lock: against what the library
// renders of the same bytes, on two threads at once, as float samples, at
// other qualities, and the texts the decoder reads off it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ItWriter.h"
#include "ModuleWriter.h"
#include "PackageWriter.h"
#include "S3mWriter.h"
#include "SoundCapture.h"
#include "playback/ModuleRender.h"
#include "playback/Sound.h"

using namespace fixtures;
using playback::ModuleRender;
using playback::Quality;
using playback::Selection;

namespace {

std::unique_ptr<ModuleRender> Open(const std::string& bytes, const Quality& quality = {})
{
    std::uint32_t code = SOUND_OK;
    auto module = ModuleRender::Open(std::vector<char>(bytes.begin(), bytes.end()), SOUND_MUSIC_RAMP, quality, code);
    EXPECT_NE(module, nullptr) << "error code " << code;
    return module;
}

// Every frame of what the module stands at, in pieces of a size no chunk
// has, and whether it said it ended.
template <class Sample>
std::vector<Sample> RenderAll(ModuleRender& module, std::int32_t rate)
{
    std::vector<Sample> all, piece(2 * 1000);
    while (const std::size_t frames = module.Render(std::span<Sample>(piece), rate))
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(2 * frames));
    EXPECT_TRUE(module.Ended());
    return all;
}

// A module opened and put at `selection`: left as opened for section 0
// once without a fade, as render leaves it.
std::unique_ptr<ModuleRender> Selected(const std::string& bytes, const Selection& selection, const Quality& quality = {})
{
    auto module = Open(bytes, quality);
    if (module && (selection.section != 0 || selection.loops != 1 || selection.fadeMs != 0)) {
        EXPECT_EQ(module->Select(selection), SOUND_OK);
    }
    return module;
}

std::string Describe(const Selection& s, std::int32_t rate)
{
    return "section " + std::to_string(s.section) + ", " + std::to_string(s.loops) + " times, fade " +
           std::to_string(s.fadeMs) + " ms, " + std::to_string(rate) + " Hz";
}

}  // namespace

// Sample for sample, frame count for frame count, what the library gives a
// load of the same bytes with the same section chosen.
TEST(ModuleRender, RendersAndCountsWhatTheLibraryDoes)
{
    const std::string two = MakeS3m(TwoSections());
    const std::string song = MakeS3m(SongAndEnding());
    struct Case {
        const std::string& module;
        Selection selection;
        std::int32_t rate;
    };
    const Case cases[] = {
        {two, {0, 1, 0}, 44100},    // what Play plays, never chosen
        {two, {1, 1, 0}, 44100},
        {two, {1, 2, 0}, 48000},    // the second pass is the looped pattern alone
        {two, {0, 3, 500}, 22050},
        {two, {1, 2, 700}, 44100},
        {two, {1, 1, 5000}, 8000},  // a fade longer than the music
        {song, {1, 3, 700}, 44100},  // an ending: once, unfaded
        {song, {0, 2, 700}, 48000},
    };
    for (const Case& c : cases) {
        const std::string& module = c.module;
        const std::string what = Describe(c.selection, c.rate);
        const Selection& s = c.selection;
        const std::uint32_t handle =
            Sound_MusicLoad(1, module.data(), 0, static_cast<std::uint32_t>(module.size()), SOUND_MUSIC_RAMP);
        ASSERT_NE(handle, 0u);
        if (s.section != 0 || s.loops != 1 || s.fadeMs != 0) {
            ASSERT_NE(Sound_MusicSetSection(handle, s.section, s.loops, s.fadeMs), 0) << what;
        }
        const auto rate = static_cast<std::uint32_t>(c.rate);
        std::uint64_t first = 0, later = 0;
        ASSERT_NE(Sound_MusicGetPasses(handle, rate, &first, &later), 0) << what;
        const std::uint64_t length = Sound_MusicGetLength(handle, rate);
        SOUND_SECTION section{};
        ASSERT_NE(Sound_MusicGetSection(handle, s.section, &section), 0) << what;
        Samples expected, piece(2 * 4096);
        while (const std::size_t frames = Sound_MusicRenderAt(handle, piece.data(), 4096, rate))
            expected.insert(expected.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(2 * frames));
        Sound_MusicFree(handle);

        const auto own = Selected(module, s);
        ASSERT_NE(own, nullptr) << what;
        std::uint32_t code = SOUND_OK;
        std::uint64_t ownFirst = 0, ownLater = 0;
        EXPECT_EQ(own->Length(c.rate, code), length) << what;
        // Asked to stop, the count ends after its first chunk of frames.
        EXPECT_EQ(own->Length(c.rate, code, [] { return true; }), std::min<std::uint64_t>(length, 1024))
            << what;
        ASSERT_TRUE(own->Passes(c.rate, ownFirst, ownLater, code)) << what;
        EXPECT_EQ(ownFirst, first) << what;
        EXPECT_EQ(ownLater, later) << what;
        EXPECT_EQ(own->Sections(), 2u) << what;
        EXPECT_EQ(own->SectionSeconds(s.section), section.seconds) << what;
        EXPECT_EQ(own->SectionLoops(s.section), section.loops != 0) << what;
        EXPECT_FALSE(own->Ended()) << what;
        const Samples rendered = RenderAll<std::int16_t>(*own, c.rate);
        EXPECT_FALSE(AllZero(rendered)) << what;
        EXPECT_EQ(rendered.size(), 2 * length) << what;
        EXPECT_EQ(rendered, expected) << what;
    }
}

// Nothing is shared: each of two renders at once gives what it gives alone.
TEST(ModuleRender, TwoThreadsRenderAtOnceWhatEachRendersAlone)
{
    struct Job {
        std::string bytes;
        Selection selection;
        Samples alone, together;
    };
    Job jobs[] = {
        {MakeMod({.orders = 3}), {0, 1, 0}, {}, {}},
        {MakeS3m(TwoSections()), {1, 20, 3000}, {}, {}},
    };
    for (Job& job : jobs)
        job.alone = RenderAll<std::int16_t>(*Selected(job.bytes, job.selection), 44100);
    std::vector<std::thread> threads;
    for (Job& job : jobs)
        threads.emplace_back([&job] { job.together = RenderAll<std::int16_t>(*Selected(job.bytes, job.selection), 44100); });
    for (std::thread& thread : threads)
        thread.join();
    for (const Job& job : jobs) {
        EXPECT_FALSE(AllZero(job.alone));
        EXPECT_EQ(job.together, job.alone);
    }
}

// The same music with a 16-bit sample's precision, ending on the same
// frame, faded alike.
TEST(ModuleRender, FloatSamplesAreTheSixteenBitOnesUnrounded)
{
    const std::string module = MakeS3m(TwoSections());
    const struct {
        Selection selection;
        std::int32_t rate;
    } cases[] = {{{0, 1, 0}, 44100}, {{1, 2, 700}, 44100}, {{1, 3, 1500}, 22050}};
    for (const auto& c : cases) {
        const std::string what = Describe(c.selection, c.rate);
        const Samples whole = RenderAll<std::int16_t>(*Selected(module, c.selection), c.rate);
        const std::vector<float> floats = RenderAll<float>(*Selected(module, c.selection), c.rate);
        ASSERT_EQ(floats.size(), whole.size()) << what;
        std::size_t off = 0, compared = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            if (std::abs(whole[i]) >= 32767)
                continue;  // clipped, where the floats go on
            ++compared;
            off += std::abs(floats[i] * 32768.0 - whole[i]) > 1.5 ? 1 : 0;
        }
        EXPECT_EQ(off, 0u) << what;
        EXPECT_GT(compared, whole.size() / 2) << what;
        EXPECT_FALSE(AllZero(whole)) << what;
        if (c.selection.fadeMs == 0)
            continue;
        // Faded frame by frame as Voice fades: the frame `left` frames from
        // the end by (left - 1) / fade, down to a silent last frame.
        const Selection unfaded{c.selection.section, c.selection.loops, 0};
        const std::vector<float> plain = RenderAll<float>(*Selected(module, unfaded), c.rate);
        ASSERT_EQ(plain.size(), floats.size()) << what;
        const std::size_t frames = plain.size() / 2;
        const std::size_t fade = c.selection.fadeMs * static_cast<std::size_t>(c.rate) / 1000;
        std::size_t wrong = 0;
        for (std::size_t f = 0; f < frames; ++f) {
            const std::size_t left = frames - f;
            const double gain = left > fade ? 1.0 : static_cast<double>(left - 1) / static_cast<double>(fade);
            for (std::size_t k = 0; k < 2; ++k)
                wrong += floats[2 * f + k] != static_cast<float>(plain[2 * f + k] * gain) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u) << what;
        EXPECT_TRUE(std::any_of(plain.end() - static_cast<std::ptrdiff_t>(2 * fade), plain.end(),
                                [](float v) { return v != 0; }))
            << what << ": the fade lies on sound";
    }
}

TEST(ModuleRender, QualityChangesWhatTheDecoderMakes)
{
    // One channel, heard left alone at the module's own width.
    const std::string left = MakeMod({.voices = 1});
    const auto channels = [](const Samples& s) {
        Samples l, r;
        for (std::size_t i = 0; i + 1 < s.size(); i += 2)
            l.push_back(s[i]), r.push_back(s[i + 1]);
        return std::pair{l, r};
    };
    const auto [wideL, wideR] = channels(RenderAll<std::int16_t>(*Open(left), 44100));
    EXPECT_NE(wideL, wideR);
    const auto [monoL, monoR] = channels(RenderAll<std::int16_t>(*Open(left, {.stereoSeparation = 0}), 44100));
    EXPECT_FALSE(AllZero(monoL));
    EXPECT_EQ(monoL, monoR);

    // The square's edges, resampled from about 8,300 Hz, held or smoothed.
    const std::string module = MakeMod();
    const Samples held = RenderAll<std::int16_t>(*Open(module, {.interpolation = 1}), 44100);
    const Samples sinc = RenderAll<std::int16_t>(*Open(module, {.interpolation = 8}), 44100);
    EXPECT_EQ(held.size(), sinc.size());
    EXPECT_NE(held, sinc);
}

TEST(ModuleRender, RefusesWhatTheModuleDoesNotHoldAndKeepsItsChoice)
{
    const std::string module = MakeS3m(TwoSections());
    const auto own = Selected(module, {1, 1, 0});
    ASSERT_NE(own, nullptr);
    const struct {
        const char* what;
        Selection selection;
    } cases[] = {
        {"section 2 of 2", {2, 1, 0}},
        {"no pass at all", {0, 0, 0}},
        {"2^31 passes", {0, 1u << 31, 0}},
        {"a fade over a minute", {0, 1, 60001}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(own->Select(c.selection), SOUND_ERROR_RANGE) << c.what;
    EXPECT_EQ(RenderAll<std::int16_t>(*own, 44100), RenderAll<std::int16_t>(*Selected(module, {1, 1, 0}), 44100));

    // Never a package, though the decoder would read the module inside.
    std::uint32_t code = SOUND_OK;
    const std::string package = MakeUnrealPackage({.type = "mod", .module = MakeMod()}).bytes;
    for (const std::string& bytes : {std::string(), std::string(4000, 'x'), package}) {
        EXPECT_EQ(ModuleRender::Open(std::vector<char>(bytes.begin(), bytes.end()), SOUND_MUSIC_RAMP, {}, code), nullptr);
        EXPECT_EQ(code, SOUND_ERROR_FORMAT);
    }
    EXPECT_EQ(own->Length(4000, code), 0u);
    EXPECT_EQ(code, SOUND_ERROR_RANGE);
    // A selection is rendered one way to its end.
    float piece[2];
    const auto fresh = Open(module);
    Samples some(2);
    fresh->Render(std::span<std::int16_t>(some), 44100);
    EXPECT_THROW(fresh->Render(std::span<float>(piece), 44100), std::logic_error);
}

// As the decoder gives them: every name in order, empty ones too, and the
// message's lines as written.
TEST(ModuleRender, TellsTheModulesTexts)
{
    const std::string it = MakeIt({.title = "Credits",
                                   .message = "Music by Someone\n\nthanks to all",
                                   .instruments = {"Lead", "", "Bass"},
                                   .samples = {"square", "sq \x1b[1m"}});
    const auto own = Open(it);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Title(), "Credits");
    EXPECT_EQ(own->Format().substr(0, 15), "Impulse Tracker");
    const playback::ModuleTexts texts = own->Texts();
    EXPECT_EQ(texts.message, "Music by Someone\n\nthanks to all");
    EXPECT_EQ(texts.instruments, (std::vector<std::string>{"Lead", "", "Bass"}));
    EXPECT_EQ(texts.samples, (std::vector<std::string>{"square", "sq \x1b[1m"}));
    // The texts outlast the render that moves the decoder.
    RenderAll<std::int16_t>(*own, 44100);
    EXPECT_EQ(own->Texts().instruments, texts.instruments);

    // Without a message, none is made up of the names.
    const playback::ModuleTexts mod = Open(MakeMod())->Texts();
    EXPECT_EQ(mod.message, "");
    EXPECT_TRUE(mod.instruments.empty());
    ASSERT_EQ(mod.samples.size(), 31u);
    EXPECT_EQ(mod.samples[0], "square");
    EXPECT_EQ(mod.samples[1], "");
}
