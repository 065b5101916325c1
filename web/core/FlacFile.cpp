/*
 * Encodes 16-bit stereo samples as FLAC into a pending file. Write widens each chunk and hands it
 * to libFLAC, which calls back into WriteBytes, Seek and Tell to put encoded bytes on the file's
 * descriptor. Commit ends the stream and then the file, so it comes after the last Write. A failed
 * write leaves its errno in error_, and RaiseCannotWrite takes the reason from there once libFLAC
 * has reported the failure.
 */
#include <FLAC/stream_encoder.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "AudioWriter.h"
#include "package/Failure.h"
#include "package/FileKind.h"

namespace {

// The level umxtool's FLAC files are written at (AudioFormats.cpp says why
// that level): the page's renders cost what umxtool's do.
constexpr unsigned kLevel = 0;

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};

class FlacFile : public AudioWriter {
public:
    FlacFile(const std::string& path, Replace replace)
        : path_(path), file_(path, replace), encoder_(FLAC__stream_encoder_new())
    {
        if (!encoder_)
            throw std::bad_alloc();
        FLAC__StreamEncoder* e = encoder_.get();
        // The settings must precede init_stream: libFLAC refuses to change them on an encoder
        // already initialised.
        FLAC__stream_encoder_set_channels(e, 2);
        FLAC__stream_encoder_set_bits_per_sample(e, 16);
        FLAC__stream_encoder_set_sample_rate(e, kRenderRate);
        FLAC__stream_encoder_set_compression_level(e, kLevel);
        // Seekable: the stream's head gets its length and checksum at the end.
        if (FLAC__stream_encoder_init_stream(e, &WriteBytes, &Seek, &Tell, nullptr, this) !=
            FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            RaiseCannotWrite();
    }

    void Write(std::span<const std::int16_t> interleaved) override
    {
        // libFLAC takes 32-bit samples and a count per channel: 8192 interleaved values make 4096
        // stereo frames. The vector keeps its capacity between chunks.
        wide_.assign(interleaved.begin(), interleaved.end());
        if (!FLAC__stream_encoder_process_interleaved(encoder_.get(), wide_.data(),
                                                      static_cast<unsigned>(interleaved.size() / 2)))
            RaiseCannotWrite();
    }

    void Commit() override
    {
        // Finishing flushes the last block and goes back to complete the stream's head, so it must
        // come before the file's own commit. When it fails, the file is never committed.
        if (!FLAC__stream_encoder_finish(encoder_.get()))
            RaiseCannotWrite();
        file_.Commit();
    }

private:
    [[noreturn]] void RaiseCannotWrite() const
    {
        // A failed seek leaves error_ at 0; the reason is then the encoder's state in words.
        const std::string reason = error_ != 0 ? SystemReason(error_)
                                               : FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(
                                                     encoder_.get())];
        throw Failure(kCannotWriteFile + path_, reason);
    }

    static FlacFile& Of(void* self) { return *static_cast<FlacFile*>(self); }

    static FLAC__StreamEncoderWriteStatus WriteBytes(const FLAC__StreamEncoder*, const FLAC__byte bytes[],
                                                     size_t count, unsigned, unsigned, void* self)
    {
        FlacFile& f = Of(self);
        const auto* at = reinterpret_cast<const char*>(bytes);
        while (count > 0) {
            // A write may take only part of the bytes: when 600 of 1000 are taken, the loop goes
            // on with the other 400.
            const ssize_t n = ::write(f.file_.Descriptor(), at, count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write that returns 0 sets no errno, so ENOSPC is given as the reason and the
                // loop cannot spin.
                f.error_ = n < 0 ? errno : ENOSPC;
                return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
            }
            at += n;
            count -= static_cast<size_t>(n);
        }
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }

    static FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self)
    {
        return ::lseek(Of(self).file_.Descriptor(), static_cast<off_t>(offset), SEEK_SET) < 0
                   ? FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR
                   : FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }

    static FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self)
    {
        const off_t at = ::lseek(Of(self).file_.Descriptor(), 0, SEEK_CUR);
        if (at < 0)
            return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
        *offset = static_cast<FLAC__uint64>(at);
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    std::string path_;
    PendingFile file_;
    // Declared after file_, so it is deleted first, while the file its callbacks use still exists.
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder_;
    std::vector<FLAC__int32> wide_;
    int error_ = 0;  // errno of the first write that failed
};

}  // namespace

std::unique_ptr<AudioWriter> OpenFlacFile(const std::string& path, Replace replace)
{
    return std::make_unique<FlacFile>(path, replace);
}
