#include "extract/PendingFile.h"

#include <cerrno>
#include <random>
#include <system_error>

#include "package/Failure.h"
#include "package/FileKind.h"

namespace fs = std::filesystem;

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

[[noreturn]] void RaiseExists(const std::string& destination)
{
    throw Failure(destination + " exists (use --force to replace it)");
}

}  // namespace

void CheckDestination(const std::string& destination, Replace replace)
{
    std::error_code ec;
    // The link itself, not what it leads to: a link is never written through.
    const fs::file_status status = fs::symlink_status(destination, ec);
    if (status.type() == fs::file_type::not_found)
        return;
    if (ec)
        RaiseCannotOpen(destination, SystemReason(ec.value()));
    if (status.type() != fs::file_type::regular)
        RaiseCannotOpen(destination, NotRegularReason(status));
    if (replace == Replace::Nothing)
        RaiseExists(destination);
}

PendingFile::PendingFile(std::string destination, Replace replace)
    : destination_(std::move(destination)), replace_(replace)
{
    CheckDestination(destination_, replace_);
    const fs::path folder = fs::path(destination_).parent_path();
    std::mt19937 random(std::random_device{}());
    int error = 0;
    for (int i = 0; i < kNameTries && !file_; ++i) {
        temp_ = folder / TempName(random);
        // "x": never open a file that is already there, whoever made it.
        errno = 0;
        file_.reset(std::fopen(temp_.c_str(), "wbx"));
        error = errno;
        if (!file_ && error != EEXIST)
            break;
    }
    if (!file_) {
        temp_.clear();
        RaiseCannotOpen(destination_, SystemReason(error));
    }
    // Writers hand over whole chunks: a stdio buffer would only add a copy,
    // and would hide a full disk until the close.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
}

PendingFile::~PendingFile()
{
    file_.reset();
    if (!committed_ && !temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
}

void PendingFile::RaiseCannotWrite(int error) const
{
    throw Failure(kCannotWriteFile + destination_, error != 0 ? SystemReason(error) : std::string());
}

void PendingFile::Write(std::span<const char> bytes)
{
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
        RaiseCannotWrite(errno);
}

void PendingFile::Commit()
{
    errno = 0;
    if (std::fflush(file_.get()) != 0)
        RaiseCannotWrite(errno);
    // A close can be the first to learn that the data did not fit.
    errno = 0;
    if (std::fclose(file_.release()) != 0)
        RaiseCannotWrite(errno);
    TakeName();
    committed_ = true;
}

void PendingFile::TakeName()
{
    // What stands there may have changed while the file was written.
    CheckDestination(destination_, replace_);
    std::error_code ec;
    if (replace_ == Replace::Nothing) {
        // A hard link takes the name only while it is free, in one step.
        fs::create_hard_link(temp_, destination_, ec);
        if (ec == std::errc::file_exists)
            RaiseExists(destination_);
        if (!ec) {
            fs::remove(temp_, ec);
            return;
        }
        // A file system without hard links: the check above has to do.
        ec.clear();
    }
    fs::rename(temp_, destination_, ec);
    if (ec)
        RaiseCannotOpen(destination_, SystemReason(ec.value()));
}
