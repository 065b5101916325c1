#include "operations/FileWalk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "package/Failure.h"
#include "package/FileKind.h"

namespace fs = std::filesystem;

namespace {

class Walk {
public:
    Walk(std::vector<FoundFile>& found, const FileKinds& kinds, const WalkEvents& events)
        : found_(found), kinds_(kinds), events_(events)
    {
    }
    // Whether a folder could not be read.
    bool Failed() const { return failed_; }
    bool Stopped() const { return events_.stopped && events_.stopped(); }

    // Each folder once, known by its device and inode: a link back to an
    // ancestor, or two links to one folder, lead to nothing new.
    void Folder(const fs::path& folder, const fs::path& relative, const struct stat& st)
    {
        if (!seen_.insert({st.st_dev, st.st_ino}).second || Stopped())
            return;
        std::vector<fs::directory_entry> entries;
        {
            // Read whole and closed before going deeper: a deep tree never
            // holds more than one folder open.
            std::error_code ec;
            fs::directory_iterator it(folder, ec);
            for (; !ec && it != fs::directory_iterator() && !Stopped(); it.increment(ec))
                entries.push_back(*it);
            if (ec)
                Fail(folder, ec.value());
        }
        std::sort(entries.begin(), entries.end());
        for (const fs::directory_entry& entry : entries) {
            if (Stopped())
                return;
            Entry(entry.path(), relative / entry.path().filename());
        }
    }

private:
    void Entry(const fs::path& path, const fs::path& relative)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            // A file of the kind that cannot be looked at is the reader's to
            // report; anything else that cannot (a dangling link) is none.
            if (IsKindOf(path.native(), kinds_))
                found_.push_back({path.string(), relative.string()});
            return;
        }
        if (S_ISDIR(st.st_mode))
            Folder(path, relative, st);
        else if (S_ISREG(st.st_mode) && IsKindOf(path.native(), kinds_))
            found_.push_back({path.string(), relative.string()});
    }

    void Fail(const fs::path& folder, int error)
    {
        if (events_.failed)
            events_.failed("", Failure("Cannot open folder " + folder.string(), SystemReason(error)));
        failed_ = true;
    }

    std::vector<FoundFile>& found_;
    const FileKinds& kinds_;
    const WalkEvents& events_;
    bool failed_ = false;
    std::set<std::pair<dev_t, ino_t>> seen_;
};

}  // namespace

bool IsKindOf(std::string_view path, const FileKinds& kinds)
{
    std::string extension = fs::path(path).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(kinds.extensions.begin(), kinds.extensions.end(), extension) != kinds.extensions.end();
}

std::vector<FoundFile> FilesIn(const std::vector<std::string>& named, const FileKinds& kinds,
                               const WalkEvents& events, bool& ok)
{
    std::vector<FoundFile> files;
    for (const std::string& name : named) {
        struct stat st {};
        if (::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            files.push_back({name, fs::path(name).filename().string()});
            continue;
        }
        std::vector<FoundFile> found;
        Walk walk(found, kinds, events);
        walk.Folder(name, "", st);
        if (walk.Stopped())
            break;
        ok = ok && !walk.Failed();
        if (found.empty() && !walk.Failed()) {
            if (events.failed)
                events.failed(name, Failure(name + " holds no " + kinds.what));
            ok = false;
        }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}
