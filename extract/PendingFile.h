#pragma once
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

// What may stand at a destination that a new file is to take the name of.
enum class Replace {
    Nothing,      // only a name that is free: an existing file is kept
    RegularFile,  // a regular file is replaced; nothing else ever is
};

// The file a Save, an extract or a render writes into before it may take
// the destination's name. It lives in the destination's folder, so that
// taking the name is one rename that either replaces the old file whole or
// leaves it untouched. Until Commit succeeds, the destructor removes it again.
//
// A folder, a symbolic link, a device, a FIFO or a socket at the destination
// is never replaced, whatever `replace` says: renaming over a device node or
// a link would destroy it, and its reader would get nothing.
class PendingFile {
public:
    // Checks the destination, then creates a new, empty file with a name of
    // its own beside it. Raises "Cannot open file <destination>" (with the
    // reason) where something else than a regular file stands there or no
    // file can be made there, and "<destination> exists (use --force to
    // replace it)" where a file stands there and `replace` is Nothing.
    explicit PendingFile(std::string destination, Replace replace = Replace::RegularFile);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Raises "Cannot write file <destination>" unless every byte was stored.
    void Write(std::span<const char> bytes);

    // The open file, for writers that bring their own (an audio encoder).
    // Unbuffered; they must not close it.
    std::FILE* Stream() const { return file_.get(); }

    // Flushes and closes the file ("Cannot write file <destination>" where
    // that fails), then gives it the destination's name, checking the
    // destination once more as the constructor did.
    void Commit();

    [[noreturn]] void RaiseCannotWrite(int error) const;

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    void TakeName();

    std::string destination_;
    Replace replace_;
    std::filesystem::path temp_;
    std::unique_ptr<std::FILE, Closer> file_;
    bool committed_ = false;
};

// Raises as the PendingFile constructor does for what stands at
// destination; nothing is made. For checks before any work is done.
void CheckDestination(const std::string& destination, Replace replace);
