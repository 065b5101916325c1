#pragma once
// What rip knows each file it made by, besides its size: a hash of its
// bytes, so that a file its user changed is seen whatever the clock says,
// and a file found under another name after a crash is known for the one it
// is. XXH64, in two parts: the first kHashHead bytes, where every format
// rip writes keeps the tags that a retag rewrites in place, and the rest,
// so that a retag costs a hash of the head alone.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

inline constexpr std::uint64_t kHashHead = 256 * 1024;

// XXH64 with seed 0, fed in pieces of any size.
class Xxh64 {
public:
    void Update(std::span<const unsigned char> bytes);
    std::uint64_t Digest() const;

private:
    std::uint64_t lanes_[4] = {0x9E3779B185EBCA87ULL + 0xC2B2AE3D27D4EB4FULL, 0xC2B2AE3D27D4EB4FULL, 0,
                               0 - 0x9E3779B185EBCA87ULL};
    unsigned char stripe_[32] = {};
    std::size_t held_ = 0;
    std::uint64_t total_ = 0;
};

// The hash of a file's bytes, fed in order: "HEAD-REST", each 16 hex digits.
class FileHasher {
public:
    void Update(std::span<const char> bytes);
    std::string Text() const;

private:
    Xxh64 head_;
    Xxh64 rest_;
    std::uint64_t seen_ = 0;
};

std::string HashOf(std::span<const char> bytes);

// The hash of the file at `path`. With `before` (the hash it had before its
// first `rewritten` bytes were written anew, and no more), only its head is
// read, where those bytes lie within it. Raises "Cannot open file PATH (WHY)"
// where it cannot be read.
std::string HashOfFile(const std::string& path, const std::string& before = {}, std::uint64_t rewritten = 0);
