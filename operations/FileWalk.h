#pragma once
// The files a list of paths names: files as they are, and every folder
// among them for the files of some kinds anywhere under it. umxtool's
// commands walk for packages and maps through it, and rip for the maps
// beside a game's music. It prints nothing: what cannot be read reaches the
// caller as a Failure, which the front words as its own.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Failure;

struct FoundFile {
    std::string path;      // as it is opened and printed
    std::string relative;  // below the folder named; the file's own name for a file named
};

struct WalkEvents {
    // A folder that cannot be read ("Cannot open folder DIR", the system's
    // reason beside it; `file` empty), or a folder named that holds no file
    // of the kinds asked for ("DIR holds no .umx files"; `file` is DIR).
    std::function<void(const std::string& file, const Failure& failure)> failed;
    // Whether to stop: asked before each folder and each of its entries.
    std::function<bool()> stopped;
};

// The kinds of file a walk looks for: their extensions, lowercase with the
// dot (a file's is compared without regard to case), and how a message
// names them ("DIR holds no WHAT").
struct FileKinds {
    std::vector<std::string> extensions;
    std::string what;
};
inline const FileKinds kPackageFiles{{".umx"}, ".umx files"};
// The maps of Unreal, Unreal Tournament and their mods, and of Deus Ex.
inline const FileKinds kMapFiles{{".unr", ".dx"}, "maps (.unr or .dx files)"};

// Whether `path`'s extension is one of `kinds`', any case.
bool IsKindOf(std::string_view path, const FileKinds& kinds);

// The files named, with every folder among them standing for the files of
// `kinds` anywhere under it, in sorted order. Symbolic links to folders are
// followed, each folder walked once however many ways lead to it, so that a
// link to an ancestor never walks for ever. A folder that cannot be read,
// and one that holds no such file, is told to events.failed and sets ok to
// false; events.stopped ends the walk.
std::vector<FoundFile> FilesIn(const std::vector<std::string>& named, const FileKinds& kinds,
                               const WalkEvents& events, bool& ok);
