// A module rendered by the library's own decoding, voice and mixing, each
// instance with its own of them, so that nothing waits for the library's lock.
#include "playback/ModuleRender.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "playback/Mixer.h"
#include "playback/ModuleBytes.h"
#include "playback/ReadAhead.h"
#include "playback/SectionTable.h"
#include "playback/Sound.h"
#include "playback/Voice.h"

namespace playback {
namespace {

// A string libopenmpt allocated, taken and freed; empty for none.
std::string Taken(const char* text)
{
    const std::unique_ptr<const char, decltype(&openmpt_free_string)> owned(text, openmpt_free_string);
    return owned ? std::string(owned.get()) : std::string();
}

std::string Metadata(openmpt_module* module, const char* key)
{
    return Taken(openmpt_module_get_metadata(module, key));
}

ModuleTexts TextsOf(openmpt_module* module)
{
    ModuleTexts texts;
    // The raw one: where a module has no message, the decoder's "message"
    // is made up of the names, which are told apart already.
    texts.message = Metadata(module, "message_raw");
    for (std::int32_t i = 0, n = openmpt_module_get_num_instruments(module); i < n; ++i)
        texts.instruments.push_back(Taken(openmpt_module_get_instrument_name(module, i)));
    for (std::int32_t i = 0, n = openmpt_module_get_num_samples(module); i < n; ++i)
        texts.samples.push_back(Taken(openmpt_module_get_sample_name(module, i)));
    return texts;
}

// Only what differs from the defaults is set: at the defaults the decoder
// is the very one Play decodes. False where the decoder refuses a value.
bool ApplyQuality(openmpt_module* module, const Quality& quality)
{
    if (quality.interpolation != 0 &&
        openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                        quality.interpolation) == 0)
        return false;
    return quality.stereoSeparation == -1 ||
           openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT,
                                           quality.stereoSeparation) != 0;
}

// A rate is checked here, not by the decoder, which takes absurd ones.
void CheckRate(std::int32_t rate)
{
    if (rate < static_cast<std::int32_t>(kMinRate) || rate > static_cast<std::int32_t>(kMaxRate))
        throw std::invalid_argument("a render rate outside 8,000 to 192,000 Hz");
}

}  // namespace

struct ModuleRender::State {
    std::vector<char> bytes;
    std::uint32_t flags = 0;
    Quality quality;
    std::int32_t sections = 1;
    Selection selection;
    // The selection's decoder until its first render, which hands it to the
    // voice (16-bit) or the float read-ahead.
    Decoder decoder;
    std::unique_ptr<Voice> voice;
    // Floats go through no mixer: read ahead alone, never clipped.
    std::unique_ptr<ReadAhead<float>> floats;
    // The sections were read off the untouched decoder, which now stands
    // elsewhere: it is decoded anew before a render.
    bool stale = false;
    std::vector<SOUND_SECTION> table;  // filled by the first question about them
    MixSum sum{};

    // Runs `read` on a decoder of the module: the one at hand, or a second
    // one where a failed render left none.
    template <class Read>
    auto Reading(Read&& read) const
    {
        if (openmpt_module* module = voice ? voice->Module() : floats ? floats->Module() : decoder.get())
            return read(module);
        std::uint32_t code = SOUND_OK;
        const Decoder second = OpenDecoder(bytes, flags, code);
        if (!second)
            throw std::bad_alloc();
        return read(second.get());
    }

    // A decoder of the bytes at `chosen`, with the flags and quality.
    Decoder Decode(const Selection& chosen, std::uint32_t& code) const
    {
        Decoder fresh = OpenDecoder(bytes, flags, code);
        if (!fresh)
            return fresh;
        if (!ApplyQuality(fresh.get(), quality)) {
            code = SOUND_ERROR_RANGE;
            return nullptr;
        }
        ApplySelection(fresh.get(), chosen);
        return fresh;
    }

    // The sections, read at the first question about them: off the
    // selection's own decoder where nothing has been read from it, as the
    // library does (a second one would double the load), else off a second
    // one. Empty where there is no memory for them.
    const std::vector<SOUND_SECTION>& Table()
    {
        if (!table.empty())
            return table;
        try {
            if (decoder && !stale) {
                table = ReadSectionTable(decoder.get());
                stale = true;
            } else {
                std::uint32_t code = SOUND_OK;
                const Decoder second = OpenDecoder(bytes, flags, code);
                if (second)
                    table = ReadSectionTable(second.get());
            }
        } catch (const std::bad_alloc&) {
            table.clear();
        }
        return table;
    }

    // The decoder a render takes: decoded anew where it is stale, or lost
    // to a render that failed for want of memory. Bytes and a quality that
    // decoded before only fail for want of memory.
    Decoder Take()
    {
        if (stale || !decoder) {
            std::uint32_t code = SOUND_OK;
            decoder = Decode(selection, code);
            if (!decoder)
                throw std::bad_alloc();
            stale = false;
        }
        return std::move(decoder);
    }
};

ModuleRender::ModuleRender(Key, std::unique_ptr<State> state) : state_(std::move(state)) {}

ModuleRender::~ModuleRender() = default;

std::unique_ptr<ModuleRender> ModuleRender::Open(std::vector<char> bytes, std::uint32_t flags,
                                                 const Quality& quality, std::uint32_t& code)
{
    // As the library loads them: never a package, which the decoder would
    // read by its own rules.
    code = CheckModuleBytes(bytes);
    if (code != SOUND_OK)
        return nullptr;
    try {
        auto state = std::make_unique<State>();
        state->bytes = std::move(bytes);
        state->flags = flags;
        state->quality = quality;
        state->decoder = state->Decode(state->selection, code);
        if (!state->decoder)
            return nullptr;
        state->sections = SectionCount(state->decoder.get());
        return std::make_unique<ModuleRender>(Key{}, std::move(state));
    } catch (const std::bad_alloc&) {
        code = SOUND_ERROR_MEMORY;
        return nullptr;
    }
}

std::uint32_t ModuleRender::Sections() const
{
    return static_cast<std::uint32_t>(state_->sections);
}

double ModuleRender::SectionSeconds(std::uint32_t section) const
{
    const std::vector<SOUND_SECTION>& table = state_->Table();
    return section < table.size() ? table[section].seconds : 0;
}

bool ModuleRender::SectionLoops(std::uint32_t section) const
{
    const std::vector<SOUND_SECTION>& table = state_->Table();
    return section >= table.size() || table[section].loops != 0;
}

std::string ModuleRender::Title() const
{
    return state_->Reading([](openmpt_module* module) { return Metadata(module, "title"); });
}

std::string ModuleRender::Format() const
{
    return state_->Reading([](openmpt_module* module) { return Metadata(module, "type_long"); });
}

ModuleTexts ModuleRender::Texts() const
{
    return state_->Reading([](openmpt_module* module) { return TextsOf(module); });
}

std::uint32_t ModuleRender::Select(const Selection& selection)
{
    State& s = *state_;
    if (!SelectionFits(selection, s.sections))
        return SOUND_ERROR_RANGE;
    try {
        // Once through without a fade plays the same whether the section
        // loops or not: its sections are read only where it may differ.
        Selection played = selection;
        if (selection.loops != 1 || selection.fadeMs != 0) {
            if (s.Table().empty())
                return SOUND_ERROR_MEMORY;
            played = AsPlayed(selection, s.table);
        }
        std::uint32_t code = SOUND_OK;
        Decoder fresh = s.Decode(played, code);
        if (!fresh)
            return code;
        s.selection = played;
        s.decoder = std::move(fresh);
        s.voice.reset();
        s.floats.reset();
        s.stale = false;
        return SOUND_OK;
    } catch (const std::bad_alloc&) {
        return SOUND_ERROR_MEMORY;
    }
}

std::uint64_t ModuleRender::Length(std::int32_t rate, std::uint32_t& code, const std::function<bool()>& stop) const
{
    code = SOUND_OK;
    if (rate < static_cast<std::int32_t>(kMinRate) || rate > static_cast<std::int32_t>(kMaxRate)) {
        code = SOUND_ERROR_RANGE;
        return 0;
    }
    try {
        return CountFrames(state_->bytes, state_->flags, state_->selection, rate, code, stop);
    } catch (const std::bad_alloc&) {
        code = SOUND_ERROR_MEMORY;
        return 0;
    }
}

bool ModuleRender::Passes(std::int32_t rate, std::uint64_t& first, std::uint64_t& later, std::uint32_t& code) const
{
    if (rate < static_cast<std::int32_t>(kMinRate) || rate > static_cast<std::int32_t>(kMaxRate)) {
        code = SOUND_ERROR_RANGE;
        return false;
    }
    try {
        const std::uint32_t section = state_->selection.section;
        if (state_->Table().empty()) {
            code = SOUND_ERROR_MEMORY;
            return false;
        }
        return CountPasses(state_->bytes, state_->flags, section, SectionLoops(section), rate, first, later, code);
    } catch (const std::bad_alloc&) {
        code = SOUND_ERROR_MEMORY;
        return false;
    }
}

std::size_t ModuleRender::Render(std::span<std::int16_t> out, std::int32_t rate)
{
    State& s = *state_;
    CheckRate(rate);
    if (s.floats)
        throw std::logic_error("a selection rendered as float samples is rendered so to its end");
    if (!s.voice)
        s.voice = std::make_unique<Voice>(s.Take(), s.selection.fadeMs);
    s.voice->Prime(rate);
    if (out.size() % 2 != 0)
        out.back() = 0;
    return RenderVoice(*s.voice, out.data(), out.size() / 2, rate, s.sum);
}

std::size_t ModuleRender::Render(std::span<float> out, std::int32_t rate)
{
    State& s = *state_;
    CheckRate(rate);
    if (s.voice)
        throw std::logic_error("a selection rendered as 16-bit samples is rendered so to its end");
    if (!s.floats)
        s.floats = std::make_unique<ReadAhead<float>>(s.Take(), FadeFrames(s.selection.fadeMs, rate));
    const std::size_t done = s.floats->Lay(out.data(), out.size() / 2, rate);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(2 * done), out.end(), 0.0f);
    return done;
}

bool ModuleRender::Ended() const
{
    const State& s = *state_;
    return s.voice ? s.voice->Ended() : s.floats ? s.floats->Ended() : false;
}

}  // namespace playback
