/*
 * Turns the paths a command was given into the packages or maps they stand for, through one walk
 * that reports failures and asks whether an interrupt has come.
 */
#include "FolderWalk.h"

#include "Interrupts.h"
#include "Report.h"
#include "package/Failure.h"

WalkEvents ReportedWalk()
{
    return {[](const std::string& file, const Failure& failure) { ReportFailure(file, failure); },
            [] { return Interrupted(); }};
}

std::vector<FoundPackage> PackagesIn(const std::vector<std::string>& named, bool& ok)
{
    return FilesIn(named, kPackageFiles, ReportedWalk(), ok);
}

std::vector<FoundFile> MapsIn(const std::vector<std::string>& named, bool& ok)
{
    return FilesIn(named, kMapFiles, ReportedWalk(), ok);
}
