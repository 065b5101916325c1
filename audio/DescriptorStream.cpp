#include "audio/DescriptorStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace {

// What a block moves through at a time when the tail of a file shifts: a
// tag grown at the head of a long FLAC file moves all of its frames, and
// never more than this is held.
constexpr std::uint64_t kMoveChunk = 256 * 1024;

}  // namespace

// TagLib reads a file from where its stream stands, as a stream just opened
// stands at the start.
DescriptorStream::DescriptorStream(int fd, std::string name) : fd_(fd), name_(std::move(name))
{
    seek(0, Beginning);
}

TagLib::FileName DescriptorStream::name() const { return name_.c_str(); }

void DescriptorStream::Failed(int error)
{
    if (error_ == 0)
        error_ = error != 0 ? error : EIO;
}

bool DescriptorStream::ReadAt(std::uint64_t at, char* into, std::size_t count)
{
    if (::lseek(fd_, static_cast<off_t>(at), SEEK_SET) < 0) {
        Failed(errno);
        return false;
    }
    for (std::size_t done = 0; done < count;) {
        const ssize_t n = ::read(fd_, into + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Only bytes known to be there are moved: a short file is a fault.
            Failed(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool DescriptorStream::WriteAt(std::uint64_t at, const char* from, std::size_t count)
{
    if (::lseek(fd_, static_cast<off_t>(at), SEEK_SET) < 0) {
        Failed(errno);
        return false;
    }
    for (std::size_t done = 0; done < count;) {
        const ssize_t n = ::write(fd_, from + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Failed(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool DescriptorStream::Move(std::uint64_t from, std::uint64_t to, std::uint64_t count)
{
    std::vector<char> buffer(static_cast<std::size_t>(std::min(count, kMoveChunk)));
    // Towards the end, the last chunk goes first, so that none is
    // overwritten before it has moved; towards the start, the first.
    for (std::uint64_t moved = 0; moved < count;) {
        const std::uint64_t n = std::min(kMoveChunk, count - moved);
        const std::uint64_t offset = to > from ? count - moved - n : moved;
        if (!ReadAt(from + offset, buffer.data(), static_cast<std::size_t>(n)) ||
            !WriteAt(to + offset, buffer.data(), static_cast<std::size_t>(n)))
            return false;
        moved += n;
    }
    return true;
}

TagLib::ByteVector DescriptorStream::readBlock(unsigned long length)
{
    // No more than the file holds: a length TagLib reads from a damaged
    // header never decides what is allocated.
    const long at = tell();
    const long size = this->length();
    if (at < 0 || size < at)
        return {};
    length = std::min(length, static_cast<unsigned long>(size - at));
    TagLib::ByteVector block(static_cast<unsigned int>(length), '\0');
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd_, block.data() + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Failed(errno);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    block.resize(static_cast<unsigned int>(done));
    return block;
}

void DescriptorStream::writeBlock(const TagLib::ByteVector& data)
{
    const long at = tell();
    if (at < 0)
        Failed(errno);
    else
        WriteAt(static_cast<std::uint64_t>(at), data.data(), data.size());
}

void DescriptorStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace)
{
    const long size = length();
    if (size < 0)
        return;
    const std::uint64_t tail = start + replace;
    const std::uint64_t end = static_cast<std::uint64_t>(size);
    const std::uint64_t count = tail < end ? end - tail : 0;
    const std::uint64_t to = start + data.size();
    if (to != tail && !Move(tail, to, count))
        return;
    if (!WriteAt(start, data.data(), data.size()))
        return;
    if (to < tail && ::ftruncate(fd_, static_cast<off_t>(to + count)) != 0)
        Failed(errno);
}

void DescriptorStream::removeBlock(unsigned long start, unsigned long length)
{
    insert(TagLib::ByteVector(), start, length);
}

void DescriptorStream::seek(long offset, Position p)
{
    const int whence = p == Beginning ? SEEK_SET : p == Current ? SEEK_CUR : SEEK_END;
    if (::lseek(fd_, static_cast<off_t>(offset), whence) < 0)
        Failed(errno);
}

long DescriptorStream::tell() const { return static_cast<long>(::lseek(fd_, 0, SEEK_CUR)); }

long DescriptorStream::length()
{
    struct stat st {};
    if (::fstat(fd_, &st) == 0)
        return static_cast<long>(st.st_size);
    Failed(errno);
    return -1;
}

void DescriptorStream::truncate(long length)
{
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0)
        Failed(errno);
}
