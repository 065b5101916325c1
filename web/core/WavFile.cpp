/*
 * Writes 16-bit stereo PCM to a WAV file whose length is not known at the start. Opening puts down
 * a header with zero sizes, each Write appends samples and adds to the byte count, and Commit puts
 * the real sizes into the header before committing the pending file. Commit therefore has to come
 * last, after every Write.
 */
#include <unistd.h>

#include <array>
#include <cerrno>

#include "AudioWriter.h"
#include "Rendering.h"
#include "package/Failure.h"
#include "package/FileKind.h"

namespace {

constexpr std::size_t kHeaderBytes = 44;

// Lowest byte first, as RIFF wants: 16 in four bytes becomes 10 00 00 00 in hex. The caller keeps
// at + bytes within the header.
void Put(std::array<char, kHeaderBytes>& header, std::size_t at, std::uint32_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        header[at + i] = static_cast<char>(value >> (8 * i));
}

void PutTag(std::array<char, kHeaderBytes>& header, std::size_t at, const char (&tag)[5])
{
    for (std::size_t i = 0; i < 4; ++i)
        header[at + i] = tag[i];
}

// RIFF, the 16-byte "fmt " chunk of PCM and the "data" chunk's head: what
// libsndfile writes for 16-bit stereo, sizes and all.
std::array<char, kHeaderBytes> Header(std::uint32_t dataBytes)
{
    constexpr std::uint32_t kChannels = 2, kBits = 16, kBlock = kChannels * kBits / 8;
    std::array<char, kHeaderBytes> header{};
    PutTag(header, 0, "RIFF");
    // The RIFF size leaves out its own first 8 bytes, so 400 bytes of samples give 436.
    Put(header, 4, dataBytes + kHeaderBytes - 8, 4);
    PutTag(header, 8, "WAVE");
    PutTag(header, 12, "fmt ");
    Put(header, 16, 16, 4);
    Put(header, 20, 1, 2);  // PCM
    Put(header, 22, kChannels, 2);
    Put(header, 24, kRenderRate, 4);
    Put(header, 28, kRenderRate * kBlock, 4);
    Put(header, 32, kBlock, 2);
    Put(header, 34, kBits, 2);
    PutTag(header, 36, "data");
    Put(header, 40, dataBytes, 4);
    return header;
}

class WavFile : public AudioWriter {
public:
    WavFile(const std::string& path, Replace replace) : path_(path), file_(path, replace)
    {
        // Its sizes are known only at the end; the header is written over then.
        file_.Write(Header(0));
    }

    void Write(std::span<const std::int16_t> interleaved) override
    {
        // Counted in 64 bits and checked before writing, so a block that would pass the limit
        // throws with none of it written.
        dataBytes_ += interleaved.size_bytes();
        if (dataBytes_ > kWavDataLimit)
            throw Failure(kCannotWriteFile + path_, kTooLongForWav);
        // WebAssembly is little-endian, as WAV is.
        file_.Write({reinterpret_cast<const char*>(interleaved.data()), interleaved.size_bytes()});
    }

    void Commit() override
    {
        const auto header = Header(static_cast<std::uint32_t>(dataBytes_));
        // pwrite goes to offset 0 without moving the file position. A failure here throws before
        // file_.Commit().
        if (::pwrite(file_.Descriptor(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
            throw Failure(kCannotWriteFile + path_, SystemReason(errno));
        file_.Commit();
    }

private:
    std::string path_;
    PendingFile file_;
    std::uint64_t dataBytes_ = 0;
};

}  // namespace

std::unique_ptr<AudioWriter> OpenWavFile(const std::string& path, Replace replace)
{
    return std::make_unique<WavFile>(path, replace);
}
