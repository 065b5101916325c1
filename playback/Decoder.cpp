#include "playback/Decoder.h"

#include <libopenmpt/libopenmpt.h>

#include "playback/Sound.h"

namespace playback {

void DecoderDeleter::operator()(openmpt_module* module) const
{
    openmpt_module_destroy(module);
}

Decoder OpenDecoder(std::span<const char> bytes, std::uint32_t flags, std::uint32_t& code)
{
    const openmpt_module_initial_ctl ctls[] = {{"dither", "0"}, {nullptr, nullptr}};
    int error = OPENMPT_ERROR_OK;
    Decoder module(openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr,
                                                      nullptr, nullptr, &error, nullptr, ctls));
    if (!module) {
        code = error == OPENMPT_ERROR_OUT_OF_MEMORY ? SOUND_ERROR_MEMORY : SOUND_ERROR_FORMAT;
        return module;
    }
    openmpt_module_set_repeat_count(module.get(), 0);
    ApplyFlags(module.get(), flags);
    return module;
}

void ApplyFlags(openmpt_module* module, std::uint32_t flags)
{
    const std::int32_t ramping = (flags & SOUND_MUSIC_RAMP) != 0 ? -1 : 0;
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, ramping);
}

bool HasPosition(openmpt_module* module, std::int32_t order, std::int32_t row)
{
    if (order < 0 || order >= openmpt_module_get_num_orders(module) || row < 0)
        return false;
    const std::int32_t pattern = openmpt_module_get_order_pattern(module, order);
    return pattern >= 0 && pattern < openmpt_module_get_num_patterns(module) &&
           row < openmpt_module_get_pattern_num_rows(module, pattern);
}

}  // namespace playback
