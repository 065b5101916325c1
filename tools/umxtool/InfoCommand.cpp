#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "PathText.h"
#include "Report.h"
#include "package/CheckedMath.h"
#include "package/Failure.h"
#include "package/PackageSummary.h"
#include "package/RawText.h"

namespace {

struct InfoOptions {
    bool json = false;
    std::vector<std::string> files;
};

// The five lines, as the window lists them, one file after another.
bool PrintLines(const std::string& path, bool withHeading)
{
    if (withHeading)
        std::cout << PathText(path) << ":\n";
    bool ok = true;
    try {
        TPackageSummary summary;
        ReadPackageSummary(path, summary);
        SummaryLines(summary, [](const std::string& line) { std::cout << RawTextToUtf8(line) << '\n'; });
    } catch (const Failure& f) {
        ReportFailure(path, f);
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

// One JSON object per file, its fields in a fixed order; on a failure its
// values are null and the error carries the message.
bool PrintJson(const std::string& path)
{
    TPackageSummary s;
    std::optional<std::string> error;
    try {
        ReadPackageSummary(path, s);
    } catch (const Failure& f) {
        error = f.what();
    }
    nlohmann::ordered_json object;
    object["path"] = PathText(path);
    if (error) {
        for (const char* field : {"id", "name", "type", "packageSize", "exportOffset", "importOffset", "filePos",
                                  "fileSize"})
            object[field] = nullptr;
        object["error"] = PathText(*error);
    } else {
        object["id"] = Hex(s.ID);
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

}  // namespace

Command AddInfoCommand(CLI::App& app)
{
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = app.add_subcommand("info");
    command->description(
        "Print the five facts the window lists for each package.\n"
        "They are ID, File Name, File Type, File Size and File Pos.\n"
        "With several files, each block starts with a line \"FILE:\" and ends with\n"
        "a blank line.");
    command->add_flag("--json", options->json,
                      "One JSON object per package and line: path, id (five bytes as hex), name, type, "
                      "packageSize, exportOffset, importOffset, filePos, fileSize (null where it overflows) "
                      "and error (null or the message)");
    command->add_option("FILE", options->files, "Unreal music packages (.umx)")->required()->type_name("");
    command->footer("Example:\n  umxtool info Music/Foundry.umx");
    return {command, [options] {
                bool ok = true;
                for (const std::string& path : options->files)
                    ok = (options->json ? PrintJson(path) : PrintLines(path, options->files.size() > 1)) && ok;
                return ok ? 0 : kFileFailedStatus;
            }};
}
