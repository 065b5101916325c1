#include "rip/Ripping.h"

#include "operations/TrackTags.h"

#include <cctype>
#include <cmath>
#include <filesystem>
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
    std::error_code ec;
    fs::path path = fs::weakly_canonical(fs::absolute(firstPath, ec), ec);
    if (ec)
        path = fs::path(firstPath).lexically_normal();
    std::string previous;
    for (const fs::path& part : path.relative_path()) {
        if (SameLetters(part.string(), "Music") && !previous.empty())
            return previous;
        previous = part.string();
    }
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

std::string TrackFileName(int number, int width, const std::string& module, int section, int sections,
                          std::string_view extension)
{
    std::string digits = std::to_string(number);
    if (digits.size() < static_cast<std::size_t>(width))
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    std::string name = digits + " " + module;
    if (sections > 1)
        name += " - Section " + std::to_string(section);
    return name + "." + std::string(extension);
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
