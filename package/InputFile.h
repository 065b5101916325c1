#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// A file opened for reading for the length of one action.
class InputFile {
public:
    // Opens a regular file for reading. Anything else (a missing path, a
    // folder, a pipe, a device) raises "Cannot open file <path>" with the
    // reason at once, so that no read can ever wait on a writer that never
    // comes. The one place that speaks POSIX in this folder: the standard
    // library cannot check the kind of the file it has opened.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Size of the file in bytes, as it stands now.
    std::int64_t Size() const;

    // Reads up to into.size() bytes at the absolute offset pos and returns how
    // many arrived. Bytes that did not arrive are set to zero, so a short file
    // never leaves anything of an earlier read behind.
    std::size_t ReadAt(std::int64_t pos, std::span<char> into) const;

    // Bytes that arrived through ReadAt since the file was opened: what a
    // reading costs, to hold against the file's size.
    std::int64_t BytesRead() const { return bytesRead_.load(std::memory_order_relaxed); }

private:
    int fd_ = -1;
    // Reads may come from several threads at once (pread keeps no position).
    mutable std::atomic<std::int64_t> bytesRead_{0};
};
