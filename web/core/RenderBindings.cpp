// The render module's API as the page's worker sees it (web/README.md): the
// encoders live here, apart from the core the page loads first.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include "Core.h"

EMSCRIPTEN_BINDINGS(umx_render)
{
    using namespace emscripten;
    function("version", &version);
    // Overloaded by the number of arguments: the progress callback may be left out.
    function("render", &render);
    function("render", &renderWithProgress);
}
