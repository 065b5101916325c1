#pragma once
#include <string>
#include <string_view>

// Package bytes are 8-bit text in the Windows-1252 code page. Wherever such
// text is shown it ends at its first zero byte; this turns it into UTF-8 for
// the window and the terminal alike. The five bytes the code page leaves
// undefined map to the C1 controls of the same value.
std::string RawTextToUtf8(std::string_view raw);
