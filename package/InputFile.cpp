#include "package/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "package/Failure.h"
#include "package/FileKind.h"

namespace {

// The kind of an open file, in the words of NotRegularReason.
std::filesystem::file_status StatusOf(const struct stat& st)
{
    namespace fs = std::filesystem;
    if (S_ISDIR(st.st_mode))
        return fs::file_status(fs::file_type::directory);
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return fs::file_status(fs::file_type::character);
    if (S_ISFIFO(st.st_mode))
        return fs::file_status(fs::file_type::fifo);
    if (S_ISSOCK(st.st_mode))
        return fs::file_status(fs::file_type::socket);
    return fs::file_status(fs::file_type::unknown);
}

}  // namespace

InputFile::InputFile(const std::string& path)
{
    // The kind is judged on the descriptor that is then read, and the open
    // itself never waits: a FIFO swapped in for the file between a look at
    // the path and its open would otherwise block the read for good.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        RaiseCannotOpen(path, SystemReason(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        RaiseCannotOpen(path, S_ISREG(st.st_mode) ? SystemReason(error) : NotRegularReason(StatusOf(st)));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_.reset(::fdopen(fd, "rb"));
    if (!file_) {
        const int error = errno;
        ::close(fd);
        RaiseCannotOpen(path, SystemReason(error));
    }
    // Reads are positioned and mostly large: stdio's own buffer only adds a copy.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
}

std::int64_t InputFile::Size() const
{
    at_ = -1;
    if (std::fseek(file_.get(), 0, SEEK_END) != 0)
        return 0;
    const long size = std::ftell(file_.get());
    return size < 0 ? 0 : size;
}

std::size_t InputFile::ReadAt(std::int64_t pos, std::span<char> into) const
{
    std::size_t got = 0;
    if (pos >= 0 && (pos == at_ || std::fseek(file_.get(), static_cast<long>(pos), SEEK_SET) == 0))
        got = std::fread(into.data(), 1, into.size(), file_.get());
    at_ = got == into.size() ? pos + static_cast<std::int64_t>(got) : -1;
    std::fill(into.begin() + static_cast<std::ptrdiff_t>(got), into.end(), '\0');
    return got;
}
