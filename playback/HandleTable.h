#pragma once
// Loaded modules by handle. Touched only by the caller's threads, under the
// library's call lock; the audio thread sees voices only through the Mixer.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "playback/Sound.h"
#include "playback/Voice.h"

namespace playback {

struct Music {
    std::vector<char> bytes;  // the module as loaded, kept for resets
    std::uint32_t flags = 0;
    Selection selection;      // what every fresh voice of it plays
    std::unique_ptr<Voice> voice;
    std::vector<SOUND_SECTION> sections;  // filled by the first question about them
    // The sections were read off the voice's own untouched decoder, which
    // now stands elsewhere: it is decoded anew before it is heard.
    bool stale = false;
};

class HandleTable {
public:
    // Takes `music` and returns its handle: never 0, never one in use, and
    // not given out again before the 32-bit counter wraps.
    std::uint32_t Add(std::unique_ptr<Music> music);
    // The music of `handle`, or null for 0, unknown and freed handles.
    Music* Find(std::uint32_t handle) const;
    // Removes the music of `handle` and hands it back (null if none).
    std::unique_ptr<Music> Remove(std::uint32_t handle);
    // Removes and hands back every music.
    std::vector<std::unique_ptr<Music>> RemoveAll();

private:
    std::unordered_map<std::uint32_t, std::unique_ptr<Music>> musics_;
    std::uint32_t next_ = 1;
};

}  // namespace playback
