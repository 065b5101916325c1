#pragma once
// The audio files render writes in the page, where libsndfile is not to be
// had: 16-bit stereo into a pending file that takes its name only once
// Commit has closed it whole, as umxtool's AudioOutput does.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "extract/PendingFile.h"

class AudioWriter {
public:
    virtual ~AudioWriter() = default;
    // Raises "Cannot write file PATH (REASON)".
    virtual void Write(std::span<const std::int16_t> interleaved) = 0;
    // Finishes the file and gives it its name; raises as Write does.
    virtual void Commit() = 0;
};

inline constexpr std::uint32_t kRenderRate = 44100;

// "wav": the 44-byte header libsndfile writes for 16-bit PCM, then the
// samples. "flac": libFLAC's stream at the level umxtool asks libsndfile
// for. Raises as PendingFile does.
std::unique_ptr<AudioWriter> OpenWavFile(const std::string& path, Replace replace);
std::unique_ptr<AudioWriter> OpenFlacFile(const std::string& path, Replace replace);
