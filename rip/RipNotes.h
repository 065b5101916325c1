#pragma once
// What the rip's own files share to tell what happened: a note with its
// hint, a count in words, a file in the album's folder as messages name it,
// and whether a list of files rip made names one.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "rip/RipSteps.h"

namespace ripnotes {

inline void Tell(const RipReport& report, const std::string& note, RipHint hint = RipHint::None)
{
    if (report.note)
        report.note(note, hint);
}

inline std::string Counted(std::size_t n, const std::string& one, const std::string& many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

inline std::string InDir(const std::string& dir, const std::string& file)
{
    return (std::filesystem::path(dir) / file).string();
}

inline bool Listed(const std::vector<RipFile>& files, const std::string& file)
{
    return std::any_of(files.begin(), files.end(), [&](const RipFile& f) { return f.file == file; });
}

inline void Unlist(std::vector<RipFile>& files, const std::string& file)
{
    std::erase_if(files, [&](const RipFile& f) { return f.file == file; });
}

}  // namespace ripnotes
