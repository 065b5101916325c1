/*
 * Finds which music a map plays by following references through its package tables. The version is
 * read and judged first, then the tables, then the Level export leads to its first actor, whose
 * properties give the map's own song, and finally the exports are walked for MusicEvent objects.
 * One cursor is shared by all these reads and is moved to each object's data in turn, while the
 * index stays unchanged once loaded. Damage found on the way is raised through that cursor.
 */
#include "package/MapMusic.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "package/Failure.h"
#include "package/InputFile.h"
#include "package/PackageIndex.h"
#include "package/PropertyList.h"
#include "package/TableCursor.h"

namespace {

constexpr std::array<std::string_view, 5> kLevelInfoProperties = {"Title", "Author", "Song", "SongSection", "CdTrack"};
// These values are positions in the array above, and p.Wanted is compared with them. A name
// inserted or moved in the array needs the same change here, or values land in the wrong field.
enum LevelInfoProperty : std::size_t { kTitle, kAuthor, kSong, kSongSection, kCdTrack };
constexpr std::array<std::string_view, 7> kEventProperties = {"Song",     "SongSection", "CdTrack",          "Transition",
                                                              "bSilence", "bOnceOnly",   "bAffectAllPlayers"};
enum EventProperty : std::size_t { kEventSong, kSection, kEventCdTrack, kTransition, kSilence, kOnceOnly, kAllPlayers };

bool IsText(const TProperty& p) { return p.Type == PropertyType::String || p.Type == PropertyType::Str; }

// Holds references to the caller's cursor and index, so both must outlive it. An object reference
// is positive for an export, negative for an import and 0 for none; each table entry n, counted
// from zero, is n + 1 or -(n + 1).
class MapReader {
public:
    MapReader(TableCursor& at, const TPackageIndex& index, std::int64_t size) : at_(at), index_(index), size_(size) {}

    // The export of class Level, or 0 where the package has none.
    std::int32_t FindLevel() const
    {
        for (std::size_t i = 0; i < index_.Exports.size(); ++i)
            if (index_.IsClass(index_.Exports[i].Class, "Level"))
                return static_cast<std::int32_t>(i + 1);
        return 0;
    }

    // Takes the reference FindLevel returned, which must not be 0, and gives the checked reference
    // of a LevelInfo that ReadLevelInfo can use.
    std::int32_t FirstActor(std::int32_t level)
    {
        const std::string whose = "level " + index_.Describe(level);
        std::int64_t end = 0;
        // No property of the level is wanted; the call is made for where it leaves the cursor,
        // which is just behind the property list, at the actor list.
        Read(level, {}, end);
        // From here on the cursor's errors speak of the actor list; Read has set its own wording
        // before.
        at_.SetPlace("the actor list of " + whose, "its data");
        const std::int32_t count = at_.Int32();
        at_.Int32();  // capacity
        if (count == 0)
            at_.Raise(whose + " lists no actors");
        // Each actor takes at least a byte: a count its data cannot hold is damage.
        if (count < 0 || count > end - at_.Pos())
            at_.Raise("the actor count " + std::to_string(count) + " of " + whose + " is out of range");
        const std::string first = "the first actor of " + whose;
        const std::int32_t actor = at_.Compact();
        // Must come before the class test below, which indexes the export table with this number
        // unchecked.
        CheckReference(at_, index_, actor, first);
        // The sign is tested first because Export takes positive references only; an import or
        // None is refused here without a lookup.
        if (actor <= 0 || !index_.IsClass(Export(actor).Class, "LevelInfo"))
            at_.Raise(first + " is " + index_.Describe(actor) + ", not a LevelInfo");
        return actor;
    }

    // Fills only the fields whose property has the expected type, and leaves the others at their
    // defaults. If a property occurs twice, the later one wins.
    void ReadLevelInfo(std::int32_t levelInfo, TMapMusic& music)
    {
        std::int64_t end = 0;
        for (const TProperty& p : Read(levelInfo, kLevelInfoProperties, end)) {
            switch (p.Wanted) {
            case kTitle:
            case kAuthor:
                if (IsText(p))
                    (p.Wanted == kTitle ? music.Title : music.Author) = p.Text;
                break;
            case kSong:
                if (p.Type == PropertyType::Object)
                    music.Song = Song(p.Number, levelInfo);
                break;
            case kSongSection:
                if (p.Type == PropertyType::Byte)
                    music.SongSection = p.Number;
                break;
            case kCdTrack:
                if (p.Type == PropertyType::Byte)
                    music.CdTrack = p.Number;
                break;
            }
        }
    }

    // Works like ReadLevelInfo on one MusicEvent, but sorts by type first, as several properties
    // share Byte and Bool. Bools arrive in Number, where anything but 0 is true.
    TMusicEvent ReadEvent(std::int32_t event)
    {
        TMusicEvent e;
        e.Object = index_.ObjectName(event);
        std::int64_t end = 0;
        for (const TProperty& p : Read(event, kEventProperties, end)) {
            if (p.Wanted == kEventSong && p.Type == PropertyType::Object)
                e.Song = Song(p.Number, event);
            if (p.Type == PropertyType::Byte) {
                if (p.Wanted == kSection)
                    e.Section = p.Number;
                else if (p.Wanted == kEventCdTrack)
                    e.CdTrack = p.Number;
                else if (p.Wanted == kTransition)
                    e.Transition = p.Number;
            }
            if (p.Type == PropertyType::Bool) {
                if (p.Wanted == kSilence)
                    e.Silence = p.Number != 0;
                else if (p.Wanted == kOnceOnly)
                    e.OnceOnly = p.Number != 0;
                else if (p.Wanted == kAllPlayers)
                    e.AllPlayers = p.Number != 0;
            }
        }
        return e;
    }

private:
    // Reference 1 is Exports[0]. The caller must pass a positive reference within the table, as
    // nothing is checked here.
    const TExport& Export(std::int32_t ref) const { return index_.Exports[static_cast<std::size_t>(ref - 1)]; }

    std::int32_t OuterOf(std::int32_t ref) const
    {
        // Import references count down from -1: -1 gives index 0 and -3 gives index 2. Adding 1
        // before negating keeps even the lowest 32-bit value from overflowing. A ref of 0 must not
        // get here.
        return ref < 0 ? index_.Imports[static_cast<std::size_t>(-(ref + 1))].Package : Export(ref).Package;
    }

    // Moves to the export's data and reads its properties, after which
    // `at_` stands, within the data that ends at `end`.
    std::vector<TProperty> Read(std::int32_t ref, std::span<const std::string_view> wanted, std::int64_t& end)
    {
        const std::string whose = index_.Describe(ref);
        end = MoveToData(at_, Export(ref), size_, whose);
        return ReadProperties(at_, index_, Export(ref), end, whose, wanted);
    }

    // The music object a Song property refers to; none for "None".
    std::optional<TMusicRef> Song(std::int32_t song, std::int32_t owner) const
    {
        if (song == 0)
            return std::nullopt;
        // An import stores its class as a name, an export as a reference, hence the two tests.
        // Both index the tables directly, so `song` must already be known to lie within them.
        const bool music = song < 0 ? SameName(index_.Names[static_cast<std::size_t>(
                                                   index_.Imports[static_cast<std::size_t>(-(song + 1))].ClassName)],
                                               "Music")
                                    : index_.IsClass(Export(song).Class, "Music");
        if (!music)
            at_.Raise("property Song of " + index_.Describe(owner) + " is " + index_.Describe(song) +
                      ", not an object of class Music");
        // The sign alone tells where the music lives: an export, being positive, is part of the
        // map itself.
        return TMusicRef{index_.ObjectName(Outermost(song)), index_.ObjectName(song), song > 0};
    }

    // The last object of `ref`'s outer chain; 0 where it lies in none. A
    // chain longer than the objects there are goes round in a loop.
    std::int32_t Outermost(std::int32_t ref) const
    {
        // With 3 objects a sound chain has at most 2 outers, so reaching a fourth one (steps == 3)
        // proves a loop. Without this bound a damaged map would keep the walk going forever.
        const std::size_t objects = index_.Imports.size() + index_.Exports.size();
        std::int32_t last = 0;
        for (std::int32_t outer = OuterOf(ref), steps = 0; outer != 0; outer = OuterOf(outer), ++steps) {
            if (static_cast<std::size_t>(steps) >= objects)
                at_.Raise("the outer chain of " + index_.Describe(ref) + " loops");
            last = outer;
        }
        return last;
    }

    TableCursor& at_;
    const TPackageIndex& index_;
    std::int64_t size_;
};

}  // namespace

// The position in the array is the MusicTransition value: 3 gives "fade", while -1 and 6 give an
// empty view. The sign is tested before the index is cast to an unsigned type.
std::string_view TransitionName(int transition)
{
    constexpr std::array<std::string_view, 6> kNames = {"none", "instant", "segue", "fade", "fast fade", "slow fade"};
    return transition >= 0 && transition < static_cast<int>(kNames.size()) ? kNames[static_cast<std::size_t>(transition)]
                                                                           : std::string_view();
}

TMapMusic ReadMapMusic(const InputFile& file, const std::string& path)
{
    const std::int64_t size = file.Size();
    TableCursor at(file, 0, size, "Damaged package " + path);
    TPackageIndex index;
    ReadPackageVersion(at, path, size, index);
    // Judged before the tables are read, so a later engine's package is refused by its version and
    // not reported as damaged. A version that is absent counts as 0 and passes on to
    // ReadPackageIndex.
    if (const std::uint16_t version = index.Version.value_or(0); version >= kLaterEngine)
        throw Failure(path + " is a package of a later engine (version " + std::to_string(version) +
                      "), not a map of Unreal's first engine");
    ReadPackageIndex(at, size, index);

    MapReader map(at, index, size);
    const std::int32_t level = map.FindLevel();
    if (level == 0)
        throw Failure(path + " is not a map: it holds no Level");
    TMapMusic music;
    // FirstActor has to finish before ReadLevelInfo starts, since both move the same cursor; the
    // nesting ensures that.
    map.ReadLevelInfo(map.FirstActor(level), music);
    for (std::size_t i = 0; i < index.Exports.size(); ++i)
        if (index.IsClass(index.Exports[i].Class, "MusicEvent"))
            music.Events.push_back(map.ReadEvent(static_cast<std::int32_t>(i + 1)));
    return music;
}

TMapMusic ReadMapMusic(const std::string& path)
{
    const InputFile file(path);
    return ReadMapMusic(file, path);
}
