#pragma once
// libopenmpt's own rendering of a module, as the reference the library and
// umxtool are held to: read in the library's chunks of 1,024 frames, with
// its settings (default volume ramping, no dither).
#include <libopenmpt/libopenmpt.h>

#include <string>

#include <gtest/gtest.h>

#include "SoundCapture.h"

namespace fixtures {

// Subsong `subsong` of the module, played `passes` times through.
inline Samples DecoderRender(const std::string& bytes, int subsong, int passes, int rate = 44100)
{
    const openmpt_module_initial_ctl ctls[] = {{"dither", "0"}, {nullptr, nullptr}};
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                                                nullptr, nullptr, nullptr, nullptr, nullptr, ctls);
    EXPECT_NE(module, nullptr);
    if (module == nullptr)
        return {};
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, -1);
    openmpt_module_select_subsong(module, subsong);
    openmpt_module_set_repeat_count(module, passes - 1);
    Samples all, chunk(2 * 1024);
    while (const std::size_t got = openmpt_module_read_interleaved_stereo(module, rate, 1024, chunk.data()))
        all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(2 * got));
    openmpt_module_destroy(module);
    return all;
}

}  // namespace fixtures
