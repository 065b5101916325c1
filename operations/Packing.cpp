/*
 * Wraps a bare tracker module in a new music package. PackName settles the object's name first,
 * refusing a typed one that breaks the rules but mending one taken from a file name. WritePackage
 * takes that name as given, works out the module's type from its header or the request, and writes
 * head, module and tail into a pending file that is committed last. Refusals are worded for the
 * command line or the page, as the request's asker says.
 */
#include "operations/Packing.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <random>
#include <string_view>
#include <vector>

#include "operations/Modules.h"
#include "extract/StreamCopy.h"
#include "package/Failure.h"
#include "package/InputFile.h"
#include "package/MusicPackage.h"

namespace {

// Each 32-bit word fills four bytes, lowest first: 0x11223344 gives 44 33 22 11.
Guid RandomGuid()
{
    std::random_device random;
    Guid guid{};
    for (std::size_t i = 0; i < guid.size(); i += 4) {
        const std::uint32_t word = random();
        for (std::size_t b = 0; b < 4; ++b)
            guid[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    return guid;
}

// Byte i comes from the digits at 2i and 2i + 1, so "1f" at the start makes the first byte 31. The
// text must already have passed IsGuidText: std::stoi throws its own exceptions, not a Failure, on
// text that holds no number.
Guid ParsedGuid(const std::string& hex)
{
    Guid guid{};
    for (std::size_t i = 0; i < guid.size(); ++i)
        guid[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return guid;
}

// The names every package's own tables hold besides the object's: a music
// object of one of them would be taken for what the tables mean by it. The
// games compare names without regard to case.
bool IsTablesOwnName(const std::string& name)
{
    // The four-iterator std::equal compares lengths too, so "music" matches but "Musical" does
    // not.
    constexpr std::string_view kOwn[] = {"None", "Core", "Engine", "Class", "Package", "Music"};
    return std::any_of(std::begin(kOwn), std::end(kOwn), [&](std::string_view own) {
        return std::equal(name.begin(), name.end(), own.begin(), own.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    });
}

// Spelled out in ASCII ranges so that the locale has no say; every byte of a non-ASCII UTF-8
// character fails.
bool IsNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Why `name` cannot be a package's, as the start of a refusal; nothing
// where it can.
std::optional<std::string> NameRefused(const std::string& name)
{
    const std::string refused = "the name \"" + name + "\" cannot be a package's";
    // An empty name passes this test, since all_of is true of nothing, and is caught by the length
    // test below.
    if (!std::all_of(name.begin(), name.end(), IsNameCharacter))
        return refused + " (letters, digits and _ only)";
    if (name.empty() || name.size() > kMostPackageNameLength)
        return refused + " (1 to " + std::to_string(kMostPackageNameLength) + " characters)";
    if (IsTablesOwnName(name))
        return refused + ": its tables hold None, Core, Engine, Class, Package and Music for their own";
    return std::nullopt;
}

}  // namespace

bool IsPackageName(const std::string& name)
{
    return !NameRefused(name);
}

// Each run of refused characters or underscores becomes one underscore, with none at either end:
// "-My song (2)" gives "My_song_2". Returns an empty string where nothing usable is left.
std::string SuggestedPackageName(const std::string& name)
{
    std::string made;
    for (const char c : name) {
        const char kept = IsNameCharacter(c) ? c : '_';
        if (kept != '_' || (!made.empty() && made.back() != '_'))
            made += kept;
    }
    // Cut before the trailing underscores are stripped, as the cut itself may leave one at the
    // end.
    made.resize(std::min(made.size(), kMostPackageNameLength));
    while (!made.empty() && made.back() == '_')
        made.pop_back();
    // Mending can still end in a name the tables keep for themselves: "Music!" becomes "Music",
    // which is refused.
    return IsPackageName(made) ? made : std::string();
}

bool IsGuidText(const std::string& hex)
{
    return hex.size() == 32 && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

PackNaming PackName(const PackRequest& request)
{
    // The name comes first: it is the command line's to mend.
    if (request.name) {
        // A typed name is never changed silently: the mended form is only offered in the refusal.
        if (const std::optional<std::string> refused = NameRefused(*request.name)) {
            const std::string suggested = SuggestedPackageName(*request.name);
            const std::string option = request.asker == Asker::Page ? "" : "--name ";
            throw RequestError(*refused + (suggested.empty() ? "" : ": try " + option + suggested));
        }
        return {*request.name, ""};
    }
    // A name nobody typed is made one a package can take, where it can be.
    const std::string& file = request.package.empty() ? request.module : request.package;
    // Folder and last extension go: "songs/Blue sky.it" gives "Blue sky", which is then mended to
    // "Blue_sky" with a note.
    const std::string name = std::filesystem::path(file).stem().string();
    const std::optional<std::string> refused = NameRefused(name);
    if (!refused)
        return {name, ""};
    const std::string suggested = SuggestedPackageName(name);
    if (suggested.empty())
        throw RequestError(*refused +
                           (request.asker == Asker::Page ? " (type one under Name)" : " (give one with --name)"));
    return {suggested, "the music object is named " + suggested + ": " + *refused};
}

// Returns the GUID written, which the caller cannot know beforehand when it is drawn at random.
Guid WritePackage(const PackRequest& request, const std::string& name, const std::string& out, Replace replace,
                  const std::function<bool()>& interrupted)
{
    const InputFile in(request.module);
    std::vector<char> first(kModuleTypeBytes);
    // Shrunk to the bytes really read, so that a file shorter than the probe is not judged by the
    // zeros that fill the rest.
    first.resize(in.ReadAt(0, first));
    if (in.Size() == 0)
        throw Failure(request.module + " is empty: there is no module in it to pack");
    const std::string shown(ModuleTypeOf(first));
    // --type is for a module whose header shows none of the formats; one
    // that shows another would be played as what it is not.
    const bool page = request.asker == Asker::Page;
    // Refused only when both types are known and differ; a header that shows nothing leaves the
    // request's type to stand.
    if (!request.type.empty() && !shown.empty() && request.type != shown)
        throw RequestError((page ? "the type " : "--type ") + request.type + " contradicts " + request.module +
                           ", whose header shows " + shown +
                           (page ? " (choose Type: from the file, to take the header's)"
                                 : " (leave --type out to take the header's)"));
    const std::string type = request.type.empty() ? shown : request.type;
    if (type.empty())
        throw Failure(request.module +
                      " is not a tracker module: it shows none of the headers of IT, XM, S3M or MOD " +
                      (page ? "(choose its Type to pack it all the same)" : "(give --type to pack it all the same)"));
    TMusicPackageSpec spec;
    spec.Version = static_cast<std::uint16_t>(request.version);
    spec.Name = name;
    spec.Type = type;
    spec.Guid = request.guid.empty() ? RandomGuid() : ParsedGuid(request.guid);
    spec.ModuleSize = in.Size();
    // The limit is worked out from the spec, so version, name, type and GUID are filled in before
    // it is asked for.
    if (spec.ModuleSize > MaxModuleSize(spec))
        throw Failure(request.module + " is too large for a package: " + std::to_string(spec.ModuleSize) +
                      " bytes, of at most " + std::to_string(MaxModuleSize(spec)));
    const TMusicPackageParts parts = MusicPackageParts(spec);

    // Folder and output file are touched only after every check above, so a refused request
    // creates neither.
    MakeFolder(std::filesystem::path(out).parent_path().string());
    PendingFile package(out, replace);
    // The head goes in with the module's bytes and the tail after them. An exception on the way
    // skips the commit.
    CopyRange(in, request.module, 0, spec.ModuleSize, package, interrupted, parts.Head);
    package.Write(parts.Tail);
    package.Commit();
    return spec.Guid;
}
