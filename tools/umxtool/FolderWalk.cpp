#include "FolderWalk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "Interrupts.h"
#include "Report.h"
#include "package/Failure.h"
#include "package/FileKind.h"

namespace fs = std::filesystem;

namespace {

bool IsPackageName(const fs::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".umx";
}

class Walk {
public:
    explicit Walk(std::vector<FoundPackage>& found) : found_(found) {}
    // Whether a folder could not be read.
    bool Failed() const { return failed_; }

    // Each folder once, known by its device and inode: a link back to an
    // ancestor, or two links to one folder, lead to nothing new.
    void Folder(const fs::path& folder, const fs::path& relative, const struct stat& st)
    {
        if (!seen_.insert({st.st_dev, st.st_ino}).second || Interrupted())
            return;
        std::vector<fs::directory_entry> entries;
        {
            // Read whole and closed before going deeper: a deep tree never
            // holds more than one folder open.
            std::error_code ec;
            fs::directory_iterator it(folder, ec);
            for (; !ec && it != fs::directory_iterator() && !Interrupted(); it.increment(ec))
                entries.push_back(*it);
            if (ec)
                Fail(folder, ec.value());
        }
        std::sort(entries.begin(), entries.end());
        for (const fs::directory_entry& entry : entries) {
            if (Interrupted())
                return;
            Entry(entry.path(), relative / entry.path().filename());
        }
    }

private:
    void Entry(const fs::path& path, const fs::path& relative)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            // A package that cannot be looked at is the reader's to report;
            // anything else that cannot (a dangling link) is no package.
            if (IsPackageName(path))
                found_.push_back({path.string(), relative.string()});
            return;
        }
        if (S_ISDIR(st.st_mode))
            Folder(path, relative, st);
        else if (S_ISREG(st.st_mode) && IsPackageName(path))
            found_.push_back({path.string(), relative.string()});
    }

    void Fail(const fs::path& folder, int error)
    {
        ReportFailure("", Failure("Cannot open folder " + folder.string(), SystemReason(error)));
        failed_ = true;
    }

    std::vector<FoundPackage>& found_;
    bool failed_ = false;
    std::set<std::pair<dev_t, ino_t>> seen_;
};

}  // namespace

std::vector<FoundPackage> PackagesIn(const std::vector<std::string>& named, bool& ok)
{
    std::vector<FoundPackage> files;
    for (const std::string& name : named) {
        struct stat st {};
        if (::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            files.push_back({name, fs::path(name).filename().string()});
            continue;
        }
        std::vector<FoundPackage> found;
        Walk walk(found);
        walk.Folder(name, "", st);
        if (Interrupted())
            break;
        ok = ok && !walk.Failed();
        if (found.empty() && !walk.Failed()) {
            ReportFailure(name, Failure(name + " holds no .umx files"));
            ok = false;
        }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}
