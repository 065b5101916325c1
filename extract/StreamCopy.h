#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "extract/PendingFile.h"
#include "package/InputFile.h"

// Copies `count` bytes at `pos` of `in`, the file at `source`, into `out`
// through one 64 KiB buffer: the bytes are never held whole. `before`, where
// given, goes out first in the same buffer, so that every later write of a
// file started empty begins on a 64 KiB boundary, as the disk likes. Raises
// "Unexpected end of file <source>" where the file ends first, "Interrupted"
// where `interrupted` says so between two chunks, and what
// PendingFile::Write raises.
void CopyRange(const InputFile& in, const std::string& source, std::int64_t pos, std::int64_t count,
               PendingFile& out, const std::function<bool()>& interrupted = {}, std::string_view before = {});
