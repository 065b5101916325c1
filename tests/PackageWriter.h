#pragma once
// An Unreal music package (".umx") written by the tests themselves, byte by
// byte, around a module the test also wrote (MakeMod, MakeS3m): the layout
// real packages have, with the offset of every field a test may want to
// corrupt, so that each bad-input test breaks exactly one thing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

struct UnrealSpec {
    // 61, 68 and 69 are laid out as measured in real packages; any other
    // number takes the rules it meets: below 64 names are zero-terminated,
    // from 68 on the header holds a GUID and generations, and the object
    // data the offset just past itself.
    int version = 69;
    int licensee = 0;
    std::string name = "Song";   // the music object's name
    std::string type = "it";     // the format name: it, s3m, xm or mod
    std::string module{};        // the module's bytes, copied as they are; a stub leaves them out
    // 2: a second music export with the same name and its own copy of the
    // module, right after the first's, as one real package has.
    int exports = 1;
    // A dedicated-server stub: the export stays, but its module size is 0.
    bool stub = false;
    std::array<std::uint8_t, 16> guid{0x55, 0x4D, 0x58, 0x2D, 0x74, 0x65, 0x73, 0x74,
                                      0x73, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
};

// One music export: its entry in the export table and its object's data.
struct UnrealExport {
    std::size_t at;              // the entry; its class comes first
    std::size_t nameAt, flagsAt, serialSizeAt, serialOffsetAt, serialSize;
    std::size_t objectDataAt;    // the "None" that ends the property list
    std::size_t formatAt;        // the format name index
    std::size_t endOffsetAt;     // std::string::npos below version 68
    std::size_t moduleSizeAt, moduleAt, moduleSize;  // a stub's size is 0
};

struct UnrealPackage {
    std::string bytes;
    std::size_t versionAt = 4, licenseeAt = 6, flagsAt = 8;
    std::size_t nameCountAt = 12, nameOffsetAt = 16, exportCountAt = 20, exportOffsetAt = 24,
                importCountAt = 28, importOffsetAt = 32;
    // From version 68 the GUID at 36 and the generation count at 52;
    // below it the heritage count at 36, whose list holds the GUID at 44.
    std::size_t guidAt, generationCountAt, heritageCountAt, heritageOffsetAt;
    std::size_t namesAt, importsAt, exportsAt;
    std::vector<std::size_t> nameAt, importAt;  // each entry, in table order
    std::vector<UnrealExport> exports;
    // Name indices, whose order differs between versions 61 and 68.
    int typeIndex = 0, noneIndex = 1, musicIndex = 4, objectNameIndex = 5;
    // The first export's, which most tests are after (npos with no export).
    std::size_t objectDataAt = std::string::npos, moduleAt = std::string::npos, moduleSize = 0;
};

// Sign in bit 7 of the first byte, "more follows" in bit 6, 6 value bits;
// then 7 value bits and "more follows" in bit 7 per byte. As long as the
// value needs: beyond 34 bits that is more than the 5 bytes a reader takes,
// which a test after an over-long index may want.
inline std::string Compact(std::int64_t value)
{
    // Negated as unsigned, so that even the lowest value has a magnitude.
    const auto bits = static_cast<std::uint64_t>(value);
    std::uint64_t rest = value < 0 ? 0 - bits : bits;
    std::string out(1, static_cast<char>((value < 0 ? 0x80 : 0) | (rest & 0x3F) | (rest > 0x3F ? 0x40 : 0)));
    for (rest >>= 6; rest != 0; rest >>= 7)
        out.push_back(static_cast<char>((rest & 0x7F) | (rest > 0x7F ? 0x80 : 0)));
    return out;
}

namespace unreal_detail {

inline void PutLE(std::string& b, std::size_t at, std::uint64_t v, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void Append32(std::string& b, std::uint64_t v)
{
    b.append(4, '\0');
    PutLE(b, b.size() - 4, v & 0xFFFFFFFF, 4);
}

}  // namespace unreal_detail

// Header, names, each export's object data (so the module sits right after
// the names), the imports, then the exports at the end: the order measured
// in real packages, which readers in the wild may lean on.
inline UnrealPackage MakeUnrealPackage(const UnrealSpec& spec = {})
{
    using namespace unreal_detail;
    // Name flags as the editor writes them.
    constexpr std::uint32_t kObjectFlags = 0x00070010, kCommonFlags = 0x04070410, kPackageFlags = 0x04070010;
    const bool generations = spec.version >= 68;
    UnrealPackage p;
    std::string& b = p.bytes;
    b.assign(generations ? 64 : 60, '\0');
    b.replace(0, 4, "\xC1\x83\x2A\x9E");
    PutLE(b, p.versionAt, static_cast<std::uint64_t>(spec.version), 2);
    PutLE(b, p.licenseeAt, static_cast<std::uint64_t>(spec.licensee), 2);
    PutLE(b, p.flagsAt, 1, 4);
    const auto exportCount = static_cast<std::uint64_t>(spec.exports);
    if (generations) {
        p.guidAt = 36, p.generationCountAt = 52;
        p.heritageCountAt = p.heritageOffsetAt = std::string::npos;
        PutLE(b, p.generationCountAt, 1, 4);
        PutLE(b, 56, exportCount, 4);  // the one generation: exports, then names
        PutLE(b, 60, 8, 4);
    } else {
        p.heritageCountAt = 36, p.heritageOffsetAt = 40, p.guidAt = 44;
        p.generationCountAt = std::string::npos;
        PutLE(b, p.heritageCountAt, 1, 4);
        PutLE(b, p.heritageOffsetAt, p.guidAt, 4);
    }
    for (std::size_t i = 0; i < spec.guid.size(); ++i)
        b[p.guidAt + i] = static_cast<char>(spec.guid[i]);

    // Version 61 files the object's name after "Engine", 68 and 69 before it.
    struct Name { std::string text; std::uint32_t flags; };
    std::vector<Name> names = {{spec.type, kObjectFlags},  {"None", kCommonFlags},   {"Package", kCommonFlags},
                               {"Class", kCommonFlags},    {"Music", kObjectFlags},  {spec.name, kObjectFlags},
                               {"Engine", kPackageFlags},  {"Core", kPackageFlags}};
    if (!generations)
        std::swap(names[5], names[6]);
    p.objectNameIndex = generations ? 5 : 6;
    const int engineIndex = generations ? 6 : 5, coreIndex = 7, packageIndex = 2, classIndex = 3;
    p.namesAt = b.size();
    for (const Name& name : names) {
        p.nameAt.push_back(b.size());
        if (spec.version >= 64)
            b += Compact(static_cast<std::int64_t>(name.text.size()) + 1);
        b += name.text;
        b.push_back('\0');
        Append32(b, name.flags);
    }
    PutLE(b, p.nameCountAt, names.size(), 4);
    PutLE(b, p.nameOffsetAt, p.namesAt, 4);

    const std::string module = spec.stub ? std::string() : spec.module;
    for (int e = 0; e < spec.exports; ++e) {
        UnrealExport x{};
        x.objectDataAt = b.size();
        b += Compact(p.noneIndex);  // an empty property list, as real music objects have
        x.formatAt = b.size();
        b += Compact(p.typeIndex);
        x.endOffsetAt = std::string::npos;
        if (generations) {
            x.endOffsetAt = b.size();
            Append32(b, 0);  // known once the module is in
        }
        x.moduleSizeAt = b.size();
        b += Compact(static_cast<std::int64_t>(module.size()));
        x.moduleAt = b.size();
        x.moduleSize = module.size();
        b += module;
        x.serialSize = b.size() - x.objectDataAt;
        if (generations)
            PutLE(b, x.endOffsetAt, b.size(), 4);
        p.exports.push_back(x);
    }

    // The class Music lives in the package Engine: import 1, reference -2.
    p.importsAt = b.size();
    for (const auto& [classPackage, className, package, object] :
         {std::array<int, 4>{coreIndex, classIndex, -2, p.musicIndex},
          std::array<int, 4>{coreIndex, packageIndex, 0, engineIndex}}) {
        p.importAt.push_back(b.size());
        b += Compact(classPackage) + Compact(className);
        Append32(b, static_cast<std::uint64_t>(package));
        b += Compact(object);
    }
    PutLE(b, p.importCountAt, 2, 4);
    PutLE(b, p.importOffsetAt, p.importsAt, 4);

    p.exportsAt = b.size();
    for (UnrealExport& x : p.exports) {
        x.at = b.size();
        b += Compact(-1) + Compact(0);  // class: the import Music; no super
        Append32(b, 0);                 // package: none
        x.nameAt = b.size();
        b += Compact(p.objectNameIndex);
        x.flagsAt = b.size();
        Append32(b, 0x000F0004);
        x.serialSizeAt = b.size();
        b += Compact(static_cast<std::int64_t>(x.serialSize));
        x.serialOffsetAt = b.size();
        b += Compact(static_cast<std::int64_t>(x.objectDataAt));  // always: no object data is empty
    }
    PutLE(b, p.exportCountAt, exportCount, 4);
    PutLE(b, p.exportOffsetAt, p.exportsAt, 4);

    if (!p.exports.empty()) {
        p.objectDataAt = p.exports.front().objectDataAt;
        p.moduleAt = p.exports.front().moduleAt;
        p.moduleSize = p.exports.front().moduleSize;
    }
    return p;
}

}  // namespace fixtures
