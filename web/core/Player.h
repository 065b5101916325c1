#pragma once
// Playback in the page's worker: the module loaded as umxtool play loads
// it, rendered a buffer at a time for the page's AudioWorklet. Failures are
// kept as text for error(), never thrown.
#include <emscripten/val.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "operations/SoundTool.h"

class Player {
public:
    Player(std::string path, int module);

    // "" while all went well; else the last failure, as umxtool words it
    // after "umxtool: ".
    std::string error() const { return error_; }
    // Section `section` from its start, `loops` times through, no fade.
    bool choose(int section, int loops);
    // The next `frames` frames at 44,100 Hz into the buffer samples() shows;
    // the frames rendered, 0 at the end or on a failure (error() says which).
    int render(int frames);
    // The last render's 2 * frames interleaved samples, a view into the
    // core's memory: valid until the next render.
    emscripten::val samples() const;
    // The chosen section again from its start, as the window's Restart.
    void restart();
    // Plays on from about `seconds` after the section's start (within its
    // first pass; at its end past it): where it landed, in seconds, or -1
    // with error().
    double seek(double seconds);

private:
    void Fail();  // keeps the failure being handled

    std::string path_;
    std::unique_ptr<LoadedMusic> music_;
    SectionChoice choice_;
    std::vector<std::int16_t> buffer_;
    std::size_t frames_ = 0;
    std::string error_;
};
