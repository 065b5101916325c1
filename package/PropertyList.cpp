/*
 * Walks the property list in an export's data and returns the wanted properties whose type it can
 * read, skipping the others by their stated size. An entry is a name, an info byte, for some a
 * struct name, size bytes or an array index, and then the value; the name None ends the list. The
 * cursor must stand at the start of the data, and end is where that data stops, as MoveToData
 * returns it.
 */
#include "package/PropertyList.h"

#include <algorithm>

#include "package/PackageIndex.h"
#include "package/TableCursor.h"

namespace {

constexpr std::uint32_t kHasStateFrame = 0x02000000;
constexpr std::int64_t kProbeMaskBytes = 8;
constexpr int kStruct = 10;

// What the info byte's size code says the value takes, reading the size
// that follows it for codes 5 to 7.
std::int64_t ValueSize(TableCursor& at, int code)
{
    // The caller masks the code to 0 to 7, so default sees only 0 to 4 and stays inside the array;
    // code 3 means 12 bytes.
    constexpr std::int64_t kFixed[] = {1, 2, 4, 12, 16};
    switch (code) {
    case 5:
        return at.Byte();
    case 6:
        return at.UInt16();
    case 7:
        return at.UInt32();
    default:
        return kFixed[code];
    }
}

// One byte, or two or four read high byte first, the top two bits of the
// first saying which.
std::uint32_t ArrayIndex(TableCursor& at)
{
    const std::uint32_t first = at.Byte();
    if ((first & 0x80) == 0)
        return first;
    // 0x05 alone is index 5, and 0x81 0x02 is 1 * 256 + 2 = 258. A first byte of 0xC0 or more
    // takes three further bytes, for an index of up to 30 bits.
    const int more = (first & 0xC0) == 0x80 ? 1 : 3;
    std::uint32_t index = first & 0x3F;
    for (int i = 0; i < more; ++i)
        index = index << 8 | at.Byte();
    return index;
}

std::string UpToZero(std::string bytes)
{
    bytes.resize(std::min(bytes.find('\0'), bytes.size()));
    return bytes;
}

bool Readable(int type)
{
    // A type without a case here falls through to false. One added here needs its case in
    // ReadValue too.
    switch (static_cast<PropertyType>(type)) {
    case PropertyType::Byte:
    case PropertyType::Int:
    case PropertyType::Bool:
    case PropertyType::Object:
    case PropertyType::Name:
    case PropertyType::String:
    case PropertyType::Str:
        return true;
    }
    return false;
}

// The value of a property read at `at`, which ends at its stated size.
void ReadValue(TableCursor& at, const TPackageIndex& index, std::int64_t size, const std::string& whose, TProperty& p)
{
    switch (p.Type) {
    case PropertyType::Byte:
        p.Number = at.Byte();
        break;
    case PropertyType::Int:
        p.Number = at.Int32();
        break;
    case PropertyType::Bool:
        break;
    case PropertyType::Object:
        p.Number = at.Compact();
        CheckReference(at, index, p.Number, whose);
        break;
    case PropertyType::Name:
        p.Number = ReadNameIndex(at, index, whose);
        break;
    case PropertyType::String:
        // Takes the whole stated size, while Str below carries its own length and may end before
        // that size.
        p.Text = UpToZero(at.Bytes(size));
        break;
    case PropertyType::Str: {
        const std::int32_t length = at.Compact();  // counting the ending zero
        if (length < 0)
            at.Raise(whose + " has a text length of " + std::to_string(length));
        p.Text = UpToZero(at.Bytes(length));
        break;
    }
    }
}

}  // namespace

std::vector<TProperty> ReadProperties(TableCursor& at, const TPackageIndex& index, const TExport& e, std::int64_t end,
                                      const std::string& whose, std::span<const std::string_view> wanted)
{
    // The frame lies before the first property, so it has to be read through even though nothing
    // of it is kept.
    if ((e.Flags & kHasStateFrame) != 0) {
        at.SetPlace("the state frame of " + whose, "its data");
        const std::int32_t node = at.Compact();
        at.Compact();  // the state's node
        at.Skip(kProbeMaskBytes);
        at.Int32();  // the latent action
        // Read only for a nonzero node; otherwise the next bytes already belong to the first
        // property.
        if (node != 0)
            at.Compact();  // where in the node's code the object stands
    }
    const std::string list = "the property list of " + whose, any = "a property of " + whose;
    std::vector<TProperty> kept;
    for (;;) {
        at.SetPlace(list, "its data");
        const std::string& name = index.Names[static_cast<std::size_t>(ReadNameIndex(at, index, any))];
        if (SameName(name, "None"))
            return kept;
        // Only a message or a property kept spells it out: a name may be 64 KiB.
        const auto property = [&] { return "property " + name + " of " + whose; };
        // 0xA2 gives type 2, size code 2, which is 4 bytes, and a set array flag.
        const std::uint8_t info = at.Byte();
        const int type = info & 0x0F;
        const bool array = (info & 0x80) != 0;
        const bool isBool = type == static_cast<int>(PropertyType::Bool);  // its value is the array flag
        // The struct's name stands before the size, so it is read even though struct values are
        // skipped.
        if (type == kStruct) {
            const std::int32_t structName = at.Compact();
            if (structName < 0 || structName >= static_cast<std::int32_t>(index.Names.size()))
                at.Raise(property() + " names name " + std::to_string(structName) + " of " +
                         std::to_string(index.Names.size()));
        }
        const std::int64_t size = ValueSize(at, (info >> 4) & 7);
        const std::uint32_t element = array && !isBool ? ArrayIndex(at) : 0;
        // A Bool has no value bytes, so its stated size is neither checked nor skipped.
        if (!isBool && size > end - at.Pos())
            at.Raise(property() + " runs past the end of its data");
        const auto which = std::find_if(wanted.begin(), wanted.end(), [&](std::string_view w) { return SameName(name, w); });
        // Of an array, just element 0 is kept.
        if (which == wanted.end() || element != 0 || !Readable(type)) {
            if (!isBool)
                at.Skip(size);
            continue;
        }
        TProperty p{static_cast<std::size_t>(which - wanted.begin()), static_cast<PropertyType>(type), array, {}};
        if (p.Type != PropertyType::Bool) {
            const std::int64_t valueEnd = at.Pos() + size;
            // Narrowing the end to this value keeps a wrong inner length, such as that of a Str,
            // from reaching into the next property. Afterwards the cursor goes to valueEnd however
            // much was read, and the old end is restored.
            at.MoveTo(at.Pos(), valueEnd);
            const std::string whoseValue = property();
            at.SetPlace(whoseValue, "its stated size");
            ReadValue(at, index, size, whoseValue, p);
            at.MoveTo(valueEnd, end);
        }
        // A wanted property that occurs twice is kept twice, in the order of the file.
        kept.push_back(std::move(p));
    }
}
