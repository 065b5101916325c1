#pragma once
// One module's selection rendered into an audio file, off the sound
// library's handles: what umxtool render, each track of a rip and the page's
// render all run, so that each makes the very file the others make of that
// section.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioFile.h"
#include "extract/PendingFile.h"
#include "operations/SoundTool.h"
#include "playback/ModuleRender.h"

// How a render is to sound: its rate, sample size, interpolation and stereo
// separation as asked. 0 and -1 leave the default: what Play sends.
struct QualityOptions {
    std::uint32_t rate = 0;        // Hz, 8,000 to 192,000; 0: the format's own
    std::string bits = "16";       // "16", "24" or "float"
    int interpolation = 0;         // the decoder's filter taps: 1, 2, 4 or 8; 0: its default
    int stereoSeparation = -1;     // percent, 0 to 200; -1: the decoder's default
};

// The same as the audio file and the decoder take it.
struct RenderQuality {
    AudioQuality audio;
    playback::Quality decoder;
};
RenderQuality QualityOf(const QualityOptions& options);

// The module of `bytes` decoded as the window's Play decodes it (volume
// ramping on), at `quality`. Raises "Can't load music (error code: N,
// MEANING)" as LoadModule does.
std::unique_ptr<playback::ModuleRender> OpenRender(std::vector<char> bytes, const playback::Quality& quality);

// The chosen module of a package, ready to render: its bytes, copied as the
// library's load copies them, the path render names its file after by
// default (as ChosenModuleBytes gives it) and the music object's name,
// UTF-8. Raises what ChosenModuleBytes raises, and "Can't load music (error
// code: 1, out of memory)".
struct ChosenModule {
    std::vector<char> bytes;
    std::string defaultName;
    std::string name;
};
ChosenModule ChooseModule(const std::string& path, const ModuleChoice& choice, const std::string& folder);

// The tags of a render of `section`: its title and comment as a rip's track
// has them (TrackTags.h); `packagePath` is the package's.
AudioTags SectionTags(const playback::ModuleRender& module, const std::string& name, const std::string& packagePath,
                      int section);

// Puts the module at the chosen section's start with its passes and fade,
// raising as CheckSection does ("the module holds N sections (0 to N-1);
// there is no section M") and "Can't choose section N (error code: ...)".
// Returns ChooseSection's notes, naming `path`: where a section that does
// not loop back into itself was asked for more than one unfaded pass
// (PlaysOnceNote), and where the fade takes the whole music; else nothing.
[[nodiscard]] std::string SelectSection(playback::ModuleRender& module, const SectionChoice& choice,
                                        const std::string& path);

// How many times through a render of `choice` plays its section: its loops
// where the section loops back into itself, else once (ModuleRender::Select).
int PassesPlayed(const playback::ModuleRender& module, const SectionChoice& choice);

// The seconds a render of `choice` plays by the decoder's duration of its
// section once through (SectionSeconds) times PassesPlayed: what a rip plans
// on before it renders. The render itself is the decoder's tenth of a second
// longer, where its last notes ring out.
double PlannedSeconds(const playback::ModuleRender& module, const SectionChoice& choice);

// The most bytes a file of `format` holding `frames` frames and `tags` takes:
// a WAV file its samples and header exactly and its tags at most; FLAC the
// same, its frames stored at worst as they are, with its seek table and the
// room it keeps; Ogg Vorbis, Opus and MP3 at the highest bit rate their
// encoders reach at the quality they are written at, with a second's worth
// and their headers besides. Never below what the render writes; a WAV or
// FLAC file's within a few KiB of what the samples take.
std::uint64_t MostFileBytes(const AudioFormat& format, std::uint64_t frames, const AudioTags& tags);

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

// Where a render goes and how it is written.
struct RenderTarget {
    std::string path;
    AudioFormat format;
    Replace replace = Replace::Nothing;
    AudioTags tags;
};

// The most bytes a render of the selection into `target` can take, told
// before it starts without decoding a note: MostFileBytes of the planned
// length (PlannedSeconds) and a second more, for the notes that ring out
// past the end. Later passes that run shorter than the first, or a fade,
// leave the file below it. `frames` gets the planned frames, for whoever
// shows how far a render got.
std::uint64_t MostRenderBytes(const playback::ModuleRender& module, const SectionChoice& choice,
                              const RenderTarget& target, std::uint64_t& frames);

// The selection, from where it stands to its end, written into a file whole
// or not at all: refused first as CheckRenderLength refuses, then rendered
// as RenderInto renders into its folder, made where missing, and committed. Returns false where `goOn` stopped
// it, and nothing is left of the file then.
bool RenderToFile(playback::ModuleRender& module, const SectionChoice& choice, const RenderTarget& target,
                  const std::function<bool(std::uint64_t rendered)>& goOn);

// Whether the selection renders to pure silence at `format`'s rate and
// sample size: rendered only up to its first sound, which most music makes
// within its first second. Leaves the module at the selection's start
// again. Raises as RenderInto does.
bool RendersSilence(playback::ModuleRender& module, const SectionChoice& choice, const AudioFormat& format);
