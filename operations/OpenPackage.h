#pragma once
// A package as every umxtool command reads it: opened once, its music
// objects listed by the reading asked for, and each module's bytes taken
// from that same open file, so that a package replaced meanwhile can never
// mix with the one listed.
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "package/Failure.h"
#include "package/InputFile.h"
#include "package/PackageTables.h"

// A module's bytes, read whole for the decoder.
struct ModuleBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::span<char> Span() const { return {data.get(), size}; }
};

class OpenPackage {
public:
    // Raises what InputFile and ReadMusicList raise, and "Out of memory".
    OpenPackage(const std::string& path, Reading reading);

    const std::string& Path() const { return path_; }
    const InputFile& File() const { return file_; }
    const TPackageTables& Tables() const { return tables_; }

    // The music object `number` (from 1), as TableModule gives it.
    TMusicExport Module(int number) const;
    // Its module's bytes. Raises "Unexpected end of file PATH" where the
    // file has shrunk since it was listed, and "Out of memory".
    ModuleBytes Bytes(const TMusicExport& module) const;

private:
    std::string path_;
    InputFile file_;
    TPackageTables tables_;
};

inline constexpr const char* kOutOfMemory = "Out of memory";

// Runs action, an allocation failure inside it becoming a Failure of the
// file it works on: a package too big for the memory at hand fails alone,
// it never ends the run.
template <class Action>
decltype(auto) WithinMemory(Action&& action)
{
    try {
        return action();
    } catch (const std::bad_alloc&) {
        throw Failure(kOutOfMemory);
    }
}
