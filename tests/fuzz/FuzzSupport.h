#pragma once
// What the fuzz targets share: one folder per process, the fields some
// inputs carry in front of their file content, and how a broken rule is
// reported.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "Fixtures.h"

namespace fuzz {

// One folder for the whole process, reused by every input: making and
// removing a folder per input would cost more than most inputs do. It goes
// at exit; after a crash it stays under TMPDIR, which the run script points
// at a folder of its own that it removes.
inline const fixtures::TempDir& Dir()
{
    static const fixtures::TempDir dir;
    return dir;
}

// Empties Dir(), so that no input sees what an earlier one left.
inline void ClearDir()
{
    for (const auto& entry : std::filesystem::directory_iterator(Dir().Path())) {
        std::error_code ec;
        std::filesystem::remove_all(entry.path(), ec);
    }
}

// The names in Dir(), files and folders alike.
inline std::set<std::string> Names()
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Dir().Path()))
        names.insert(entry.path().filename().string());
    return names;
}

// A broken rule is a finding: say which, then abort, so that libFuzzer
// keeps the input that broke it.
inline void Check(bool ok, const char* rule, const std::string& detail = {})
{
    if (ok)
        return;
    std::fprintf(stderr, "broken rule: %s%s%s\n", rule, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

// An input that drives a call with numbers: a mode byte, two 32-bit
// little-endian numbers, then the file's content. A shorter input reads
// as if zeros followed, so every input means something.
struct Input {
    std::uint8_t mode = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::string_view content;
};

inline constexpr std::size_t kFieldBytes = 9;

inline Input SplitInput(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t head[kFieldBytes] = {};
    for (std::size_t i = 0; i < kFieldBytes && i < size; ++i)
        head[i] = data[i];
    const auto le32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(head[at]) | static_cast<std::uint32_t>(head[at + 1]) << 8 |
               static_cast<std::uint32_t>(head[at + 2]) << 16 | static_cast<std::uint32_t>(head[at + 3]) << 24;
    };
    Input in{head[0], le32(1), le32(5), {}};
    if (size > kFieldBytes)
        in.content = std::string_view(reinterpret_cast<const char*>(data) + kFieldBytes, size - kFieldBytes);
    return in;
}

// The input SplitInput takes apart again, for the seeds.
inline std::string JoinInput(std::uint8_t mode, std::uint32_t first, std::uint32_t second, std::string_view content)
{
    std::string bytes(kFieldBytes, '\0');
    bytes[0] = static_cast<char>(mode);
    fixtures::PutInt32LE(bytes, 1, static_cast<std::int32_t>(first));
    fixtures::PutInt32LE(bytes, 5, static_cast<std::int32_t>(second));
    return bytes.append(content);
}

// UTF-8 as a reader of it takes it: no overlong forms, no surrogates,
// nothing beyond U+10FFFF. Text that passes shows without replacement marks.
inline bool IsStrictUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
        if (b < 0x80)
            len = 1;
        else if (b >= 0xC2 && b <= 0xDF)
            len = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            len = 3, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
        else if (b >= 0xF0 && b <= 0xF4)
            len = 4, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
        if (len == 0 || i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80)
                return false;
        }
        i += len;
    }
    return true;
}

}  // namespace fuzz
