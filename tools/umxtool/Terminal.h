#pragma once
// Everything umxtool writes for a person to read rather than as data: its
// messages on standard error, the status line, and text that standard output
// shows on a terminal. A package's bytes and a path's may hold anything;
// here none of it can move the cursor, ring the bell or give the terminal a
// command.
#include <array>
#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

#include "operations/Messages.h"

class Failure;

// Text for standard output: escaped on a terminal, elsewhere as it is, for
// what reads a pipe takes it as data.
std::string TerminalText(const std::string& text);

// "umxtool: MESSAGE" on standard error, after whatever standard output
// already holds. MESSAGE may hold raw package bytes and any path: it is made
// UTF-8 and escaped always, for a log is read on a terminal in the end.
void ReportError(std::string_view message);

// "umxtool: note: MESSAGE": something worth knowing that is not a failure.
void ReportNote(std::string_view message);

// "umxtool: FILE: MESSAGE (REASON)": FILE is left out when MESSAGE already
// names it, or when it is empty; the reason when the failure has none.
void ReportFailure(const std::string& file, const Failure& failure);

// Flushes standard output, and gives why it first failed to take what was
// written to it (an errno value), or 0.
int StandardOutputError();

// Standard output through a buffer of umxtool's own while this lives, one
// for the whole run: it keeps the reason of the first write that fails. A
// stream that has failed stops writing, and by the last flush the system's
// reason (a full disk) would be lost. What it holds is written when it goes.
class StandardOutput {
public:
    StandardOutput();
    ~StandardOutput();
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    class Buffer : public std::streambuf {
    public:
        Buffer() { setp(bytes_.data(), bytes_.data() + bytes_.size()); }
        int Error() const { return error_; }

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        bool Drain();
        std::array<char, 65536> bytes_{};
        int error_ = 0;
    };

private:
    Buffer buffer_;
    std::streambuf* previous_;
};

// "M:SS" for a number of frames at `rate` Hz.
std::string Clock(std::size_t frames, std::size_t rate = 44100);

// "[#####-----]" of `width` cells for done out of total.
std::string Bar(std::size_t done, std::size_t total, std::size_t width = 30);

// One status line on standard error, rewritten in place, and only when
// standard error is a terminal; wiped before anything else is printed. It is
// escaped and cut to the terminal's width, so that it never wraps and
// scrolls.
class StatusLine {
public:
    StatusLine();
    ~StatusLine() { Wipe(); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;
    void Show(const std::string& text);
    void Wipe();
    // Whether the line is shown at all: standard error is a terminal.
    bool Shown() const { return shown_; }
    // The columns a line may fill: the terminal's width less one.
    std::size_t Columns() const;
    // The columns left beside `used` of them, 0 where none are.
    std::size_t Room(std::size_t used) const { return Columns() > used ? Columns() - used : 0; }

private:
    bool shown_;
    std::string text_;  // what the line shows now
};
