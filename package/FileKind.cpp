/*
 * Turns what the system reports about a file into words for a failure. The mode of an open
 * descriptor goes through StatusOfMode and its result into NotRegularReason, while errno values go
 * straight to SystemReason.
 */
#include "package/FileKind.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

std::string NotRegularReason(const std::filesystem::file_status& status)
{
    namespace fs = std::filesystem;
    switch (status.type()) {
    // A missing path has no kind to name, so it takes the system's words for ENOENT.
    case fs::file_type::not_found: return SystemReason(ENOENT);
    case fs::file_type::directory: return "it is a folder";
    case fs::file_type::symlink: return "it is a symbolic link";
    case fs::file_type::block:
    case fs::file_type::character: return "it is a device";
    case fs::file_type::fifo: return "it is a FIFO";
    case fs::file_type::socket: return "it is a socket";
    default: return "it is not a regular file";
    }
}

std::string SystemReason(int error)
{
    return std::generic_category().message(error);
}

std::filesystem::file_status StatusOfMode(unsigned mode)
{
    namespace fs = std::filesystem;
    if (S_ISDIR(mode))
        return fs::file_status(fs::file_type::directory);
    // Both device kinds become character, which loses nothing: NotRegularReason words the two
    // alike.
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return fs::file_status(fs::file_type::character);
    if (S_ISFIFO(mode))
        return fs::file_status(fs::file_type::fifo);
    if (S_ISSOCK(mode))
        return fs::file_status(fs::file_type::socket);
    if (S_ISREG(mode))
        return fs::file_status(fs::file_type::regular);
    return fs::file_status(fs::file_type::unknown);
}
