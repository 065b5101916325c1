#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

// What may stand at a destination that a new file is to take the name of.
enum class Replace {
    Nothing,      // only a name that is free: an existing file is kept
    RegularFile,  // a regular file is replaced; nothing else ever is
};

// The file a Save, an extract or a render writes into before it may take
// the destination's name. It is made in the destination's folder without a
// name where the file system allows (O_TMPFILE), so that not even a killed
// process leaves it behind; elsewhere under a hidden name, removed again by
// the destructor until Commit succeeds. Taking the name is one link or
// rename that either replaces the old file whole or leaves it untouched.
//
// A folder, a symbolic link, a device, a FIFO or a socket at the destination
// is never replaced, whatever `replace` says: renaming over a device node or
// a link would destroy it, and its reader would get nothing.
//
// The one part of this folder that speaks POSIX: unnamed files, links made
// from a descriptor, permission bits and fsync have no standard form.
class PendingFile {
public:
    // Checks the destination, then creates the new, empty file. Raises
    // "Cannot open file <destination>" (with the reason) where something else
    // than a regular file stands there or no file can be made there, and
    // "<destination> exists (use --force to replace it)" where a file stands
    // there and `replace` is Nothing.
    //
    // `temp`, where given, is the one hidden name (a path beside the
    // destination) the file may have before it takes the destination's: a
    // caller that keeps a journal of what it writes records it first, so
    // that whatever stops the write, the next run knows the file for its own.
    explicit PendingFile(std::string destination, Replace replace = Replace::RegularFile, std::string temp = {});
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Raises "Cannot write file <destination>" unless every byte was stored.
    void Write(std::span<const char> bytes);

    // The open file, readable too, for writers that bring their own (an
    // audio encoder, and the tag writer that reads back what it wrote).
    // They must not close it.
    int Descriptor() const { return fd_; }

    // Makes the file durable (fsync), gives it the read, write and execute bits (0777) of the
    // file it replaces, takes the destination's name after checking the
    // destination once more as the constructor did, and makes the name
    // durable (fsync of the folder). Raises "Cannot write file <destination>"
    // where the data cannot be stored, and as the constructor does.
    void Commit();

private:
    [[noreturn]] void RaiseCannotWrite(int error) const;
    int OpenNamed();  // the errno of its last try where it fails
    void LinkInto(const std::string& name) const;
    void TakeName();

    std::string destination_;
    Replace replace_;
    std::filesystem::path folder_;
    std::filesystem::path temp_;  // empty while the file has no name
    std::string chosenTemp_;      // the caller's name for temp_, if any
    int fd_ = -1;
    bool committed_ = false;
};

// Raises as the PendingFile constructor does for what stands at
// destination; nothing is made. For checks before any work is done.
void CheckDestination(const std::string& destination, Replace replace);

// The most bytes a name in folder may take (NAME_MAX): what the folder's
// file system says, or 255, the common limit, where it says nothing.
std::size_t LongestName(const std::string& folder);
