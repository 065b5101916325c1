#pragma once
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

// The file a Save writes into before it may take the destination's name.
// It lives in the destination's folder, so that taking the name is one
// rename that either replaces the old file whole or leaves it untouched.
// Until Commit succeeds, the destructor removes it again.
class PendingFile {
public:
    // Creates a new, empty file with a name of its own beside destination.
    // Raises "Cannot open file <destination>" where no file can be made there.
    explicit PendingFile(std::string destination);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Raises "Cannot write file <destination>" unless every byte was stored.
    void Write(std::span<const char> bytes);

    // Flushes and closes the file ("Cannot write file <destination>" where
    // that fails), then renames it over destination ("Cannot open file
    // <destination>" where the name cannot be taken).
    void Commit();

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    [[noreturn]] void RaiseCannotWrite() const;

    std::string destination_;
    std::filesystem::path temp_;
    std::unique_ptr<std::FILE, Closer> file_;
    bool committed_ = false;
};
