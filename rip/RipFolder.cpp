#include "rip/RipFolder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "extract/PendingFile.h"
#include "package/Failure.h"
#include "rip/FileHash.h"

namespace fs = std::filesystem;

namespace {

std::int64_t Nanoseconds(const struct stat& st)
{
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

[[noreturn]] void Raise(const std::string& what, const std::string& path, int error)
{
    throw Failure(what + path, std::strerror(error));
}

}  // namespace

// What the album's folder holds now, as the decisions take it.
RipSnapshot SnapshotOf(const std::string& dir)
{
    RipSnapshot snapshot;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        RipFolderEntry entry;
        // A link is no file rip made, whatever it points at.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            entry.regular = false;
        } else {
            entry.bytes = static_cast<std::uintmax_t>(st.st_size);
            entry.modified = Nanoseconds(st);
        }
        snapshot.emplace(it->path().filename().string(), entry);
    }
    return snapshot;
}


// The file at `path` as the manifest records it: its size, time and hash.
RipFile IdentityOf(const std::string& path, const std::string& before, std::uint64_t rewritten)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        Raise("Cannot open file ", path, errno);
    return {fs::path(path).filename().string(), static_cast<std::uintmax_t>(st.st_size), Nanoseconds(st),
            HashOfFile(path, before, rewritten)};
}

void SyncFolder(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// One name for another, never over a file unless `replace` says so: a file
// of its user's that appeared since the folder was looked at stays.
void MoveFile(const std::string& from, const std::string& to, bool replace)
{
    if (replace) {
        if (::rename(from.c_str(), to.c_str()) != 0)
            Raise("Cannot write file ", to, errno);
        return;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        Raise("Cannot write file ", to, errno == EEXIST ? EEXIST : errno);
    // A file system without it: a link takes the name only where it is free.
    if (::link(from.c_str(), to.c_str()) != 0)
        Raise("Cannot write file ", to, errno);
    if (::unlink(from.c_str()) != 0)
        Raise("Cannot write file ", from, errno);
}

// Whole or not at all: a reader never finds half of it. A file that says
// it already is left as it is: a run that finds everything done writes
// nothing.
RipFile WriteWhole(const std::string& path, const std::string& text, bool replace, const std::string& temp)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream now;
    now << in.rdbuf();
    if (!in || now.str() != text) {
        in.close();
        PendingFile file(path, replace ? Replace::RegularFile : Replace::Nothing, temp);
        file.Write(text);
        file.Commit();
    }
    return IdentityOf(path);
}

std::optional<std::string> ManifestIn(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        Raise("Cannot open file ", path, errno);
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!S_ISREG(st.st_mode) || !in)
        return std::string();  // no manifest of rip's, whatever it is
    return text.str();
}


void RemoveFile(const std::string& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        Raise("Cannot remove file ", path, errno);
}
