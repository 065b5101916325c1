/*
 * Makes and sets up libopenmpt decoders and measures how long a selection plays. OpenDecoder gives
 * a decoder for listening; CountFrames makes a separate one, applies the same flags and selection,
 * and reads it to its end. CountPasses derives the length of a repeat from two such runs. Error
 * codes are written only on failure, except that CountPasses first resets its own.
 */
#include "playback/Decoder.h"

#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "playback/Sound.h"

namespace playback {
namespace {

// No dither, so that two decoders of the same bytes give the same samples.
const openmpt_module_initial_ctl kInitialCtls[] = {{"dither", "0"}, {nullptr, nullptr}};

// Frames a count reads at a time: the voices' chunk, so that the count
// stops exactly where they do.
constexpr std::size_t kCountFrames = 1024;

// The library's code for a decoder libopenmpt would not make.
std::uint32_t LoadFailure(int error)
{
    return error == OPENMPT_ERROR_OUT_OF_MEMORY ? SOUND_ERROR_MEMORY : SOUND_ERROR_FORMAT;
}

}  // namespace

void DecoderDeleter::operator()(openmpt_module* module) const
{
    openmpt_module_destroy(module);
}

Decoder OpenDecoder(std::span<const char> bytes, std::uint32_t flags, std::uint32_t& code)
{
    int error = OPENMPT_ERROR_OK;
    // The same controls as in CountFrames, so that a count and a playback of the same bytes agree.
    Decoder module(openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr,
                                                      nullptr, nullptr, &error, nullptr, kInitialCtls));
    if (!module) {
        code = LoadFailure(error);
        return module;
    }
    openmpt_module_set_repeat_count(module.get(), 0);
    ApplyFlags(module.get(), flags);
    return module;
}

void ApplyFlags(openmpt_module* module, std::uint32_t flags)
{
    // To libopenmpt -1 means its default ramping strength and 0 means no ramping.
    const std::int32_t ramping = (flags & SOUND_MUSIC_RAMP) != 0 ? -1 : 0;
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, ramping);
}

// Must hold before ApplySelection, which does not check again. Sections count from 0, so of 3
// sections the last is 2. The bound on loops keeps the later cast to a signed number from turning
// negative.
bool SelectionFits(const Selection& selection, std::int32_t sections)
{
    return selection.section < static_cast<std::uint32_t>(sections) && selection.loops != 0 &&
           selection.loops <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) &&
           selection.fadeMs <= kMaxFadeMs;
}

void ApplySelection(openmpt_module* module, const Selection& selection)
{
    if (selection.section != 0)
        openmpt_module_select_subsong(module, static_cast<std::int32_t>(selection.section));
    // libopenmpt counts repeats after the first pass, so 1 loop becomes 0 and 3 become 2. Zero
    // loops would become -1, which it takes as repeating forever; SelectionFits refuses that.
    openmpt_module_set_repeat_count(module, static_cast<std::int32_t>(selection.loops) - 1);
}

std::uint64_t CountFrames(std::span<const char> bytes, std::uint32_t flags, const Selection& selection,
                          std::int32_t rate, std::uint32_t& code, const std::function<bool()>& stop)
{
    int error = OPENMPT_ERROR_OK;
    // The extended module owns the plain one taken from it below, so only the extended one is
    // destroyed, on every way out.
    const std::unique_ptr<openmpt_module_ext, decltype(&openmpt_module_ext_destroy)> ext(
        openmpt_module_ext_create_from_memory(bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, nullptr,
                                              nullptr, &error, nullptr, kInitialCtls),
        openmpt_module_ext_destroy);
    if (!ext) {
        code = LoadFailure(error);
        return 0;
    }
    openmpt_module* module = openmpt_module_ext_get_module(ext.get());
    ApplyFlags(module, flags);
    ApplySelection(module, selection);
    openmpt_module_ext_interface_interactive interactive{};
    // Muting only saves work. Without this interface the count runs with the voices mixed, and the
    // total is the same.
    if (openmpt_module_ext_get_interface(ext.get(), LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &interactive,
                                         sizeof interactive) != 0) {
        // Instruments where the module has them, else its samples.
        const std::int32_t instruments = openmpt_module_get_num_instruments(module);
        const std::int32_t count = instruments != 0 ? instruments : openmpt_module_get_num_samples(module);
        for (std::int32_t i = 0; i < count; ++i)
            interactive.set_instrument_mute_status(ext.get(), i, 1);
    }
    // Two samples to a frame, left and right; the samples are thrown away and only the frame count
    // is used.
    std::vector<std::int16_t> scratch(2 * kCountFrames);
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t got = openmpt_module_read_interleaved_stereo(module, rate, kCountFrames, scratch.data());
        total += got;
        // A short read marks the end. A song of exactly 2,048 frames therefore takes a third read,
        // which returns 0.
        if (got < kCountFrames || (stop && stop()))
            return total;
    }
}

// Counts the section once through and then twice through; the difference is one later pass. With
// 100,000 and 180,000 frames, first is 100,000 and later 80,000. On failure first and later keep
// their old values.
bool CountPasses(std::span<const char> bytes, std::uint32_t flags, std::uint32_t section, bool loops,
                 std::int32_t rate, std::uint64_t& first, std::uint64_t& later, std::uint32_t& code)
{
    // CountFrames leaves code alone when it succeeds, so an old failure in it would be mistaken
    // for a new one.
    code = SOUND_OK;
    const std::uint64_t one = CountFrames(bytes, flags, {section, 1, 0}, rate, code);
    const std::uint64_t two =
        code == SOUND_OK && loops ? CountFrames(bytes, flags, {section, 2, 0}, rate, code) : 0;
    if (code != SOUND_OK)
        return false;
    first = one;
    // Both counts are unsigned: a plain subtraction would wrap to a huge number if the second were
    // smaller.
    later = two > one ? two - one : 0;
    return true;
}

std::int32_t SectionCount(openmpt_module* module)
{
    return std::max(openmpt_module_get_num_subsongs(module), 1);
}

bool HasPosition(openmpt_module* module, std::int32_t order, std::int32_t row)
{
    if (order < 0 || order >= openmpt_module_get_num_orders(module) || row < 0)
        return false;
    const std::int32_t pattern = openmpt_module_get_order_pattern(module, order);
    // An order may hold a marker instead of a pattern, so its number is checked before the rows
    // are asked for. A pattern of 64 rows has rows 0 to 63.
    return pattern >= 0 && pattern < openmpt_module_get_num_patterns(module) &&
           row < openmpt_module_get_pattern_num_rows(module, pattern);
}

}  // namespace playback
