#pragma once
// One module's selection rendered into an audio file, off the sound
// library's handles: what render and rip share, so that a track of a rip is
// the very file render makes of that section.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "Commands.h"
#include "SoundTool.h"
#include "playback/ModuleRender.h"

// What --rate, --bits, --interpolation and --stereo-separation ask, as the
// audio file and the decoder take it.
struct RenderQuality {
    AudioQuality audio;
    playback::Quality decoder;
};
RenderQuality QualityOf(const QualityOptions& options);

// The module of `bytes` decoded as the window's Play decodes it (volume
// ramping on), at `quality`. Raises "Can't load music (error code: N,
// MEANING)" as LoadModule does.
std::unique_ptr<playback::ModuleRender> OpenRender(std::vector<char> bytes, const playback::Quality& quality);

// Puts the module at the chosen section's start with its passes and fade,
// raising as CheckSection does ("the module holds N sections (0 to N-1);
// there is no section M") and "Can't choose section N (error code: ...)".
// Returns ChooseSection's note where the fade takes the whole music, naming
// `path`, else nothing.
[[nodiscard]] std::string SelectSection(playback::ModuleRender& module, const SectionChoice& choice,
                                        const std::string& path);

// Refuses what a file of at most `mostFrames` frames cannot hold, as
// CheckLength does for a loaded module.
void CheckRenderLength(const playback::ModuleRender& module, const SectionChoice& choice, const std::string& out,
                       std::uint64_t mostFrames, std::uint32_t rate);

// Renders the selection from where it stands to its end at `format.rate`
// into `output`, as 16-bit or float samples as `format.bits` wants, handing
// the frames rendered so far to `goOn` after each chunk, which stops the
// render by returning false. Returns whether it ran to the end. Raises
// "Can't render music (error code: ...)" where nothing is rendered before
// the end.
bool RenderInto(playback::ModuleRender& module, const AudioFormat& format, AudioOutput& output,
                const std::function<bool(std::uint64_t rendered)>& goOn);

// Whether the selection renders to pure silence at `format`'s rate and
// sample size: rendered only up to its first sound, which most music makes
// within its first second. Leaves the module at the selection's start
// again. Raises as RenderInto does.
bool RendersSilence(playback::ModuleRender& module, const SectionChoice& choice, const AudioFormat& format);
