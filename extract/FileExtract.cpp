#include <filesystem>
#include <system_error>

#include "extract/Extract.h"
#include "extract/PendingFile.h"
#include "extract/StreamCopy.h"
#include "package/Failure.h"
#include "package/InputFile.h"

namespace {

// Names that no copy could ever take, refused before anything is read or
// made: anything but a regular file (the bare "." of a Save before any Open
// among them), and a name holding "\", which separates folders where the
// names come from.
void RefuseUnusableName(const std::string& destination, Replace replace)
{
    if (std::filesystem::path(destination).filename().string().find('\\') != std::string::npos)
        RaiseCannotOpen(destination);
    CheckDestination(destination, replace);
}

}  // namespace

void FileExtract(const std::string& source, const std::string& destination, std::int32_t pos,
                 std::int32_t count, Replace replace, const std::function<bool()>& interrupted)
{
    // A negative length or start is a damaged package: nothing to read, and
    // nothing must be made for it.
    if (count < 0 || (count > 0 && pos < 0))
        throw Failure(kRangeCheckError);

    // The source first: a package that is gone must not cost the old file.
    const InputFile in(source);
    RefuseUnusableName(destination, replace);
    // A source known to be short fails before anything is written; one that
    // shrinks while it is copied is caught by the reads below.
    if (count > 0 && in.Size() < std::int64_t{pos} + count)
        throw Failure(kUnexpectedEndOfFile + source);

    PendingFile out(destination, replace);
    CopyRange(in, source, pos, count, out, interrupted);
    out.Commit();
}
