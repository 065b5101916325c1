#pragma once
// The inputs docs/ARCHITECTURE.md's "What bad input gets" lists, each with what the
// window shows for Open, then Play, then Save, from a fresh start. Texts use
// {path} for the path typed into the Open dialog, {prog} for the program's
// folder and {name} for a module name of this run's own (so that no file a
// Save writes can meet another test's).
#include <sys/stat.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "ModuleWriter.h"

namespace fixtures {

// Failure: the failure box, captioned with the application title, no owner.
// Sound: the sound error box "Error", owned by the window.
enum class Box { None, Failure, Sound };

struct Shown {
    Box box = Box::None;
    std::string text;
};

struct Made {
    const TempDir& dir;
    std::string name;    // the run's own module name
    std::string module;  // MakeMod(): 3,388 bytes
};

struct BadInput {
    const char* label;
    std::function<std::string(const Made&)> make;  // writes the input, returns the path to type
    Shown open;
    std::vector<std::string> lines;  // the text box after Open
    Shown play;
    Shown save;
    std::string saved = "";  // what a Save without a box writes into {prog}
    int savedFrom = 0;       // the input's offset its bytes start at
    bool dialogTakesIt = true;
    bool byPermissionBits = false;  // root reads it anyway: then it gets what "whole package" gets
};

inline const std::string kId = "ID= \u00C1\u0192*\u017E=";  // C1 83 2A 9E 3D
inline const Shown kRange{Box::Failure, "Range check error."};
inline const Shown kCantPlay{Box::Sound, "Can't play music\r\n(error code: 5)"};
inline const Shown kCannotOpenPath{Box::Failure, "Cannot open file {path}."};

inline std::string Place(const Made& m, const std::string& file, const std::string& bytes)
{
    WriteFile(m.dir / file, bytes);
    return m.dir / file;
}

// A package whose module starts at 4000 and runs to its end.
inline std::string Whole(const Made& m, const std::string& name, std::string_view type, const std::string& module)
{
    PackageSpec spec = SpecWithFilePos(4000 + module.size(), 4000, name, type);
    spec.module = module;
    return Place(m, "whole.umx", MakePackage(spec));
}

// The worked example (900 bytes, "Song" of type "it", 850 at 24, 800 at 32)
// cut after `size` bytes.
inline std::function<std::string(const Made&)> Cut(std::size_t size)
{
    return [size](const Made& m) { return Place(m, "cut.umx", MakePackage({}).substr(0, size)); };
}

inline std::function<std::string(const Made&)> WithOffsets(std::int32_t exportOffset)
{
    return [exportOffset](const Made& m) { return Place(m, "p.umx", MakePackage({.exportOffset = exportOffset})); };
}

inline std::vector<std::string> Lines(std::string id, std::string name, std::string type, std::string size,
                                      std::string pos)
{
    return {std::move(id), "File Name= " + name, "File Type= " + type, "File Size= " + size, "File Pos= " + pos};
}

inline std::vector<std::string> WholeLines(const std::string& name)
{
    return Lines(kId, name, "mod", "3388", "4000");
}

inline const std::vector<BadInput>& BadInputs()
{
    static const std::vector<BadInput> rows = {
        {"whole package", [](const Made& m) { return Whole(m, m.name, "mod", m.module); }, {}, WholeLines("{name}"),
         {}, {}, "{name}.mod", 4000},
        {"empty file", [](const Made& m) { return Place(m, "empty.umx", ""); }, {},
         Lines("ID= ", "", "", "-93", "93"), kRange, kRange},
        {"one byte", [](const Made& m) { return Place(m, "one.umx", "\xC1"); }, {},
         Lines("ID= \u00C1", "", "", "-94", "95"), kRange, kRange},
        {"cut inside the ID", Cut(3), {}, Lines("ID= \u00C1\u0192*", "", "", "-96", "99"), kRange, kRange},
        {"cut inside the value at 24", Cut(26), {}, Lines(kId, "", "", "731", "-705"), kRange, kRange},
        {"cut inside the value at 32", Cut(34), {}, Lines(kId, "", "", "1523", "-1489"), kRange, kRange},
        {"cut inside the type", Cut(61), {}, Lines(kId, "", "i", "1497", "-1436"), kRange, kRange},
        {"cut inside the name", Cut(121), {}, Lines(kId, "So", "it", "1435", "-1314"), kRange, kRange},
        {"cut 100 bytes short",
         [](const Made& m) {
             const std::string path = Whole(m, m.name, "mod", m.module);
             std::filesystem::resize_file(path, 4000 + m.module.size() - 100);
             return path;
         },
         {}, Lines(kId, "{name}", "mod", "3488", "3800"), kCantPlay, {}, "{name}.mod", 3800},
        {"32 MiB without a zero byte", [](const Made& m) { return Place(m, "huge.umx", std::string(32 << 20, 'Z')); },
         {Box::Failure, "Integer overflow."}, {}, kCantPlay,
         {Box::Failure, "Cannot open file {prog}/" + std::string(4096, 'Z') + ".ZZZ."}},
        {"folder",
         [](const Made& m) {
             std::filesystem::create_directory(m.dir / "folder.umx");
             return m.dir / "folder.umx";
         },
         {}, {}, kCantPlay, {Box::Failure, "Cannot open file "}, "", 0, false},
        {"pipe",
         [](const Made& m) {
             ::mkfifo((m.dir / "pipe.umx").c_str(), 0600);
             return m.dir / "pipe.umx";
         },
         kCannotOpenPath, {}, kCantPlay, kCannotOpenPath},
        {"missing file", [](const Made& m) { return m.dir / "missing.umx"; }, kCannotOpenPath, {}, kCantPlay,
         kCannotOpenPath},
        {"unreadable file",
         [](const Made& m) {
             const std::string path = Whole(m, m.name, "mod", m.module);
             std::filesystem::permissions(path, std::filesystem::perms::none);
             return path;
         },
         kCannotOpenPath, {}, kCantPlay, kCannotOpenPath, "", 0, true, true},
        {"no module at FilePos", [](const Made& m) { return Whole(m, m.name, "mod", std::string(3000, 'Z')); }, {},
         Lines(kId, "{name}", "mod", "3000", "4000"), kCantPlay, {}, "{name}.mod", 4000},
        {"name with /", [](const Made& m) { return Whole(m, "../" + m.name, "mod", m.module); }, {},
         WholeLines("../{name}"), {}, {Box::Failure, "Cannot open file {prog}/../{name}.mod."}},
        {"name with \\", [](const Made& m) { return Whole(m, "..\\" + m.name, "mod", m.module); }, {},
         WholeLines("..\\{name}"), {}, {Box::Failure, "Cannot open file {prog}/..\\{name}.mod."}},
        {"type with /", [](const Made& m) { return Whole(m, m.name, "m/d", m.module); }, {},
         Lines(kId, "{name}", "m/d", "3388", "4000"), {}, {Box::Failure, "Cannot open file {prog}/{name}.m/d."}},
        {"name with bytes above 127", [](const Made& m) { return Whole(m, "\xE9t\xE9\x80" + m.name, "mod", m.module); },
         {}, WholeLines("\u00E9t\u00E9\u20AC{name}"), {}, {}, "\xE9t\xE9\x80{name}.mod", 4000},
        {"value at 24 negative", WithOffsets(-1), {}, Lines(kId, "Song", "it", "-197", "1097"), kRange, kRange},
        // FilePos = -2147483504: the formula holds, the module's size does not.
        {"values at 24 and 32 overflowing the size",
         [](const Made& m) {
             constexpr std::int32_t kFar = 900 + 1'073'741'800;
             return Place(m, "p.umx", MakePackage({.exportOffset = kFar, .importOffset = kFar}));
         },
         {Box::Failure, "Integer overflow."}, {kId, "File Name= Song", "File Type= it"},
         {Box::Failure, "Integer overflow."}, {Box::Failure, "Integer overflow."}},
        {"value at 24 huge", WithOffsets(INT32_MAX), {}, Lines(kId, "Song", "it", "2147483451", "-2147482551"),
         kRange, kRange},
    };
    return rows;
}

}  // namespace fixtures
