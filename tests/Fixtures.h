#pragma once
// Packages and folders made by the tests themselves, byte by byte.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fixtures {

// A folder of its own for one test, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "umx-test-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void PutInt32LE(std::string& bytes, std::size_t at, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void Put(std::string& bytes, std::size_t at, std::string_view what)
{
    bytes.replace(at, what.size(), what);
}

// The Unreal package tag and the low byte of version 61.
inline constexpr std::string_view kUnrealId = "\xC1\x83\x2A\x9E\x3D";

// A package of `size` bytes: the tag, the type at 60, the zero-terminated
// name where the reader looks for it, and the two header offsets. The rest
// is zero, or `module` placed so that it ends the file.
struct PackageSpec {
    std::size_t size = 900;
    std::string_view type{"it\0", 3};
    std::string name = "Song";
    std::int32_t exportOffset = 850;
    std::int32_t importOffset = 800;
    std::string_view module{};
};

inline std::string MakePackage(const PackageSpec& spec)
{
    std::string bytes(spec.size, '\0');
    Put(bytes, 0, kUnrealId);
    PutInt32LE(bytes, 24, spec.exportOffset);
    PutInt32LE(bytes, 32, spec.importOffset);
    Put(bytes, 60, spec.type);
    Put(bytes, spec.type[0] == 'i' ? 119 : 120, spec.name);
    if (!spec.module.empty())
        Put(bytes, spec.size - spec.module.size(), spec.module);
    return bytes;
}

// Header offsets that put FilePos at `filePos` in a package of `size` bytes
// whose name ends at `nameEnd`: FilePos = nameEnd + (size - E) + (size - I) - 28.
inline PackageSpec SpecWithFilePos(std::size_t size, std::int32_t filePos, std::string name = "Song",
                                   std::string_view type = {"it\0", 3})
{
    PackageSpec spec;
    spec.size = size;
    spec.type = type;
    const auto nameEnd = static_cast<std::int32_t>((type[0] == 'i' ? 119 : 120) + name.size() + 1);
    spec.name = std::move(name);
    spec.importOffset = static_cast<std::int32_t>(size);
    spec.exportOffset = nameEnd + static_cast<std::int32_t>(size) - 28 - filePos;
    return spec;
}

}  // namespace fixtures
