#include "Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "package/Failure.h"

namespace {

// Why standard output first failed to take what was written to it; the
// system says so only once, at the write that fails.
int outputError = 0;

// The buffer standard output goes through while a StandardOutput lives.
StandardOutput::Buffer* installed = nullptr;

void FlushOutput()
{
    errno = 0;
    std::cout.flush();
    if (installed != nullptr) {
        if (outputError == 0)
            outputError = installed->Error();
        return;
    }
    std::fflush(stdout);
    if (std::ferror(stdout) != 0 && outputError == 0)
        outputError = errno != 0 ? errno : EIO;
}

// Display columns of UTF-8 text, one a code point.
std::size_t Utf8Columns(const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::string TerminalText(const std::string& text)
{
    static const bool terminal = ::isatty(STDOUT_FILENO) != 0;
    return terminal ? Escaped(text) : text;
}

void ReportError(std::string_view message)
{
    FlushOutput();
    // One write: lines of several processes on one terminal never mix.
    const std::string line = "umxtool: " + ShownMessage(message) + "\n";
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cerr.flush();
}

void ReportNote(std::string_view message)
{
    ReportError("note: " + std::string(message));
}

void ReportFailure(const std::string& file, const Failure& failure)
{
    ReportError(FailureMessage(file, failure));
}

std::streambuf::int_type StandardOutput::Buffer::overflow(int_type c)
{
    if (!Drain())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int StandardOutput::Buffer::sync()
{
    return Drain() ? 0 : -1;
}

bool StandardOutput::Buffer::Drain()
{
    const char* at = pbase();
    auto left = static_cast<std::size_t>(pptr() - pbase());
    while (left > 0 && error_ == 0) {
        const ssize_t n = ::write(STDOUT_FILENO, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error_ = n < 0 ? errno : EIO;
        else {
            at += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    // After a failure what is written is dropped: it can only fail again,
    // and the reason is the first one's.
    setp(bytes_.data(), bytes_.data() + bytes_.size());
    return error_ == 0;
}

StandardOutput::StandardOutput() : previous_(std::cout.rdbuf(&buffer_))
{
    installed = &buffer_;
}

StandardOutput::~StandardOutput()
{
    std::cout.flush();
    std::cout.rdbuf(previous_);
    installed = nullptr;
}

int StandardOutputError()
{
    FlushOutput();
    return outputError;
}

std::string Clock(std::size_t frames, std::size_t rate)
{
    const std::size_t seconds = frames / rate;
    char text[32];
    std::snprintf(text, sizeof text, "%zu:%02zu", seconds / 60, seconds % 60);
    return text;
}

std::string Bar(std::size_t done, std::size_t total, std::size_t width)
{
    const std::size_t filled = total == 0 ? width : std::min(width, done * width / total);
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}

StatusLine::StatusLine() : shown_(::isatty(STDERR_FILENO) != 0) {}

std::size_t StatusLine::Columns() const
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col - 1u;
    return 79;
}

void StatusLine::Show(const std::string& full)
{
    if (!shown_)
        return;
    std::string text = Escaped(full);
    if (Utf8Columns(text) > Columns())
        text = FitTo(text, Columns());
    if (text == text_)
        return;
    // The new text first, then the rest of the old one cleared: the line is
    // never blank between two of them, so it does not flicker.
    std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
    std::fflush(stderr);
    text_ = text;
}

void StatusLine::Wipe()
{
    if (text_.empty())
        return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    text_.clear();
}
