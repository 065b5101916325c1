#pragma once
// What rip decides around the music it renders: the album's name, each
// track's file name, title and comment, and the playlist. Standard library
// only.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "operations/TrackTags.h"

// The album a rip of `firstPath` makes by default: the name of the folder
// above the first "Music" folder on its way (any case; "DeusEx/Music/..."
// gives "DeusEx"), else the path's own name without a ".umx". Relative
// paths are taken from the current folder; links are not followed.
std::string DefaultAlbum(const std::string& firstPath);

// The most bytes of a file's or folder's name that every system takes:
// ext4, APFS and NTFS, and FAT and exFAT (255 UTF-16 units, never more than
// as many UTF-8 bytes).
inline constexpr std::size_t kLongestName = 255;

// `name` as one folder's or file's name that Windows, macOS, Linux and a
// phone's FAT or exFAT card all take as it is: control characters and
// < > : " / \ | ? * become "_", a leading dot too (no hidden album, no way
// out of the folder); trailing dots and spaces go; a device name of
// Windows ("CON", "nul.txt", "COM1 .flac", any case) gets a "_" after it
// ("CON_", "nul_.txt"). UTF-8 in, UTF-8 out, cut at a character's end to
// `longest` bytes (kLongestName at most). Where nothing is left, `fallback`
// made safe the same way.
std::string SafeName(std::string_view name, std::string_view fallback, std::size_t longest);

// What each module of an album is called before its sections are: its own
// title where no other module of the album has the same, else
// "TITLE (PACKAGE)"; without a title, its package's name. All UTF-8.
struct TitleSource {
    std::string title;    // the module's, trimmed or not
    std::string package;  // the first package's name, without ".umx"
};
std::vector<std::string> AlbumTitles(const std::vector<TitleSource>& modules);

// "NN TITLE.EXT", NN having `width` digits at least, the whole made safe as
// SafeName makes it (TITLE "_" where nothing of it is left) and at most
// kLongestName bytes, TITLE cut to 200. The title is the track's title tag,
// so that the file is named by what its tag says; the tag keeps it whole.
std::string TrackFileName(int number, int width, const std::string& title, std::string_view extension);

// ALBUM.m3u8: the tracks in order, by their names beside it.
struct PlaylistEntry {
    std::string file;
    double seconds = 0;
    std::string title;
};
std::string Playlist(const std::vector<PlaylistEntry>& entries);
