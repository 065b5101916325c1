#pragma once
// What sections reads of a module and the lines it shows of it, shared by
// umxtool and the page. Standard library and the sound library only.
#include <string>
#include <vector>

#include "operations/Modules.h"
#include "operations/OpenPackage.h"
#include "operations/SoundTool.h"
#include "playback/Sound.h"

struct ModuleSections {
    std::string name;  // raw package bytes, as the export names it
    std::string type;
    SOUND_MUSIC_INFO info{};
    std::vector<SOUND_SECTION> sections;
};

// The module's facts and every section of it. Raises "Can't read the module
// (error code: ...)" and "Can't read section N (error code: ...)".
ModuleSections ReadSections(const LoadedMusic& music, std::string name, std::string type);

// The module `number` (from 1) of the open package, loaded and read.
// Raises what OpenPackage::Module, LoadModule and ReadSections raise.
ModuleSections ReadModuleSections(const OpenPackage& package, int number);

// Each module of the package, in the reading asked for, handed to `take` as
// soon as it is read, so that what was read before a failure is kept, with
// the package and its number there for reading more of it. Every module
// comes from the package's one open file.
template <class Take>
void ForEachModule(const std::string& path, bool fixed, Take&& take)
{
    const OpenPackage package(path, ReadingOf(fixed));
    const auto count = static_cast<int>(package.Tables().Music.size());
    for (int number = 1; number <= count; ++number)
        take(ReadModuleSections(package, number), package, number);
}

// "Name= ...", "Format= TYPE (DECODER'S NAME)", "Title= ...", "Channels= N",
// the heading "Section  Order  Duration  Loops" and a row for each section,
// "yes" where it loops back into itself and "no" where its end leaves it (an
// ending, which plays once): UTF-8, unescaped.
std::vector<std::string> SectionLines(const ModuleSections& module);
