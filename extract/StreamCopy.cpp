#include "extract/StreamCopy.h"

#include <algorithm>
#include <memory>
#include <span>

#include "package/Failure.h"

namespace {

constexpr std::int64_t kChunk = 65'536;

}  // namespace

void CopyRange(const InputFile& in, const std::string& source, std::int64_t pos, std::int64_t count,
               PendingFile& out, const std::function<bool()>& interrupted)
{
    const auto buffer = std::make_unique<char[]>(kChunk);
    for (std::int64_t left = count; left > 0;) {
        const auto n = static_cast<std::size_t>(std::min(left, kChunk));
        const std::size_t got = in.ReadAt(pos, std::span(buffer.get(), n));
        if (got != n)
            throw Failure(kUnexpectedEndOfFile + source);
        if (interrupted && interrupted())
            throw Failure(kInterrupted);
        out.Write(std::span<const char>(buffer.get(), got));
        pos += static_cast<std::int64_t>(n);
        left -= static_cast<std::int64_t>(n);
    }
}
