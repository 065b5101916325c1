// The formats umxtool writes and what each holds: picked by name or
// extension, at the rate and sample size asked.
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "audio/AudioFile.h"
#include "package/Failure.h"

namespace {

// FLAC at its level 0, so that a render to FLAC costs little more than one
// to WAV. On a 5-minute song, whose render took 0.62 s of CPU, encoding
// added 0.45 s at level 0 and 0.59 s at level 2, whose file was 3 % smaller
// (libFLAC's default level 5: 13 % smaller again, at 2.5 times level 2's
// time). At level 0 the encoder's own thread keeps up with the render on a
// second core even where other work takes that core now and then. Vorbis
// at quality 6, Opus near 128 kbit/s (libsndfile maps the level to its
// bitrate, 0.75 giving about 128) and variable-rate MP3 around lame's V3 are
// transparent for a stereo mix of tracker music.
constexpr AudioFormat kFormats[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, -1},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 0.0},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 0.4},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 0.75},  // Opus knows no 44,100 Hz
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 0.3},
};

// The rates a format's encoder takes where it takes only a few; any rate
// --rate allows elsewhere.
constexpr std::uint32_t kOpusRates[] = {8000, 12000, 16000, 24000, 48000};
constexpr std::uint32_t kMpegRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

int Container(const AudioFormat& format) { return format.sndfileFormat & SF_FORMAT_TYPEMASK; }
int Codec(const AudioFormat& format) { return format.sndfileFormat & SF_FORMAT_SUBMASK; }

std::span<const std::uint32_t> RatesOf(const AudioFormat& format)
{
    if (Codec(format) == SF_FORMAT_OPUS)
        return kOpusRates;
    if (Container(format) == SF_FORMAT_MPEG)
        return kMpegRates;
    return {};
}

// "8000, 12000 or 48000", "wav and flac".
std::string Listed(const std::vector<std::string>& items, const std::string& last)
{
    std::string list;
    for (std::size_t i = 0; i < items.size(); ++i)
        list += (i == 0 ? "" : i + 1 == items.size() ? " " + last + " " : ", ") + items[i];
    return list;
}

int SubtypeOf(SampleBits bits)
{
    switch (bits) {
    case SampleBits::Int24:
        return SF_FORMAT_PCM_24;
    case SampleBits::Float:
        return SF_FORMAT_FLOAT;
    case SampleBits::Int16:
        break;
    }
    return SF_FORMAT_PCM_16;
}

bool Writable(const AudioFormat& format)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(format.rate);
    info.channels = 2;
    info.format = format.sndfileFormat;
    return sf_format_check(&info) != 0;
}

// A lossy codec keeps no samples of a size: only the formats that store
// samples as they are hold 24-bit or float ones, and of those only what
// libsndfile takes (FLAC has no float samples).
bool Holds(const AudioFormat& format, SampleBits bits)
{
    const int codec = Codec(format);
    if (codec != SF_FORMAT_PCM_16 && codec != SF_FORMAT_PCM_24 && codec != SF_FORMAT_FLOAT)
        return false;
    AudioFormat asked = format;
    asked.sndfileFormat = Container(format) | SubtypeOf(bits);
    return Writable(asked);
}

// "24-bit samples", "float samples".
std::string SamplesNamed(SampleBits bits)
{
    return bits == SampleBits::Float ? "float samples" : std::string(BitsName(bits)) + "-bit samples";
}

}  // namespace

std::vector<AudioFormat> WritableFormats()
{
    std::vector<AudioFormat> formats;
    for (const AudioFormat& format : kFormats)
        if (Writable(format))
            formats.push_back(format);
    return formats;
}

std::string WritableList()
{
    std::string list;
    for (const AudioFormat& format : WritableFormats())
        list += (list.empty() ? "." : ", .") + std::string(format.name);
    return list;
}

std::string_view BitsName(SampleBits bits)
{
    switch (bits) {
    case SampleBits::Int24:
        return "24";
    case SampleBits::Float:
        return "float";
    case SampleBits::Int16:
        break;
    }
    return "16";
}

bool BitsNamed(std::string_view text, SampleBits& bits)
{
    for (const SampleBits each : {SampleBits::Int16, SampleBits::Int24, SampleBits::Float})
        if (text == BitsName(each)) {
            bits = each;
            return true;
        }
    return false;
}

std::size_t BytesPerSample(SampleBits bits)
{
    switch (bits) {
    case SampleBits::Int24:
        return 3;
    case SampleBits::Float:
        return 4;
    case SampleBits::Int16:
        break;
    }
    return 2;
}

AudioFormat WithQuality(AudioFormat format, const AudioQuality& quality)
{
    const std::string name(format.name);
    if (quality.rate != 0) {
        const std::span<const std::uint32_t> rates = RatesOf(format);
        const std::uint32_t rate = Codec(format) == SF_FORMAT_OPUS && quality.rate == 44100 ? 48000 : quality.rate;
        if (!rates.empty() && std::find(rates.begin(), rates.end(), rate) == rates.end()) {
            std::vector<std::string> numbers;
            for (const std::uint32_t each : rates)
                numbers.push_back(std::to_string(each));
            throw RequestError(name + " is written at " + Listed(numbers, "or") + " Hz, not " + std::to_string(rate));
        }
        format.rate = rate;
    }
    if (quality.bits != format.bits) {
        if (!Holds(format, quality.bits)) {
            std::vector<std::string> holders;
            for (const AudioFormat& other : WritableFormats())
                if (Holds(other, quality.bits))
                    holders.emplace_back(other.name);
            throw RequestError(name + " holds no " + SamplesNamed(quality.bits) + " (" + Listed(holders, "and") +
                             (holders.size() == 1 ? " does)" : " do)"));
        }
        format.sndfileFormat = Container(format) | SubtypeOf(quality.bits);
        format.bits = quality.bits;
    }
    // libsndfile has the last word on what it will write.
    if (!Writable(format))
        throw RequestError(name + " is not written at " + std::to_string(format.rate) + " Hz with " +
                         SamplesNamed(format.bits));
    return format;
}

AudioFormat PickFormat(const std::string& path, const std::string& name)
{
    std::string wanted = name;
    if (wanted.empty()) {
        wanted = std::filesystem::path(path).extension().string();
        if (!wanted.empty())
            wanted.erase(0, 1);
        // "X.WAV" is a WAV file wherever it was named.
        for (char& c : wanted)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const AudioFormat& format : WritableFormats())
        if (format.name == wanted)
            return format;
    const std::string what = name.empty() ? "'" + path + "'" : "--format " + name;
    throw RequestError("render cannot write " + what + ": the formats this build writes are " + WritableList());
}

std::uint64_t MostFrames(const AudioFormat& format)
{
    return format.name == "wav" ? kWavDataLimit / (2 * BytesPerSample(format.bits))
                                : std::numeric_limits<std::uint64_t>::max();
}
