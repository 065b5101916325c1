#pragma once
// What info prints, per file, for each of the two readings. The lines
// raise a Failure where the file cannot be read; the JSON objects carry it,
// and return whether the file was read without one.
#include <span>
#include <string>

#include "Terminal.h"  // TerminalText

void PrintFixedLines(const std::string& path);
bool PrintFixedJson(const std::string& path);
void PrintTableLines(const std::string& path);
bool PrintTableJson(const std::string& path);

// The five bytes of a package's ID as ten hex digits.
std::string Hex(std::span<const char> bytes);
