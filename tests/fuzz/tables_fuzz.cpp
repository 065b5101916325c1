// Any bytes as a package read by its own tables. The reading returns or
// raises a Failure, nothing else, and a failure names the file in one of the
// documented forms; the header fields follow from the bytes alone; every
// module found lies inside the file; and bytes added after the end change
// nothing a reading that got through its tables found.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "package/Failure.h"
#include "package/PackageTables.h"

namespace {

using fuzz::Check;

constexpr std::string_view kTag = "\xC1\x83\x2A\x9E";

enum class Kind { kRead, kNotPackage, kNoMusic, kDamaged };

// How one reading ended; `failure` is empty where it returned.
struct Outcome {
    std::optional<std::string> failure;
    TPackageTables tables;
};

char ByteAt(std::string_view bytes, std::size_t at) { return at < bytes.size() ? bytes[at] : '\0'; }

std::uint32_t UIntAt(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint32_t v = 0;
    for (std::size_t i = width; i-- > 0;)
        v = v << 8 | static_cast<unsigned char>(ByteAt(bytes, at + i));
    return v;
}

Outcome Read(const std::string& path)
{
    Outcome o;
    // What a caller's earlier reading left: none of it may survive this one.
    o.tables.ID.fill('x');
    o.tables.Version = 1;
    o.tables.Licensee = 2;
    o.tables.PackageSize = -1;
    o.tables.Names = {"stale", "it"};
    o.tables.Music.push_back({0, 1, 1, 1});
    try {
        ReadPackageTables(path, o.tables);
    } catch (const Failure& f) {
        o.failure = f.what();
    } catch (const std::exception& e) {
        Check(false, "only a Failure is raised", e.what());
    } catch (...) {
        Check(false, "only a Failure is raised");
    }
    return o;
}

Kind KindOf(const std::optional<std::string>& failure, const std::string& path)
{
    if (!failure)
        return Kind::kRead;
    const std::string& message = *failure;
    // The file was written a moment ago: a documented message, but here a finding.
    Check(message != kCannotOpenFile + path, "the file just written opens", message);
    if (message == path + " is not an Unreal package")
        return Kind::kNotPackage;
    if (message == path + " holds no music")
        return Kind::kNoMusic;
    const std::string damaged = "Damaged package " + path + ": ";
    Check(message.starts_with(damaged) && message.size() > damaged.size(),
          "a failure names the file in a documented form", message);
    return Kind::kDamaged;
}

bool SameMusic(const TPackageTables& ta, const TMusicExport& a, const TPackageTables& tb, const TMusicExport& b)
{
    return ta.Name(a) == tb.Name(b) && ta.Type(a) == tb.Type(b) && a.Offset == b.Offset && a.Size == b.Size;
}

// Everything but PackageSize, which is the one thing a longer file changes.
bool SameTables(const TPackageTables& a, const TPackageTables& b)
{
    return a.ID == b.ID && a.Version == b.Version && a.Licensee == b.Licensee &&
           std::equal(a.Music.begin(), a.Music.end(), b.Music.begin(), b.Music.end(),
                      [&](const TMusicExport& x, const TMusicExport& y) { return SameMusic(a, x, b, y); });
}

void CheckName(const std::string& name, const char* rule)
{
    Check(name.size() <= static_cast<std::size_t>(kMaxNameBytes), rule, std::to_string(name.size()));
    // A name ends at its first zero byte in every version of the format.
    Check(name.find('\0') == std::string::npos, "a name holds no zero byte", name);
}

// What holds whatever the outcome: a failure keeps what was read before it.
void CheckTables(std::string_view bytes, const TPackageTables& t, Kind kind)
{
    const auto size = static_cast<std::int64_t>(bytes.size());
    const bool tagged = bytes.size() >= 4 && bytes.substr(0, 4) == kTag;
    Check((kind == Kind::kNotPackage) == !tagged, "not a package exactly where the tag is missing");
    Check(t.PackageSize == size, "PackageSize is the file's size", std::to_string(t.PackageSize));
    for (std::size_t i = 0; i < t.ID.size(); ++i)
        Check(t.ID[i] == ByteAt(bytes, i), "ID is bytes 0..4, zeros past the end");
    if (tagged && bytes.size() >= 6)
        Check(t.Version == UIntAt(bytes, 4, 2), "Version is bytes 4..5");
    else
        Check(!t.Version, "no Version where the file does not hold it");
    if (tagged && bytes.size() >= 8)
        Check(t.Licensee == UIntAt(bytes, 6, 2), "Licensee is bytes 6..7");
    else
        Check(!t.Licensee, "no Licensee where the file does not hold it");

    if (kind == Kind::kRead)
        Check(!t.Music.empty(), "a reading that returns found music");
    if (kind == Kind::kNotPackage || kind == Kind::kNoMusic)
        Check(t.Music.empty(), "a package without music lists none");
    const std::int64_t exports =
        tagged && bytes.size() >= 24 ? std::max(static_cast<std::int32_t>(UIntAt(bytes, 20, 4)), 0) : 0;
    Check(static_cast<std::int64_t>(t.Music.size()) <= exports, "no more music than exports",
          std::to_string(t.Music.size()) + " of " + std::to_string(exports));
    for (const TMusicExport& m : t.Music) {
        const std::string range = std::to_string(m.Offset) + "+" + std::to_string(m.Size);
        Check(m.Offset >= 0 && m.Size >= 0 && m.Offset <= size - m.Size, "a module lies inside the file", range);
        Check(m.Offset != 0 || (m.Size == 0 && t.Type(m).empty()), "offset 0 only where an export has no data", range);
        CheckName(t.Name(m), "a name is at most kMaxNameBytes");
        CheckName(t.Type(m), "a type is at most kMaxNameBytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::Dir() / "package.umx";
    fixtures::WriteFile(path, bytes);
    const Outcome first = Read(path);
    const Kind kind = KindOf(first.failure, path);
    CheckTables(bytes, first.tables, kind);
    if (kind != Kind::kRead && kind != Kind::kNoMusic)
        return 0;

    // Every check of a table or a module is against the file's end, and a
    // reading that got through its tables read nothing past it: more bytes
    // there, which look like tables, may change nothing it found.
    std::string longer(bytes);
    longer.append(bytes);
    fixtures::WriteFile(path, longer);
    const Outcome again = Read(path);
    Check(again.failure == first.failure, "bytes after the end change no verdict", again.failure.value_or("read"));
    Check(SameTables(again.tables, first.tables), "bytes after the end change nothing found");
    Check(again.tables.PackageSize == static_cast<std::int64_t>(longer.size()), "PackageSize follows the file");
    return 0;
}
