#pragma once
// A package whose name never ends: every byte from the name's start to the
// end of the file is non-zero, so reading its summary walks the whole file.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "tests/Fixtures.h"

namespace bench {

inline constexpr std::int64_t kLongNameSize = std::int64_t{256} * 1024 * 1024;
inline constexpr std::size_t kNameStart = 120;  // the type below is not an "i" type

// Written a slice at a time, so that making the file leaves the peak memory
// of the process that reads it afterwards untouched.
inline bool WriteLongNamePackage(const std::string& path, std::int64_t size = kLongNameSize)
{
    fixtures::PackageSpec spec;
    spec.size = kNameStart;
    spec.type = "s3m";
    spec.name = "";
    // Offsets equal to the size keep FilePos just past the end, well inside 32 bits.
    spec.exportOffset = static_cast<std::int32_t>(size);
    spec.importOffset = static_cast<std::int32_t>(size);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << fixtures::MakePackage(spec);
    const std::string slice(1 << 20, 'x');
    for (std::int64_t left = size - static_cast<std::int64_t>(kNameStart); left > 0;) {
        const auto n = std::min<std::int64_t>(left, static_cast<std::int64_t>(slice.size()));
        out.write(slice.data(), n);
        left -= n;
    }
    out.close();
    return static_cast<bool>(out);
}

}  // namespace bench
