#pragma once
// The bytes of one module, taken from a byte range of a file or of memory.
#include <cstdint>
#include <span>
#include <vector>

namespace playback {

// Reads exactly bytes offset .. offset + length of the regular file at `path`
// (length 0: up to the file's end) into `bytes`. Before reading the range it
// reads only the range's first bytes and asks libopenmpt's header probe
// whether they can begin a module, so that a large file of anything else
// fails at once and in little memory. Returns SOUND_OK or the failure's code:
// SOUND_ERROR_FILEOPEN, SOUND_ERROR_RANGE, SOUND_ERROR_FORMAT,
// SOUND_ERROR_MEMORY.
std::uint32_t ReadModuleFile(const char* path, std::uint64_t offset, std::uint32_t length,
                             std::vector<char>& bytes);

// The same for bytes offset .. offset + length of memory at `data`.
std::uint32_t ReadModuleMemory(const void* data, std::uint64_t offset, std::uint32_t length,
                               std::vector<char>& bytes);

// The check ReadModuleMemory makes of bytes in memory before it copies
// them: SOUND_OK, or SOUND_ERROR_FORMAT for an empty range, a package
// rather than a module, or a header the decoder does not know.
std::uint32_t CheckModuleBytes(std::span<const char> bytes);

// libopenmpt's header probe of the first bytes of a module of `total` bytes:
// SOUND_OK when they may begin a module (or cannot tell yet), else the code.
std::uint32_t ProbeHeader(std::span<const char> head, std::uint64_t total);

}  // namespace playback
