#include "package/InputFile.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "package/Failure.h"
#include "package/FileKind.h"

InputFile::InputFile(const std::string& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(std::filesystem::path(path), ec);
    if (!std::filesystem::is_regular_file(status))
        RaiseCannotOpen(path, ec && status.type() != std::filesystem::file_type::not_found ? SystemReason(ec.value())
                                                                                            : NotRegularReason(status));
    errno = 0;
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (!file_)
        RaiseCannotOpen(path, SystemReason(errno));
    // Reads are positioned and mostly large: stdio's own buffer only adds a copy.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
}

std::int64_t InputFile::Size() const
{
    at_ = -1;
    if (std::fseek(file_.get(), 0, SEEK_END) != 0)
        return 0;
    const long size = std::ftell(file_.get());
    return size < 0 ? 0 : size;
}

std::size_t InputFile::ReadAt(std::int64_t pos, std::span<char> into) const
{
    std::size_t got = 0;
    if (pos >= 0 && (pos == at_ || std::fseek(file_.get(), static_cast<long>(pos), SEEK_SET) == 0))
        got = std::fread(into.data(), 1, into.size(), file_.get());
    at_ = got == into.size() ? pos + static_cast<std::int64_t>(got) : -1;
    std::fill(into.begin() + static_cast<std::ptrdiff_t>(got), into.end(), '\0');
    return got;
}
