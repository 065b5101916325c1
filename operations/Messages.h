#pragma once
// The texts of umxtool's failures and notes, apart from where they are
// written: standard error prints them after "umxtool: ", the page shows them
// as they are. Standard library only.
#include <cstddef>
#include <string>
#include <string_view>

class Failure;

// Whom a message is for: a refusal that tells how to ask otherwise names
// the command line's options (--name) to umxtool's user and the form's
// controls (Name) to the page's, from the one place it is made.
enum class Asker { CommandLine, Page };

// UTF-8 text with every control character as "\xHH" of its code: C0 (0x00
// to 0x1F), DEL (0x7F) and C1 (U+0080 to U+009F, which a terminal may take
// as an escape sequence of one character). The result holds none, so a
// second pass changes nothing.
std::string Escaped(std::string_view utf8);

// UTF-8 text cut to at most `columns` code points, never inside one.
std::string FitTo(const std::string& text, std::size_t columns);

// A message as it is shown: made UTF-8 (it may hold raw package bytes and
// any path) and escaped, for a log is read on a terminal in the end.
std::string ShownMessage(std::string_view message);

// "FILE: MESSAGE (REASON)": FILE is left out when MESSAGE already names it,
// or when it is empty; the reason when the failure has none. Not yet shown.
std::string FailureMessage(const std::string& file, const Failure& failure);
