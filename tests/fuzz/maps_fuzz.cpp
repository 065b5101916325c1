// Any bytes as a map whose music is read. The reading returns or raises a
// Failure, nothing else, and a failure names the file in one of the
// documented forms; where the tables themselves are damaged it says what
// the music objects' reading says, since both read them alike; what it
// returns holds no more events than exports and no byte value outside a
// byte; and bytes added after the end change nothing it found.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "package/Failure.h"
#include "package/MapMusic.h"
#include "package/PackageTables.h"

namespace {

using fuzz::Check;

// How one reading ended; `failure` is empty where it returned.
struct Outcome {
    std::optional<std::string> failure;
    TMapMusic music;
};

Outcome Read(const std::string& path)
{
    Outcome o;
    try {
        o.music = ReadMapMusic(path);
    } catch (const Failure& f) {
        o.failure = f.what();
    } catch (const std::exception& e) {
        Check(false, "only a Failure is raised", e.what());
    } catch (...) {
        Check(false, "only a Failure is raised");
    }
    return o;
}

std::optional<std::string> TablesFailure(const std::string& path)
{
    try {
        TPackageTables t;
        ReadPackageTables(path, t);
    } catch (const Failure& f) {
        return std::string(f.what());
    }
    return std::nullopt;
}

void CheckFailure(const std::string& message, const std::string& path)
{
    Check(message != kCannotOpenFile + path, "the file just written opens", message);
    if (message == path + " is not an Unreal package" || message == path + " is not a map: it holds no Level")
        return;
    if (message.starts_with(path + " is a package of a later engine (version "))
        return;
    const std::string damaged = "Damaged package " + path + ": ";
    Check(message.starts_with(damaged) && message.size() > damaged.size(),
          "a failure names the file in a documented form", message);
}

// Both readings share the header and the tables: a failure there, which
// names no music export, is the same in both.
void CheckAgainstTables(const Outcome& o, const std::string& path)
{
    const std::optional<std::string> tables = TablesFailure(path);
    if (!tables || *tables == path + " holds no music" || tables->find("music export") != std::string::npos)
        return;
    if (o.failure && o.failure->starts_with(path + " is a package of a later engine"))
        return;
    Check(o.failure == tables, "damaged tables get the message the music reading gives", o.failure.value_or("read") + " / " + *tables);
}

bool IsByte(int v) { return v >= 0 && v <= 255; }

void CheckMusic(const TMapMusic& m, std::string_view bytes)
{
    Check(IsByte(m.SongSection) && IsByte(m.CdTrack.value_or(0)), "a LevelInfo's bytes are bytes");
    Check(m.Title.value_or("").size() < bytes.size() && m.Author.value_or("").size() < bytes.size(),
          "a title and an author lie inside the file");
    Check(m.Events.size() <= bytes.size() / 9, "no more events than exports the file has room for");
    for (const TMusicEvent& e : m.Events)
        Check(IsByte(e.Section) && IsByte(e.CdTrack.value_or(0)) && IsByte(e.Transition.value_or(0)),
              "an event's bytes are bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::Dir() / "map.unr";
    fixtures::WriteFile(path, bytes);
    const Outcome first = Read(path);
    if (first.failure)
        CheckFailure(*first.failure, path);
    else
        CheckMusic(first.music, bytes);
    CheckAgainstTables(first, path);

    if (first.failure && *first.failure != path + " is not a map: it holds no Level")
        return 0;

    // Every check of a table or an object's data is against its end, and a
    // reading that got through its tables read nothing past it: more bytes
    // there, which look like tables, may change nothing it found.
    std::string longer(bytes);
    longer.append(bytes);
    fixtures::WriteFile(path, longer);
    const Outcome again = Read(path);
    Check(again.failure == first.failure, "bytes after the end change no verdict", again.failure.value_or("read"));
    Check(again.music == first.music, "bytes after the end change nothing found");
    return 0;
}
