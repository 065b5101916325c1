/*
 * Fetches one module's bytes from a file range or from memory, refusing unsuitable data before the
 * full copy is made. Both routes cut a head with HeadSize and pass it to ProbeHeader along with
 * the full length; only SOUND_OK leads on to filling the caller's vector. Nothing is shared
 * between calls, and failures come back as SOUND_ERROR codes.
 */
#include "playback/ModuleBytes.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "package/Failure.h"
#include "package/InputFile.h"
#include "playback/Sound.h"

namespace playback {
namespace {

std::size_t HeadSize(std::uint64_t total)
{
    // The minimum is taken in 64 bits, so the narrowing cast only sees a value no larger than the
    // recommended probe size.
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(total, openmpt_probe_file_header_get_recommended_size()));
}

// The tag of an Unreal package. A range that starts with it is the package
// itself, not the module inside it: the decoder is only ever given modules.
constexpr std::string_view kPackageTag = "\xC1\x83\x2A\x9E";

}  // namespace

std::uint32_t ProbeHeader(std::span<const char> head, std::uint64_t total)
{
    if (total == 0 || std::string_view(head.data(), head.size()).starts_with(kPackageTag))
        return SOUND_ERROR_FORMAT;
    int error = OPENMPT_ERROR_OK;
    const int result = openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head.data(), head.size(),
                                                 total, openmpt_log_func_silent, nullptr, nullptr, nullptr,
                                                 &error, nullptr);
    switch (result) {
    case OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS:
    case OPENMPT_PROBE_FILE_HEADER_RESULT_WANTMOREDATA:  // the full load decides
        return SOUND_OK;
    case OPENMPT_PROBE_FILE_HEADER_RESULT_FAILURE:
        return SOUND_ERROR_FORMAT;
    default:
        // Other results are probe errors rather than verdicts on the data, so `error` tells lack
        // of memory from the rest.
        return error == OPENMPT_ERROR_OUT_OF_MEMORY ? SOUND_ERROR_MEMORY : SOUND_ERROR_UNKNOWN;
    }
}

std::uint32_t ReadModuleFile(const char* path, std::uint64_t offset, std::uint32_t length, std::vector<char>& bytes)
{
    if (path == nullptr)
        return SOUND_ERROR_FILEOPEN;
    try {
        const InputFile file{std::string(path)};  // regular files only: never waits on a pipe
        const auto size = static_cast<std::uint64_t>(file.Size());
        // Subtracting after the first test avoids the overflow that offset + length could meet:
        // with size 100 and offset 90, a length of 20 exceeds the remaining 10 and is refused.
        if (offset > size || length > size - offset)
            return SOUND_ERROR_RANGE;
        const std::uint64_t total = length != 0 ? length : size - offset;
        const auto at = static_cast<std::int64_t>(offset);

        std::vector<char> head(HeadSize(total));
        if (file.ReadAt(at, head) != head.size())
            return SOUND_ERROR_RANGE;  // the file shrank meanwhile
        if (const std::uint32_t code = ProbeHeader(head, total); code != SOUND_OK)
            return code;

        // The caller's vector is untouched until the probe has passed; a failure after this point
        // leaves it changed.
        bytes.assign(static_cast<std::size_t>(total), '\0');
        if (file.ReadAt(at, bytes) != bytes.size())
            return SOUND_ERROR_RANGE;
        return SOUND_OK;
    } catch (const Failure&) {
        return SOUND_ERROR_FILEOPEN;
    } catch (const std::bad_alloc&) {
        return SOUND_ERROR_MEMORY;
    }
}

std::uint32_t CheckModuleBytes(std::span<const char> bytes)
{
    // `first` needs a count within the span, which HeadSize's minimum ensures.
    return ProbeHeader(bytes.first(HeadSize(bytes.size())), bytes.size());
}

std::uint32_t ReadModuleMemory(const void* data, std::uint64_t offset, std::uint32_t length,
                               std::vector<char>& bytes)
{
    if (data == nullptr)
        return SOUND_ERROR_FILEOPEN;
    // The size of the memory is not known here, so the caller must vouch for the range. A length
    // of 0 is an empty range, refused as SOUND_ERROR_FORMAT.
    const char* begin = static_cast<const char*>(data) + offset;
    if (const std::uint32_t code = CheckModuleBytes({begin, length}); code != SOUND_OK)
        return code;
    try {
        bytes.assign(begin, begin + length);
    } catch (const std::bad_alloc&) {
        return SOUND_ERROR_MEMORY;
    }
    return SOUND_OK;
}

}  // namespace playback
