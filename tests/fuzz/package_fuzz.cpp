// Any bytes as a package file. Reading and listing it may fail only with
// "Integer overflow", and only where the arithmetic really leaves 32 bits;
// everything it reads and lists must follow from the bytes alone; and the
// lines must turn into valid UTF-8 for the window and the terminal.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "package/Failure.h"
#include "package/PackageSummary.h"
#include "package/RawText.h"

namespace {

using fuzz::Check;


// What the reading must give, worked out here in 64-bit arithmetic straight
// from the bytes, so that a wrong offset or a missed overflow shows.
struct Expected {
    std::string id, type, name;
    std::int32_t exportOffset = 0, importOffset = 0;
    std::optional<std::int32_t> filePos;  // empty: the formula overflows
};

char ByteAt(std::string_view bytes, std::size_t at) { return at < bytes.size() ? bytes[at] : '\0'; }

std::int32_t Int32At(std::string_view bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;)
        v = v << 8 | static_cast<unsigned char>(ByteAt(bytes, at + i));
    return static_cast<std::int32_t>(v);
}

bool Fits32(std::int64_t v)
{
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

Expected Expect(std::string_view bytes)
{
    Expected e;
    for (std::size_t i = 0; i < 5; ++i)
        e.id += ByteAt(bytes, i);
    for (std::size_t i = 60; i < 63; ++i)
        e.type += ByteAt(bytes, i);
    const std::size_t nameStart = e.type[0] == 'i' ? 119 : 120;
    const std::string_view rest = bytes.size() > nameStart ? bytes.substr(nameStart) : std::string_view{};
    const std::size_t zero = rest.find('\0');
    const std::size_t nameLength = zero == std::string_view::npos ? rest.size() : zero;
    // Of a name, ended or not, only its first kNameKept bytes are kept.
    e.name = rest.substr(0, std::min(nameLength, kNameKept));
    e.exportOffset = Int32At(bytes, 24);
    e.importOffset = Int32At(bytes, 32);

    // Each step of the formula on its own, as the reader must check them.
    const auto size = static_cast<std::int64_t>(bytes.size());
    const std::int64_t nameEnd = static_cast<std::int64_t>(nameStart + nameLength) + 1;
    const std::int64_t a = size - e.exportOffset, b = size - e.importOffset;
    std::int64_t pos = nameEnd + 18;
    bool fits = Fits32(nameEnd) && Fits32(a) && Fits32(b) && Fits32(pos);
    for (const std::int64_t step : {a, std::int64_t{-16}, b, std::int64_t{-30}}) {
        pos += step;
        fits = fits && Fits32(pos);
    }
    if (fits)
        e.filePos = static_cast<std::int32_t>(pos);
    return e;
}

std::string Text(const auto& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Both conversions of a line: valid UTF-8 always; RawTextToUtf8 stops at the
// first zero byte, MessageToUtf8 keeps the whole and leaves valid UTF-8 alone.
void CheckConversions(const std::string& line)
{
    const std::string shown = RawTextToUtf8(line);
    Check(fuzz::IsStrictUtf8(shown), "RawTextToUtf8 gives valid UTF-8");
    Check(shown.find('\0') == std::string::npos, "RawTextToUtf8 ends at the first zero byte");
    Check(shown.size() >= std::min(line.find('\0'), line.size()), "RawTextToUtf8 keeps every character");
    const std::string message = MessageToUtf8(line);
    Check(fuzz::IsStrictUtf8(message), "MessageToUtf8 gives valid UTF-8");
    Check(!fuzz::IsStrictUtf8(line) || message == line, "MessageToUtf8 leaves valid UTF-8 alone");
    Check(message.size() >= line.size(), "MessageToUtf8 keeps every character");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::Dir() / "package.umx";
    fixtures::WriteFile(path, bytes);
    const Expected e = Expect(bytes);

    TPackageSummary s;
    std::optional<std::string> failure;
    try {
        ReadPackageSummary(path, s);
    } catch (const Failure& f) {
        failure = f.what();
    }
    Check(!failure || *failure == kIntegerOverflow, "reading fails only with an overflow", failure.value_or(""));
    Check(failure.has_value() == !e.filePos, "reading fails exactly when the formula overflows");
    Check(s.PackageSize == static_cast<std::int32_t>(size), "PackageSize is the file's size");
    Check(Text(s.ID) == e.id, "ID is bytes 0..4");
    Check(Text(s.FileType) == e.type, "FileType is bytes 60..62");
    Check(s.FileName == e.name, "FileName is the name at its start", s.FileName);
    Check(s.ExportOffset == e.exportOffset && s.ImportOffset == e.importOffset, "offsets at 24 and 32");
    Check(s.FilePos == e.filePos.value_or(0), "FilePos follows the formula");

    std::vector<std::string> lines;
    failure.reset();
    try {
        SummaryLines(s, [&](const std::string& line) { lines.push_back(line); });
    } catch (const Failure& f) {
        failure = f.what();
    }
    const std::int64_t fileSize = std::int64_t{s.PackageSize} - s.FilePos;
    Check(failure.has_value() == !Fits32(fileSize), "listing fails exactly when FileSize overflows");
    Check(!failure || (*failure == kIntegerOverflow && lines.size() == 3), "an overflow comes after three lines");
    Check(failure || lines.size() == 5, "five lines");
    if (!failure) {
        Check(lines[3] == "File Size= " + std::to_string(fileSize), "line 4 holds FileSize", lines[3]);
        Check(lines[4] == "File Pos= " + std::to_string(s.FilePos), "line 5 holds FilePos", lines[4]);
    }
    for (const std::string& line : lines)
        CheckConversions(line);
    // A failure message carries a path or package bytes the same way.
    CheckConversions(std::string(bytes));
    return 0;
}
