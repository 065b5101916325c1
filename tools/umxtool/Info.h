#pragma once
// What info prints, per file, for each of the two readings. Each returns
// whether the file was read without a failure.
#include <span>
#include <string>

bool PrintFixedLines(const std::string& path, bool withHeading);
bool PrintFixedJson(const std::string& path);
bool PrintTableLines(const std::string& path, bool withHeading);
bool PrintTableJson(const std::string& path);

// The five bytes of a package's ID as ten hex digits.
std::string Hex(std::span<const char> bytes);

// On a terminal, bytes 0x01 to 0x1F and 0x7F as "\xHH", so that no byte of
// a package can move the cursor or ring the bell; elsewhere, as they are.
std::string TerminalText(const std::string& text);
