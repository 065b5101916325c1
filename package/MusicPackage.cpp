/*
 * Builds the bytes that surround a module in a music package, and recognises a module's format
 * from its first bytes. The head is assembled in file order, with the two table offsets left zero
 * until the sizes before them are known and then written over in place. Names are referred to by
 * position, so the name table, the index constants and the tables that use them have to agree for
 * each version. The size limit is checked before anything is built, which keeps the later
 * narrowing to 32 bits within range.
 */
#include "package/MusicPackage.h"

#include <cctype>
#include <climits>
#include <vector>

#include "package/Format.h"
#include "package/Failure.h"

namespace {

constexpr std::uint32_t kPackageFlags = 1;
constexpr std::uint32_t kObjectNameFlags = 0x00070010, kEngineFlags = 0x04070010;
constexpr std::uint32_t kCommonNameFlags = 0x04070410, kCoreFlags = 0x04070010;
constexpr std::uint32_t kExportFlags = 0x000F0004;

// Overwrites four bytes that must already exist: the string has to reach at least `at` + 4.
// Append32 therefore grows it first.
void Put32(std::string& b, std::size_t at, std::uint32_t v)
{
    StoreLE32(std::span(b).subspan(at).first<4>(), v);
}

void Append32(std::string& b, std::uint32_t v)
{
    b.append(4, '\0');
    Put32(b, b.size() - 4, v);
}

struct Name {
    std::string_view text;
    std::uint32_t flags;
};

// Name indices: the object's name and Engine change places below 68.
constexpr std::int32_t kType = 0, kNone = 1, kPackage = 2, kClass = 3, kMusic = 4, kCore = 7;

// For version 69 the object's name is 5 and Engine 6; for 61 it is the reverse, matching the swap
// in Names.
std::int32_t ObjectNameIndex(std::uint16_t version) { return version >= kGenerations ? 5 : 6; }
std::int32_t EngineIndex(std::uint16_t version) { return version >= kGenerations ? 6 : 5; }

// Gives 64 bytes from version 68 on and 60 below. The offsets at 24 (export) and 32 (imports) stay
// zero here, as they depend on the module's size; MusicPackageParts fills them in.
std::string Header(const TMusicPackageSpec& spec)
{
    const bool generations = spec.Version >= kGenerations;
    std::string b(generations ? 64 : 60, '\0');
    b.replace(0, kPackageTag.size(), kPackageTag);
    StoreLE16(std::span(b).subspan(4).first<2>(), spec.Version);
    Put32(b, 8, kPackageFlags);
    Put32(b, 12, 8);  // names
    // The names follow the header directly, so their offset is the header's size.
    Put32(b, 16, static_cast<std::uint32_t>(b.size()));
    Put32(b, 20, 1);  // export
    Put32(b, 28, 2);  // imports
    std::size_t guidAt = 36;
    if (generations) {
        Put32(b, 52, 1);  // one generation: its export count, then its name count
        Put32(b, 56, 1);
        Put32(b, 60, 8);
    } else {
        Put32(b, 36, 1);  // one heritage GUID, right after its count and offset
        Put32(b, 40, 44);
        guidAt = 44;
    }
    for (std::size_t i = 0; i < spec.Guid.size(); ++i)
        b[guidAt + i] = static_cast<char>(spec.Guid[i]);
    return b;
}

std::string Names(const TMusicPackageSpec& spec)
{
    // The order is the numbering that kType to kCore and the two index functions rely on.
    std::vector<Name> names = {{spec.Type, kObjectNameFlags}, {"None", kCommonNameFlags},
                               {"Package", kCommonNameFlags}, {"Class", kCommonNameFlags},
                               {"Music", kObjectNameFlags},   {spec.Name, kObjectNameFlags},
                               {"Engine", kEngineFlags},      {"Core", kCoreFlags}};
    if (spec.Version < kGenerations)
        std::swap(names[5], names[6]);
    std::string b;
    for (const Name& name : names) {
        // The length counts the closing zero, so "Music" is stored as 6. Versions below 64 have
        // the zero alone to mark the end.
        if (spec.Version >= kLengthPrefixedNames)
            b += CompactIndex(static_cast<std::int32_t>(name.text.size() + 1));
        b += name.text;
        b.push_back('\0');
        Append32(b, name.flags);
    }
    return b;
}

// The music object up to its module: an empty property list, the format,
// where the object ends (from 68 on), and the module's size.
std::string ObjectHead(const TMusicPackageSpec& spec, std::int64_t objectAt)
{
    std::string b = CompactIndex(kNone) + CompactIndex(kType);
    const std::string size = CompactIndex(static_cast<std::int32_t>(spec.ModuleSize));
    if (spec.Version >= kGenerations) {
        // An absolute file offset that counts its own 4 bytes and the size behind it, which is why
        // the size is encoded first. With the object at 148 and a module of 1000 bytes, whose size
        // takes 2 bytes, it is 148 + 2 + 4 + 2 + 1000 = 1156, the same place where the imports
        // begin.
        const std::int64_t end = objectAt + static_cast<std::int64_t>(b.size() + 4 + size.size()) + spec.ModuleSize;
        Append32(b, static_cast<std::uint32_t>(end));
    }
    return b + size;
}

std::string Imports(std::uint16_t version)
{
    // Class Music, in package Engine (import 2, reference -2); then Engine.
    std::string b = CompactIndex(kCore) + CompactIndex(kClass);
    Append32(b, static_cast<std::uint32_t>(-2));
    b += CompactIndex(kMusic) + CompactIndex(kCore) + CompactIndex(kPackage);
    Append32(b, 0);
    return b + CompactIndex(EngineIndex(version));
}

// `objectSize` covers the whole object, its head as well as the module: 1008 bytes in the case
// worked out in ObjectHead.
std::string Export(std::uint16_t version, std::int64_t objectAt, std::int64_t objectSize)
{
    std::string b = CompactIndex(-1) + CompactIndex(0);  // class: import Music; no super
    Append32(b, 0);                                      // package: none
    b += CompactIndex(ObjectNameIndex(version));
    Append32(b, kExportFlags);
    return b + CompactIndex(static_cast<std::int32_t>(objectSize)) + CompactIndex(static_cast<std::int32_t>(objectAt));
}

}  // namespace

// MusicPackageParts does not ask this itself; it would build a layout for any version given.
bool IsWritableVersion(std::uint16_t version)
{
    return version == 61 || version == 68 || version == 69;
}

// Ignores spec.ModuleSize. For version 69 with name "Foo" and type "it", the header takes 64
// bytes, the names 84 and the imports 14, so the limit is 2147483647 - 162 - 11 - 21 = 2147483453.
std::int64_t MaxModuleSize(const TMusicPackageSpec& spec)
{
    // Everything but the module, at its longest: the object's two indices,
    // its end and a 5-byte size; the export's indices, package, flags, and
    // 5-byte size and offset.
    constexpr std::int64_t kObjectHead = 2 + 4 + kMaxCompactBytes, kExport = 2 + 4 + 1 + 4 + 2 * kMaxCompactBytes;
    const auto rest = static_cast<std::int64_t>(Header(spec).size() + Names(spec).size() + Imports(spec.Version).size());
    return INT32_MAX - rest - kObjectHead - kExport;
}

TMusicPackageParts MusicPackageParts(const TMusicPackageSpec& spec)
{
    if (spec.ModuleSize < 0 || spec.ModuleSize > MaxModuleSize(spec))
        throw Failure(kIntegerOverflow);
    TMusicPackageParts parts;
    std::string& head = parts.Head;
    head = Header(spec);
    head += Names(spec);
    const auto objectAt = static_cast<std::int64_t>(head.size());
    head += ObjectHead(spec, objectAt);
    // The module is absent from `head`, so its size is added to every offset behind it.
    const std::int64_t importsAt = static_cast<std::int64_t>(head.size()) + spec.ModuleSize;
    const std::string imports = Imports(spec.Version);
    const std::int64_t exportAt = importsAt + static_cast<std::int64_t>(imports.size());
    parts.Tail = imports + Export(spec.Version, objectAt, importsAt - objectAt);
    // Both fields already exist in the header, so writing them now shifts nothing and the offsets
    // computed above stay true.
    Put32(head, 24, static_cast<std::uint32_t>(exportAt));
    Put32(head, 32, static_cast<std::uint32_t>(importsAt));
    return parts;
}

std::string_view ModuleTypeOf(std::span<const char> first)
{
    const auto at = [&](std::size_t pos, std::string_view tag) {
        // The length is compared first, so a short input fails the test instead of being read past
        // its end.
        return first.size() >= pos + tag.size() && std::string_view(first.data() + pos, tag.size()) == tag;
    };
    if (at(0, "IMPM"))
        return "it";
    if (at(0, "Extended Module: "))
        return "xm";
    if (at(44, "SCRM"))
        return "s3m";
    // Comes after the three tests above because their tags lie near the start: a short it, xm or
    // s3m module is still recognised, and only the tag at 1080 needs all 1084 bytes.
    if (first.size() < kModuleTypeBytes)
        return {};
    const std::string_view tag(first.data() + 1080, 4);
    // The cast matters: isdigit is undefined for negative values, which a plain char above 127 may
    // have.
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    for (const std::string_view known : {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FLT8", "CD81", "OKTA", "OCTA"})
        if (tag == known)
            return "mod";
    if (digit(tag[0]) && tag.substr(1) == "CHN")
        return "mod";  // 2CHN to 9CHN
    if (digit(tag[0]) && digit(tag[1]) && (tag.substr(2) == "CH" || tag.substr(2) == "CN"))
        return "mod";  // 10CH to 32CH
    return {};
}
