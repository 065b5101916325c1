/*
 * Goes through the parts of a path as text, remembering the part before, until one equals "music"
 * in any case; the disk is never asked.
 */
#include "operations/GameFolder.h"

#include <cctype>
#include <filesystem>
#include <string_view>

namespace {

bool IsMusicFolder(std::string_view name)
{
    constexpr std::string_view kMusic = "music";
    if (name.size() != kMusic.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != kMusic[i])
            return false;
    return true;
}

}  // namespace

std::string GameFolder(const std::string& path)
{
    std::string previous;
    // relative_path() drops the root, so "/Music/a.umx" has nothing above its Music and gives "".
    for (const std::filesystem::path& part : std::filesystem::path(path).lexically_normal().relative_path()) {
        const std::string name = part.string();
        if (IsMusicFolder(name) && !previous.empty())
            return previous;
        // ".." names no folder of its own: "../Music" says nothing of a game.
        previous = name == ".." || name == "." ? "" : name;
    }
    return "";
}
