#pragma once
// One module rendered alone, off the library's handles and its call lock:
// nothing is shared with the library or with another ModuleRender, so that a
// rip renders one module on each core. An instance is one thread's at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "playback/Decoder.h"

namespace playback {

// The decoder's resampling filter and stereo width. The defaults are what
// Play uses.
struct Quality {
    std::int32_t interpolation = 0;      // the filter's taps: 1 (none), 2 (linear), 4 (cubic), 8 (sinc); 0: the decoder's default
    std::int32_t stereoSeparation = -1;  // percent, 0 (mono) to 200; -1: the decoder's default (100)
};

// What a module says of itself besides its music, as the decoder gives it
// (UTF-8): the message and the instruments' and samples' names often hold
// the credits. The message is the module's own, empty where it has none;
// names are kept in order, empty ones too.
struct ModuleTexts {
    std::string message;
    std::vector<std::string> instruments;
    std::vector<std::string> samples;
};

class ModuleRender {
public:
    // Decodes `bytes` as Sound_MusicLoad of them with `flags` does, with
    // `quality` applied, standing at section 0's start once through. Null
    // with `code` set (SOUND_ERROR_FORMAT, SOUND_ERROR_MEMORY, or
    // SOUND_ERROR_RANGE for a quality the decoder refuses) on failure.
    static std::unique_ptr<ModuleRender> Open(std::vector<char> bytes, std::uint32_t flags, const Quality& quality,
                                              std::uint32_t& code);
    ~ModuleRender();
    ModuleRender(const ModuleRender&) = delete;
    ModuleRender& operator=(const ModuleRender&) = delete;

    // The decoder's sections (subsongs): at least 1.
    std::uint32_t Sections() const;
    // How long `section` plays once through, as the decoder computes it
    // (Sound_MusicGetSection's seconds); 0 for no such section.
    double SectionSeconds(std::uint32_t section) const;
    // Whether `section`'s end goes back into its own orders
    // (Sound_MusicGetSection's loops): one that does not plays once, as
    // Select says. True for no such section, and where the sections cannot
    // be read for want of memory: then it plays as asked.
    bool SectionLoops(std::uint32_t section) const;
    // The module's title and the decoder's name of its format ("Impulse
    // Tracker"), UTF-8, either maybe empty.
    std::string Title() const;
    std::string Format() const;
    ModuleTexts Texts() const;

    // Decodes the module anew at the start of `selection`'s section, with
    // its passes and fade, as Sound_MusicSetSection chooses them: a section
    // that does not loop back into itself plays once, unfaded. SOUND_OK, or
    // SOUND_ERROR_RANGE (no such section, loops of 0 or above 2^31 - 1, a
    // fade above 60,000 ms) or SOUND_ERROR_MEMORY.
    std::uint32_t Select(const Selection& selection);

    // The frames of the selection at `rate`, passes and fade included: what
    // Sound_MusicGetLength counts. 0 with `code` set where it cannot be
    // counted (SOUND_ERROR_RANGE for a rate outside 8,000 to 192,000 Hz).
    // `stop` ends the count early, as CountFrames's does.
    std::uint64_t Length(std::int32_t rate, std::uint32_t& code, const std::function<bool()>& stop = {}) const;
    // The selection's first pass and each later one, in frames at `rate`,
    // as Sound_MusicGetPasses gives them. False with `code` set on failure,
    // as Length sets it.
    bool Passes(std::int32_t rate, std::uint64_t& first, std::uint64_t& later, std::uint32_t& code) const;

    // The next frames of the selection at `rate` (one rate from its start
    // to its end) into `out`, interleaved stereo. At the default quality
    // these are, sample for sample, what Sound_MusicRenderAt gives a module
    // loaded from the same bytes and flags with the same section chosen.
    // Returns the frames produced: fewer than asked at the end, 0 after it;
    // the rest of `out` is zero. May throw std::bad_alloc; throws
    // std::invalid_argument for a rate outside 8,000 to 192,000 Hz.
    std::size_t Render(std::span<std::int16_t> out, std::int32_t rate);
    // The same music as 32-bit float, 1.0 full scale, unclipped, faded alike:
    // for 24-bit and float files. A selection is rendered one way only:
    // the other throws std::logic_error until the next Select.
    std::size_t Render(std::span<float> out, std::int32_t rate);

    // Whether every frame of the selection has been rendered.
    bool Ended() const;

private:
    struct State;
    // Only Open makes one, and make_unique needs a constructor it may call.
    struct Key {
        explicit Key() = default;
    };

public:
    ModuleRender(Key, std::unique_ptr<State> state);

private:
    std::unique_ptr<State> state_;
};

}  // namespace playback
