#include "rip/Ripping.h"

#include "operations/GameFolder.h"
#include "operations/TrackTags.h"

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
    std::string safe;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        safe += byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' ? '_' : c;
    }
    if (Trimmed(safe).empty())
        safe = std::string(fallback);
    if (!safe.empty() && safe[0] == '.')
        safe[0] = '_';
    return CutAtCharacter(safe, longest);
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
    // 255 bytes is what most file systems take of a name.
    return digits + " " + SafeName(title, "_", 200) + "." + std::string(extension);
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
