#pragma once
// What umxtool says on standard error, and how it ends.
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class Failure;

// Exit statuses: 0 all went well, 1 a file failed (the others were still
// done), 2 the command line was wrong and nothing was done, 130 Ctrl-C.
inline constexpr int kFileFailedStatus = 1;
inline constexpr int kUsageStatus = 2;
inline constexpr int kInterruptedStatus = 130;

// A command line that cannot be carried out, found after parsing (a render
// format this build cannot write): reported like CLI11's own usage errors.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Prints "umxtool: MESSAGE" on standard error, after whatever standard
// output already holds. MESSAGE may hold raw package bytes.
void ReportError(std::string_view message);

// "umxtool: FILE: MESSAGE (REASON)": FILE is left out when MESSAGE already
// names it, or when it is empty; the reason when the failure has none.
void ReportFailure(const std::string& file, const Failure& failure);

// What info and sections print for each of `files`, and the exit status:
// `json` of each (which says whether the file was read), or its `lines`,
// whose Failure is reported. With several files, each one's lines come under
// a heading "FILE:" and are followed by a blank line, whether or not it
// could be read.
int PrintEachFile(const std::vector<std::string>& files, bool asJson,
                  const std::function<bool(const std::string&)>& json,
                  const std::function<void(const std::string&)>& lines);

// Flushes standard output. A failure to write it (a full disk, a closed
// pipe's reader) is reported with the system's reason and gives exit
// status 1 where `status` was 0.
int FinishStandardOutput(int status);
