/*
 * Picks a module out of a package's tables, names the file it is written to, and turns the names
 * on a command line into a list of packages. What a caller asks for and cannot have is raised as a
 * Failure, except in the folder walk, which reports an empty folder and carries on with the next
 * name.
 */
#include "Modules.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>

#include "Report.h"
#include "package/Failure.h"

namespace {

// Replaces bytes one for one, so the length stays the same: "A/B" becomes "A_B". Bytes from 0x80
// up are kept.
std::string Safe(std::string text)
{
    for (char& c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control
        // character without this cast.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '/' || c == '\\')
            c = '_';
    }
    return text;
}

}  // namespace

TMusicExport TableModule(const std::string& path, int number, const TPackageTables& tables)
{
    const auto count = static_cast<int>(tables.Music.size());
    // Checked before the subtraction below, where 0 would turn into a huge index.
    if (number < 1 || number > count)
        throw Failure(path + " holds " + std::to_string(count) + (count == 1 ? " module" : " modules") +
                      "; there is no module " + std::to_string(number));
    TMusicExport module = tables.Music[static_cast<std::size_t>(number - 1)];
    if (module.Size == 0)
        throw Failure(path + ": module " + std::to_string(number) + " (" + tables.Name(module) +
                      ") holds no module data, as in a dedicated server's copy of a package");
    return module;
}

std::string ModuleFileName(const TPackageTables& tables, const TMusicExport& module, const std::string& packagePath)
{
    const std::string& own = tables.Name(module);
    const std::string name = own.empty() ? std::filesystem::path(packagePath).stem().string() : own;
    std::string file = Safe(name) + "." + Safe(tables.Type(module));
    // A name of dots alone would lead to the folder itself or its parent.
    if (file.find_first_not_of('.') == std::string::npos)
        file = "_" + file;
    return file;
}

std::int32_t CheckedInt32(std::int64_t value)
{
    // Compared while still 64 bits wide: 2147483647 passes, 2147483648 raises.
    if (value < INT32_MIN || value > INT32_MAX)
        throw Failure(kIntegerOverflow);
    return static_cast<std::int32_t>(value);
}

std::vector<std::string> PackagesIn(const std::vector<std::string>& named, bool& ok)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const std::string& name : named) {
        std::error_code ec;
        // Anything that is not a folder, even a name that does not exist, is passed on unchecked,
        // and fails only when it is opened.
        if (!fs::is_directory(name, ec)) {
            files.push_back(name);
            continue;
        }
        // Sorted folder by folder, so the order of the names on the command line is kept; a
        // package named twice is listed twice.
        std::vector<std::string> found;
        for (fs::recursive_directory_iterator it(name, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::string extension = it->path().extension().string();
            for (char& c : extension)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (extension == ".umx" && it->is_regular_file(ec))
                found.push_back(it->path().string());
        }
        if (found.empty()) {
            ReportFailure(name, Failure(name + " holds no .umx files"));
            ok = false;
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

