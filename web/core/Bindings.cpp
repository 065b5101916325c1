// The core's API as the page's worker sees it (web/README.md); render is
// the render module's (RenderBindings.cpp).
#include <emscripten/bind.h>

#include "Core.h"
#include "Player.h"

namespace {

// pack without a GUID: a new random one, as umxtool pack without --guid.
std::string packWithNewGuid(std::string modulePath, int version, std::string name, std::string outFolder)
{
    return pack(std::move(modulePath), version, std::move(name), std::move(outFolder), "");
}

}  // namespace

EMSCRIPTEN_BINDINGS(umx_core)
{
    using namespace emscripten;
    function("version", &version);
    function("listPackage", &listPackage);
    function("sections", &sections);
    function("saveModule", &saveModule);
    function("saveAll", &saveAll);
    // Overloaded by the number of arguments: the GUID may be left out.
    function("pack", &packWithNewGuid);
    function("pack", &pack);
    class_<Player>("Player")
        .constructor<std::string, int>()
        .function("error", &Player::error)
        .function("choose", &Player::choose)
        .function("render", &Player::render)
        .function("samples", &Player::samples)
        .function("restart", &Player::restart);
}
