/*
 * Moves a byte range of an input file into a pending one through a single heap buffer; each chunk
 * is read in full and the interruption asked about before it is written, so a short read or a stop
 * throws with that chunk unwritten.
 */
#include "extract/StreamCopy.h"

#include <algorithm>
#include <memory>
#include <span>

#include "package/Failure.h"

namespace {

constexpr std::int64_t kChunk = 65'536;

}  // namespace

void CopyRange(const InputFile& in, const std::string& source, std::int64_t pos, std::int64_t count,
               PendingFile& out, const std::function<bool()>& interrupted, std::string_view before)
{
    const auto buffer = std::make_unique<char[]>(kChunk);
    std::size_t held = 0;  // bytes of `before` at the buffer's start
    if (before.size() < static_cast<std::size_t>(kChunk)) {
        std::copy(before.begin(), before.end(), buffer.get());
        held = before.size();
    } else {
        out.Write(before);
    }
    // A prefix still held keeps the loop alive when count is 0: one pass then writes it alone.
    for (std::int64_t left = count; left > 0 || held > 0;) {
        // With 100 bytes held, the first read takes at most 65,436, filling the buffer to exactly
        // 65,536.
        const auto n = static_cast<std::size_t>(std::min(left, kChunk - static_cast<std::int64_t>(held)));
        const std::size_t got = in.ReadAt(pos, std::span(buffer.get() + held, n));
        if (got != n)
            throw Failure(kUnexpectedEndOfFile + source);
        if (interrupted && interrupted())
            throw Failure(kInterrupted);
        out.Write(std::span<const char>(buffer.get(), held + got));
        pos += static_cast<std::int64_t>(n);
        left -= static_cast<std::int64_t>(n);
        held = 0;
    }
}
