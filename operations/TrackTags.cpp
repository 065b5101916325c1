/*
 * Builds the title and comment texts of an audio file's tags. A module's message goes through
 * FirstParagraph into TrackComment, and WithPlayedIn can then add the maps to that comment within
 * a byte limit.
 */
#include "operations/TrackTags.h"

std::string CutAtCharacter(std::string text, std::size_t most)
{
    if (text.size() <= most)
        return text;
    std::size_t end = most;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to where one
    // starts: "aé" is 3 bytes, and cut to 2 it leaves "a".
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

std::string TrackTitle(const std::string& title, const std::string& name, int section, int sections)
{
    // A title of nothing but blanks counts as none.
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
        // Blank lines before the first text are skipped.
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

std::string WithPlayedIn(const std::string& comment, const std::vector<std::string>& places, std::size_t most)
{
    if (places.empty())
        return comment;
    // The 1 is the line end between comment and list.
    const auto fits = [&](const std::string& line) { return comment.size() + 1 + line.size() <= most; };
    // The longest list that fits, cutting whole places from its end.
    std::string listed = "Played in: ";
    std::vector<std::size_t> ends;  // where the list ends after each place
    for (std::size_t i = 0; i < places.size(); ++i) {
        listed += (i == 0 ? "" : ", ") + places[i];
        ends.push_back(listed.size());
    }
    // Tries all places first, then one fewer each time. Of A, B and C, the second try reads
    // "Played in: A, B, and 1 more". The tail's length counts too, so each line is measured whole.
    for (std::size_t k = places.size(); k > 0; --k) {
        const std::size_t rest = places.size() - k;
        const std::string line = listed.substr(0, ends[k - 1]) + (rest == 0 ? "" : ", and " + std::to_string(rest) + " more");
        if (fits(line))
            return comment + "\n" + line;
    }
    // Reached when not even one place fits with its tail.
    const std::string counted =
        "Played in: " + std::to_string(places.size()) + (places.size() == 1 ? " map" : " maps");
    return fits(counted) ? comment + "\n" + counted : comment;
}
