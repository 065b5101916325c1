#pragma once
// The audio files render and rip write: the samples through libsndfile,
// the tags through TagLib (AudioTagging.cpp). The format is picked by the
// output's extension or by --format (AudioFormats.cpp), the file written on
// a thread of its own (AudioFile.cpp).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/BackgroundWriter.h"
#include "extract/PendingFile.h"

// A WAV file counts its bytes in 32 bits: its samples, and 64 KiB for the
// header's chunks and the tags that follow the samples.
inline constexpr std::uint64_t kWavDataLimit = 0xFFFFFFFFull - 36 - 64 * 1024;
inline constexpr const char* kTooLongForWav = "longer than a WAV file holds; try .flac";

// The samples a file holds: what --bits names ("16", "24", "float").
enum class SampleBits { Int16, Int24, Float };

struct AudioFormat {
    std::string_view name;  // the extension without its dot, and the --format value
    int sndfileFormat;      // libsndfile's container and sample type
    std::uint32_t rate;     // frames per second the module is rendered at
    double compression;     // libsndfile's compression level, 0 (best) to 1; < 0: none to set
    SampleBits bits = SampleBits::Int16;  // Int16: written from 16-bit samples; else from float ones
};

// What --rate and --bits ask of a format: rate 0 is the format's own
// (44,100 Hz; Opus 48,000).
struct AudioQuality {
    std::uint32_t rate = 0;
    SampleBits bits = SampleBits::Int16;
};

// "16", "24", "float".
std::string_view BitsName(SampleBits bits);
// The SampleBits --bits names; false where it names none.
bool BitsNamed(std::string_view text, SampleBits& bits);
// What a sample takes in a WAV file: 2, 3 or 4 bytes.
std::size_t BytesPerSample(SampleBits bits);

// `format` at the rate and sample size asked. Opus asked for 44,100 Hz is
// written at 48,000 as ever. Raises RequestError, before anything is rendered,
// where the format cannot hold them: "mp3 holds no 24-bit samples (wav and
// flac do)", "opus is written at 8000, 12000, 16000, 24000 or 48000 Hz, not
// 22050".
AudioFormat WithQuality(AudioFormat format, const AudioQuality& quality);

// A picture of the album's front cover as a file holds it (AudioCover.h
// reads one from a file).
struct AudioCover {
    std::string mimeType;     // "image/png" or "image/jpeg"; empty: no cover
    std::vector<char> bytes;  // the image file's bytes as they are

    bool operator==(const AudioCover&) const = default;
};

// The tags an audio file carries, each written in the format's own way
// (Vorbis comments, ID3v2.3, the WAV's INFO list and an ID3v2.3 chunk); an
// empty text or a 0 is left out. Text that is no UTF-8 is read as
// Windows-1252. The cover goes wherever a format holds a picture: a FLAC
// PICTURE block, the Vorbis comments of Ogg Vorbis and Opus, an ID3v2 APIC
// frame in MP3 and in a WAV file's ID3 chunk (its INFO list holds none).
struct AudioTags {
    std::string title;
    std::string artist;
    std::string album;
    std::string albumArtist;
    int trackNumber = 0;
    int trackTotal = 0;
    std::string genre;
    std::string comment;
    int year = 0;  // 1 to 9999, written with four digits as the date: DATE, TYER, ICRD
    AudioCover cover;

    bool operator==(const AudioTags&) const = default;
};

// Every format this build can write, in the order they are offered.
std::vector<AudioFormat> WritableFormats();

// ".wav, .flac, ..." of WritableFormats().
std::string WritableList();

// The format `name` ("flac"), or the one the extension of `path` names when
// `name` is empty. Raises RequestError naming the writable extensions where
// this build cannot write it.
AudioFormat PickFormat(const std::string& path, const std::string& name);

// The most stereo frames a file of `format` holds: a WAV file counts its
// bytes in 32 bits, whatever their sample size; the others hold any number
// (UINT64_MAX).
std::uint64_t MostFrames(const AudioFormat& format);

// An audio file of stereo frames, written into a pending file that takes its
// name only once Commit has closed it whole.
class AudioOutput {
public:
    // Starts the file; its tags are written when it is whole. Raises as
    // PendingFile does, and "Cannot write file PATH (REASON)" where
    // libsndfile cannot start the format there.
    AudioOutput(const std::string& path, const AudioFormat& format, Replace replace, const AudioTags& tags = {});
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Queues the frames for the encoder, which runs on a thread of its own.
    // Raises "Cannot write file PATH (REASON)" where the encoder failed to
    // take earlier frames, and where a WAV file would grow past 4 GiB.
    // 16-bit samples for an Int16 format, float ones (1.0 full scale) for
    // the others: the other kind is a mistake of the caller's
    // (std::logic_error).
    void Write(std::span<const std::int16_t> interleaved);
    void Write(std::span<const float> interleaved);
    // Waits for the encoder, closes the stream (raising as Write does),
    // writes the tags (and a FLAC file's seek table), raising "Cannot write
    // file PATH (REASON)" where they cannot be written, and gives the file
    // its name.
    void Commit();

private:
    struct Encoder;
    // The writer of the format's kind of samples.
    using Writer = std::variant<BackgroundWriter<std::int16_t>, BackgroundWriter<float>>;
    static Writer MakeWriter(AudioOutput& output);
    template <typename Sample>
    void Queue(std::span<const Sample> interleaved);
    template <typename Sample>
    void Encode(std::span<const Sample> interleaved);  // on the writer's thread
    [[noreturn]] void RaiseCannotWrite(const std::string& reason) const;

    std::string path_;
    AudioFormat format_;
    AudioTags tags_;
    PendingFile file_;
    std::unique_ptr<Encoder> encoder_;
    std::uint64_t dataBytes_ = 0;
    // Last, so that it is stopped before the encoder and the file go.
    Writer writer_;
};
