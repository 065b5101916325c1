#include "Report.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "PathText.h"
#include "package/Failure.h"
#include "package/FileKind.h"

void ReportError(std::string_view message)
{
    std::cout.flush();
    std::cerr << "umxtool: " << PathText(message) << std::endl;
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

int FinishStandardOutput(int status)
{
    errno = 0;
    std::cout.flush();
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (!failed)
        return status;
    const int error = errno;
    std::cerr << "umxtool: Cannot write standard output"
              << (error != 0 ? " (" + SystemReason(error) + ")" : std::string()) << std::endl;
    return status == 0 ? kFileFailedStatus : status;
}
