// The package writer's parts that need no file: compact indices both ways,
// the module formats told by their headers, and the largest module a
// package's 32-bit offsets can address.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "package/Format.h"
#include "package/Failure.h"
#include "package/MusicPackage.h"

namespace {

// Feeds the reader one byte per call and zeros once the input is used up. The check on the
// position catches a reader that stops before the last byte, even when its result is an error.
std::int32_t Decode(const std::string& bytes, CompactRead& result)
{
    std::size_t at = 0;
    std::int32_t value = 0;
    result = ReadCompactIndex([&] { return static_cast<std::uint8_t>(at < bytes.size() ? bytes[at++] : 0); }, value);
    EXPECT_EQ(at, bytes.size());
    return value;
}

std::string At(std::size_t pos, const std::string& tag, std::size_t size = kModuleTypeBytes)
{
    // The buffer grows when the tag would not fit, so a tag is never cut here; the case with a
    // shortened tag cuts the finished string itself.
    std::string bytes(std::max(size, pos + tag.size()), '\0');
    bytes.replace(pos, tag.size(), tag);
    return bytes;
}

}  // namespace

TEST(CompactIndex, WritesAsFewBytesAsTheValueNeedsAndReadsThemBack)
{
    struct Case {
        std::int32_t value;
        std::size_t bytes;
    };
    // The first byte holds 6 bits of the value beside its sign and continuation bits, and each
    // later byte holds 7. The length therefore changes after 63, 8191 (13 bits), 1048575 (20 bits)
    // and 134217727 (27 bits).
    for (const Case c : {Case{0, 1}, {63, 1}, {-63, 1}, {64, 2}, {-64, 2}, {8191, 2}, {8192, 3},
                         {1048575, 3}, {1048576, 4}, {134217727, 4}, {134217728, 5}, {INT32_MAX, 5}, {-INT32_MAX, 5}}) {
        const std::string bytes = CompactIndex(c.value);
        EXPECT_EQ(bytes.size(), c.bytes) << c.value;
        CompactRead result{};
        EXPECT_EQ(Decode(bytes, result), c.value);
        EXPECT_EQ(result, CompactRead::Done) << c.value;
    }
    EXPECT_EQ(CompactIndex(-1), "\x81");
    EXPECT_EQ(CompactIndex(5000), std::string("\x48\x4e", 2));  // 8 | more, then 5000 >> 6 = 78
    CompactRead result{};
    // The fifth byte still has its continuation bit set, which is too long whatever the value. The
    // sequence after it does end at the fifth byte, but its 34 bits of ones do not fit in 32.
    Decode(std::string("\x40\x80\x80\x80\x80", 5), result);
    EXPECT_EQ(result, CompactRead::TooLong);
    Decode(std::string("\x7f\xff\xff\xff\x7f", 5), result);
    EXPECT_EQ(result, CompactRead::OutOfRange);
}

TEST(ModuleType, IsWhatTheHeaderShows)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string_view type;
    };
    const std::vector<Case> cases = {
        {"Impulse Tracker", At(0, "IMPM", 4), "it"},
        {"FastTracker 2", At(0, "Extended Module: ", 60), "xm"},
        {"Scream Tracker 3", At(44, "SCRM", 48), "s3m"},
        {"ProTracker", At(1080, "M.K."), "mod"},
        {"ProTracker, more than 64 patterns", At(1080, "M!K!"), "mod"},
        {"StarTrekker, 4 channels", At(1080, "FLT4"), "mod"},
        {"FastTracker, 6 channels", At(1080, "6CHN"), "mod"},
        {"FastTracker, 16 channels", At(1080, "16CH"), "mod"},
        {"a tag cut short", At(1080, "M.K.").substr(0, 1083), ""},
        {"an unknown tag", At(1080, "ABCD"), ""},
        {"\"SCRM\" elsewhere", At(40, "SCRM"), ""},
        {"nothing", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModuleTypeOf(c.bytes), c.type) << c.what;
}

TEST(MusicPackage, EveryOffsetOfTheLargestPackageFitsIn32Bits)
{
    for (const std::uint16_t version : {61, 68, 69}) {
        TMusicPackageSpec spec{.Version = version, .Name = std::string(63, 'n'), .Type = "mod"};
        spec.ModuleSize = MaxModuleSize(spec);
        const TMusicPackageParts parts = MusicPackageParts(spec);
        EXPECT_LE(static_cast<std::int64_t>(parts.Head.size() + parts.Tail.size()) + spec.ModuleSize, INT32_MAX)
            << version;
        // One byte more must be refused, which shows that the maximum is exact and not merely low
        // enough. Only the size of the module is given, so no module of that length has to exist.
        spec.ModuleSize += 1;
        EXPECT_THROW(MusicPackageParts(spec), Failure) << version;
    }
}
