#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Package bytes are 8-bit text in the Windows-1252 code page. Wherever such
// text is shown it ends at its first zero byte; this turns it into UTF-8 for
// the window and the terminal alike. The five bytes the code page leaves
// undefined map to the C1 controls of the same value.
std::string RawTextToUtf8(std::string_view raw);

// The length of the UTF-8 sequence `text` starts with, or 0 where it starts
// with none a UTF-8 reader takes as it is.
std::size_t Utf8SequenceLength(std::string_view text);

// Texts that mix our own words with a path or with package bytes, such as a
// failure message: a path from the system is usually UTF-8 already and stays
// as it is; anything that is not valid UTF-8 is taken as Windows-1252.
// Unlike RawTextToUtf8 this keeps the whole text.
std::string MessageToUtf8(std::string_view text);
