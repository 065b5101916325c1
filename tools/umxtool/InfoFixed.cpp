// info --fixed: the five lines and the JSON object of the window's reading.
#include <nlohmann/json.hpp>

#include <iostream>
#include <optional>
#include <string>

#include "operations/Facts.h"
#include "Info.h"
#include "JsonLine.h"
#include "PathText.h"
#include "Report.h"
#include "package/CheckedMath.h"
#include "package/Failure.h"
#include "package/InputFile.h"
#include "package/PackageSummary.h"
#include "package/RawText.h"

void PrintFixedLines(const std::string& path, bool noted)
{
    const InputFile file(path);
    TPackageSummary summary;
    ReadPackageSummary(file, path, summary);
    SummaryLines(summary, [](const std::string& line) { std::cout << TerminalText(RawTextToUtf8(line)) << '\n'; });
    if (noted) {
        if (const std::optional<std::string> note = WindowReadingNote(file, path, summary.FilePos))
            ReportNote(*note);
    }
}

// One JSON object per file, its fields in a fixed order; on a failure its
// values are null and the error carries the message.
bool PrintFixedJson(const std::string& path)
{
    TPackageSummary s;
    std::optional<std::string> error;
    try {
        ReadPackageSummary(path, s);
    } catch (const Failure& f) {
        error = JsonError(f);
    }
    nlohmann::ordered_json object;
    object["path"] = PathText(path);
    object["reading"] = "fixed";
    if (error) {
        for (const char* field : {"id", "name", "type", "packageSize", "exportOffset", "importOffset", "filePos",
                                  "fileSize"})
            object[field] = nullptr;
        object["error"] = *error;
    } else {
        // A file of fewer than five bytes has no ID, whatever the window shows.
        object["id"] = s.PackageSize >= 5 ? nlohmann::ordered_json(Hex(s.ID)) : nullptr;
        object["name"] = RawTextToUtf8(s.FileName);
        object["type"] = RawTextToUtf8({s.FileType.data(), s.FileType.size()});
        object["packageSize"] = s.PackageSize;
        object["exportOffset"] = s.ExportOffset;
        object["importOffset"] = s.ImportOffset;
        object["filePos"] = s.FilePos;
        try {
            object["fileSize"] = CheckedSub(s.PackageSize, s.FilePos);
        } catch (const Failure&) {
            object["fileSize"] = nullptr;  // where it overflows
        }
        object["error"] = nullptr;
    }
    std::cout << object.dump() << '\n';
    return !error;
}
