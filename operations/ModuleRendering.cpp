#include "operations/ModuleRendering.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>
#include <span>
#include <utility>

#include "operations/Modules.h"
#include "operations/OpenPackage.h"
#include "operations/TrackTags.h"
#include "package/RawText.h"
#include "operations/Rendering.h"
#include "package/Failure.h"
#include "playback/Sound.h"

namespace {

playback::Selection SelectionOf(const SectionChoice& choice)
{
    return {static_cast<std::uint32_t>(choice.section), static_cast<std::uint32_t>(choice.loops), FadeMs(choice)};
}

void Select(playback::ModuleRender& module, const playback::Selection& selection)
{
    if (const std::uint32_t code = module.Select(selection); code != SOUND_OK)
        throw Failure(SoundCodeText("Can't choose section " + std::to_string(selection.section), code));
}

// The module's next frames. Its render allocates the fade's look-ahead, and
// a failure of that is told in the library's words, as the library's own
// render tells it.
template <class Sample>
std::size_t Rendered(playback::ModuleRender& module, std::span<Sample> chunk, std::int32_t rate)
{
    try {
        return module.Render(chunk, rate);
    } catch (const std::bad_alloc&) {
        throw Failure(SoundCodeText("Can't render music", SOUND_ERROR_MEMORY));
    }
}

// Whether nothing rendered is the end: otherwise the render failed.
void CheckEnded(const playback::ModuleRender& module)
{
    if (!module.Ended())
        throw Failure(SoundCodeText("Can't render music", SOUND_ERROR_UNKNOWN));
}

template <class Sample>
bool RenderAs(playback::ModuleRender& module, std::int32_t rate, AudioOutput& output,
              const std::function<bool(std::uint64_t rendered)>& goOn)
{
    std::vector<Sample> chunk(2 * kRenderChunkFrames);
    std::uint64_t rendered = 0;
    for (;;) {
        const std::size_t frames = Rendered(module, std::span<Sample>(chunk), rate);
        if (frames == 0) {
            CheckEnded(module);
            return true;
        }
        output.Write(std::span<const Sample>(chunk).first(2 * frames));
        rendered += frames;
        if (!goOn(rendered))
            return false;
    }
}

// Small chunks: most music sounds within its first of them.
template <class Sample>
bool SilentAs(playback::ModuleRender& module, std::int32_t rate)
{
    std::vector<Sample> chunk(2 * 4096);
    while (const std::size_t frames = Rendered(module, std::span<Sample>(chunk), rate)) {
        const auto end = chunk.begin() + static_cast<std::ptrdiff_t>(2 * frames);
        if (std::any_of(chunk.begin(), end, [](Sample s) { return s != 0; }))
            return false;
    }
    CheckEnded(module);
    return true;
}

}  // namespace

RenderQuality QualityOf(const QualityOptions& options)
{
    RenderQuality quality;
    quality.audio.rate = options.rate;
    if (!BitsNamed(options.bits, quality.audio.bits))
        throw RequestError(RuleBroken("the sample sizes are 16, 24 and float", options.bits));
    quality.decoder.interpolation = options.interpolation;
    quality.decoder.stereoSeparation = options.stereoSeparation;
    return quality;
}

std::unique_ptr<playback::ModuleRender> OpenRender(std::vector<char> bytes, const playback::Quality& quality)
{
    std::uint32_t code = SOUND_OK;
    auto module = playback::ModuleRender::Open(std::move(bytes), SOUND_MUSIC_RAMP, quality, code);
    if (!module)
        throw Failure(SoundCodeText("Can't load music", code));
    return module;
}

ChosenModule ChooseModule(const std::string& path, const ModuleChoice& choice, const std::string& folder)
{
    ChosenModule chosen;
    const OpenPackage package(path, ReadingOf(choice.fixed));
    const TMusicExport music = package.Module(choice.number);
    chosen.name = RawTextToUtf8(package.Tables().Name(music));
    const ModuleBytes bytes = ChosenModuleBytes(package, music, chosen.defaultName, folder);
    try {
        chosen.bytes.assign(bytes.data.get(), bytes.data.get() + bytes.size);
    } catch (const std::bad_alloc&) {
        throw Failure(SoundCodeText("Can't load music", SOUND_ERROR_MEMORY));
    }
    return chosen;
}

AudioTags SectionTags(const playback::ModuleRender& module, const std::string& name, const std::string& packagePath,
                      int section)
{
    AudioTags tags;
    tags.title = TrackTitle(module.Title(), name, section, static_cast<int>(module.Sections()));
    tags.comment = TrackComment(std::filesystem::path(packagePath).filename().string(), name,
                                FirstParagraph(module.Texts().message));
    return tags;
}

std::string SelectSection(playback::ModuleRender& module, const SectionChoice& choice, const std::string& path)
{
    // What a fresh decoder plays already: left as it is, as ChooseSection leaves it.
    if (choice.section == 0 && choice.loops == 1 && choice.fade == 0)
        return {};
    CheckSectionOf(module.Sections(), choice.section);
    const playback::Selection selection = SelectionOf(choice);
    Select(module, selection);
    if (AsksForMore(choice) && !module.SectionLoops(selection.section))
        return PlaysOnceNote(path, choice.section);
    if (selection.fadeMs == 0)
        return {};
    return LongFadeNote(path, selection.fadeMs, module.SectionSeconds(selection.section), [&](std::uint32_t rate) {
        std::uint32_t code = SOUND_OK;
        return module.Length(static_cast<std::int32_t>(rate), code);
    });
}

int PassesPlayed(const playback::ModuleRender& module, const SectionChoice& choice)
{
    return module.SectionLoops(static_cast<std::uint32_t>(choice.section)) ? choice.loops : 1;
}

double PlannedSeconds(const playback::ModuleRender& module, const SectionChoice& choice)
{
    return module.SectionSeconds(static_cast<std::uint32_t>(choice.section)) * PassesPlayed(module, choice);
}

void CheckRenderLength(const playback::ModuleRender& module, const SectionChoice& choice, const std::string& out,
                       std::uint64_t mostFrames, std::uint32_t rate)
{
    if (mostFrames == std::numeric_limits<std::uint64_t>::max())
        return;
    const double seconds = module.SectionSeconds(static_cast<std::uint32_t>(choice.section));
    CheckPassesFit(seconds, choice, out, mostFrames, rate, [&](std::uint64_t& first, std::uint64_t& later) {
        std::uint32_t code = SOUND_OK;
        if (!module.Passes(static_cast<std::int32_t>(rate), first, later, code))
            throw Failure(SoundCodeText("Can't count the module's length", code));
    });
}

std::uint64_t MostFileBytes(const AudioFormat& format, std::uint64_t frames, const AudioTags& tags)
{
    // Each text at most four times over: a WAV file writes it in its INFO
    // list and again in its ID3 chunk, UTF-16 there; the cover at most twice
    // (base64 in a Vorbis comment takes a third more than its bytes); 4 KiB
    // for the fields' own headers and the 1 KiB of padding TagLib gives an
    // ID3 tag.
    std::uint64_t text = 0;
    for (const std::string* field :
         {&tags.title, &tags.artist, &tags.album, &tags.albumArtist, &tags.genre, &tags.comment})
        text += field->size();
    const std::uint64_t tagBytes = 4 * text + 2 * (tags.cover.bytes.size() + tags.cover.mimeType.size()) + 4096;
    const std::uint64_t seconds = frames / std::max<std::uint32_t>(format.rate, 1) + 1;
    const std::uint64_t samples = frames * 2 * BytesPerSample(format.bits);
    if (format.name == "wav")
        return 44 + samples + 1 + tagBytes;
    if (format.name == "flac") {
        // libFLAC stores a block verbatim where it cannot make it smaller:
        // its frame header, subframe headers and checksum are then all it
        // adds, at most 32 bytes a block of 1,152 frames (level 0's). Then
        // the stream's header and vendor string, the seek table (a point of
        // 18 bytes about every 10 seconds) and the padding kept for later
        // edits (4 KiB).
        const std::uint64_t blocks = frames / 1152 + 1;
        return samples + 32 * blocks + 8192 + 18 * (seconds / 10 + 2) + 4096 + tagBytes;
    }
    // The lossy formats, in bytes a second at the quality AudioFormats.cpp
    // writes them at: Vorbis at quality 6 averages about 192 kbit/s and
    // Opus about 128, each allowed 320 and 256 for music that asks more of
    // them; an MP3 frame holds at most 320 kbit/s whatever the quality. A
    // second more for the encoders' delay and their last packets, and 64 KiB
    // for their headers (Vorbis's codebooks among them).
    const std::uint64_t perSecond = format.name == "opus" ? 256000 / 8 : 320000 / 8;
    return (seconds + 1) * perSecond + 65536 + tagBytes;
}

std::uint64_t MostRenderBytes(const playback::ModuleRender& module, const SectionChoice& choice,
                              const RenderTarget& target, std::uint64_t& frames)
{
    const std::uint32_t rate = target.format.rate;
    frames = static_cast<std::uint64_t>(std::ceil(PlannedSeconds(module, choice) * rate));
    return MostFileBytes(target.format, frames + rate, target.tags);
}

bool RenderInto(playback::ModuleRender& module, const AudioFormat& format, AudioOutput& output,
                const std::function<bool(std::uint64_t rendered)>& goOn)
{
    const auto rate = static_cast<std::int32_t>(format.rate);
    return format.bits == SampleBits::Int16 ? RenderAs<std::int16_t>(module, rate, output, goOn)
                                            : RenderAs<float>(module, rate, output, goOn);
}

bool RenderToFile(playback::ModuleRender& module, const SectionChoice& choice, const RenderTarget& target,
                  const std::function<bool(std::uint64_t rendered)>& goOn)
{
    CheckRenderLength(module, choice, target.path, MostFrames(target.format), target.format.rate);
    MakeFolder(std::filesystem::path(target.path).parent_path().string());
    AudioOutput output(target.path, target.format, target.replace, target.tags);
    if (!RenderInto(module, target.format, output, goOn))
        return false;
    output.Commit();
    return true;
}

bool RendersSilence(playback::ModuleRender& module, const SectionChoice& choice, const AudioFormat& format)
{
    const auto rate = static_cast<std::int32_t>(format.rate);
    const bool silent = format.bits == SampleBits::Int16 ? SilentAs<std::int16_t>(module, rate)
                                                         : SilentAs<float>(module, rate);
    Select(module, SelectionOf(choice));
    return silent;
}
