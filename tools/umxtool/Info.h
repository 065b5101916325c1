#pragma once
// What info prints, per file, for each of the two readings. The lines
// raise a Failure where the file cannot be read; the JSON objects carry it,
// and return whether the file was read without one.
#include <functional>
#include <string>

#include "operations/Facts.h"  // Hex
#include "Terminal.h"  // TerminalText

struct ListOptions;

// What info and sections print for each package the command line names, a
// folder standing for every package under it (PrintEachFile), and the exit
// status. An allocation failure is a failure of its file.
int EachPackage(const ListOptions& options, const std::function<bool(const std::string&)>& json,
                const std::function<void(const std::string&)>& lines);

// The lines of each reading; where `noted`, a note on standard error where
// the window reads the first module elsewhere than the tables put it.
void PrintFixedLines(const std::string& path, bool noted);
bool PrintFixedJson(const std::string& path);
void PrintTableLines(const std::string& path, bool noted);
bool PrintTableJson(const std::string& path);
