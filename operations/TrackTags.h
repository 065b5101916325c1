#pragma once
// What an audio file of one section says of itself: its title and comment,
// for umxtool render, each track of a rip and the page's render alike.
// Standard library only.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The title tag: the module's title, else its name, and " (Section K)"
// where it holds several sections.
std::string TrackTitle(const std::string& title, const std::string& name, int section, int sections);

// A module's message cut to its first paragraph, its lines joined by
// spaces, at most `most` bytes (at a character's end): for a tag's comment.
std::string FirstParagraph(std::string_view message, std::size_t most = 500);

// The comment tag: "PACKAGE.umx, module NAME", and the message's first
// paragraph on a line of its own where there is one.
std::string TrackComment(const std::string& packageFile, const std::string& module, const std::string& paragraph);

// The most bytes a comment tag holds: enough for the package, the message's
// paragraph and a list of maps, little enough that a retag of a FLAC file
// still fits its padding.
inline constexpr std::size_t kMostCommentBytes = 1500;

// `comment` with a line "Played in: PLACE, PLACE, ..." after it (the maps
// that play the track, "TITLE (FILE)"), as many of them as keep the whole
// within `most` bytes and ", and N more" for the rest; the comment itself is
// never cut. Nothing is added without places, or where not even "Played in:
// N maps" fits. UTF-8 in, UTF-8 out: places are kept whole.
std::string WithPlayedIn(const std::string& comment, const std::vector<std::string>& places,
                         std::size_t most = kMostCommentBytes);

// Text without the spaces and line ends around it.
std::string Trimmed(std::string_view text);

// The first `most` bytes of UTF-8 text, not cutting a character in two.
std::string CutAtCharacter(std::string text, std::size_t most);
