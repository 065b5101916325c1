// The audio files umxtool writes, at every rate and sample size it offers
// and with their tags, read back through libsndfile as a player reads them.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/AudioFile.h"
#include "package/Failure.h"
#include "Fixtures.h"

using namespace fixtures;

namespace {

using File = std::unique_ptr<SNDFILE, int (*)(SNDFILE*)>;

// What a file holds, as libsndfile reads it: samples as floats, 1.0 full
// scale, which shows each sample size's every step.
struct ReadBack {
    SF_INFO info{};
    std::vector<float> samples;
};

ReadBack Read(const std::string& path)
{
    ReadBack back;
    const File file(sf_open(path.c_str(), SFM_READ, &back.info), sf_close);
    if (!file)
        return back;
    back.samples.resize(static_cast<std::size_t>(back.info.frames * back.info.channels));
    back.samples.resize(
        static_cast<std::size_t>(sf_readf_float(file.get(), back.samples.data(), back.info.frames) * 2));
    return back;
}

// Stereo frames of music-like sound: a tone apart on each side, noise and
// at the start a stretch of silence, which encoders treat apart.
std::vector<float> Sound(std::size_t frames, std::uint32_t rate, float loudness)
{
    std::vector<float> samples(2 * frames);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        if (i < frames / 8)
            continue;
        seed = seed * 1664525 + 1013904223;
        const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        const double t = static_cast<double>(i) / rate;
        samples[2 * i] = loudness * static_cast<float>(0.6 * std::sin(2 * M_PI * 440 * t) + 0.2 * noise);
        samples[2 * i + 1] = loudness * static_cast<float>(0.6 * std::sin(2 * M_PI * 660 * t) - 0.2 * noise);
    }
    return samples;
}

std::vector<std::int16_t> Sixteen(const std::vector<float>& samples)
{
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(samples[i], -1.0f, 32767.0f / 32768) * 32768));
    return out;
}

double Rms(const std::vector<float>& samples)
{
    double sum = 0;
    for (const float v : samples)
        sum += static_cast<double>(v) * v;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Writes `samples` in pieces of uneven sizes, as a render's chunks come.
template <typename Sample>
void WriteAll(AudioOutput& out, const std::vector<Sample>& samples)
{
    std::size_t at = 0;
    for (std::size_t piece = 2 * 1000; at < samples.size(); piece = piece * 3 % 20000 + 2) {
        const std::size_t n = std::min(piece, samples.size() - at);
        out.Write(std::span<const Sample>(samples).subspan(at, n));
        at += n;
    }
    out.Commit();
}

struct QualityCase {
    const char* format;
    std::uint32_t askedRate;
    SampleBits bits;
    int rate;     // written at
    int subtype;  // libsndfile's, read back
    bool exact;   // the samples come back as written, to the sample size's step
};

void PrintTo(const QualityCase& c, std::ostream* os)
{
    *os << c.format << " " << c.askedRate << " Hz " << BitsName(c.bits);
}

class AudioQualities : public testing::TestWithParam<QualityCase> {};

TEST_P(AudioQualities, WritesTheRateAndSampleSizeAsked)
{
    const QualityCase& c = GetParam();
    const AudioFormat format = WithQuality(PickFormat("", c.format), {c.askedRate, c.bits});
    EXPECT_EQ(format.rate, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(format.bits, c.bits);

    TempDir dir;
    const std::string path = dir / (std::string("out.") + c.format);
    // Past full scale where floats are written: a 24-bit file clips them, a
    // float one keeps them.
    const float loudness = c.bits == SampleBits::Int16 ? 1.0f : 1.5f;
    const std::vector<float> sound = Sound(static_cast<std::size_t>(c.rate) * 3 / 2, c.rate, loudness);
    std::vector<float> expected = sound;
    {
        AudioOutput out(path, format, Replace::Nothing);
        if (c.bits == SampleBits::Int16) {
            const std::vector<std::int16_t> sixteen = Sixteen(sound);
            for (std::size_t i = 0; i < sixteen.size(); ++i)
                expected[i] = sixteen[i] / 32768.0f;
            WriteAll(out, sixteen);
        } else {
            if (c.bits == SampleBits::Int24)
                for (float& v : expected)
                    v = std::clamp(v, -1.0f, 8388607.0f / 8388608);
            WriteAll(out, sound);
        }
    }

    const ReadBack back = Read(path);
    EXPECT_EQ(back.info.samplerate, c.rate);
    EXPECT_EQ(back.info.channels, 2);
    EXPECT_EQ(back.info.format & SF_FORMAT_SUBMASK, c.subtype);
    if (c.exact) {
        ASSERT_EQ(back.samples.size(), expected.size());
        // 24 bits: the nearest step.
        const float step = c.bits == SampleBits::Int24 ? 0.5f / 8388608 : 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_NEAR(back.samples[i], expected[i], step) << "sample " << i;
        }
        if (c.bits == SampleBits::Float) {
            EXPECT_GT(*std::max_element(back.samples.begin(), back.samples.end()), 1.0f);
        }
    } else {
        // A lossy codec keeps the sound, not the samples: as loud, as long
        // give or take its frames at the ends.
        EXPECT_NEAR(static_cast<double>(back.samples.size()), static_cast<double>(expected.size()),
                    0.05 * static_cast<double>(expected.size()));
        EXPECT_NEAR(Rms(back.samples), Rms(expected), 0.1 * Rms(expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioQualities,
    testing::Values(QualityCase{"wav", 0, SampleBits::Int16, 44100, SF_FORMAT_PCM_16, true},
                    QualityCase{"wav", 8000, SampleBits::Int16, 8000, SF_FORMAT_PCM_16, true},
                    QualityCase{"wav", 96000, SampleBits::Int24, 96000, SF_FORMAT_PCM_24, true},
                    QualityCase{"wav", 48000, SampleBits::Float, 48000, SF_FORMAT_FLOAT, true},
                    QualityCase{"flac", 0, SampleBits::Int16, 44100, SF_FORMAT_PCM_16, true},
                    QualityCase{"flac", 22050, SampleBits::Int16, 22050, SF_FORMAT_PCM_16, true},
                    QualityCase{"flac", 44100, SampleBits::Int24, 44100, SF_FORMAT_PCM_24, true},
                    QualityCase{"flac", 192000, SampleBits::Int24, 192000, SF_FORMAT_PCM_24, true},
                    QualityCase{"ogg", 0, SampleBits::Int16, 44100, SF_FORMAT_VORBIS, false},
                    QualityCase{"ogg", 8000, SampleBits::Int16, 8000, SF_FORMAT_VORBIS, false},
                    QualityCase{"ogg", 192000, SampleBits::Int16, 192000, SF_FORMAT_VORBIS, false},
                    QualityCase{"opus", 0, SampleBits::Int16, 48000, SF_FORMAT_OPUS, false},
                    QualityCase{"opus", 44100, SampleBits::Int16, 48000, SF_FORMAT_OPUS, false},
                    QualityCase{"opus", 8000, SampleBits::Int16, 8000, SF_FORMAT_OPUS, false},
                    QualityCase{"opus", 24000, SampleBits::Int16, 24000, SF_FORMAT_OPUS, false},
                    QualityCase{"mp3", 0, SampleBits::Int16, 44100, SF_FORMAT_MPEG_LAYER_III, false},
                    QualityCase{"mp3", 8000, SampleBits::Int16, 8000, SF_FORMAT_MPEG_LAYER_III, false},
                    QualityCase{"mp3", 22050, SampleBits::Int16, 22050, SF_FORMAT_MPEG_LAYER_III, false},
                    QualityCase{"mp3", 48000, SampleBits::Int16, 48000, SF_FORMAT_MPEG_LAYER_III, false}));

struct RefusalCase {
    const char* format;
    std::uint32_t rate;
    SampleBits bits;
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.message; }

class AudioRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(AudioRefusals, RefusesWhatTheFormatCannotHold)
{
    const RefusalCase& c = GetParam();
    try {
        WithQuality(PickFormat("", c.format), {c.rate, c.bits});
        ADD_FAILURE() << "not refused";
    } catch (const RequestError& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioRefusals,
    testing::Values(
        RefusalCase{"opus", 22050, SampleBits::Int16,
                    "opus is written at 8000, 12000, 16000, 24000 or 48000 Hz, not 22050"},
        RefusalCase{"opus", 96000, SampleBits::Int16,
                    "opus is written at 8000, 12000, 16000, 24000 or 48000 Hz, not 96000"},
        RefusalCase{"mp3", 96000, SampleBits::Int16,
                    "mp3 is written at 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz, not 96000"},
        RefusalCase{"mp3", 0, SampleBits::Int24, "mp3 holds no 24-bit samples (wav and flac do)"},
        RefusalCase{"ogg", 0, SampleBits::Int24, "ogg holds no 24-bit samples (wav and flac do)"},
        RefusalCase{"opus", 48000, SampleBits::Float, "opus holds no float samples (wav does)"},
        RefusalCase{"mp3", 0, SampleBits::Float, "mp3 holds no float samples (wav does)"},
        RefusalCase{"flac", 0, SampleBits::Float, "flac holds no float samples (wav does)"}));

struct TagCase {
    const char* format;
    AudioTags tags;
    AudioTags readBack;  // empty: as written
};

void PrintTo(const TagCase& c, std::ostream* os) { *os << c.format; }

class AudioTagging : public testing::TestWithParam<TagCase> {};

const AudioTags kTags{"Süße Träume", "Ümlaut Band", "Ünreal", "3/12", "ripped from Music.umx"};

TEST_P(AudioTagging, TagsReadBack)
{
    const TagCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / (std::string("tagged.") + c.format);
    AudioOutput out(path, PickFormat(path, ""), Replace::Nothing, c.tags);
    WriteAll(out, Sixteen(Sound(20000, 44100, 0.5f)));

    SF_INFO info{};
    const File file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    const AudioTags& want = c.readBack.title.empty() ? c.tags : c.readBack;
    // The ID3v1 tag lame adds has a field for each, empty or not.
    const bool fieldsAlways = std::string(c.format) == "mp3";
    const auto tag = [&](int kind) {
        const char* text = sf_get_string(file.get(), kind);
        return text == nullptr || (fieldsAlways && *text == '\0') ? std::string("(none)") : std::string(text);
    };
    const auto orNone = [](const std::string& s) { return s.empty() ? std::string("(none)") : s; };
    EXPECT_EQ(tag(SF_STR_TITLE), orNone(want.title));
    EXPECT_EQ(tag(SF_STR_ARTIST), orNone(want.artist));
    EXPECT_EQ(tag(SF_STR_ALBUM), orNone(want.album));
    EXPECT_EQ(tag(SF_STR_TRACKNUMBER), orNone(want.track));
    EXPECT_EQ(tag(SF_STR_COMMENT), orNone(want.comment));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioTagging,
    testing::Values(TagCase{"wav", kTags, {}}, TagCase{"flac", kTags, {}}, TagCase{"ogg", kTags, {}},
                    TagCase{"opus", kTags, {}}, TagCase{"mp3", kTags, {}},
                    // What Latin-1 cannot spell, an ID3 tag cannot hold; an
                    // empty tag is left out.
                    TagCase{"mp3", {"Grüße € 🎵", "", "", "1/1", ""}, {"Grüße ? ?", "", "", "1/1", ""}},
                    TagCase{"flac", {"Grüße € 🎵", "", "", "1/1", ""}, {}}));

TEST(AudioFile, FlacFromSixteenBitSamplesDecodesToExactlyThem)
{
    // Full-scale steps, the quietest noise and silence, besides music: the
    // extremes a predictor and its residual's coding must carry.
    std::vector<std::int16_t> samples = Sixteen(Sound(200000, 44100, 1.0f));
    for (std::size_t i = 0; i < 20000; ++i) {
        samples[2 * (100000 + i)] = (i / 7) % 2 == 0 ? 32767 : -32768;
        samples[2 * (100000 + i) + 1] = static_cast<std::int16_t>((i * 2654435761u >> 16) % 3) - 1;
    }
    TempDir dir;
    AudioOutput out(dir / "exact.flac", PickFormat("exact.flac", ""), Replace::Nothing);
    WriteAll(out, samples);

    SF_INFO info{};
    const File file(sf_open((dir / "exact.flac").c_str(), SFM_READ, &info), sf_close);
    ASSERT_TRUE(file);
    std::vector<std::int16_t> back(samples.size());
    ASSERT_EQ(sf_readf_short(file.get(), back.data(), info.frames), static_cast<sf_count_t>(samples.size() / 2));
    EXPECT_EQ(back, samples);
}

TEST(AudioFile, TwentyFourBitFlacHoldsTheWavSamples)
{
    // Samples halfway between two steps, where rounding decides, and past
    // full scale.
    std::vector<float> sound = Sound(30000, 44100, 1.5f);
    for (std::size_t i = 0; i < 2000; ++i)
        sound[i] = (static_cast<float>(i) - 1000.5f) / 8388608;
    TempDir dir;
    std::vector<std::vector<int>> held;
    for (const char* name : {"wav", "flac"}) {
        const std::string path = dir / (std::string("out.") + name);
        AudioOutput out(path, WithQuality(PickFormat(path, ""), {0, SampleBits::Int24}), Replace::Nothing);
        WriteAll(out, sound);
        SF_INFO info{};
        const File file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
        ASSERT_TRUE(file);
        held.emplace_back(sound.size());
        ASSERT_EQ(sf_readf_int(file.get(), held.back().data(), info.frames), info.frames);
    }
    EXPECT_EQ(held[0], held[1]);
}

TEST(AudioFile, WavLengthCountsTheBytesOfEachSampleSize)
{
    const AudioFormat wav = PickFormat("", "wav");
    const std::uint64_t limit = 0xFFFFFFFFull - 36;
    EXPECT_EQ(MostFrames(wav), limit / 4);
    EXPECT_EQ(MostFrames(WithQuality(wav, {0, SampleBits::Int24})), limit / 6);
    EXPECT_EQ(MostFrames(WithQuality(wav, {0, SampleBits::Float})), limit / 8);
    EXPECT_EQ(MostFrames(WithQuality(PickFormat("", "flac"), {0, SampleBits::Int24})), UINT64_MAX);
}

TEST(AudioFile, BitsAreNamedAsTheCommandLineNamesThem)
{
    for (const SampleBits bits : {SampleBits::Int16, SampleBits::Int24, SampleBits::Float}) {
        SampleBits named = bits == SampleBits::Int16 ? SampleBits::Float : SampleBits::Int16;
        EXPECT_TRUE(BitsNamed(BitsName(bits), named));
        EXPECT_EQ(named, bits);
    }
    SampleBits untouched = SampleBits::Int24;
    EXPECT_FALSE(BitsNamed("32", untouched));
    EXPECT_EQ(untouched, SampleBits::Int24);
}

}  // namespace
