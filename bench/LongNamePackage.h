#pragma once
// Packages with very long module names, written a slice at a time, so that
// making the file leaves the peak memory of the process that reads it
// afterwards untouched.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "tests/Fixtures.h"

namespace bench {

inline constexpr std::int64_t kLongNameSize = std::int64_t{256} * 1024 * 1024;
inline constexpr std::size_t kNameStart = 120;  // the type below is not an "i" type

inline void WriteRepeated(std::ofstream& out, char byte, std::int64_t count)
{
    const std::string slice(1 << 20, byte);
    for (std::int64_t left = count; left > 0;) {
        const auto n = std::min<std::int64_t>(left, static_cast<std::int64_t>(slice.size()));
        out.write(slice.data(), n);
        left -= n;
    }
}

inline std::ofstream StartPackage(const std::string& path, std::int32_t exportOffset, std::int32_t importOffset)
{
    fixtures::PackageSpec layout;
    layout.size = kNameStart;
    layout.type = "s3m";
    layout.name = "";
    layout.exportOffset = exportOffset;
    layout.importOffset = importOffset;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << fixtures::MakePackage(layout);
    return out;
}

// A package whose name never ends: every byte from the name's start to the
// end of the file is non-zero, so reading its summary walks the whole file.
inline bool WriteLongNamePackage(const std::string& path, std::int64_t size = kLongNameSize)
{
    // Offsets equal to the size keep FilePos just past the end, well inside 32 bits.
    const auto offset = static_cast<std::int32_t>(size);
    std::ofstream out = StartPackage(path, offset, offset);
    WriteRepeated(out, 'x', size - static_cast<std::int64_t>(kNameStart));
    out.close();
    return static_cast<bool>(out);
}

// A well-formed package whose name is nameLength bytes and ends in a zero
// byte, with a module of moduleSize bytes right after it: what a person
// could really open. FilePos = nameEnd + (size - E) + (size - I) - 28.
inline bool WriteEndedNamePackage(const std::string& path, std::int64_t nameLength, std::int64_t moduleSize = 1024)
{
    const std::int64_t nameEnd = static_cast<std::int64_t>(kNameStart) + nameLength + 1;
    const auto size = static_cast<std::int32_t>(nameEnd + moduleSize);
    std::ofstream out = StartPackage(path, size - 28, size);
    WriteRepeated(out, 'n', nameLength);
    WriteRepeated(out, '\0', 1 + moduleSize);
    out.close();
    return static_cast<bool>(out);
}

}  // namespace bench
