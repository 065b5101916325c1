#pragma once
// The game a package belongs to, by where it lies: a game keeps its music in
// a folder named "Music" (any case) beside its System folder, so the folder
// holding that one is named for the game ("DeusEx/Music/Intro.umx" is
// DeusEx's). rip names its album so, and the page shows it. Standard library
// only.
#include <string>

// The name of the folder above the first "Music" folder on `path`, as the
// path is written (not resolved: a relative path says only what it names);
// "" where no folder with a name stands above one.
std::string GameFolder(const std::string& path);
