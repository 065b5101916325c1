#pragma once
#include <filesystem>
#include <string>

// Why a path is not a file to read or to replace, in words for a failure's
// reason: "it is a folder", "it is a symbolic link", "it is a device", "it
// is a FIFO", "it is a socket", or the system's words for a missing path.
std::string NotRegularReason(const std::filesystem::file_status& status);

// The kind of an open file by its stat's st_mode, as NotRegularReason takes
// it: judged on the descriptor that reads it, not on a path.
std::filesystem::file_status StatusOfMode(unsigned mode);

// The system's words for an errno value, e.g. "No such file or directory".
std::string SystemReason(int error);
