#include "Report.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "PathText.h"
#include "package/Failure.h"
#include "package/FileKind.h"

namespace {

// Why standard output first failed to take what was written to it; the
// system says so only once, at the write that fails.
int outputError = 0;

void FlushOutput()
{
    errno = 0;
    std::cout.flush();
    std::fflush(stdout);
    if (std::ferror(stdout) != 0 && outputError == 0)
        outputError = errno != 0 ? errno : EIO;
}

}  // namespace

void ReportError(std::string_view message)
{
    FlushOutput();
    // One write: lines of several processes on one terminal never mix.
    const std::string line = "umxtool: " + PathText(message) + "\n";
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void ReportFailure(const std::string& file, const Failure& failure)
{
    std::string text = failure.what();
    if (!file.empty() && text.find(file) == std::string::npos)
        text = file + ": " + text;
    if (!failure.Reason().empty())
        text += " (" + failure.Reason() + ")";
    ReportError(text);
}

int PrintEachFile(const std::vector<std::string>& files, bool asJson,
                  const std::function<bool(const std::string&)>& json,
                  const std::function<void(const std::string&)>& lines)
{
    const bool headings = files.size() > 1;
    bool ok = true;
    for (const std::string& path : files) {
        if (asJson) {
            ok = json(path) && ok;
            continue;
        }
        if (headings)
            std::cout << PathText(path) << ":\n";
        try {
            lines(path);
        } catch (const Failure& f) {
            ReportFailure(path, f);
            ok = false;
        }
        if (headings)
            std::cout << '\n';
    }
    return ok ? 0 : kFileFailedStatus;
}

int FinishStandardOutput(int status)
{
    FlushOutput();
    if (outputError == 0)
        return status;
    std::cerr << "umxtool: Cannot write standard output (" << SystemReason(outputError) << ")" << std::endl;
    return status == 0 ? kFileFailedStatus : status;
}
