// The audio files umxtool writes, at every rate and sample size it offers,
// read back through libsndfile as a player reads them; their tags through
// TagLib and ffprobe, a FLAC file's seek table through metaflac and flac.
#include <attachedpictureframe.h>
#include <flacfile.h>
#include <flacpicture.h>
#include <gtest/gtest.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <nlohmann/json.hpp>
#include <opusfile.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vorbisfile.h>
#include <wavfile.h>
#include <xiphcomment.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "audio/AudioCover.h"
#include "audio/AudioFile.h"
#include "audio/AudioTagging.h"
#include "audio/TagText.h"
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

// What a command printed and its exit status; -1 where it did not run.
struct Ran {
    int status = -1;
    std::string out;
};

Ran Shell(const std::string& command)
{
    Ran ran;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return ran;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        ran.out.append(buffer, n);
    const int raw = ::pclose(pipe);
    ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return ran;
}

bool Installed(const std::string& tool) { return Shell("command -v " + tool).status == 0; }

std::string Quoted(const std::string& path) { return "'" + path + "'"; }  // the tests' own paths hold no quote

using Tags = std::map<std::string, std::string>;

// A field seen twice reads "first|second".
void Add(Tags& tags, const std::string& key, const TagLib::String& value)
{
    std::string& slot = tags[key];
    slot += (slot.empty() ? "" : "|") + value.to8Bit(true);
}

void AddXiph(Tags& tags, const TagLib::Ogg::XiphComment* comment)
{
    for (const auto& [key, values] : comment->fieldListMap())
        for (const TagLib::String& value : values)
            Add(tags, key.to8Bit(true), value);
}

void AddId3(Tags& tags, const TagLib::ID3v2::Tag* id3)
{
    tags["ID3v2"] = "2." + std::to_string(id3->header()->majorVersion());
    for (const TagLib::ID3v2::Frame* frame : id3->frameList())
        Add(tags, std::string(frame->frameID().data(), frame->frameID().size()), frame->toString());
}

// Every tag a file holds, each under its own format's name for it, as TagLib
// reads them: Vorbis comments by key, ID3v2 frames and INFO fields by ID.
Tags StoredTags(const std::string& path, const std::string& format)
{
    Tags tags;
    if (format == "flac") {
        TagLib::FLAC::File file(path.c_str());
        AddXiph(tags, file.xiphComment());
        if (file.hasID3v1Tag() || file.hasID3v2Tag())
            tags["ID3"] = "present";
    } else if (format == "ogg") {
        AddXiph(tags, TagLib::Ogg::Vorbis::File(path.c_str()).tag());
    } else if (format == "opus") {
        AddXiph(tags, TagLib::Ogg::Opus::File(path.c_str()).tag());
    } else if (format == "mp3") {
        TagLib::MPEG::File file(path.c_str());
        if (file.hasID3v2Tag())
            AddId3(tags, file.ID3v2Tag());
        if (file.hasID3v1Tag() || file.hasAPETag())
            tags["ID3v1 or APE"] = "present";
    } else if (format == "wav") {
        TagLib::RIFF::WAV::File file(path.c_str());
        if (file.hasID3v2Tag())
            AddId3(tags, file.ID3v2Tag());
        for (const auto& [id, value] : file.InfoTag()->fieldListMap())
            Add(tags, std::string(id.data(), id.size()), value);
    }
    return tags;
}

// Every tag as ffmpeg's players see it, keys in lower case: the container's
// and each stream's (Ogg keeps its comments with the stream).
Tags ProbedTags(const std::string& path)
{
    const Ran ran = Shell("ffprobe -v error -show_entries format_tags:stream_tags -of json " + Quoted(path));
    Tags tags;
    const nlohmann::json json = nlohmann::json::parse(ran.out, nullptr, false);
    if (ran.status != 0 || json.is_discarded())
        return tags;
    std::vector<nlohmann::json> holders = {json["format"]};
    for (const nlohmann::json& stream : json["streams"])
        holders.push_back(stream);
    for (const nlohmann::json& holder : holders) {
        if (!holder.contains("tags"))
            continue;
        for (const auto& [key, value] : holder["tags"].items()) {
            std::string lower = key;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            tags[lower] = value.get<std::string>();
        }
    }
    return tags;
}

// Artist and album as a folder named in Windows-1252 gives them: no UTF-8.
const AudioTags kTags{"Süße Träume 🎵", "Caf\xe9", "Spiel\xe9", "Ümlaut Band", 3, 12, "Tracker",
                      "ripped from Music.umx\nsecond line", 1998, {}};
constexpr const char* kTitle = "Süße Träume 🎵";
constexpr const char* kComment = "ripped from Music.umx\nsecond line";

using Fields = std::vector<std::pair<std::string, std::string>>;
const Fields kVorbis = {{"TITLE", kTitle},        {"ARTIST", "Café"},     {"ALBUM", "Spielé"},
                        {"ALBUMARTIST", "Ümlaut Band"}, {"TRACKNUMBER", "3"}, {"TRACKTOTAL", "12"},
                        {"GENRE", "Tracker"},     {"DATE", "1998"},       {"COMMENT", kComment}};
// TagLib reads ID3v2.3's year (TYER) as ID3v2.4's date (TDRC).
const Fields kId3 = {{"ID3v2", "2.3"},        {"TIT2", kTitle},    {"TPE1", "Café"},    {"TALB", "Spielé"},
                     {"TPE2", "Ümlaut Band"}, {"TRCK", "3/12"},    {"TCON", "Tracker"}, {"TDRC", "1998"},
                     {"COMM", kComment}};
const Fields kInfo = {{"INAM", kTitle},    {"IART", "Café"}, {"IPRD", "Spielé"}, {"ITRK", "3/12"},
                      {"IGNR", "Tracker"}, {"ICRD", "1998"}, {"ICMT", kComment}};
// Some of what ffprobe shows of each.
const Fields kProbed = {{"title", kTitle},    {"artist", "Café"}, {"album", "Spielé"},
                        {"genre", "Tracker"}, {"date", "1998"},   {"comment", kComment}};
const Fields kProbedVorbis = {{"album_artist", "Ümlaut Band"}, {"track", "3"}, {"tracktotal", "12"}};

Fields Joined(Fields a, const Fields& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

AudioTags Sparse(const std::string& title, const std::string& album, int number, int total)
{
    AudioTags tags;
    tags.title = title;
    tags.album = album;
    tags.trackNumber = number;
    tags.trackTotal = total;
    return tags;
}

struct TagCase {
    const char* format;
    AudioTags tags;
    Fields stored;  // all of them: anything else stored is a fault
    Fields probed;  // some of what ffprobe shows
};

void PrintTo(const TagCase& c, std::ostream* os) { *os << c.format << " " << c.stored.size() << " fields"; }

class AudioTagging : public testing::TestWithParam<TagCase> {};

TEST_P(AudioTagging, EachFormatHoldsEveryTagInItsOwnFields)
{
    const TagCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / (std::string("tagged.") + c.format);
    const std::vector<float> sound = Sound(20000, 44100, 0.5f);
    {
        AudioOutput out(path, PickFormat(path, ""), Replace::Nothing, c.tags);
        WriteAll(out, Sixteen(sound));
    }
    Tags stored = StoredTags(path, c.format);
    stored.erase("ENCODER");  // libsndfile's name for itself in an Ogg Vorbis stream
    EXPECT_EQ(stored, Tags(c.stored.begin(), c.stored.end()));
    // The samples are still there after the tags moved them.
    EXPECT_NEAR(Rms(Read(path).samples), Rms(sound), 0.1 * Rms(sound));
    // ID3v2.3 holds the year as TYER, which ID3v2.4's TDRC replaced.
    if (stored.count("TDRC") != 0) {
        const std::string bytes = ReadFile(path);
        EXPECT_NE(bytes.find("TYER"), std::string::npos);
        EXPECT_EQ(bytes.find("TDRC"), std::string::npos);
    }

    if (c.probed.empty())
        return;
    if (!Installed("ffprobe"))
        GTEST_SKIP() << "no ffprobe to read the tags as players do";
    const Tags probed = ProbedTags(path);
    for (const auto& [key, value] : c.probed)
        EXPECT_EQ(probed.count(key) != 0 ? probed.at(key) : "(none)", value) << key;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioTagging,
    testing::Values(
        TagCase{"flac", kTags, kVorbis, Joined(kProbed, kProbedVorbis)},
        TagCase{"ogg", kTags, kVorbis, Joined(kProbed, kProbedVorbis)},
        TagCase{"opus", kTags, kVorbis, Joined(kProbed, kProbedVorbis)},
        TagCase{"mp3", kTags, kId3, Joined(kProbed, {{"album_artist", "Ümlaut Band"}, {"track", "3/12"}})},
        // ffmpeg reads a WAV file's INFO list, which has no album artist.
        TagCase{"wav", kTags, Joined(kId3, kInfo), Joined(kProbed, {{"track", "3/12"}})},
        // An empty text or a 0 is left out; a number without its total stands alone.
        TagCase{"mp3", Sparse("Grüße € 🎵", "", 1, 0), {{"ID3v2", "2.3"}, {"TIT2", "Grüße € 🎵"}, {"TRCK", "1"}},
                {}},
        TagCase{"flac", Sparse("", "x", 0, 7), {{"ALBUM", "x"}, {"TRACKTOTAL", "7"}}, {}}));

// Valid UTF-8 stays as it is, and each byte of what is no UTF-8 is the
// Windows-1252 character it spells (the five it leaves undefined, C1 controls).
TEST(AudioFile, TagTextIsUtf8WhateverItWas)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Süße Träume 🎵", "Süße Träume 🎵"},
        {"Spiel\xe9", "Spielé"},
        {"Caf\xe9 Grüße", "Café Grüße"},                   // UTF-8 beside a stray byte is kept
        {"\x80\x81\x9f", "€\u0081Ÿ"},
        {"\xC0\xAF", "À¯"},                                 // an overlong "/"
        {"\xED\xA0\x80", "í\u00A0€"},                      // a surrogate
        {"\xF4\x90\x80\x80", "ô\u0090€€"},                 // past U+10FFFF
        {"\xE2\x82", "â‚"},                                // cut short
        {"", ""},
    };
    for (const auto& [raw, utf8] : cases)
        EXPECT_EQ(TagText(raw), utf8) << raw;
}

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

// The number a FLAC frame's header codes as UTF-8 codes a character.
std::uint64_t CodedNumber(std::string_view bytes)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    int more = 0;
    while (more < 7 && (lead & (0x80 >> more)) != 0)
        ++more;
    std::uint64_t number = more == 0 ? lead : lead & (0x7F >> more);
    for (int i = 1; i < more; ++i)
        number = number << 6 | (static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]) & 0x3F);
    return number;
}

TEST(AudioFile, FlacHasASeekPointEveryTenSecondsAndRoomForTags)
{
    if (!Installed("metaflac") || !Installed("flac"))
        GTEST_SKIP() << "no flac tools";
    const std::uint32_t rate = 8000;
    const std::vector<std::int16_t> samples = Sixteen(Sound(35 * rate, rate, 0.8f));
    TempDir dir;
    const std::string path = dir / "long.flac";
    {
        AudioOutput out(path, WithQuality(PickFormat(path, ""), {rate, SampleBits::Int16}), Replace::Nothing, kTags);
        WriteAll(out, samples);
    }
    EXPECT_EQ(Shell("flac -t -s " + Quoted(path)).status, 0);
    const Ran exported = Shell("metaflac --export-tags-to=- " + Quoted(path));
    for (const auto& [key, value] : kVorbis)
        EXPECT_NE(exported.out.find(key + "=" + value + "\n"), std::string::npos) << key << " in\n" << exported.out;

    const Ran list = Shell("metaflac --list " + Quoted(path));
    ASSERT_EQ(list.status, 0);
    std::vector<std::string> types;
    std::uint64_t metadataEnd = 4, lastLength = 0, blockSize = 0;
    struct Point {
        unsigned long long sample, offset, samples;
    };
    std::vector<Point> points;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        char type[32];
        unsigned long long n = 0;
        Point p{};
        if (std::sscanf(line.c_str(), "  type: %*d (%31[A-Z_])", type) == 1)
            types.push_back(type);
        else if (std::sscanf(line.c_str(), "  length: %llu", &n) == 1)
            metadataEnd += 4 + (lastLength = n);
        else if (std::sscanf(line.c_str(), "  minimum blocksize: %llu", &n) == 1)
            blockSize = n;
        else if (std::sscanf(line.c_str(), "    point %*d: sample_number=%llu, stream_offset=%llu, frame_samples=%llu",
                             &p.sample, &p.offset, &p.samples) == 3)
            points.push_back(p);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"STREAMINFO", "SEEKTABLE", "VORBIS_COMMENT", "PADDING"}));
    EXPECT_GE(lastLength, 4096u);  // the padding's

    // Each point names the frame that holds its ten seconds' first sample,
    // where that frame starts.
    ASSERT_EQ(points.size(), 4u);
    ASSERT_GT(blockSize, 0u);
    const std::string bytes = ReadFile(path);
    for (std::size_t k = 0; k < points.size(); ++k) {
        const Point& p = points[k];
        const std::uint64_t target = k * 10 * rate;
        EXPECT_TRUE(p.sample <= target && target < p.sample + p.samples) << "point " << k;
        EXPECT_EQ(p.samples, blockSize) << "point " << k;
        const std::uint64_t at = metadataEnd + p.offset;
        ASSERT_LT(at + 8, bytes.size());
        EXPECT_EQ(bytes.substr(at, 2), "\xFF\xF8") << "point " << k;
        EXPECT_EQ(CodedNumber(std::string_view(bytes).substr(at + 4)) * blockSize, p.sample) << "point " << k;
    }

    // The samples as written, from the start and from a point reached by seeking.
    SF_INFO info{};
    const File file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
    ASSERT_TRUE(file);
    std::vector<std::int16_t> back(samples.size());
    ASSERT_EQ(sf_readf_short(file.get(), back.data(), info.frames), static_cast<sf_count_t>(samples.size() / 2));
    EXPECT_EQ(back, samples);
    const sf_count_t from = 25 * rate;
    ASSERT_EQ(sf_seek(file.get(), from, SEEK_SET), from);
    std::vector<std::int16_t> sought(2000);
    ASSERT_EQ(sf_readf_short(file.get(), sought.data(), 1000), 1000);
    EXPECT_TRUE(std::equal(sought.begin(), sought.end(), samples.begin() + 2 * from));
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
    // Less the header's 36 bytes before the samples and 64 KiB for chunks and tags.
    const std::uint64_t limit = 0xFFFFFFFFull - 36 - 65536;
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

std::string BigEndian32(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// PNG's CRC-32, zlib's polynomial.
std::uint32_t Crc32(std::string_view bytes)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string PngChunk(const std::string& type, const std::string& data)
{
    return BigEndian32(static_cast<std::uint32_t>(data.size())) + type + data + BigEndian32(Crc32(type + data));
}

// A PNG of 2 by 2 pixels in four colours, whole and valid, so that ffmpeg
// decodes it: its image data one stored deflate block in a zlib stream.
std::string TinyPng()
{
    const std::string rows = std::string("\0\xFF\x00\x00\x00\xFF\x00", 7) + std::string("\0\x00\x00\xFF\xFF\xFF\xFF", 7);
    std::uint32_t a = 1, b = 0;  // Adler-32
    for (const char c : rows) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    const auto n = static_cast<std::uint16_t>(rows.size());
    std::string zlib = "\x78\x01\x01";
    zlib += {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), static_cast<char>(~n & 0xFF),
             static_cast<char>((~n >> 8) & 0xFF)};
    zlib += rows + BigEndian32(b << 16 | a);
    const std::string header = BigEndian32(2) + BigEndian32(2) + std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    return std::string("\x89PNG\r\n\x1a\n") + PngChunk("IHDR", header) + PngChunk("IDAT", zlib) +
           PngChunk("IEND", "");
}

// The start of a JPEG file (start of image, a JFIF segment) and its end: a
// tag keeps the bytes, and nothing here decodes them.
const std::string kJpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9", 22);

AudioCover Cover(const std::string& mimeType, const std::string& bytes)
{
    return {mimeType, std::vector<char>(bytes.begin(), bytes.end())};
}

struct StoredCover {
    int type;  // 3: the front cover, in FLAC's numbering and ID3v2's alike
    std::string mimeType;
    std::string bytes;
    bool operator==(const StoredCover&) const = default;
};

void PrintTo(const StoredCover& c, std::ostream* os)
{
    *os << "type " << c.type << " " << c.mimeType << " of " << c.bytes.size() << " bytes";
}

std::string Text(const TagLib::ByteVector& bytes) { return {bytes.data(), bytes.size()}; }

// Every picture a file holds, as TagLib reads them.
std::vector<StoredCover> StoredCovers(const std::string& path, const std::string& format)
{
    std::vector<StoredCover> covers;
    const auto addFlac = [&covers](const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
        for (const TagLib::FLAC::Picture* p : pictures)
            covers.push_back({p->type(), p->mimeType().to8Bit(true), Text(p->data())});
    };
    const auto addId3 = [&covers](TagLib::ID3v2::Tag* tag) {
        for (TagLib::ID3v2::Frame* frame : tag->frameListMap()["APIC"]) {
            const auto* p = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
            if (p != nullptr)
                covers.push_back({p->type(), p->mimeType().to8Bit(true), Text(p->picture())});
        }
    };
    if (format == "flac") {
        TagLib::FLAC::File file(path.c_str());
        addFlac(file.pictureList());
        addFlac(file.xiphComment()->pictureList());
    } else if (format == "ogg") {
        TagLib::Ogg::Vorbis::File file(path.c_str());
        addFlac(file.tag()->pictureList());
    } else if (format == "opus") {
        TagLib::Ogg::Opus::File file(path.c_str());
        addFlac(file.tag()->pictureList());
    } else if (format == "mp3") {
        TagLib::MPEG::File file(path.c_str());
        if (file.hasID3v2Tag())
            addId3(file.ID3v2Tag());
    } else if (format == "wav") {
        TagLib::RIFF::WAV::File file(path.c_str());
        if (file.hasID3v2Tag())
            addId3(file.ID3v2Tag());
    }
    return covers;
}

// The codec of each picture ffmpeg's players show beside the sound.
std::vector<std::string> ProbedPictures(const std::string& path)
{
    const Ran ran = Shell("ffprobe -v error -show_entries stream=codec_name:stream_disposition=attached_pic -of json " +
                          Quoted(path));
    std::vector<std::string> codecs;
    const nlohmann::json json = nlohmann::json::parse(ran.out, nullptr, false);
    if (ran.status != 0 || json.is_discarded())
        return {"(ffprobe failed)"};
    for (const nlohmann::json& stream : json["streams"])
        if (stream["disposition"].value("attached_pic", 0) == 1)
            codecs.push_back(stream.value("codec_name", ""));
    return codecs;
}

void Render(const std::string& path, const AudioTags& tags, const std::vector<std::int16_t>& samples)
{
    AudioOutput out(path, PickFormat(path, ""), Replace::Nothing, tags);
    WriteAll(out, samples);
}

struct CoverCase {
    const char* format;
    AudioTags tags;  // besides the cover
    Fields stored;   // every other tag, as without a cover
};

void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.format << " " << c.stored.size() << " fields"; }

class AudioCovers : public testing::TestWithParam<CoverCase> {};

TEST_P(AudioCovers, EachFormatHoldsTheFrontCoverBesideEveryOtherTag)
{
    const CoverCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / (std::string("cover.") + c.format);
    const std::string png = TinyPng();
    AudioTags tags = c.tags;
    tags.cover = Cover("image/png", png);
    const std::vector<float> sound = Sound(20000, 44100, 0.5f);
    Render(path, tags, Sixteen(sound));

    EXPECT_EQ(StoredCovers(path, c.format), (std::vector<StoredCover>{{3, "image/png", png}}));
    Tags stored = StoredTags(path, c.format);
    stored.erase("ENCODER");
    EXPECT_EQ(stored, Tags(c.stored.begin(), c.stored.end()));
    EXPECT_NEAR(Rms(Read(path).samples), Rms(sound), 0.1 * Rms(sound));

    if (std::string(c.format) == "flac" && Installed("metaflac")) {
        EXPECT_EQ(Shell("metaflac --export-picture-to=" + Quoted(dir / "out.png") + " " + Quoted(path)).status, 0);
        EXPECT_EQ(ReadFile(dir / "out.png"), png);
        EXPECT_EQ(Shell("flac -t -s " + Quoted(path)).status, 0);
    }
    if (Installed("ffprobe")) {
        EXPECT_EQ(ProbedPictures(path), std::vector<std::string>{"png"});
    }
}

const Fields kApic = {{"APIC", "[image/png]"}};

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioCovers,
    testing::Values(CoverCase{"flac", kTags, kVorbis}, CoverCase{"ogg", kTags, kVorbis},
                    CoverCase{"opus", kTags, kVorbis}, CoverCase{"mp3", kTags, Joined(kId3, kApic)},
                    CoverCase{"wav", kTags, Joined(Joined(kId3, kInfo), kApic)},
                    // A cover is written where it is the only tag.
                    CoverCase{"flac", {}, {}}, CoverCase{"opus", {}, {}},
                    CoverCase{"mp3", {}, Joined({{"ID3v2", "2.3"}}, kApic)},
                    CoverCase{"wav", {}, Joined({{"ID3v2", "2.3"}}, kApic)}));

TEST(AudioFile, LoadCoverTellsPngAndJpegByTheirBytes)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* mimeType;
    } cases[] = {
        {"cover.png", TinyPng(), "image/png"},
        {"cover.jpg", TinyPng(), "image/png"},  // whatever its name says
        {"folder.jpeg", kJpeg, "image/jpeg"},
        {"cover.png.bak", kJpeg, "image/jpeg"},
        {"shortest", "\xFF\xD8\xFF", "image/jpeg"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        WriteFile(path, c.bytes);
        const AudioCover cover = LoadCover(path);
        EXPECT_EQ(cover.mimeType, c.mimeType) << c.name;
        EXPECT_EQ(std::string(cover.bytes.begin(), cover.bytes.end()), c.bytes) << c.name;
    }
}

TEST(AudioFile, LoadCoverRefusesWhatIsNoImage)
{
    TempDir dir;
    const std::string png = TinyPng();
    const auto sized = [&dir](const char* name, std::uint64_t size) {
        const std::string path = dir / name;
        WriteFile(path, "\x89PNG\r\n\x1a\n");
        std::filesystem::resize_file(path, size);  // sparse: no disk is spent
        return path;
    };
    std::filesystem::create_directory(dir / "covers");
    const struct {
        std::string path;
        std::string bytes;  // written unless the path is made apart
        std::string message;
        std::string reason;
    } cases[] = {
        {dir / "notes.txt", "a cover, it is not\n", dir / "notes.txt" + " is neither a PNG nor a JPEG image", ""},
        {dir / "cut.png", png.substr(0, 7), dir / "cut.png" + " is neither a PNG nor a JPEG image", ""},
        {dir / "cover.gif", "GIF89a\x02\x00\x02\x00", dir / "cover.gif" + " is neither a PNG nor a JPEG image", ""},
        {dir / "two.jpg", "\xFF\xD8", dir / "two.jpg" + " is neither a PNG nor a JPEG image", ""},
        {dir / "empty.png", "", dir / "empty.png" + " is empty: there is no image in it", ""},
        {dir / "missing.png", {}, kCannotOpenFile + dir / "missing.png", "No such file or directory"},
        {dir / "covers", {}, kCannotOpenFile + dir / "covers", "it is a folder"},
        {sized("huge.png", kMostCoverBytes + 1), {},
         dir / "huge.png" + " is too large for a cover: 16776193 bytes, of at most 16776192", ""},
    };
    for (const auto& c : cases) {
        if (!c.bytes.empty() || c.message.find(" is empty") != std::string::npos)
            WriteFile(c.path, c.bytes);
        try {
            LoadCover(c.path);
            ADD_FAILURE() << c.path << " was taken";
        } catch (const Failure& e) {
            EXPECT_EQ(e.what(), c.message);
            EXPECT_EQ(e.Reason(), c.reason) << c.message;
        }
    }
    // The largest a cover may be is taken.
    EXPECT_EQ(LoadCover(sized("largest.png", kMostCoverBytes)).bytes.size(), kMostCoverBytes);
}

// A FLAC file's metadata blocks, type and contents, in their order; the
// frames follow the last.
std::vector<std::pair<int, std::string>> FlacBlocks(const std::string& bytes, std::size_t* framesAt = nullptr)
{
    std::vector<std::pair<int, std::string>> blocks;
    std::size_t at = 4;
    for (bool last = bytes.compare(0, 4, "fLaC") != 0; !last && at + 4 <= bytes.size();) {
        const auto head = static_cast<unsigned char>(bytes[at]);
        const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
                                   static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
                                   static_cast<unsigned char>(bytes[at + 3]);
        blocks.emplace_back(head & 0x7F, bytes.substr(at + 4, length));
        last = (head & 0x80) != 0;
        at += 4 + length;
    }
    if (framesAt != nullptr)
        *framesAt = at;
    return blocks;
}

std::uint32_t LittleEndian32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;)
        v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// A file's audio without its tags: a FLAC file's frames, a WAV file's data
// chunk, an MP3 file's frames after its ID3v2 tag, and of an Ogg stream
// each page's granule position and body from the first page of audio on
// (moving the headers renumbers the pages, which changes their checksums).
std::string AudioBytes(const std::string& bytes, const std::string& format)
{
    if (format == "flac") {
        std::size_t at = 0;
        FlacBlocks(bytes, &at);
        return bytes.substr(std::min(at, bytes.size()));
    }
    if (format == "wav") {
        for (std::size_t at = 12; at + 8 <= bytes.size();) {
            const std::uint32_t size = LittleEndian32(bytes, at + 4);
            if (bytes.compare(at, 4, "data") == 0)
                return bytes.substr(at + 8, size);
            at += 8 + size + (size & 1);
        }
        return {};
    }
    if (format == "mp3") {
        if (bytes.compare(0, 3, "ID3") != 0)
            return bytes;
        std::size_t size = 0;
        for (std::size_t i = 6; i < 10; ++i)
            size = size << 7 | (static_cast<unsigned char>(bytes[i]) & 0x7F);
        return bytes.substr(10 + size);
    }
    std::string audio;
    bool started = false;
    for (std::size_t at = 0; at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0;) {
        const std::string granule = bytes.substr(at + 6, 8);
        const auto segments = static_cast<unsigned char>(bytes[at + 26]);
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += static_cast<unsigned char>(bytes[at + 27 + i]);
        const std::size_t bodyAt = at + 27 + segments;
        started = started || granule != std::string(8, '\0');
        if (started)
            audio += granule + bytes.substr(bodyAt, body);
        at = bodyAt + body;
    }
    return audio;
}

struct RetagCase {
    const char* format;
    const char* titleKey;
    const char* trackKey;
    const char* track;
};

void PrintTo(const RetagCase& c, std::ostream* os) { *os << c.format; }

class AudioRetagging : public testing::TestWithParam<RetagCase> {};

TEST_P(AudioRetagging, RewritesEveryTagAndLeavesTheAudioAsItWas)
{
    const RetagCase& c = GetParam();
    TempDir dir, elsewhere;
    const std::string path = dir / (std::string("track.") + c.format);
    const std::vector<std::int16_t> samples = Sixteen(Sound(30000, 44100, 0.5f));
    AudioTags first = kTags;
    first.cover = Cover("image/png", TinyPng());
    Render(path, first, samples);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string before = ReadFile(path);
    const std::vector<float> heard = Read(path).samples;
    ASSERT_FALSE(heard.empty());
    ASSERT_FALSE(AudioBytes(before, c.format).empty());

    // Genre, comment, album artist and year are left out now.
    AudioTags second;
    second.title = "Zweiter Titel";
    second.artist = "Caf\xe9";
    second.album = "Spielé";
    second.trackNumber = 4;
    second.trackTotal = 12;
    second.cover = Cover("image/jpeg", kJpeg);
    // What a file rendered anew would hold, the second time with no tags at all.
    for (const AudioTags& tags : {second, AudioTags{}}) {
        SCOPED_TRACE(tags.title.empty() ? "no tags" : "new tags");
        RetagFile(path, PickFormat(path, ""), tags);
        const std::string fresh = elsewhere / (std::to_string(tags.trackNumber) + "." + c.format);
        Render(fresh, tags, samples);
        const Tags stored = StoredTags(path, c.format);
        EXPECT_EQ(stored, StoredTags(fresh, c.format));
        EXPECT_EQ(StoredCovers(path, c.format), StoredCovers(fresh, c.format));
        for (const auto& [key, value] : stored)
            for (const char* old : {kTitle, "Tracker", "1998", kComment, "Ümlaut Band", "3/12"})
                EXPECT_EQ(value.find(old), std::string::npos) << key << "=" << value;

        const std::string after = ReadFile(path);
        EXPECT_EQ(AudioBytes(after, c.format), AudioBytes(before, c.format));
        EXPECT_EQ(Read(path).samples, heard);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

        if (std::string(c.format) == "flac") {
            // The seek table still points where it did; room is kept for the next edit.
            const auto blocks = FlacBlocks(after), old = FlacBlocks(before);
            ASSERT_GE(blocks.size(), 4u);
            EXPECT_EQ(blocks[1], old[1]);
            EXPECT_EQ(blocks[1].first, 3);
            EXPECT_EQ(blocks.back().first, 1);
            EXPECT_GE(blocks.back().second.size(), 4096u);
            if (Installed("flac")) {
                EXPECT_EQ(Shell("flac -t -s " + Quoted(path)).status, 0);
            }
        }
    }
    // The tags asked for the first time, read by their keys.
    RetagFile(path, PickFormat(path, ""), second);
    const Tags stored = StoredTags(path, c.format);
    EXPECT_EQ(stored.count(c.titleKey) != 0 ? stored.at(c.titleKey) : "(none)", "Zweiter Titel");
    EXPECT_EQ(stored.count(c.trackKey) != 0 ? stored.at(c.trackKey) : "(none)", c.track);
    EXPECT_EQ(StoredCovers(path, c.format), (std::vector<StoredCover>{{3, "image/jpeg", kJpeg}}));
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioRetagging,
                         testing::Values(RetagCase{"flac", "TITLE", "TRACKNUMBER", "4"},
                                         RetagCase{"ogg", "TITLE", "TRACKNUMBER", "4"},
                                         RetagCase{"opus", "TITLE", "TRACKNUMBER", "4"},
                                         RetagCase{"mp3", "TIT2", "TRCK", "4/12"},
                                         RetagCase{"wav", "INAM", "ITRK", "4/12"}));

// Files may grow no further than a little past the old file while the tags
// are written: the copy fits, the longer tags do not, as on a disk that
// fills up meanwhile.
TEST_P(AudioRetagging, AFailedWriteLeavesTheOldFileWhole)
{
    const RetagCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / (std::string("track.") + c.format);
    Render(path, kTags, Sixteen(Sound(30000, 44100, 0.5f)));
    const std::string before = ReadFile(path);
    AudioTags longer = kTags;
    longer.cover = Cover("image/jpeg", kJpeg + std::string(64 * 1024, 'x'));

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit tight = old;
    tight.rlim_cur = before.size() + 1024;
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    std::string message, reason;
    try {
        RetagFile(path, PickFormat(path, ""), longer);
    } catch (const Failure& e) {
        message = e.what();
        reason = e.Reason();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);

    EXPECT_EQ(message, kCannotWriteFile + path);
    EXPECT_EQ(reason, "File too large");
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// The metadata blocks of a FLAC file but its padding, whose length is
// whatever room is left.
std::vector<std::pair<int, std::string>> TagBlocks(const std::string& bytes)
{
    std::vector<std::pair<int, std::string>> blocks = FlacBlocks(bytes);
    std::erase_if(blocks, [](const auto& block) { return block.first == 1; });
    return blocks;
}

struct FlacRetagCase {
    const char* what;
    // The new tags, given the bytes the padding of the file holds: the first
    // tags (kTags and a PNG) with their cover grown by `padding + growth`.
    std::int64_t growth;
    bool inPlace;
};

void PrintTo(const FlacRetagCase& c, std::ostream* os) { *os << c.what; }

class FlacRetagging : public testing::TestWithParam<FlacRetagCase> {};

// Where the new metadata fits in the old and its padding, only that region
// is written: the same file (inode), the same length, each frame where it
// was. Where it does not, the file is written anew. Either way the tags are
// those a file rendered with them anew holds, block for block.
TEST_P(FlacRetagging, RewritesTheMetadataInPlaceWhereItFitsAndCopiesTheFileWhereNot)
{
    const FlacRetagCase& c = GetParam();
    TempDir dir, elsewhere;
    const std::string path = dir / "track.flac";
    const std::vector<std::int16_t> samples = Sixteen(Sound(30000, 44100, 0.5f));
    AudioTags tags = kTags;
    tags.cover = Cover("image/png", TinyPng());
    Render(path, tags, samples);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string before = ReadFile(path);
    std::size_t framesBefore = 0;
    const auto blocks = FlacBlocks(before, &framesBefore);
    ASSERT_FALSE(blocks.empty());
    ASSERT_EQ(blocks.back().first, 1);
    const auto padding = static_cast<std::int64_t>(blocks.back().second.size());
    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);

    if (c.growth < 0) {  // other, shorter tags and a smaller cover
        tags = AudioTags{};
        tags.title = "Zweiter Titel";
        tags.trackNumber = 4;
        tags.cover = Cover("image/jpeg", kJpeg);
    } else {
        const std::string grown = TinyPng() + std::string(static_cast<std::size_t>(padding + c.growth), 'x');
        tags.cover = Cover("image/png", grown);
    }
    RetagFile(path, PickFormat(path, ""), tags);
    const std::string fresh = elsewhere / "fresh.flac";
    Render(fresh, tags, samples);

    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_dev == old.st_dev && now.st_ino == old.st_ino, c.inPlace);
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    const std::string after = ReadFile(path);
    std::size_t framesAfter = 0;
    FlacBlocks(after, &framesAfter);
    if (c.inPlace) {
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(framesAfter, framesBefore);
        EXPECT_TRUE(after.compare(framesBefore, std::string::npos, before, framesBefore) == 0)
            << "the frames were written";
    }
    EXPECT_EQ(AudioBytes(after, "flac"), AudioBytes(before, "flac"));
    // One padding block, the last.
    EXPECT_EQ(FlacBlocks(after).back().first, 1);
    EXPECT_EQ(FlacBlocks(after).size(), TagBlocks(after).size() + 1);
    EXPECT_EQ(TagBlocks(after), TagBlocks(ReadFile(fresh)));
    EXPECT_EQ(StoredTags(path, "flac"), StoredTags(fresh, "flac"));
    EXPECT_EQ(StoredCovers(path, "flac"),
              (std::vector<StoredCover>{{3, tags.cover.mimeType, std::string(tags.cover.bytes.begin(), tags.cover.bytes.end())}}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    if (Installed("metaflac") && Installed("flac")) {
        EXPECT_EQ(Shell("metaflac --list " + Quoted(path)).status, 0);
        EXPECT_EQ(Shell("flac -t -s " + Quoted(path)).status, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Room, FlacRetagging,
    testing::Values(FlacRetagCase{"shorter tags", -1, true},
                    // A padding block of no bytes but its header is left.
                    FlacRetagCase{"a cover grown by all the padding holds", 0, true},
                    // No room for the padding block's header: the file is copied.
                    FlacRetagCase{"a cover grown by a byte more", 1, false},
                    FlacRetagCase{"a cover grown by 64 KiB more", 64 * 1024, false}));

TEST(AudioFile, RetagFileLeavesTheFileAsItWasWhereItFails)
{
    TempDir dir;
    const std::string wav = dir / "track.wav";
    Render(wav, kTags, Sixteen(Sound(5000, 44100, 0.5f)));
    const std::string before = ReadFile(wav);
    const std::string link = dir / "link.wav";
    std::filesystem::create_symlink(wav, link);
    // Beside, so that the folder above holds its two files alone: a FLAC
    // file, which would be written in place, a link to it, and a folder.
    TempDir other;
    const std::string flac = other / "track.flac";
    Render(flac, kTags, Sixteen(Sound(5000, 44100, 0.5f)));
    const std::string flacBefore = ReadFile(flac);
    const std::string flacLink = other / "link.flac";
    std::filesystem::create_symlink(flac, flacLink);
    const std::string folder = other / "album.flac";
    std::filesystem::create_directory(folder);
    const struct {
        std::string path;
        const char* format;
        std::string message;
        std::string reason;
    } cases[] = {
        {wav, "flac", kCannotWriteFile + wav, "it is no flac file"},
        {wav, "ogg", kCannotWriteFile + wav, "it is no ogg file"},
        {wav, "opus", kCannotWriteFile + wav, "it is no opus file"},
        {link, "wav", kCannotOpenFile + link, "it is a symbolic link"},
        {flacLink, "flac", kCannotOpenFile + flacLink, "it is a symbolic link"},
        {folder, "flac", kCannotOpenFile + folder, "it is a folder"},
        {dir / "missing.wav", "wav", kCannotOpenFile + dir / "missing.wav", "No such file or directory"},
    };
    for (const auto& c : cases) {
        try {
            RetagFile(c.path, PickFormat("", c.format), AudioTags{});
            ADD_FAILURE() << c.path << " as " << c.format << " was retagged";
        } catch (const Failure& e) {
            EXPECT_EQ(e.what(), c.message);
            EXPECT_EQ(e.Reason(), c.reason) << c.message;
        }
        EXPECT_EQ(ReadFile(wav), before) << c.message;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2) << c.message;
    }
    EXPECT_TRUE(ReadFile(flac) == flacBefore) << "written through the link";
}

}  // namespace
