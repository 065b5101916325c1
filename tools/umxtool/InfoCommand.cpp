#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Json.h"
#include "PathText.h"
#include "package/CheckedMath.h"
#include "package/Failure.h"
#include "package/PackageSummary.h"
#include "package/RawText.h"

namespace {

// The five lines, as the window lists them, one file after another.
bool PrintLines(const std::string& path, bool withHeading)
{
    if (withHeading)
        std::cout << path << ":\n";
    bool ok = true;
    try {
        TPackageSummary summary;
        ReadPackageSummary(path, summary);
        SummaryLines(summary, [](const std::string& line) { std::cout << RawTextToUtf8(line) << '\n'; });
    } catch (const Failure& f) {
        ReportError(f.what());
        ok = false;
    }
    if (withHeading)
        std::cout << '\n';
    return ok;
}

std::string Hex(std::span<const char> bytes)
{
    std::string out;
    for (const char c : bytes) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(c));
        out += buf;
    }
    return out;
}

// One JSON object per file; on a failure its values are null and the error
// carries the message.
bool PrintJson(const std::string& path)
{
    TPackageSummary s;
    std::optional<std::string> error;
    try {
        ReadPackageSummary(path, s);
    } catch (const Failure& f) {
        error = f.what();
    }
    std::optional<std::int32_t> fileSize;
    if (!error) {
        try {
            fileSize = CheckedSub(s.PackageSize, s.FilePos);
        } catch (const Failure&) {
        }
    }
    auto value = [&](const std::string& v) { return error ? std::string("null") : v; };
    std::cout << "{\"path\":" << JsonString(PathText(path))
              << ",\"id\":" << value(JsonString(Hex(s.ID)))
              << ",\"name\":" << value(JsonString(RawTextToUtf8(s.FileName)))
              << ",\"type\":" << value(JsonString(RawTextToUtf8({s.FileType.data(), s.FileType.size()})))
              << ",\"packageSize\":" << value(std::to_string(s.PackageSize))
              << ",\"exportOffset\":" << value(std::to_string(s.ExportOffset))
              << ",\"importOffset\":" << value(std::to_string(s.ImportOffset))
              << ",\"filePos\":" << value(std::to_string(s.FilePos))
              << ",\"fileSize\":" << (fileSize ? std::to_string(*fileSize) : "null")
              << ",\"error\":" << (error ? JsonString(PathText(*error)) : "null") << "}\n";
    return !error;
}

}  // namespace

int RunInfo(CommandArgs args)
{
    bool json = false;
    std::vector<std::string> files;
    for (const std::string_view arg : args) {
        if (arg == "--json")
            json = true;
        else
            files.emplace_back(arg);
    }
    if (files.empty()) {
        ReportError("info needs at least one FILE (see umxtool --help)");
        return 2;
    }
    bool ok = true;
    for (const std::string& path : files)
        ok = (json ? PrintJson(path) : PrintLines(path, files.size() > 1)) && ok;
    return ok ? 0 : 1;
}
