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
        RaiseCannotOpen(path, S_ISREG(st.st_mode) ? SystemReason(error) : NotRegularReason(StatusOfMode(st.st_mode)));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
}

InputFile::~InputFile()
{
    ::close(fd_);
}

std::int64_t InputFile::Size() const
{
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

std::size_t InputFile::ReadAt(std::int64_t pos, std::span<char> into) const
{
    // Positioned reads: one system call a block, however the reads jump.
    std::size_t got = 0;
    while (pos >= 0 && got < into.size()) {
        const ssize_t n = ::pread(fd_, into.data() + got, into.size() - got, static_cast<off_t>(pos + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytesRead_.fetch_add(static_cast<std::int64_t>(got), std::memory_order_relaxed);
    std::fill(into.begin() + static_cast<std::ptrdiff_t>(got), into.end(), '\0');
    return got;
}
