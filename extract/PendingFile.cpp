#include "extract/PendingFile.h"

#include <cerrno>
#include <random>
#include <system_error>

#include "package/Failure.h"

namespace {

// Enough tries that only a folder where files cannot be made at all fails.
constexpr int kNameTries = 100;

std::string TempName(std::mt19937& random)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    // A hidden name of fixed length: a long destination name cannot make it
    // too long, and a file manager does not show it while it is written.
    std::string name = ".umx-save-";
    for (int i = 0; i < 12; ++i)
        name += kDigits[random() % 16];
    return name + ".tmp";
}

}  // namespace

PendingFile::PendingFile(std::string destination) : destination_(std::move(destination))
{
    const std::filesystem::path folder = std::filesystem::path(destination_).parent_path();
    std::mt19937 random(std::random_device{}());
    for (int i = 0; i < kNameTries && !file_; ++i) {
        temp_ = folder / TempName(random);
        // "x": never open a file that is already there, whoever made it.
        errno = 0;
        file_.reset(std::fopen(temp_.c_str(), "wbx"));
        if (!file_ && errno != EEXIST)
            break;
    }
    if (!file_) {
        temp_.clear();
        RaiseCannotOpen(destination_);
    }
    // The copy writes whole 64 KiB chunks: a stdio buffer would only add a
    // copy, and would hide a full disk until the close.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
}

PendingFile::~PendingFile()
{
    file_.reset();
    if (!committed_ && !temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
    }
}

void PendingFile::RaiseCannotWrite() const
{
    throw Failure(kCannotWriteFile + destination_);
}

void PendingFile::Write(std::span<const char> bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
        RaiseCannotWrite();
}

void PendingFile::Commit()
{
    if (std::fflush(file_.get()) != 0)
        RaiseCannotWrite();
    // A close can be the first to learn that the data did not fit.
    if (std::fclose(file_.release()) != 0)
        RaiseCannotWrite();
    std::error_code ec;
    std::filesystem::rename(temp_, destination_, ec);
    if (ec)
        RaiseCannotOpen(destination_);
    committed_ = true;
}
