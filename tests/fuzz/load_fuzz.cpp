// Module bytes taken from a byte range of a file and of memory: loaded,
// rendered for at most one second and freed. A load fails only with a
// documented code; the same bytes get the same verdict and, sample for
// sample, the same sound from either source.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "playback/Sound.h"

namespace {

using fuzz::Check;

// One second at the rate used before any Sound_Init keeps an input quick
// even when its module would play for an hour.
constexpr std::size_t kMaxFrames = 44'100;
constexpr std::size_t kBlock = 4'410;

bool IsLoadFailure(std::uint32_t code)
{
    return code == SOUND_ERROR_FORMAT || code == SOUND_ERROR_MEMORY;
}

// One module's rendering so far.
struct Rendered {
    std::uint32_t handle = 0;
    std::vector<std::int16_t> block = std::vector<std::int16_t>(2 * kBlock);
    std::size_t got = 0;
    bool ended = false;

    void Next()
    {
        std::fill(block.begin(), block.end(), std::int16_t{0x5555});  // stale samples must not survive
        got = Sound_MusicRender(handle, block.data(), kBlock);
        Check(got <= kBlock, "no more frames than asked");
        Check(!ended || got == 0, "nothing after the end");
        Check(std::all_of(block.begin() + static_cast<std::ptrdiff_t>(2 * got), block.end(),
                          [](std::int16_t v) { return v == 0; }),
              "frames not produced are zero");
        ended = got < kBlock;
    }

    void Free()
    {
        Check(Sound_MusicFree(handle) != 0, "a loaded module can be freed");
        Check(Sound_MusicFree(handle) == 0 && Sound_ErrorGetCode() == SOUND_ERROR_HANDLE, "a freed handle is gone");
        Check(Sound_MusicRender(handle, block.data(), 1) == 0 && Sound_ErrorGetCode() == SOUND_ERROR_HANDLE,
              "a freed handle renders nothing");
    }
};

std::uint32_t CodeOf(std::uint32_t handle)
{
    return handle != 0 ? SOUND_OK : Sound_ErrorGetCode();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::Input in = fuzz::SplitInput(data, size);
    const std::uint32_t flags = in.mode;  // bits beyond SOUND_MUSIC_RAMP must be ignored
    const std::uint64_t fileSize = in.content.size();
    const std::uint64_t offset = in.first;
    const std::uint32_t length = in.second;
    const bool inFile = offset <= fileSize && length <= fileSize - offset;

    const std::string path = fuzz::Dir() / "module.bin";
    fixtures::WriteFile(path, in.content);
    Rendered file;
    file.handle = Sound_MusicLoad(0, path.c_str(), offset, length, flags);
    const std::uint32_t fileCode = CodeOf(file.handle);
    if (!inFile)
        Check(file.handle == 0 && fileCode == SOUND_ERROR_RANGE, "a range beyond the file's end");
    else
        Check(file.handle != 0 || IsLoadFailure(fileCode), "a file load fails with a documented code");

    // Memory has no size of its own: the caller keeps the range inside it.
    // Where the file's range fits, memory gets the very same bytes.
    const std::uint64_t memOffset = inFile ? offset : offset % (fileSize + 1);
    const auto memLength = static_cast<std::uint32_t>(
        inFile ? (length != 0 ? length : fileSize - offset) : length % (fileSize - memOffset + 1));
    Rendered memory;
    const char* bytes = in.content.empty() ? "" : in.content.data();  // null is a failure of its own
    memory.handle = Sound_MusicLoad(1, bytes, memOffset, memLength, flags);
    const std::uint32_t memoryCode = CodeOf(memory.handle);
    if (memLength == 0)
        Check(memory.handle == 0 && memoryCode == SOUND_ERROR_FORMAT, "an empty range is no module");
    else
        Check(memory.handle != 0 || IsLoadFailure(memoryCode), "a memory load fails with a documented code");

    const bool same = inFile && memLength != 0;
    if (same)
        Check((file.handle != 0) == (memory.handle != 0), "the same bytes load alike from file and memory");

    for (std::size_t done = 0; done < kMaxFrames; done += kBlock) {
        if (file.handle != 0)
            file.Next();
        if (memory.handle != 0)
            memory.Next();
        if (same && file.handle != 0)
            Check(file.got == memory.got && file.block == memory.block, "the same bytes sound alike");
        if ((file.handle == 0 || file.ended) && (memory.handle == 0 || memory.ended))
            break;
    }
    if (file.handle != 0)
        file.Free();
    if (memory.handle != 0)
        memory.Free();
    return 0;
}
