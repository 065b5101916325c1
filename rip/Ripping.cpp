#include "rip/Ripping.h"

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

// The first `most` bytes of UTF-8 text, not cutting a character in two.
std::string CutAtCharacter(std::string text, std::size_t most)
{
    if (text.size() <= most)
        return text;
    std::size_t end = most;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

std::string Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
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

std::string TrackTitle(const std::string& title, const std::string& name, int section, int sections)
{
    std::string text = Trimmed(title).empty() ? name : Trimmed(title);
    if (sections > 1)
        text += " (Section " + std::to_string(section) + ")";
    return text;
}

std::string FirstParagraph(std::string_view message, std::size_t most)
{
    std::string paragraph;
    bool started = false;
    std::size_t at = 0;
    while (at <= message.size()) {
        std::size_t end = message.find_first_of("\r\n", at);
        if (end == std::string_view::npos)
            end = message.size();
        const std::string line = Trimmed(message.substr(at, end - at));
        if (line.empty()) {
            if (started)
                break;  // a blank line after text ends the paragraph
        } else {
            paragraph += (started ? " " : "") + line;
            started = true;
        }
        // "\r\n" is one line end.
        at = end + (end + 1 < message.size() && message[end] == '\r' && message[end + 1] == '\n' ? 2 : 1);
    }
    return CutAtCharacter(paragraph, most);
}

std::string TrackComment(const std::string& packageFile, const std::string& module, const std::string& paragraph)
{
    std::string comment = packageFile + ", module " + module;
    if (!paragraph.empty())
        comment += "\n" + paragraph;
    return comment;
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
