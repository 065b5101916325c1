// The render module's API as the page's worker sees it (web/README.md): the
// encoders live here, apart from the core the page loads first.
#include <emscripten/bind.h>

#include "Core.h"

EMSCRIPTEN_BINDINGS(umx_render)
{
    using namespace emscripten;
    function("version", &version);
    function("render", &render);
}
