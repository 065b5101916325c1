#pragma once
// How umxtool ends, and what info and sections print for each file. What
// it says on standard error is Terminal.h's.
#include <functional>
#include <string>
#include <vector>

#include "Terminal.h"
#include "UsageError.h"

// Exit statuses: 0 all went well, 1 a file failed (the others were still
// done), 2 the command line was wrong and nothing was done, 130 Ctrl-C.
inline constexpr int kFileFailedStatus = 1;
inline constexpr int kUsageStatus = 2;
inline constexpr int kInterruptedStatus = 130;

// What info and sections print for each of `files`, and the exit status:
// `json` of each (which says whether the file was read), or its `lines`,
// whose Failure is reported. With several files, each one's lines come under
// a heading "FILE:" and are followed by a blank line, whether or not it
// could be read; on a terminal the heading is escaped as the lines are.
int PrintEachFile(const std::vector<std::string>& files, bool asJson,
                  const std::function<bool(const std::string&)>& json,
                  const std::function<void(const std::string&)>& lines);

// Flushes standard output. A failure to write it (a full disk, a closed
// pipe's reader) is reported with the system's reason and gives exit
// status 1 where `status` was 0.
int FinishStandardOutput(int status);
