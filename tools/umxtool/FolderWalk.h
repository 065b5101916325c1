#pragma once
// The packages a command line names: files as they are, and folders for
// every .umx file under them.
#include <string>
#include <vector>

struct FoundPackage {
    std::string path;      // as it is opened and printed
    std::string relative;  // below the folder named; the file's own name for a file named
};

// The files named, with every folder among them standing for the .umx files
// (any case) anywhere under it, in sorted order. Symbolic links to folders
// are followed, each folder walked once however many ways lead to it, so
// that a link to an ancestor never walks for ever. A folder that cannot be
// read, and one that holds no package, is reported ("Cannot open folder
// DIR (REASON)", "DIR holds no .umx files") and sets ok to false; Ctrl-C,
// when caught, ends the walk.
std::vector<FoundPackage> PackagesIn(const std::vector<std::string>& named, bool& ok);
