// The core's API as the page's worker sees it (web/README.md); render is
// the render module's (RenderBindings.cpp).
#include <emscripten/bind.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

#include "Core.h"
#include "Player.h"
#include "operations/NaturalOrder.h"

namespace {

// The order umxtool rip puts packages in, for the page's list: a JSON array
// of paths in, the indexes of the paths in that order out.
std::string naturalOrder(std::string pathsJson)
{
    const auto paths = nlohmann::json::parse(pathsJson).get<std::vector<std::string>>();
    std::vector<std::size_t> order(paths.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return NaturalLess(paths[a], paths[b]); });
    return nlohmann::json(order).dump();
}

// pack without a GUID: a new random one, as umxtool pack without --guid;
// without a type, the header's.
std::string packWithNewGuid(std::string modulePath, int version, std::string name, std::string outFolder)
{
    return pack(std::move(modulePath), version, std::move(name), std::move(outFolder), "", "");
}

std::string packWithGuid(std::string modulePath, int version, std::string name, std::string outFolder,
                         std::string guid)
{
    return pack(std::move(modulePath), version, std::move(name), std::move(outFolder), std::move(guid), "");
}

}  // namespace

EMSCRIPTEN_BINDINGS(umx_core)
{
    using namespace emscripten;
    function("version", &version);
    function("naturalOrder", &naturalOrder);
    function("listPackage", &listPackage);
    function("sections", &sections);
    function("saveModule", &saveModule);
    function("saveAll", &saveAll);
    // Overloaded by the number of arguments: the GUID and the type may be left out.
    function("pack", &packWithNewGuid);
    function("pack", &packWithGuid);
    function("pack", &pack);
    class_<Player>("Player")
        .constructor<std::string, int>()
        .function("error", &Player::error)
        .function("choose", &Player::choose)
        .function("render", &Player::render)
        .function("samples", &Player::samples)
        .function("restart", &Player::restart)
        .function("seek", &Player::seek);
}
