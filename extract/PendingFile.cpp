#include "extract/PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "package/Failure.h"
#include "package/FileKind.h"

namespace fs = std::filesystem;

namespace {

// Enough tries that only a folder where files cannot be made at all fails.
constexpr int kNameTries = 100;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as any new file

std::string TempName(std::mt19937& random)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    // A hidden name of fixed length: a long destination name cannot make it
    // too long, and a file manager does not show it while it is written.
    std::string name = ".umx-save-";
    for (int i = 0; i < 12; ++i)
        name += kDigits[random() % 16];
    return name + ".tmp";
}

[[noreturn]] void RaiseExists(const std::string& destination)
{
    throw Failure(destination + " exists (use --force to replace it)");
}

// The path through which an unnamed file's descriptor can be linked.
std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Best effort: a folder that cannot be synced (some file systems refuse)
// still holds the name; the data itself was synced already.
void SyncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

void CheckDestination(const std::string& destination, Replace replace)
{
    std::error_code ec;
    // The link itself, not what it leads to: a link is never written through.
    const fs::file_status status = fs::symlink_status(destination, ec);
    if (status.type() == fs::file_type::not_found)
        return;
    if (ec)
        RaiseCannotOpen(destination, SystemReason(ec.value()));
    if (status.type() != fs::file_type::regular)
        RaiseCannotOpen(destination, NotRegularReason(status));
    if (replace == Replace::Nothing)
        RaiseExists(destination);
}

std::size_t LongestName(const std::string& folder)
{
    const long longest = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : 255;
}

PendingFile::PendingFile(std::string destination, Replace replace, std::string temp)
    : destination_(std::move(destination)), replace_(replace), chosenTemp_(std::move(temp))
{
    CheckDestination(destination_, replace_);
    folder_ = fs::path(destination_).parent_path();
    if (folder_.empty())
        folder_ = ".";
    // Unnamed only where its descriptor can be linked by path later.
    int error = EOPNOTSUPP;
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode);
        error = errno;
    }
    // A file system (or a kernel) without unnamed files: a hidden name.
    if (fd_ < 0 && (error == EOPNOTSUPP || error == EISDIR || error == EINVAL))
        error = OpenNamed();
    if (fd_ < 0)
        RaiseCannotOpen(destination_, SystemReason(error));
}

int PendingFile::OpenNamed()
{
    std::mt19937 random(std::random_device{}());
    int error = EEXIST;
    for (int i = 0; i < kNameTries && fd_ < 0 && error == EEXIST; ++i) {
        if (!chosenTemp_.empty() && i > 0)
            break;
        temp_ = chosenTemp_.empty() ? folder_ / TempName(random) : fs::path(chosenTemp_);
        // O_EXCL: never open a file that is already there, whoever made it.
        fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        error = errno;
    }
    if (fd_ < 0)
        temp_.clear();
    return error;
}

PendingFile::~PendingFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temp_.empty())
        ::unlink(temp_.c_str());
}

void PendingFile::RaiseCannotWrite(int error) const
{
    throw Failure(kCannotWriteFile + destination_, error != 0 ? SystemReason(error) : std::string());
}

void PendingFile::Write(std::span<const char> bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            RaiseCannotWrite(n < 0 ? errno : ENOSPC);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

void PendingFile::Commit()
{
    // On disk before it has a name: after a power cut the name never leads
    // to a file that is not whole.
    if (::fsync(fd_) != 0)
        RaiseCannotWrite(errno);
    // A replaced file keeps who may read and write it, never its
    // set-user-ID, set-group-ID or sticky bits: the new file's bytes come
    // from a package, and its owner is whoever writes it.
    struct stat old {};
    if (::lstat(destination_.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd_, old.st_mode & 0777);
    TakeName();
    const int fd = fd_;
    fd_ = -1;
    // A close can be the first to learn that the data did not fit.
    if (::close(fd) != 0 && errno != EINTR)
        RaiseCannotWrite(errno);
    SyncFolder(folder_);
}

// Gives the unnamed file `name`; EEXIST where it is taken.
void PendingFile::LinkInto(const std::string& name) const
{
    if (::linkat(AT_FDCWD, DescriptorPath(fd_).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        throw std::system_error(errno, std::generic_category());
}

void PendingFile::TakeName()
{
    // What stands there may have changed while the file was written.
    CheckDestination(destination_, replace_);
    if (temp_.empty() && replace_ == Replace::Nothing) {
        // A link takes the name only while it is free, in one step.
        try {
            LinkInto(destination_);
        } catch (const std::system_error& e) {
            if (e.code() == std::errc::file_exists)
                RaiseExists(destination_);
            RaiseCannotOpen(destination_, SystemReason(e.code().value()));
        }
        committed_ = true;
        return;
    }
    if (temp_.empty()) {
        // A link cannot replace a file: name it first, then rename it over.
        std::mt19937 random(std::random_device{}());
        for (int i = 0; i < kNameTries && temp_.empty(); ++i) {
            if (!chosenTemp_.empty() && i > 0)
                break;
            const fs::path name = chosenTemp_.empty() ? folder_ / TempName(random) : fs::path(chosenTemp_);
            try {
                LinkInto(name);
                temp_ = name;
            } catch (const std::system_error& e) {
                if (e.code() != std::errc::file_exists)
                    RaiseCannotOpen(destination_, SystemReason(e.code().value()));
            }
        }
        if (temp_.empty())
            RaiseCannotOpen(destination_, SystemReason(EEXIST));
    }
    if (replace_ == Replace::Nothing) {
        // A named file: a hard link keeps the name free until it is taken.
        if (::link(temp_.c_str(), destination_.c_str()) == 0) {
            ::unlink(temp_.c_str());
            committed_ = true;
            return;
        }
        if (errno == EEXIST)
            RaiseExists(destination_);
        // A file system without hard links: the check above has to do.
    }
    if (::rename(temp_.c_str(), destination_.c_str()) != 0)
        RaiseCannotOpen(destination_, SystemReason(errno));
    committed_ = true;
}
