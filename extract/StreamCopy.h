#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "extract/PendingFile.h"
#include "package/InputFile.h"

// Copies `count` bytes at `pos` of `in`, the file at `source`, into `out`
// through one 64 KiB buffer: the bytes are never held whole. Raises
// "Unexpected end of file <source>" where the file ends first, "Interrupted"
// where `interrupted` says so between two chunks, and what
// PendingFile::Write raises.
void CopyRange(const InputFile& in, const std::string& source, std::int64_t pos, std::int64_t count,
               PendingFile& out, const std::function<bool()>& interrupted = {});
