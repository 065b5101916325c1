// FileExtract with any start, count and source, into a destination that may
// already be a file, be a folder, or have a name no copy may take. A copy
// that succeeds holds exactly the asked bytes; one that fails gives the
// documented message, leaves nothing new behind and keeps what was there.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "extract/Extract.h"
#include "package/Failure.h"

namespace {

namespace fs = std::filesystem;
using fuzz::Check;

constexpr std::string_view kOldBytes = "the file that was there before\n";

// Mode bits 0-1: what stands at the destination's name; bit 2: no source.
enum Destination { kFresh, kOldFile, kFolder, kBackslashName };

// Every message this copy may end with: the range check and a missing source
// come first by contract; a refused destination and a short source may come
// in either order.
std::set<std::string> AllowedFailures(std::int32_t pos, std::int32_t count, bool sourceThere, Destination d,
                                      std::size_t size, const std::string& source, const std::string& destination)
{
    if (count < 0 || (count > 0 && pos < 0))
        return {kRangeCheckError};
    if (!sourceThere)
        return {kCannotOpenFile + source};
    std::set<std::string> allowed;
    if (d == kFolder || d == kBackslashName)
        allowed.insert(kCannotOpenFile + destination);
    if (count > 0 && std::int64_t{pos} + count > static_cast<std::int64_t>(size))
        allowed.insert(kUnexpectedEndOfFile + source);
    return allowed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::Input in = fuzz::SplitInput(data, size);
    const auto pos = static_cast<std::int32_t>(in.first);
    const auto count = static_cast<std::int32_t>(in.second);
    const auto d = static_cast<Destination>(in.mode & 3);
    const bool sourceThere = (in.mode & 4) == 0;

    fuzz::ClearDir();
    const std::string source = fuzz::Dir() / "package.umx";
    const std::string destName = d == kBackslashName ? "Song\\x.it" : "Song.it";
    const std::string destination = fuzz::Dir() / destName;
    if (sourceThere)
        fixtures::WriteFile(source, in.content);
    if (d == kOldFile)
        fixtures::WriteFile(destination, kOldBytes);
    if (d == kFolder)
        fs::create_directory(destination);
    const std::set<std::string> before = fuzz::Names();

    std::optional<std::string> failure;
    try {
        FileExtract(source, destination, pos, count);
    } catch (const Failure& f) {
        failure = f.what();
    }

    if (sourceThere)
        Check(fixtures::ReadFile(source) == in.content, "the source is only read");
    const std::set<std::string> allowed =
        AllowedFailures(pos, count, sourceThere, d, in.content.size(), source, destination);
    if (!failure) {
        Check(allowed.empty(), "the copy fails where it must", *allowed.begin());
        std::set<std::string> expected = before;
        expected.insert(destName);
        Check(fuzz::Names() == expected, "a copy leaves only its destination behind");
        const std::string copied = fixtures::ReadFile(destination);
        const std::string_view wanted =
            count == 0 ? std::string_view{} : in.content.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(count));
        Check(copied == wanted, "the destination holds exactly the range");
        return 0;
    }
    Check(allowed.contains(*failure), "the failure gives a documented message", *failure);
    Check(fuzz::Names() == before, "a failed copy leaves nothing new behind");
    if (d == kOldFile)
        Check(fixtures::ReadFile(destination) == kOldBytes, "a failed copy keeps the old destination");
    if (d == kFolder)
        Check(fs::is_directory(destination) && fs::is_empty(destination), "a failed copy keeps the folder");
    return 0;
}
