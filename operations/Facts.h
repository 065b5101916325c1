#pragma once
// What info shows of a package read by its tables, as text: the five lines
// of each module, which umxtool prints and the page shows, and the note on
// where the window reads instead, which only umxtool info gives, and only
// where asked (--fixed, -v): the window's reading stays with the window.
// Standard library only.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "package/PackageTables.h"

class InputFile;
class OpenPackage;

// "ID= ...", "File Name= ...", "File Type= ...", "File Size= N", "File
// Pos= N": UTF-8 (the package's bytes read as Windows-1252), unescaped.
std::array<std::string, 5> FactLines(const TPackageTables& tables, const TMusicExport& module);

// "PATH: the window reads File Pos= N here" where the window, reading its
// fixed places of the same open file, would look elsewhere for the first
// module; nothing where it agrees or its reading fails.
std::optional<std::string> WindowReadingNote(const OpenPackage& package);
// The same from the window's reading, `windowFilePos` of `file` open on
// `path`: nothing where the tables cannot be read or hold no music.
std::optional<std::string> WindowReadingNote(const InputFile& file, const std::string& path,
                                             std::int32_t windowFilePos);

// Bytes as lower-case hex digits, two a byte: an ID, a GUID.
std::string Hex(std::span<const char> bytes);
