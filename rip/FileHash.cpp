/*
 * Computes XXH64 over bytes that arrive in pieces of any size and joins two such hashes as text,
 * one for the head and one for the rest. Bytes go from HashOf or HashOfFile into FileHasher, which
 * splits them at kHashHead between two Xxh64 states, each holding back an unfinished stripe until
 * more arrives or Digest mixes it in. HashOfFile can stop after the head and borrow the second
 * half from an earlier hash.
 */
#include "rip/FileHash.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "package/Failure.h"

namespace {

constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kP3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kP4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kP5 = 0x27D4EB2F165667C5ULL;

// `r` must be 1 to 63: with 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t Rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Little-endian whatever the machine, as the algorithm is defined.
std::uint64_t Read64(const unsigned char* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

std::uint32_t Read32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t Round(std::uint64_t acc, std::uint64_t input) { return Rotl(acc + input * kP2, 31) * kP1; }

std::uint64_t Merge(std::uint64_t acc, std::uint64_t lane) { return (acc ^ Round(0, lane)) * kP1 + kP4; }

std::string Hex(std::uint64_t v)
{
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    // Fills from the right, so leading zeros stay: 0xab gives fourteen zeros, then "ab".
    // HashOfFile relies on this fixed width.
    for (int i = 15; i >= 0; --i, v >>= 4)
        text[static_cast<std::size_t>(i)] = digits[v & 15];
    return text;
}

}  // namespace

void Xxh64::Update(std::span<const unsigned char> bytes)
{
    total_ += bytes.size();
    const unsigned char* p = bytes.data();
    std::size_t left = bytes.size();
    const auto stripe = [&](const unsigned char* s) {
        for (int i = 0; i < 4; ++i)
            lanes_[i] = Round(lanes_[i], Read64(s + 8 * i));
    };
    // held_ is below 32 between calls. With 10 bytes held and 50 coming, 22 complete the stripe
    // and the last 28 are held.
    if (held_ != 0) {
        const std::size_t take = std::min(left, sizeof stripe_ - held_);
        std::memcpy(stripe_ + held_, p, take);
        held_ += take;
        p += take;
        left -= take;
        // Going on would set held_ to 0 below and lose what was just gathered.
        if (held_ < sizeof stripe_)
            return;
        stripe(stripe_);
        held_ = 0;
    }
    for (; left >= 32; p += 32, left -= 32)
        stripe(p);
    std::memcpy(stripe_, p, left);
    held_ = left;
}

std::uint64_t Xxh64::Digest() const
{
    std::uint64_t h = 0;
    // Under 32 bytes no stripe was ever mixed, so the lanes still have their starting values.
    if (total_ >= 32) {
        h = Rotl(lanes_[0], 1) + Rotl(lanes_[1], 7) + Rotl(lanes_[2], 12) + Rotl(lanes_[3], 18);
        for (const std::uint64_t lane : lanes_)
            h = Merge(h, lane);
    } else {
        h = lanes_[2] + kP5;  // the seed's lane
    }
    h += total_;
    const unsigned char* p = stripe_;
    std::size_t left = held_;
    // The tail is at most 31 bytes: 15 go as one group of 8, one of 4 and three single bytes.
    for (; left >= 8; p += 8, left -= 8)
        h = Rotl(h ^ Round(0, Read64(p)), 27) * kP1 + kP4;
    if (left >= 4) {
        h = Rotl(h ^ (Read32(p) * kP1), 23) * kP2 + kP3;
        p += 4;
        left -= 4;
    }
    for (; left > 0; ++p, --left)
        h = Rotl(h ^ (*p * kP5), 11) * kP1;
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

void FileHasher::Update(std::span<const char> bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    // A piece may straddle the border: with 262000 bytes seen and 1000 coming, 144 go to the head
    // and 856 to the rest.
    if (seen_ < kHashHead) {
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, kHashHead - seen_));
        head_.Update({p, take});
        p += take;
        left -= take;
        seen_ += take;
    }
    rest_.Update({p, left});
    seen_ += left;
}

std::string FileHasher::Text() const
{
    return Hex(head_.Digest()) + "-" + Hex(rest_.Digest());
}

std::string HashOf(std::span<const char> bytes)
{
    FileHasher hasher;
    hasher.Update(bytes);
    return hasher.Text();
}

std::string HashOfFile(const std::string& path, const std::string& before, std::uint64_t rewritten)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw Failure("Cannot open file " + path + " (" + std::strerror(errno) + ")");
    // 33 is 16 digits, the dash and 16 digits; an earlier hash of another length means the whole
    // file is read.
    const bool headOnly = before.size() == 33 && rewritten != 0 && rewritten <= kHashHead;
    FileHasher hasher;
    std::vector<char> buffer(1 << 20);
    std::uint64_t read = 0;
    for (;;) {
        const std::uint64_t want = headOnly ? std::min<std::uint64_t>(buffer.size(), kHashHead - read) : buffer.size();
        if (want == 0)
            break;
        const ssize_t n = ::read(fd, buffer.data(), static_cast<std::size_t>(want));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Kept first, since close may change errno.
            const int error = errno;
            ::close(fd);
            throw Failure("Cannot open file " + path + " (" + std::strerror(error) + ")");
        }
        if (n == 0)
            break;
        hasher.Update({buffer.data(), static_cast<std::size_t>(n)});
        read += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    const std::string text = hasher.Text();
    // Past the head the bytes are those the earlier hash was taken of.
    return headOnly && read == kHashHead ? text.substr(0, 17) + before.substr(17) : text;
}
