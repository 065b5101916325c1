// Reading an album: its packages in order, each module once, and the maps
// that say where its tracks play.
#include "rip/RipSteps.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <set>
#include <span>
#include <system_error>
#include <unordered_map>

#include "audio/TagText.h"
#include "operations/Messages.h"
#include "operations/ModuleRendering.h"
#include "operations/NaturalOrder.h"
#include "operations/OpenPackage.h"
#include "operations/TrackTags.h"
#include "package/Failure.h"
#include "package/RawText.h"
#include "extract/FileName.h"
#include "rip/RipNotes.h"
#include "rip/Ripping.h"
#include "rip/Sha256.h"



using namespace ripnotes;
namespace fs = std::filesystem;

// Gives nothing back where no map folder is known, or where `opened` is given and leaves no map.
// Without `opened`, folders that hold no maps still give a MapPlays, built from no reports, so a
// caller can tell "not looked for" from "looked for and not found".
std::optional<MapPlays> AlbumMapPlays(const RipRequest& request, const std::vector<std::string>& packages,
                                      const RipReport& report, const std::function<bool()>& cancelled,
                                      const std::function<bool(const std::string& map)>& opened)
{
    // Maps named in the request are taken alone. Folders found beside the packages stand in only
    // when none are named, each once though several packages may share one.
    std::vector<std::string> named = request.maps;
    if (named.empty())
        for (const std::string& package : packages)
            for (const std::string& folder : FoldersBeside(package, "Music", "Maps"))
                if (std::find(named.begin(), named.end(), folder) == named.end())
                    named.push_back(folder);
    if (named.empty())
        return std::nullopt;
    const WalkEvents events{[&](const std::string& file, const Failure& f) {
                                Tell(report, FailureMessage(file, f) + ": no track says it plays there");
                            },
                            cancelled};
    bool ok = true;
    std::vector<FoundFile> maps = FilesIn(named, kMapFiles, events, ok);
    if (opened) {
        // `opened` is asked about each map found before a library is built or a map read, so
        // turning a map down costs no reading.
        std::erase_if(maps, [&](const FoundFile& map) { return !opened(map.path); });
        if (maps.empty())
            return std::nullopt;
    }
    MusicLibrary library(events);
    library.AddPackages(packages);
    std::vector<MapReport> reports;
    for (const FoundFile& map : maps) {
        // Cancelling ends the reading but not the result: the maps read so far still count, so the
        // answer may cover just part of them.
        if (cancelled && cancelled())
            break;
        MapReport r = ReadMapReport(map.path, library);
        if (r.error)
            Tell(report, FailureMessage(map.path, *r.error) + ": no track says it plays there");
        reports.push_back(std::move(r));
    }
    return MapPlays(reports);
}

// An empty string means the action ran through; a caller tests for that. Exceptions other than the
// three kinds caught here pass on to the caller.
std::string RipFailureOf(const std::function<void()>& action)
{
    try {
        action();
        return {};
    } catch (const Failure& f) {
        // With the system's reason, as every other command says it.
        return FailureMessage({}, f);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const std::system_error& e) {
        return std::string("Cannot start the audio encoder (") + e.code().message() + ")";
    }
}

// Names that compare equal keep the order they were given in. The order matters beyond looks:
// ReadAlbum lists modules as it meets them, and track numbers follow that list.
std::vector<std::string> AlbumOrder(std::vector<std::string> packages)
{
    std::stable_sort(packages.begin(), packages.end(),
                     [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
    return packages;
}

std::vector<RipModule> ReadAlbum(const std::vector<std::string>& inOrder, RipRecord& record, const RipReport& report,
                                 const std::function<bool()>& cancelled)
{
    std::vector<RipModule> modules;
    // Holds places, not pointers, because modules grows while it is read and may move its
    // elements.
    std::unordered_map<std::string, std::size_t> seen;  // a module's hash: its place in modules
    for (const std::string& path : inOrder) {
        if (cancelled && cancelled())
            break;
        const std::string shown = MessageToUtf8(path);
        // The try spans a whole package: when it fails midway, the modules already taken from it
        // stay in the album and the next package is read.
        try {
            const OpenPackage open(path, Reading::Tables);
            const TPackageTables& tables = open.Tables();
            for (const TMusicExport& music : tables.Music) {
                const std::string name = RawTextToUtf8(tables.Name(music));
                if (music.Size == 0) {
                    Tell(report, shown + ": " + name + " holds no module data: listed as a stub");
                    record.stubs.push_back({shown, name});
                    continue;
                }
                const ModuleBytes bytes = WithinMemory([&] { return open.Bytes(music); });
                const std::span<const char> span(bytes.data.get(), bytes.size);
                std::string sha = Sha256Hex(span);
                // Sameness is a matter of bytes, not names. If packages A and B hold the same
                // bytes as Song and Tune, one module results, named Song, with packages {A, B} and
                // objects {Song, Tune}.
                if (const auto same = seen.find(sha); same != seen.end()) {
                    RipModule& first = modules[same->second];
                    // packages and objects grow together, so that objects[p] is the module's name
                    // in packages[p]. A repeat inside one package adds to neither and is only
                    // told.
                    if (std::find(first.packages.begin(), first.packages.end(), shown) == first.packages.end()) {
                        first.packages.push_back(shown);
                        first.objects.push_back(name);
                    }
                    else
                        Tell(report, shown + ": " + name + " repeats " + first.name + ": ripped once");
                    continue;
                }
                seen.emplace(sha, modules.size());
                RipModule module;
                module.sha256 = std::move(sha);
                module.bytes.assign(span.begin(), span.end());
                module.packages.push_back(shown);
                module.objects.push_back(name);
                module.name = name;
                module.packageName = TagText(fs::path(path).stem().string());
                module.type = RawTextToUtf8(tables.Type(music));
                modules.push_back(std::move(module));
            }
        } catch (const Failure& f) {
            // Section -1 marks a failure of the package as a whole, with no object named.
            RipFailure failure{shown, {}, -1, f.what()};
            if (report.failed)
                report.failed(failure);
            record.failures.push_back(std::move(failure));
        }
    }
    return modules;
}
