// The library's calls about a module's sections, its length and whether it
// is still heard.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "playback/Decoder.h"
#include "playback/Library.h"
#include "playback/SectionTable.h"
#include "playback/Sound.h"

using namespace playback;

namespace {

// libopenmpt's metadata `key` into `to`, zero-terminated, cut at the end of
// a UTF-8 character where it does not fit.
template <std::size_t N>
void CopyMetadata(openmpt_module* module, const char* key, char (&to)[N])
{
    const std::unique_ptr<const char, decltype(&openmpt_free_string)> text(openmpt_module_get_metadata(module, key),
                                                                        openmpt_free_string);
    std::size_t length = text ? std::strlen(text.get()) : 0;
    if (length > N - 1) {
        length = N - 1;
        while (length > 0 && (static_cast<unsigned char>(text.get()[length]) & 0xC0) == 0x80)
            --length;
    }
    if (length > 0)
        std::memcpy(to, text.get(), length);
    to[length] = '\0';
}

// Reads every section off a decoder standing at its start. The voice's own
// is used where nothing has been read from it and it does not play; it then
// needs decoding anew before it is heard, which costs nothing where the
// module is only asked about (a second decoder would double the load).
// Whether it plays is asked first: a voice the device plays is the audio
// thread's to touch, while one it does not play stays the caller's alone, as
// only the serialised calls could hand it over.
std::uint32_t ReadSections(Library& library, Music& music)
{
    if (!music.sections.empty())
        return SOUND_OK;
    Decoder second;
    openmpt_module* module = music.voice->Module();
    if (library.mixer.IsPlaying(music.voice.get()) || !music.voice->Untouched()) {
        std::uint32_t code = SOUND_OK;
        second = OpenDecoder(music.bytes, music.flags, code);
        if (!second)
            return code;
        module = second.get();
    } else {
        music.stale = true;
    }
    music.sections = ReadSectionTable(module);
    return SOUND_OK;
}

}  // namespace

extern "C" {

int Sound_MusicGetInfo(std::uint32_t handle, SOUND_MUSIC_INFO* info)
{
    return Guarded<int>([&](Library& library) {
        const Music* music = library.table.Find(handle);
        if (music == nullptr)
            return Fail(SOUND_ERROR_HANDLE);
        if (info == nullptr)
            return Fail(SOUND_ERROR_UNKNOWN);
        // Under the lock: the audio thread may be reading this decoder.
        library.mixer.Locked([&] {
            openmpt_module* module = music->voice->Module();
            CopyMetadata(module, "title", info->title);
            CopyMetadata(module, "type_long", info->format);
            info->channels = static_cast<std::uint32_t>(std::max(openmpt_module_get_num_channels(module), 0));
            info->sections = static_cast<std::uint32_t>(SectionCount(module));
        });
        return 1;
    });
}

int Sound_MusicGetSection(std::uint32_t handle, std::uint32_t section, SOUND_SECTION* info)
{
    return Guarded<int>([&](Library& library) {
        Music* music = library.table.Find(handle);
        if (music == nullptr)
            return Fail(SOUND_ERROR_HANDLE);
        if (info == nullptr)
            return Fail(SOUND_ERROR_UNKNOWN);
        if (const std::uint32_t code = ReadSections(library, *music); code != SOUND_OK)
            return Fail(code);
        if (section >= music->sections.size())
            return Fail(SOUND_ERROR_RANGE);
        *info = music->sections[section];
        return 1;
    });
}

int Sound_MusicSetSection(std::uint32_t handle, std::uint32_t section, std::uint32_t loops, std::uint32_t fadeMs)
{
    return Guarded<int>([&](Library& library) {
        Music* music = library.table.Find(handle);
        if (music == nullptr)
            return Fail(SOUND_ERROR_HANDLE);
        const std::int32_t sections = library.mixer.Locked([&] { return SectionCount(music->voice->Module()); });
        Selection chosen{section, loops, fadeMs};
        if (!SelectionFits(chosen, sections))
            return Fail(SOUND_ERROR_RANGE);
        // Once through without a fade plays the same whether the section
        // loops or not: its sections are read only where it may differ.
        if (loops != 1 || fadeMs != 0) {
            if (const std::uint32_t code = ReadSections(library, *music); code != SOUND_OK)
                return Fail(code);
            chosen = AsPlayed(chosen, music->sections);
        }
        const Selection before = music->selection;
        music->selection = chosen;
        if (const std::uint32_t code = Reset(library, *music); code != SOUND_OK) {
            music->selection = before;
            return Fail(code);
        }
        return 1;
    });
}

std::uint64_t Sound_MusicGetLength(std::uint32_t handle, std::uint32_t freq)
{
    return Guarded<std::uint64_t>([&](Library& library) -> std::uint64_t {
        const Music* music = library.table.Find(handle);
        if (music == nullptr)
            return static_cast<std::uint64_t>(Fail(SOUND_ERROR_HANDLE));
        std::int32_t rate = 0;
        if (!RenderRate(library, freq, rate))
            return static_cast<std::uint64_t>(Fail(SOUND_ERROR_RANGE));
        std::uint32_t code = SOUND_OK;
        const std::uint64_t frames = CountFrames(music->bytes, music->flags, music->selection, rate, code);
        return code == SOUND_OK ? frames : static_cast<std::uint64_t>(Fail(code));
    });
}

int Sound_MusicGetPasses(std::uint32_t handle, std::uint32_t freq, std::uint64_t* first, std::uint64_t* later)
{
    return Guarded<int>([&](Library& library) {
        Music* music = library.table.Find(handle);
        if (music == nullptr)
            return Fail(SOUND_ERROR_HANDLE);
        if (first == nullptr || later == nullptr)
            return Fail(SOUND_ERROR_UNKNOWN);
        std::int32_t rate = 0;
        if (!RenderRate(library, freq, rate))
            return Fail(SOUND_ERROR_RANGE);
        std::uint32_t code = ReadSections(library, *music);
        if (code != SOUND_OK)
            return Fail(code);
        const std::uint32_t section = music->selection.section;
        if (!CountPasses(music->bytes, music->flags, section, music->sections[section].loops != 0, rate, *first,
                         *later, code))
            return Fail(code);
        return 1;
    });
}

int Sound_MusicEnded(std::uint32_t handle)
{
    return Guarded<int>([&](Library& library) {
        const Music* music = library.table.Find(handle);
        if (music == nullptr)
            return Fail(SOUND_ERROR_HANDLE);
        // Under the lock: the audio thread may be mixing this voice.
        return library.mixer.Locked([&] { return music->voice->Ended(); }) ? 1 : 0;
    });
}

int Sound_MusicIsPlaying(std::uint32_t handle)
{
    return Guarded<int>([&](Library& library) {
        const Music* music = library.table.Find(handle);
        if (music == nullptr)
            return Fail(SOUND_ERROR_HANDLE);
        return library.mixer.IsSounding(music->voice.get()) ? 1 : 0;
    });
}
}
