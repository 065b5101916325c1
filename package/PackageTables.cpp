#include "package/PackageTables.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "package/Failure.h"
#include "package/Format.h"
#include "package/InputFile.h"
#include "package/PackageSummary.h"
#include "package/TableCursor.h"

namespace {

constexpr std::int64_t kHeaderBytes = 36;  // up to the six table counts and offsets
constexpr std::int64_t kGuidAt = 36;
constexpr std::int64_t kHeritageGuidAt = 44;  // past the heritage count and offset

struct Import {
    std::int32_t className = 0;
    std::int32_t objectName = 0;
};

struct Export {
    std::int32_t classRef = 0;
    std::int32_t objectName = 0;
    std::int32_t serialSize = 0;
    std::int32_t serialOffset = 0;
};

// Names compare as the engine compares them: without regard to case.
bool SameName(const std::string& a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// One table of the header: where it starts and how many entries it has,
// checked before anything is read or kept for it.
struct Table {
    std::int32_t count = 0;
    std::int32_t offset = 0;
};

Table CheckedTable(TableCursor& at, const char* what, std::int32_t count, std::int32_t offset, std::int64_t size,
                   std::int64_t minEntryBytes)
{
    const std::string table = std::string("the ") + what + " table";
    if (count < 0 || count > kMaxTableEntries || count * minEntryBytes > size)
        at.Raise(std::string("the ") + what + " count " + std::to_string(count) + " is out of range");
    if (count > 0 && (offset < kHeaderBytes || offset >= size))
        at.Raise(table + " starts outside the file, at " + std::to_string(offset));
    return {count, offset};
}

class Reader {
public:
    Reader(const InputFile& file, const std::string& path, std::int64_t size, std::vector<std::string>& names)
        : size_(size), at_(file, 0, size, "Damaged package " + path), names_(names)
    {
    }

    void Read(TPackageTables& t, const std::string& path)
    {
        at_.SetPlace("the header");
        if (size_ < 4 || at_.Bytes(4) != kPackageTag)
            throw Failure(path + " is not an Unreal package");
        version_ = at_.UInt16();
        t.Version = version_;
        t.Licensee = at_.UInt16();
        at_.UInt32();  // package flags
        const std::int32_t nameCount = at_.Int32(), nameOffset = at_.Int32();
        const std::int32_t exportCount = at_.Int32(), exportOffset = at_.Int32();
        const std::int32_t importCount = at_.Int32(), importOffset = at_.Int32();
        // A name is at least its end and its flags; an import four compact
        // indices and a reference; an export three, a reference and its flags.
        const Table names = CheckedTable(at_, "name", nameCount, nameOffset, size_, 5);
        const Table imports = CheckedTable(at_, "import", importCount, importOffset, size_, 7);
        const Table exports = CheckedTable(at_, "export", exportCount, exportOffset, size_, 9);
        t.Guid = ReadGuid();
        ReadNames(names);
        ReadImports(imports);
        ReadExports(exports);
        for (std::size_t i = 0; i < exports_.size(); ++i)
            if (IsMusic(exports_[i]))
                t.Music.push_back(ReadMusic(exports_[i], i + 1));
        if (t.Music.empty())
            throw Failure(path + " holds no music");
    }

private:
    std::optional<std::array<char, 16>> ReadGuid()
    {
        std::int64_t at = kGuidAt;
        if (version_ < kGenerations) {
            if (size_ < kHeritageGuidAt)
                return std::nullopt;
            const std::int32_t count = at_.Int32(), offset = at_.Int32();
            if (count < 1 || offset < kHeaderBytes)
                return std::nullopt;
            at = offset;
        }
        if (at + 16 > size_)
            return std::nullopt;
        at_.MoveTo(at, size_);
        const std::string bytes = at_.Bytes(16);
        std::array<char, 16> guid{};
        std::copy(bytes.begin(), bytes.end(), guid.begin());
        return guid;
    }

    void Seek(const Table& table, const char* what)
    {
        at_.MoveTo(table.offset, size_);
        at_.SetPlace(std::string("the ") + what + " table");
    }

    void ReadNames(const Table& table)
    {
        Seek(table, "name");
        for (std::int32_t i = 0; i < table.count; ++i) {
            if (version_ < kLengthPrefixedNames) {
                names_.push_back(at_.ZeroEnded(kMaxNameBytes));
            } else {
                const std::int32_t length = at_.Compact();
                if (length < 0 || length > kMaxNameBytes)
                    at_.Raise("name " + std::to_string(i) + " has a length of " + std::to_string(length));
                std::string name = at_.Bytes(length);
                name.resize(std::min(name.find('\0'), name.size()));
                names_.push_back(std::move(name));
            }
            at_.UInt32();  // flags
        }
    }

    std::int32_t NameIndex(const std::string& whose)
    {
        const std::int32_t index = at_.Compact();
        if (index < 0 || index >= static_cast<std::int32_t>(names_.size()))
            at_.Raise(whose + " names name " + std::to_string(index) + " of " + std::to_string(names_.size()));
        return index;
    }

    void CheckReference(std::int32_t ref, std::int32_t imports, std::int32_t exports, const std::string& whose)
    {
        if ((ref < 0 && -static_cast<std::int64_t>(ref) > imports) || (ref > 0 && ref > exports))
            at_.Raise(whose + " refers to object " + std::to_string(ref) + ", which is not in the package");
    }

    void ReadImports(const Table& table)
    {
        Seek(table, "import");
        for (std::int32_t i = 0; i < table.count; ++i) {
            const std::string whose = "import " + std::to_string(i + 1);
            NameIndex(whose);  // the class's package
            Import import;
            import.className = NameIndex(whose);
            importRefs_.push_back(at_.Int32());
            import.objectName = NameIndex(whose);
            imports_.push_back(import);
        }
    }

    void ReadExports(const Table& table)
    {
        for (std::size_t i = 0; i < importRefs_.size(); ++i)
            CheckReference(importRefs_[i], static_cast<std::int32_t>(imports_.size()), table.count,
                           "import " + std::to_string(i + 1));
        Seek(table, "export");
        const auto imports = static_cast<std::int32_t>(imports_.size());
        for (std::int32_t i = 0; i < table.count; ++i) {
            const std::string whose = "export " + std::to_string(i + 1);
            Export e;
            e.classRef = at_.Compact();
            CheckReference(e.classRef, imports, table.count, whose + "'s class");
            CheckReference(at_.Compact(), imports, table.count, whose + "'s super");
            CheckReference(at_.Int32(), imports, table.count, whose + "'s package");
            e.objectName = NameIndex(whose);
            at_.UInt32();  // flags
            e.serialSize = at_.Compact();
            if (e.serialSize < 0)
                at_.Raise(whose + " has a data size of " + std::to_string(e.serialSize));
            if (e.serialSize > 0)
                e.serialOffset = at_.Compact();
            exports_.push_back(e);
        }
    }

    bool IsMusic(const Export& e) const
    {
        if (e.classRef >= 0)
            return false;  // a class of this package's own is never the engine's Music
        const Import& c = imports_[static_cast<std::size_t>(-e.classRef - 1)];
        return SameName(names_[static_cast<std::size_t>(c.className)], "Class") &&
               SameName(names_[static_cast<std::size_t>(c.objectName)], "Music");
    }

    TMusicExport ReadMusic(const Export& e, std::size_t number);

    std::int64_t size_;
    TableCursor at_;
    std::uint16_t version_ = 0;
    std::vector<std::string>& names_;  // the tables' own: every music object's name and format are indices into it
    std::vector<Import> imports_;
    std::vector<std::int32_t> importRefs_;
    std::vector<Export> exports_;
};

TMusicExport Reader::ReadMusic(const Export& e, std::size_t number)
{
    const std::string whose = "music export " + std::to_string(number);
    TMusicExport music;
    music.NameIndex = e.objectName;
    if (e.serialSize == 0)
        return music;  // kept, with neither format nor module
    const std::int64_t end = std::int64_t{e.serialOffset} + e.serialSize;
    if (e.serialOffset < 0 || end > size_)
        at_.Raise("the data of " + whose + " lies outside the file");
    at_.MoveTo(e.serialOffset, end);
    at_.SetPlace("the data of " + whose, "its data");
    if (!SameName(names_[static_cast<std::size_t>(NameIndex(whose))], "None"))
        at_.Raise(whose + " has properties before its module, which this reading does not know");
    music.TypeIndex = NameIndex(whose);
    // Version 68 on stores where the object's data ends; before 68 only some
    // packages do, and where they do the value can only be that end.
    if (version_ >= kGenerations) {
        at_.Int32();
    } else if (version_ > kNoEndOffset && end - at_.Pos() >= 5) {
        const std::int64_t pos = at_.Pos();
        if (at_.Int32() != end)
            at_.MoveTo(pos, end);
    }
    const std::int32_t size = at_.Compact();
    if (size < 0 || size > end - at_.Pos())
        at_.Raise("the module of " + whose + " runs past the end of its data");
    music.Offset = at_.Pos();
    music.Size = size;
    return music;
}

}  // namespace

const std::string& TPackageTables::NameAt(std::int32_t index) const
{
    static const std::string none;
    return index >= 0 && static_cast<std::size_t>(index) < Names.size() ? Names[static_cast<std::size_t>(index)] : none;
}

void ReadPackageTables(const std::string& path, TPackageTables& t)
{
    const InputFile file(path);
    ReadPackageTables(file, path, t);
}

void ReadPackageTables(const InputFile& file, const std::string& path, TPackageTables& t)
{
    t = TPackageTables{};
    t.PackageSize = file.Size();
    file.ReadAt(0, t.ID);
    Reader(file, path, t.PackageSize, t.Names).Read(t, path);
}

void ReadMusicList(const InputFile& file, const std::string& path, Reading reading, TPackageTables& t)
{
    if (reading == Reading::Tables) {
        ReadPackageTables(file, path, t);
        return;
    }
    t = TPackageTables{};
    TPackageSummary summary;
    ReadPackageSummary(file, path, summary);
    t.ID = summary.ID;
    t.PackageSize = summary.PackageSize;
    const TModuleRange range = ModuleRange(summary);
    const std::string_view type(summary.FileType.data(), summary.FileType.size());
    t.Names = {summary.FileName, std::string(type.substr(0, std::min(type.find('\0'), type.size())))};
    t.Music.push_back({0, 1, range.Offset, range.Length});
}
