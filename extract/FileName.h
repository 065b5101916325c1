#pragma once
// The one naming rule of every file umxtool writes for a module (extract,
// and render's default name), whichever reading found the module. The
// window's Save keeps its own (SavePath in Extract.h).
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

// Bytes kept free beyond a module's file name for what is added to it
// later: " (N)" where the name is taken, render's ".sectionN.opus".
inline constexpr std::size_t kNameSuffixRoom = 32;

// A file name as two parts: the type goes last, after a dot, and survives
// every shortening; " (N)" goes between them.
struct TModuleFileName {
    std::string Name;
    std::string Type;  // empty: no dot at all

    // "NAME.TYPE", or "NAME (N).TYPE" for n > 1.
    std::string Text(int n = 1) const;
};

// The file name of a module named rawName of type rawType (package bytes,
// Windows-1252) in a package at packagePath, for a folder whose names take
// at most `longest` bytes:
//  - the bytes are read as Windows-1252 and stored as UTF-8, so that the
//    path printed is the path on disk;
//  - control characters and the separators "/" and "\" become "_";
//  - an empty name, or one starting with a dot (hidden, or leading out of
//    the folder), is replaced by the package file's name without its
//    extension; where that too would be hidden, its dot becomes "_";
//  - the whole is cut, at a character's boundary, to `longest` less
//    kNameSuffixRoom bytes, the type kept whole unless it alone would take
//    more than half of them.
TModuleFileName ModuleFileName(std::string_view rawName, std::string_view rawType, const std::string& packagePath,
                               std::size_t longest);

// The file names a run has given, compared as a case-blind file system
// (Windows', macOS') compares them: no file of a run ever takes the name of
// another of the same run, wherever the files are copied to later.
class RunNames {
public:
    // The first of NAME.TYPE, NAME (2).TYPE, NAME (3).TYPE... in folder that
    // the run has not given, as a path.
    std::string Free(const std::string& folder, const TModuleFileName& name) const;
    // Marks path as given to a module of the run.
    void Take(const std::string& path);

private:
    std::set<std::string> taken_;  // paths, case folded
};

// Text with the letters Windows-1252 has (ASCII, Latin-1, Š Œ Ž Ÿ) in lower
// case; anything else as it is.
std::string FoldCase(std::string_view utf8);
