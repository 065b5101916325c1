// Whether a section loops is told by where its end leads, found by the
// decoder's own seek to its last row and a render of that row alone: never
// the whole section, so that listing the sections of a module costs about
// what asking their durations does.
#include "playback/SectionTable.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace playback {
namespace {

// The rate a fresh decoder counts time at, in whole samples a tick: a seek
// and a render at this rate agree to the frame.
constexpr std::int32_t kClockRate = 48000;
// Two times the decoder sums alike are the same moment within this.
constexpr double kSameMoment = 1e-6;
// How far before a section's end a seek aims, nearest first: it lands on
// the first row that starts at that moment or after, so that the first aim
// that lands before the end lands on its last row or near it.
constexpr double kAims[] = {1e-3, 1e-2, 0.1, 1.0, 10.0};

// Where a section's end leads: the order and row a second time through
// starts at, as the decoder plays on from there (a jump, a break, or the
// song's end and the order it starts again at). Not known where the decoder
// does not count the time as the section's duration says.
struct End {
    bool known = false;
    std::int32_t order = 0;
    std::int32_t row = 0;
};

bool Play(openmpt_module* module, std::int64_t frames)
{
    std::int16_t scratch[2 * 1024];
    while (frames > 0) {
        const std::size_t got = openmpt_module_read_interleaved_stereo(
            module, kClockRate, static_cast<std::size_t>(std::min<std::int64_t>(frames, 1024)), scratch);
        if (got == 0)
            return false;
        frames -= static_cast<std::int64_t>(got);
    }
    return true;
}

// Lands on a row shortly before the end and plays on from there to the
// end's very frame: the next frame starts the row it leads to.
End EndOf(openmpt_module* module, std::int32_t section, double seconds)
{
    double from = seconds;
    for (const double aim : kAims) {
        openmpt_module_select_subsong(module, section);
        from = openmpt_module_set_position_seconds(module, seconds - aim);
        if (from < seconds - kSameMoment)
            break;
    }
    if (!(from >= 0 && from < seconds - kSameMoment))
        return {};
    openmpt_module_set_repeat_count(module, -1);
    if (!Play(module, std::llround((seconds - from) * kClockRate)))
        return {};
    const std::int32_t lastOrder = openmpt_module_get_current_order(module);
    const std::int32_t lastRow = openmpt_module_get_current_row(module);
    if (!Play(module, 1))
        return {};
    const End end{true, openmpt_module_get_current_order(module), openmpt_module_get_current_row(module)};
    // The row changes on that very frame, or the time was not counted alike.
    if (end.order == lastOrder && end.row == lastRow)
        return {};
    return end;
}

// Whether `order` lies in the section's stretch of the order list: from its
// start up to the next section's.
bool InStretch(const std::vector<SOUND_SECTION>& table, std::size_t section, std::int32_t order,
               std::int32_t orders)
{
    const std::uint32_t from = table[section].order;
    std::uint32_t to = static_cast<std::uint32_t>(std::max(orders, 0));
    for (const SOUND_SECTION& other : table)
        if (other.order > from)
            to = std::min(to, other.order);
    return order >= 0 && static_cast<std::uint32_t>(order) >= from && static_cast<std::uint32_t>(order) < to;
}

// Whether the section plays `order`, `row` itself, wherever it lies: a song
// that jumps past another section's orders and loops there. The decoder
// times a position within the section that plays it; a seek of this
// section to that moment lands on it only where this section plays it.
bool Reaches(openmpt_module* module, std::int32_t section, double seconds, std::int32_t order, std::int32_t row)
{
    const double at = openmpt_module_set_position_order_row(module, order, row);
    if (!(at < seconds))
        return false;
    openmpt_module_select_subsong(module, section);
    const double again = openmpt_module_set_position_seconds(module, at);
    return std::abs(again - at) <= kSameMoment && openmpt_module_get_current_order(module) == order &&
           openmpt_module_get_current_row(module) == row;
}

}  // namespace

std::vector<SOUND_SECTION> ReadSectionTable(openmpt_module* module)
{
    std::vector<SOUND_SECTION> table;
    const std::int32_t count = SectionCount(module);
    for (std::int32_t i = 0; i < count; ++i) {
        openmpt_module_select_subsong(module, i);
        const std::int32_t order = std::max(openmpt_module_get_current_order(module), 0);
        table.push_back({static_cast<std::uint32_t>(order), openmpt_module_get_duration_seconds(module), 1});
    }
    // A module of one section plays every order it reaches in it, its start
    // again after its end included: that section loops.
    if (count == 1)
        return table;
    const std::int32_t orders = openmpt_module_get_num_orders(module);
    for (std::int32_t i = 0; i < count; ++i) {
        SOUND_SECTION& section = table[static_cast<std::size_t>(i)];
        // Not known: played as asked, as before sections told whether they loop.
        if (const End end = EndOf(module, i, section.seconds); end.known)
            section.loops = InStretch(table, static_cast<std::size_t>(i), end.order, orders) ||
                            Reaches(module, i, section.seconds, end.order, end.row);
    }
    return table;
}

Selection AsPlayed(const Selection& selection, const std::vector<SOUND_SECTION>& table)
{
    if (table.at(selection.section).loops != 0)
        return selection;
    return {selection.section, 1, 0};
}

}  // namespace playback
