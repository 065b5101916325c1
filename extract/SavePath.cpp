#include <algorithm>

#include "extract/Extract.h"
#include "package/CheckedMath.h"
#include "package/Failure.h"

namespace {

// Where the part of the path that comes from the package begins.
std::size_t NameStart(const std::string& programDir)
{
    return !programDir.empty() && programDir.back() == '/' ? programDir.size() : programDir.size() + 1;
}

}  // namespace

std::string SavePath(const TPackageSummary& summary, const std::string& programDir)
{
    std::string path = programDir;
    path.resize(NameStart(programDir), '/');
    path += summary.FileName;
    path += '.';
    path.append(summary.FileType.data(), summary.FileType.size());
    // Used as a path, the text ends at its first zero byte.
    path.resize(std::min(path.find('\0'), path.size()));
    return path;
}

std::string CheckedSavePath(const TPackageSummary& summary, const std::string& programDir)
{
    std::string path = SavePath(summary, programDir);
    // "\" counts too: it separates folders where such packages come from.
    if (path.find_first_of("/\\", NameStart(programDir)) != std::string::npos)
        RaiseCannotOpen(path);
    return path;
}

std::string SaveModule(const TPackageSummary& summary, const std::string& packagePath,
                       const std::string& programDir, Replace replace,
                       const std::function<bool()>& interrupted)
{
    const std::int32_t count = CheckedSub(summary.PackageSize, summary.FilePos);
    std::string destination = CheckedSavePath(summary, programDir);
    CheckSamePackage(packagePath, summary);
    FileExtract(packagePath, destination, summary.FilePos, count, replace, interrupted);
    return destination;
}
