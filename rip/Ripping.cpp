#include "rip/Ripping.h"

#include "operations/GameFolder.h"
#include "operations/TrackTags.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool SameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Windows, and every card a phone or player formats (FAT, exFAT), refuse
// these in a name; macOS shows ":" as "/".
bool Refused(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}

// The end of the device name that `name` is, before any extension, or 0:
// Windows opens the device for "NUL", "nul.flac" or "CON .txt" alike,
// whatever the case, and no file of such a name can be made or copied there.
std::size_t DeviceNameEnd(std::string_view name)
{
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"})
        if (SameLetters(base, device))
            return base.size();
    if (base.size() < 4 || !(SameLetters(base.substr(0, 3), "COM") || SameLetters(base.substr(0, 3), "LPT")))
        return 0;
    // Windows counts the superscripts ¹ ² ³ among the port numbers too.
    const std::string_view port = base.substr(3);
    const bool digit = port.size() == 1 && port[0] >= '1' && port[0] <= '9';
    return digit || port == "\u00B9" || port == "\u00B2" || port == "\u00B3" ? base.size() : 0;
}

void DropTrailingDotsAndSpaces(std::string& name)
{
    // Windows drops them from a name it is given: the file would be named
    // otherwise than rip and its playlist say, or clash with one that is.
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
}

std::string Tidied(std::string_view name, std::size_t longest)
{
    std::string safe;
    for (const char c : name)
        safe += Refused(c) ? '_' : c;
    if (!safe.empty() && safe[0] == '.')
        safe[0] = '_';  // no hidden album, no way out of the folder
    safe = CutAtCharacter(std::move(safe), longest);
    DropTrailingDotsAndSpaces(safe);
    if (const std::size_t end = DeviceNameEnd(safe); end != 0) {
        // Room for the "_" first, so that the cut cannot take it again.
        safe = CutAtCharacter(std::move(safe), longest == 0 ? 0 : longest - 1);
        safe.insert(std::min(end, safe.size()), 1, '_');
        DropTrailingDotsAndSpaces(safe);
    }
    return safe;
}

}  // namespace

std::string DefaultAlbum(const std::string& firstPath)
{
    // As the path was given, links not followed: a Music folder linked in
    // from elsewhere is still the game's whose folder holds it.
    std::error_code ec;
    fs::path path = fs::absolute(firstPath, ec);
    path = (ec ? fs::path(firstPath) : path).lexically_normal();
    if (std::string game = GameFolder(path.string()); !game.empty())
        return game;
    fs::path own = path.filename().empty() ? path.parent_path().filename() : path.filename();
    if (SameLetters(own.extension().string(), ".umx"))
        own = own.stem();
    return own.string();
}

std::string SafeName(std::string_view name, std::string_view fallback, std::size_t longest)
{
    std::string safe = Tidied(name, longest);
    return safe.empty() ? Tidied(fallback, longest) : safe;
}

std::vector<std::string> AlbumTitles(const std::vector<TitleSource>& modules)
{
    std::map<std::string, int> uses;
    for (const TitleSource& module : modules)
        if (const std::string title = Trimmed(module.title); !title.empty())
            ++uses[title];
    std::vector<std::string> titles;
    for (const TitleSource& module : modules) {
        const std::string title = Trimmed(module.title);
        if (title.empty())
            titles.push_back(module.package);
        else if (uses[title] > 1)
            titles.push_back(title + " (" + module.package + ")");
        else
            titles.push_back(title);
    }
    return titles;
}

std::string TrackFileName(int number, int width, const std::string& title, std::string_view extension)
{
    std::string digits = std::to_string(number);
    if (digits.size() < static_cast<std::size_t>(width))
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    const std::string dotted = "." + std::string(extension);
    // The title cut to 200 bytes, as rips have always cut it: a long title
    // keeps the name earlier rips gave it, and rip's hidden names for a
    // file on the move still fit. The whole name is safe, not the title
    // alone, so that a title such as "Aux" keeps its own name.
    std::string name = SafeName(digits + " " + CutAtCharacter(title, 200), {}, kLongestName - dotted.size());
    if (name.size() <= digits.size())
        name = digits + " _";  // nothing of the title was left
    return name + dotted;
}

std::string Playlist(const std::vector<PlaylistEntry>& entries)
{
    std::string text = "#EXTM3U\n";
    for (const PlaylistEntry& entry : entries) {
        // A title is the module's own text: a line end in it would end the entry.
        std::string title = entry.title;
        for (char& c : title)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = ' ';
        text += "#EXTINF:" + std::to_string(std::lround(entry.seconds)) + "," + title + "\n";
        text += entry.file + "\n";
    }
    return text;
}
