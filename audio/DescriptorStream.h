#pragma once
// TagLib's view of a pending audio file: the open descriptor itself, since
// the file may have no name until it is whole. Read and written with POSIX
// calls alone, which the WebAssembly build has too.
#include <tiostream.h>

#include <cstddef>
#include <cstdint>
#include <string>

class DescriptorStream : public TagLib::IOStream {
public:
    // Borrows `fd`, open for reading and writing, and stands at its start;
    // `name` is the file's destination, for TagLib's own messages.
    DescriptorStream(int fd, std::string name);

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) override;
    void removeBlock(unsigned long start, unsigned long length) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return fd_ >= 0; }
    void seek(long offset, Position p) override;
    void clear() override {}
    long tell() const override;
    long length() override;
    void truncate(long length) override;

    // The errno of the first call that failed, or 0: TagLib's writes say
    // nothing of their own failures.
    int Error() const { return error_; }

private:
    bool ReadAt(std::uint64_t at, char* into, std::size_t count);
    bool WriteAt(std::uint64_t at, const char* from, std::size_t count);
    // Moves `count` bytes at `from` to `to`, whichever way they overlap.
    bool Move(std::uint64_t from, std::uint64_t to, std::uint64_t count);
    void Failed(int error);

    int fd_;
    std::string name_;
    int error_ = 0;
};
