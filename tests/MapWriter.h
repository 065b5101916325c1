#pragma once
// Unreal maps written by the tests themselves, byte by byte: the header,
// the names, each object's data (state frame, properties, then what follows
// them), the imports and the exports at the end, as real packages lay them
// out. Every field a corruption test may want is recorded by its offset.
// MakeMap builds the map most tests start from; MapWriter any other.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PackageWriter.h"

namespace fixtures {

// Property types as the format numbers them.
enum MapPropertyType : int { kByte = 1, kInt = 2, kBool = 3, kFloat = 4, kObject = 5, kNameType = 6,
                             kString = 7, kStruct = 10, kStr = 13 };

struct MapProperty {
    std::string name{};
    int type = kInt;
    std::string value{};          // the value's bytes as stored; a name property's name (type 6)
    bool array = false;           // the array flag; a bool's value
    std::uint32_t arrayIndex = 0; // written where the flag is set on any type but bool
    int arrayIndexBytes = 0;      // 1, 2 or 4; 0: as few as arrayIndex needs
    std::string structName{};     // type 10's
    int sizeCode = -1;            // -1: the smallest code that holds the value's size
};

inline MapProperty ByteProperty(std::string name, std::uint8_t v) { return {std::move(name), kByte, std::string(1, static_cast<char>(v))}; }
inline MapProperty IntProperty(std::string name, std::int32_t v)
{
    std::string b(4, '\0');
    unreal_detail::PutLE(b, 0, static_cast<std::uint32_t>(v), 4);
    return {std::move(name), kInt, b};
}
inline MapProperty BoolProperty(std::string name, bool v) { return {std::move(name), kBool, {}, v}; }
inline MapProperty ObjectProperty(std::string name, std::int32_t ref) { return {std::move(name), kObject, Compact(ref)}; }
inline MapProperty NameProperty(std::string name, std::string value) { return {std::move(name), kNameType, std::move(value)}; }
// Type 13: a compact length that counts the ending zero, then the bytes.
inline MapProperty StrProperty(std::string name, const std::string& text)
{
    return {std::move(name), kStr, Compact(static_cast<std::int64_t>(text.size()) + 1) + text + '\0'};
}
// Type 7, as older packages keep a string: a field of `field` bytes, zero after the text.
inline MapProperty StringProperty(std::string name, const std::string& text, std::size_t field)
{
    std::string value = text;
    value.resize(field, '\0');
    return {std::move(name), kString, value};
}
inline MapProperty StructProperty(std::string name, std::string structName, std::string bytes)
{
    MapProperty p{std::move(name), kStruct, std::move(bytes)};
    p.structName = std::move(structName);
    return p;
}
// An element of an array property: its index follows the size.
inline MapProperty Element(MapProperty p, std::uint32_t index, int indexBytes = 0)
{
    p.array = true, p.arrayIndex = index, p.arrayIndexBytes = indexBytes;
    return p;
}

// One object's data: where its flags say so a state frame, then its
// properties, None, and `tail` (a Level's actor list, a filler's bulk).
struct MapData {
    std::optional<std::int32_t> stateNode{};  // a state frame with this node; its offset follows a node not 0
    std::vector<MapProperty> properties{};
    std::string tail{};
};

// A Level's list after its properties: count, capacity, then the actors.
inline std::string ActorList(const std::vector<std::int32_t>& actors)
{
    std::string b;
    unreal_detail::Append32(b, actors.size());
    unreal_detail::Append32(b, actors.size() + 3);  // room to spare, as a level that lost actors has
    for (const std::int32_t actor : actors)
        b += Compact(actor);
    return b;
}

inline constexpr std::uint32_t kStateFrameFlag = 0x02000000;

struct MapPropertyAt {
    std::size_t nameAt, infoAt, structAt, sizeAt, arrayIndexAt, valueAt, valueSize;  // npos where not written
};

struct MapExportAt {
    std::size_t at, classAt, packageAt, nameAt, flagsAt, serialSizeAt, serialOffsetAt;  // in the export table
    std::size_t dataAt = std::string::npos, dataSize = 0;  // npos without data
    std::size_t noneAt = std::string::npos, tailAt = std::string::npos;
    std::vector<MapPropertyAt> properties;
};

struct MapImportAt {
    std::size_t at, packageAt, nameAt;
};

struct UnrealMap {
    std::string bytes;
    std::size_t versionAt = 4, nameCountAt = 12, nameOffsetAt = 16, exportCountAt = 20, exportOffsetAt = 24,
                importCountAt = 28, importOffsetAt = 32;
    std::size_t namesAt = 0, importsAt = 0, exportsAt = 0;
    std::vector<MapImportAt> imports;  // import k at [k - 1], reference -k
    std::vector<MapExportAt> exports;  // export k at [k - 1], reference k
    const MapExportAt& Export(std::int32_t ref) const { return exports.at(static_cast<std::size_t>(ref - 1)); }
    const MapImportAt& Import(std::int32_t ref) const { return imports.at(static_cast<std::size_t>(-ref - 1)); }
};

class MapWriter {
public:
    explicit MapWriter(int version = 69) : version_(version) { Name("None"); }

    std::int32_t Name(const std::string& text)
    {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == text)
                return static_cast<std::int32_t>(i);
        names_.push_back(text);
        return static_cast<std::int32_t>(names_.size() - 1);
    }

    // Returns the import's reference, -k for the k-th.
    std::int32_t Import(const std::string& classPackage, const std::string& className, std::int32_t outer,
                        const std::string& name)
    {
        imports_.push_back({Name(classPackage), Name(className), outer, Name(name)});
        return -static_cast<std::int32_t>(imports_.size());
    }

    // Returns the export's reference, k for the k-th. Without data its size is 0.
    std::int32_t Export(std::int32_t classRef, const std::string& name, std::int32_t outer = 0,
                        std::optional<MapData> data = MapData{})
    {
        if (data)
            NameAll(*data);
        exports_.push_back({classRef, outer, Name(name), std::move(data)});
        return static_cast<std::int32_t>(exports_.size());
    }

    // Replaces an export's data, for a list that names exports made after it.
    void SetData(std::int32_t ref, MapData data)
    {
        NameAll(data);
        exports_.at(static_cast<std::size_t>(ref - 1)).data = std::move(data);
    }

    UnrealMap Write() const;

private:
    struct ImportEntry { std::int32_t classPackage, className, outer, name; };
    struct ExportEntry { std::int32_t classRef, outer, name; std::optional<MapData> data; };

    void NameAll(const MapData& data)
    {
        for (const MapProperty& p : data.properties) {
            Name(p.name);
            if (p.type == kStruct)
                Name(p.structName);
            if (p.type == kNameType)
                Name(p.value);
        }
    }
    // Every name a property uses was added with its object.
    std::string IndexOf(const std::string& name) const
    {
        return Compact(std::find(names_.begin(), names_.end(), name) - names_.begin());
    }

    void WriteData(std::string& b, const ExportEntry& e, MapExportAt& x) const;
    void WriteProperty(std::string& b, const MapProperty& p, MapPropertyAt& at) const;

    int version_;
    std::vector<std::string> names_;
    std::vector<ImportEntry> imports_;
    std::vector<ExportEntry> exports_;
};

inline void MapWriter::WriteProperty(std::string& b, const MapProperty& p, MapPropertyAt& at) const
{
    constexpr std::size_t npos = std::string::npos;
    const std::string value = p.type == kNameType ? IndexOf(p.value) : p.value;
    const std::size_t size = p.type == kBool ? 0 : value.size();
    int code = p.sizeCode;
    if (code < 0) {
        const std::size_t fixed[] = {1, 2, 4, 12, 16};
        code = size > 0xFFFF ? 7 : size > 0xFF ? 6 : 5;
        for (int c = 0; c < 5; ++c)
            if (fixed[c] == size || (p.type == kBool && c == 0))
                code = c;
    }
    at = {b.size(), npos, npos, npos, npos, npos, size};
    b += IndexOf(p.name);
    at.infoAt = b.size();
    b.push_back(static_cast<char>(p.type | code << 4 | (p.array ? 0x80 : 0)));
    if (p.type == kStruct) {
        at.structAt = b.size();
        b += IndexOf(p.structName);
    }
    at.sizeAt = code >= 5 ? b.size() : npos;
    const std::size_t sizeBytes = code == 5 ? 1 : code == 6 ? 2 : code == 7 ? 4 : 0;
    b.append(sizeBytes, '\0');
    unreal_detail::PutLE(b, b.size() - sizeBytes, size, sizeBytes);
    if (p.array && p.type != kBool) {
        at.arrayIndexAt = b.size();
        const int bytes = p.arrayIndexBytes != 0 ? p.arrayIndexBytes
                          : p.arrayIndex < 0x80  ? 1
                          : p.arrayIndex < 0x4000 ? 2 : 4;
        const std::uint32_t mark = bytes == 1 ? 0 : bytes == 2 ? 0x80 : 0xC0;
        for (int i = bytes - 1; i >= 0; --i)  // high byte first, the mark in its top bits
            b.push_back(static_cast<char>(((p.arrayIndex >> (8 * i)) & 0xFF) | (i == bytes - 1 ? mark : 0)));
    }
    at.valueAt = b.size();
    if (p.type != kBool)
        b += value;
}

inline void MapWriter::WriteData(std::string& b, const ExportEntry& e, MapExportAt& x) const
{
    if (!e.data)
        return;
    x.dataAt = b.size();
    if (e.data->stateNode) {
        b += Compact(*e.data->stateNode) + Compact(0);  // node, state node
        b.append(8, '\0');                               // probe mask
        unreal_detail::Append32(b, 0xFFFFFFFF);           // latent action
        if (*e.data->stateNode != 0)
            b += Compact(17);                            // offset in the node's code
    }
    for (const MapProperty& p : e.data->properties)
        WriteProperty(b, p, x.properties.emplace_back());
    x.noneAt = b.size();
    b += Compact(0);  // "None" is name 0
    x.tailAt = b.size();
    b += e.data->tail;
    x.dataSize = b.size() - x.dataAt;
}

inline UnrealMap MapWriter::Write() const
{
    using namespace unreal_detail;
    const bool generations = version_ >= 68;
    UnrealMap m;
    std::string& b = m.bytes;
    b.assign(generations ? 64 : 60, '\0');
    b.replace(0, 4, "\xC1\x83\x2A\x9E");
    PutLE(b, m.versionAt, static_cast<std::uint64_t>(version_), 2);
    PutLE(b, 8, 1, 4);  // package flags
    if (generations) {
        PutLE(b, 52, 1, 4);  // one generation
        PutLE(b, 56, exports_.size(), 4);
        PutLE(b, 60, names_.size(), 4);
    } else {
        PutLE(b, 36, 1, 4);  // one heritage GUID, at 44
        PutLE(b, 40, 44, 4);
    }

    m.namesAt = b.size();
    for (const std::string& name : names_) {
        if (version_ >= 64)
            b += Compact(static_cast<std::int64_t>(name.size()) + 1);
        b += name;
        b.push_back('\0');
        Append32(b, 0x04070010);
    }

    m.exports.resize(exports_.size());
    for (std::size_t i = 0; i < exports_.size(); ++i)
        WriteData(b, exports_[i], m.exports[i]);

    m.importsAt = b.size();
    for (const ImportEntry& im : imports_) {
        MapImportAt& at = m.imports.emplace_back();
        at.at = b.size();
        b += Compact(im.classPackage) + Compact(im.className);
        at.packageAt = b.size();
        Append32(b, static_cast<std::uint32_t>(im.outer));
        at.nameAt = b.size();
        b += Compact(im.name);
    }

    m.exportsAt = b.size();
    for (std::size_t i = 0; i < exports_.size(); ++i) {
        const ExportEntry& e = exports_[i];
        MapExportAt& x = m.exports[i];
        x.at = x.classAt = b.size();
        b += Compact(e.classRef) + Compact(0);  // no super
        x.packageAt = b.size();
        Append32(b, static_cast<std::uint32_t>(e.outer));
        x.nameAt = b.size();
        b += Compact(e.name);
        x.flagsAt = b.size();
        Append32(b, 0x00000004 | (e.data && e.data->stateNode ? kStateFrameFlag : 0));
        x.serialSizeAt = b.size();
        b += Compact(static_cast<std::int64_t>(x.dataSize));
        x.serialOffsetAt = b.size();
        if (x.dataSize > 0)
            b += Compact(static_cast<std::int64_t>(x.dataAt));
    }

    PutLE(b, m.nameCountAt, names_.size(), 4);
    PutLE(b, m.nameOffsetAt, m.namesAt, 4);
    PutLE(b, m.exportCountAt, exports_.size(), 4);
    PutLE(b, m.exportOffsetAt, m.exportsAt, 4);
    PutLE(b, m.importCountAt, imports_.size(), 4);
    PutLE(b, m.importOffsetAt, m.importsAt, 4);
    return m;
}

// The map most tests start from. Its imports are fixed, so that a spec's
// properties can name them; its exports after the first two follow the spec.
namespace map_ref {
inline constexpr std::int32_t kCore = -1, kEngine = -2, kLevelClass = -3, kLevelInfoClass = -4,
                              kMusicEventClass = -5, kMusicClass = -6, kBrushClass = -7, kPackageClass = -8,
                              kSongPackage = -9,  // the package "Foundry"
                              kSong = -10,        // Foundry.Foundry, of class Music
                              kSongGroup = -11,   // Foundry.Bosses
                              kGroupedSong = -12, // Foundry.Bosses.Finale, of class Music
                              kSound = -13;       // Foundry.Click, of class Sound
inline constexpr std::int32_t kMyLevel = 1;       // the map's own package object
inline constexpr std::int32_t kInMapSong = 2;     // MyLevel.Inside, music kept in the map
}  // namespace map_ref

struct MapSpec {
    int version = 69;
    std::vector<MapProperty> levelInfo{StrProperty("Title", "Foundry Deck"), StrProperty("Author", "Tests"),
                                       ObjectProperty("Song", map_ref::kSong), ByteProperty("SongSection", 2),
                                       ByteProperty("CdTrack", 5)};
    std::optional<std::int32_t> stateNode{};              // the LevelInfo's state frame
    std::vector<std::vector<MapProperty>> leftovers{};  // LevelInfo exports of copied levels, before the real one
    std::vector<std::vector<MapProperty>> events{};     // MusicEvent exports
    int fillers = 0;               // exports of class Brush on either side of the level
    std::size_t fillerBytes = 0;   // each filler's data after its properties
    bool level = true;             // false: no Level export at all
};

struct MapFixture {
    UnrealMap map;
    std::int32_t level = 0, levelInfo = 0;
    std::vector<std::int32_t> leftovers, events;
};

inline MapFixture MakeMap(const MapSpec& spec = {})
{
    using namespace map_ref;
    MapWriter w(spec.version);
    w.Import("Core", "Package", 0, "Core");
    w.Import("Core", "Package", 0, "Engine");
    for (const char* c : {"Level", "LevelInfo", "MusicEvent", "Music", "Brush"})
        w.Import("Core", "Class", kEngine, c);
    w.Import("Core", "Class", kCore, "Package");
    w.Import("Core", "Package", 0, "Foundry");
    w.Import("Engine", "Music", kSongPackage, "Foundry");
    w.Import("Core", "Package", kSongPackage, "Bosses");
    w.Import("Engine", "Music", kSongGroup, "Finale");
    w.Import("Engine", "Sound", kSongPackage, "Click");
    w.Export(kPackageClass, "MyLevel", 0, std::nullopt);
    w.Export(kMusicClass, "Inside", kMyLevel, MapData{.tail = Compact(1) + std::string(40, 'm')});

    MapFixture f;
    const auto fillers = [&](const char* side) {
        for (int i = 0; i < spec.fillers; ++i)
            w.Export(kBrushClass, std::string(side) + std::to_string(i), kMyLevel,
                     MapData{.properties = {IntProperty("PolyFlags", i)}, .tail = std::string(spec.fillerBytes, 'f')});
    };
    fillers("Before");
    for (std::size_t i = 0; i < spec.leftovers.size(); ++i)
        f.leftovers.push_back(w.Export(kLevelInfoClass, "LevelInfo" + std::to_string(i + 1), kMyLevel,
                                       MapData{.properties = spec.leftovers[i]}));
    f.levelInfo = w.Export(kLevelInfoClass, "LevelInfo0", kMyLevel,
                           MapData{.stateNode = spec.stateNode, .properties = spec.levelInfo});
    const std::int32_t brush = w.Export(kBrushClass, "Brush0", kMyLevel);
    if (spec.level)
        f.level = w.Export(kLevelClass, "MyLevel", kMyLevel, MapData{.tail = ActorList({f.levelInfo, brush, 0})});
    for (std::size_t i = 0; i < spec.events.size(); ++i)
        f.events.push_back(w.Export(kMusicEventClass, "MusicEvent" + std::to_string(i), kMyLevel,
                                    MapData{.properties = spec.events[i]}));
    fillers("After");
    f.map = w.Write();
    return f;
}

}  // namespace fixtures
