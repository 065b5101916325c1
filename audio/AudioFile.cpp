#include "audio/AudioFile.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "audio/AudioTagging.h"
#include "audio/FlacSeekTable.h"
#include "audio/TagText.h"
#include "package/Failure.h"
#include "package/FileKind.h"

namespace {

int Container(const AudioFormat& format) { return format.sndfileFormat & SF_FORMAT_TYPEMASK; }

}  // namespace

// libsndfile writes the pending file through these, so that a write that
// fails is known here whatever the codec makes of it: its MP3 encoder drops
// the result of its writes, and a full disk left a cut file that seemed
// whole. What it writes waits in a buffer and goes out in large writes:
// libFLAC hands over each of its frames, a few KiB, apart and asks where it
// stands after each, which cost 23,000 system calls for a 5-minute song.
struct AudioOutput::Encoder {
    static constexpr std::size_t kBuffered = 256 * 1024;

    SNDFILE* file = nullptr;
    int fd = -1;
    int error = 0;          // errno of the first write that failed, or 0
    std::vector<int> wide;  // the samples as 32-bit ones, for the MP3 encoder and 24-bit files
    std::vector<char> buffered;  // written up to `at`, not yet in the file
    sf_count_t at = 0;           // where libsndfile stands in the file
    std::optional<FlacFrames> frames;  // a FLAC stream's, for its seek table

    static Encoder& Of(void* user) { return *static_cast<Encoder*>(user); }

    // False where a write has failed, now or before.
    bool Flush()
    {
        std::size_t done = 0;
        while (done < buffered.size() && error == 0) {
            const ssize_t n = ::write(fd, buffered.data() + done, buffered.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                error = n < 0 ? errno : ENOSPC;
            else
                done += static_cast<std::size_t>(n);
        }
        buffered.clear();
        return error == 0;
    }

    static sf_count_t Length(void* user)
    {
        struct stat st {};
        return Of(user).Flush() && ::fstat(Of(user).fd, &st) == 0 ? st.st_size : -1;
    }
    static sf_count_t Seek(sf_count_t offset, int whence, void* user)
    {
        Encoder& e = Of(user);
        if (!e.Flush())
            return -1;
        const off_t to = ::lseek(e.fd, offset, whence);
        if (to >= 0)
            e.at = to;
        return to;
    }
    static sf_count_t Read(void* into, sf_count_t count, void* user)
    {
        Encoder& e = Of(user);
        const ssize_t n = e.Flush() ? ::read(e.fd, into, static_cast<std::size_t>(count)) : -1;
        if (n <= 0)
            return 0;
        e.at += n;
        return n;
    }
    static sf_count_t Tell(void* user) { return Of(user).at; }
    static sf_count_t WriteBytes(const void* bytes, sf_count_t count, void* user)
    {
        Encoder& e = Of(user);
        const auto n = static_cast<std::size_t>(count);
        if (e.buffered.size() + n > kBuffered && !e.Flush())
            return 0;
        if (e.frames)
            e.frames->Wrote(static_cast<std::uint64_t>(e.at), {static_cast<const unsigned char*>(bytes), n});
        const auto* from = static_cast<const char*>(bytes);
        e.buffered.insert(e.buffered.end(), from, from + n);
        if (e.buffered.size() >= kBuffered && !e.Flush())
            return 0;
        e.at += count;
        return count;
    }

    ~Encoder()
    {
        if (file != nullptr)
            sf_close(file);
    }
};

AudioOutput::Writer AudioOutput::MakeWriter(AudioOutput& output)
{
    if (output.format_.bits == SampleBits::Int16)
        return Writer(std::in_place_index<0>,
                      [&output](std::span<const std::int16_t> samples) { output.Encode(samples); });
    return Writer(std::in_place_index<1>, [&output](std::span<const float> samples) { output.Encode(samples); });
}

AudioOutput::AudioOutput(const std::string& path, const AudioFormat& format, Replace replace, const AudioTags& tags)
    : path_(path),
      format_(format),
      tags_(Utf8Tags(tags)),
      file_(path, replace),
      encoder_(std::make_unique<Encoder>()),
      writer_(MakeWriter(*this))
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(format.rate);
    info.channels = 2;
    info.format = format.sndfileFormat;
    // The pending file stays open and owned by file_: libsndfile only borrows it.
    errno = 0;
    encoder_->fd = file_.Descriptor();
    encoder_->buffered.reserve(Encoder::kBuffered);
    if (Container(format) == SF_FORMAT_FLAC)
        encoder_->frames.emplace(format.rate);
    SF_VIRTUAL_IO io{&Encoder::Length, &Encoder::Seek, &Encoder::Read, &Encoder::WriteBytes, &Encoder::Tell};
    encoder_->file = sf_open_virtual(&io, SFM_WRITE, &info, encoder_.get());
    if (encoder_->file == nullptr)
        RaiseCannotWrite(errno != 0 ? SystemReason(errno) : std::string(sf_strerror(nullptr)));
    if (Container(format) == SF_FORMAT_MPEG) {
        int mode = SF_BITRATE_MODE_VARIABLE;
        sf_command(encoder_->file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    if (format.compression >= 0) {
        double level = format.compression;
        sf_command(encoder_->file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
}

AudioOutput::~AudioOutput() = default;

void AudioOutput::RaiseCannotWrite(const std::string& reason) const
{
    throw Failure(kCannotWriteFile + path_, reason);
}

template <typename Sample>
void AudioOutput::Queue(std::span<const Sample> interleaved)
{
    auto* writer = std::get_if<BackgroundWriter<Sample>>(&writer_);
    if (writer == nullptr)
        throw std::logic_error("AudioOutput: samples of the wrong kind for " + std::string(format_.name) + " at " +
                               std::string(BitsName(format_.bits)) + " bits");
    dataBytes_ += interleaved.size() * BytesPerSample(format_.bits);
    if (format_.name == "wav" && dataBytes_ > kWavDataLimit)
        RaiseCannotWrite(kTooLongForWav);
    writer->Push(interleaved);
}

void AudioOutput::Write(std::span<const std::int16_t> interleaved) { Queue(interleaved); }
void AudioOutput::Write(std::span<const float> interleaved) { Queue(interleaved); }

template <typename Sample>
void AudioOutput::Encode(std::span<const Sample> interleaved)
{
    const auto frames = static_cast<sf_count_t>(interleaved.size() / 2);
    errno = 0;
    sf_count_t written = 0;
    if constexpr (std::is_same_v<Sample, float>) {
        if (format_.bits == SampleBits::Int24) {
            // Rounded to 24 bits here rather than by libsndfile, whose WAV
            // and FLAC writers round apart (a 24-bit WAV and FLAC of one
            // render differed in a third of their samples). A sample past
            // full scale is clipped: wrapped round to the other sign it
            // would be a loud click where the mix was merely hot. A float
            // file keeps it as it is.
            encoder_->wide.resize(interleaved.size());
            std::transform(interleaved.begin(), interleaved.end(), encoder_->wide.begin(), [](float v) {
                return static_cast<int>(std::lrint(std::clamp(v * 8388608.0f, -8388608.0f, 8388607.0f))) * 256;
            });
            written = sf_writef_int(encoder_->file, encoder_->wide.data(), frames);
        } else {
            written = sf_writef_float(encoder_->file, interleaved.data(), frames);
        }
    } else if (Container(format_) == SF_FORMAT_MPEG) {
        // libsndfile 1.2.0 hands lame only the first half of each block of
        // 16-bit stereo samples and stale memory for the rest: lame then
        // spends 320 kbit/s on noise. Its 32-bit path passes them whole.
        encoder_->wide.resize(interleaved.size());
        std::transform(interleaved.begin(), interleaved.end(), encoder_->wide.begin(),
                       [](std::int16_t v) { return static_cast<int>(static_cast<unsigned>(v) << 16); });
        written = sf_writef_int(encoder_->file, encoder_->wide.data(), frames);
    } else {
        written = sf_writef_short(encoder_->file, interleaved.data(), frames);
    }
    if (encoder_->error != 0)
        RaiseCannotWrite(SystemReason(encoder_->error));
    if (written != frames)
        RaiseCannotWrite(errno != 0 ? SystemReason(errno) : std::string(sf_strerror(encoder_->file)));
}

void AudioOutput::Commit()
{
    std::visit([](auto& writer) { writer.Finish(); }, writer_);
    errno = 0;
    const int closed = sf_close(encoder_->file);  // writes the header and the codec's last frames
    encoder_->file = nullptr;
    encoder_->Flush();
    if (encoder_->error != 0)
        RaiseCannotWrite(SystemReason(encoder_->error));
    if (closed != 0)
        RaiseCannotWrite(errno != 0 ? SystemReason(errno) : std::string(sf_error_number(closed)));
    WriteTags(file_.Descriptor(), path_, format_, tags_, encoder_->frames ? &*encoder_->frames : nullptr);
    file_.Commit();
}
