#include "package/PackageSummary.h"

#include <cstring>
#include <limits>
#include <vector>

#include "package/CheckedMath.h"
#include "package/Failure.h"
#include "package/Format.h"
#include "package/InputFile.h"

TPackageSummary PackageSummary;

namespace {

constexpr std::int64_t kIdOffset = 0;
constexpr std::int64_t kTypeOffset = 60;
constexpr std::int64_t kExportOffsetAt = 24;
constexpr std::int64_t kImportOffsetAt = 32;
constexpr std::int32_t kNameStart = 120;
constexpr std::int32_t kNameStartIt = 119;  // IT packages keep their name one byte earlier
constexpr std::size_t kScanBlock = 64 * 1024;
static_assert(kNameKept < kScanBlock, "the kept part of a name comes from the first block");

std::int32_t ReadInt32LE(const InputFile& file, std::int64_t pos)
{
    std::array<char, 4> b;
    file.ReadAt(pos, b);
    return static_cast<std::int32_t>(LoadLE32(b));
}

// Reads the name that starts at start: the bytes up to the next zero byte,
// or up to end where no zero byte comes. Keeps at most kNameKept bytes of it
// and returns how many bytes it spans, so that a long name costs one pass of
// the file and no more memory than one block: shown whole, a name of
// megabytes would freeze the window that wraps it.
std::int64_t ScanName(const InputFile& file, std::int64_t start, std::int64_t end, std::string& name)
{
    // The first read takes what is kept and one byte more: most names end
    // in it, and a long one costs the larger blocks only after it.
    std::vector<char> block(kScanBlock);
    std::int64_t length = 0;
    for (std::int64_t pos = start; pos < end;) {
        const std::size_t blockSize = pos == start ? kNameKept + 1 : kScanBlock;
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(blockSize, end - pos));
        const std::size_t got = file.ReadAt(pos, std::span(block.data(), want));
        if (got == 0)
            break;
        const auto* zero = static_cast<const char*>(std::memchr(block.data(), 0, got));
        const std::size_t taken = zero ? static_cast<std::size_t>(zero - block.data()) : got;
        if (pos == start)
            name.assign(block.data(), std::min(taken, kNameKept));
        length += static_cast<std::int64_t>(taken);
        if (zero)
            break;
        pos += static_cast<std::int64_t>(got);
    }
    return length;
}

}  // namespace

void ReadPackageSummary(const std::string& path, TPackageSummary& s)
{
    s.FileName.clear();
    const InputFile file(path);
    ReadPackageSummary(file, path, s);
}

void ReadPackageSummary(const InputFile& file, const std::string&, TPackageSummary& s)
{
    s.FileName.clear();

    const std::int64_t size = file.Size();
    if (size > std::numeric_limits<std::int32_t>::max())
        throw Failure(kIntegerOverflow);
    s.PackageSize = static_cast<std::int32_t>(size);

    file.ReadAt(kIdOffset, s.ID);
    file.ReadAt(kTypeOffset, s.FileType);

    const std::int32_t nameStart = s.FileType[0] == 'i' ? kNameStartIt : kNameStart;
    const std::int64_t nameLength = ScanName(file, nameStart, size, s.FileName);
    // The name lies inside a file whose size fits 32 bits, so only the step
    // past its zero byte can overflow.
    const std::int32_t nameEnd = CheckedAdd(nameStart + static_cast<std::int32_t>(nameLength), 1);

    s.ExportOffset = ReadInt32LE(file, kExportOffsetAt);
    s.ImportOffset = ReadInt32LE(file, kImportOffsetAt);

    const std::int32_t a = CheckedSub(s.PackageSize, s.ExportOffset);
    const std::int32_t b = CheckedSub(s.PackageSize, s.ImportOffset);
    std::int32_t pos = CheckedAdd(nameEnd, 18);
    pos = CheckedAdd(pos, a);
    pos = CheckedSub(pos, 16);
    pos = CheckedAdd(pos, b);
    s.FilePos = CheckedSub(pos, 30);
}

void SummaryLines(const TPackageSummary& s, const std::function<void(const std::string&)>& addLine)
{
    addLine("ID= " + std::string(s.ID.begin(), s.ID.end()));
    addLine("File Name= " + s.FileName);
    addLine("File Type= " + std::string(s.FileType.begin(), s.FileType.end()));
    addLine("File Size= " + std::to_string(CheckedSub(s.PackageSize, s.FilePos)));
    addLine("File Pos= " + std::to_string(s.FilePos));
}

TModuleRange ModuleRange(const TPackageSummary& s)
{
    const std::uint32_t length = CheckedUnsigned(CheckedSub(s.PackageSize, s.FilePos));
    return {CheckedUnsigned(s.FilePos), length};
}

void CheckSamePackage(const std::string& path, const TPackageSummary& summary)
{
    std::int64_t size = 0;
    try {
        size = InputFile(path).Size();
    } catch (const Failure&) {
        return;
    }
    if (size != summary.PackageSize)
        throw Failure(path + " is not the package that was opened");
}
