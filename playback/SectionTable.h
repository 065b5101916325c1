#pragma once
// A module's sections as the decoder finds them (libopenmpt's subsongs):
// where each starts, how long it plays once through, and whether its end
// goes back into its own orders, which is what decides how it plays more
// than once.
#include <vector>

#include "playback/Decoder.h"
#include "playback/Sound.h"

struct openmpt_module;

namespace playback {

// Every section of the module. Whether a section loops is read by the
// decoder's seeks, which count time alike only on a decoder that has not
// rendered yet (a render sets the rate its ticks are counted at): `module`
// must be untouched. Leaves it elsewhere than any start: it needs decoding
// anew before it is heard. May throw std::bad_alloc.
std::vector<SOUND_SECTION> ReadSectionTable(openmpt_module* module);

// The selection as it plays: a section whose end leaves it (for another
// section's orders, or the module's end, which starts the module again)
// plays once, to its end, unfaded, whatever passes and fade were asked, as
// no later pass or fade of its own exists; one that loops back into itself
// plays as asked. `table` is the module's, and holds the section.
Selection AsPlayed(const Selection& selection, const std::vector<SOUND_SECTION>& table);

}  // namespace playback
