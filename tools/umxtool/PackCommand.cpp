// pack: a module into a music package of the games' editor's layout, written
// as extract writes: whole under its name, or not at all (Packing.h).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "Commands.h"
#include "Interrupts.h"
#include "operations/Packing.h"
#include "PathText.h"
#include "Report.h"
#include "package/Failure.h"

namespace {

// "NAME.umx", in any case: what the games look for in their Music folders.
bool IsPackageFileName(const std::string& path)
{
    const std::string file = std::filesystem::path(path).filename().string();
    constexpr std::string_view kExtension = ".umx";
    return file.size() > kExtension.size() &&
           std::equal(kExtension.begin(), kExtension.end(), file.end() - static_cast<std::ptrdiff_t>(kExtension.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

int RunPack(const PackOptions& options)
{
    // "-o DIR" names where the package goes, not its file: it is then named
    // after the music object, as without -o.
    std::error_code ec;
    const bool intoFolder =
        !options.out.empty() && (options.out.back() == '/' || std::filesystem::is_directory(options.out, ec));
    if (!options.out.empty() && !intoFolder && !IsPackageFileName(options.out))
        throw RequestError("pack cannot write '" + options.out +
                           "': a package's file name ends in .umx (-o DIR/ puts NAME.umx in DIR)");
    PackRequest request;
    request.version = options.version;
    if (options.named)
        request.name = options.name;
    request.type = options.type;
    request.guid = options.guid;
    request.module = options.module;
    request.package = intoFolder ? std::string() : options.out;
    const PackNaming naming = PackName(request);
    const std::string file = naming.name + ".umx";
    const std::string out = options.out.empty() ? "./" + file
                            : intoFolder        ? (std::filesystem::path(options.out) / file).string()
                                                : options.out;
    CatchInterrupts();
    try {
        WritePackage(request, naming.name, out, options.force ? Replace::RegularFile : Replace::Nothing,
                     Interrupted);
        if (!naming.note.empty())
            ReportNote(naming.note);
        std::cout << ShownPath(out) << std::endl;
        return 0;
    } catch (const Failure& f) {
        if (Interrupted())
            return kInterruptedStatus;
        ReportFailure(options.module, f);
        return kFileFailedStatus;
    }
}
