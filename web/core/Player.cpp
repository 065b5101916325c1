/*
 * Plays one module for the page, loaded once by the constructor and rendered a buffer at a time.
 * choose() sets the section, restart() and seek() move within it, and render() goes on from there
 * into buffer_, which samples() exposes. frames_ links those two and goes back to 0 when restart()
 * or seek() succeeds. Where loading failed, the methods that need the module return early and
 * leave the constructor's error in place.
 */
#include "Player.h"

#include <algorithm>

#include "Caught.h"
#include "package/Failure.h"
#include "playback/Sound.h"

namespace {

// The most frames one call renders: a second and a half, far more than an
// AudioWorklet's queue wants.
constexpr int kMostFrames = 65536;

}  // namespace

Player::Player(std::string path, int module) : path_(std::move(path))
{
    try {
        std::string defaultName;
        music_ = std::make_unique<LoadedMusic>(LoadChosenModule(path_, ModuleChoice{false, module}, defaultName));
    } catch (...) {
        Fail();
    }
}

void Player::Fail()
{
    // Must be called while an exception is being handled, as CaughtText() words that one.
    error_ = CaughtText(path_);
}

bool Player::choose(int section, int loops)
{
    try {
        if (!music_)
            return false;
        if (loops < 1 || loops > kMostLoops)
            throw RequestError("Loops: " + RuleBroken(kLoopsRule, std::to_string(loops)));
        CheckSection(music_->Handle(), section);
        if (Sound_MusicSetSection(music_->Handle(), static_cast<std::uint32_t>(section),
                                  static_cast<std::uint32_t>(loops), 0) == 0)
            throw Failure(SoundErrorText("Can't choose section " + std::to_string(section)));
        // Kept only once the library took it, so restart() goes back to the last section that was
        // accepted.
        choice_ = SectionChoice{section, loops, 0};
        error_.clear();
        return true;
    } catch (...) {
        Fail();
        return false;
    }
}

int Player::render(int frames)
{
    frames_ = 0;
    try {
        if (!music_)
            return 0;
        const auto wanted = static_cast<std::size_t>(std::clamp(frames, 0, kMostFrames));
        // Two samples a frame: 1024 frames need 2048. Resizing may move the buffer, which ends the
        // use of an earlier view from samples().
        buffer_.resize(2 * wanted);
        frames_ = Sound_MusicRenderAt(music_->Handle(), buffer_.data(), wanted, 44100);
        // No frames can mean the end or a failure, while a request for 0 frames is neither. The
        // error text is taken before the next call into the library.
        if (frames_ == 0 && wanted > 0) {
            const std::string failure = SoundErrorText("Can't render music");
            if (Sound_MusicEnded(music_->Handle()) == 0)
                throw Failure(failure);
        }
    } catch (...) {
        frames_ = 0;
        Fail();
    }
    return static_cast<int>(frames_);
}

emscripten::val Player::samples() const
{
    // Sized by the frames rendered, not by the buffer: 300 frames out of 1024 asked for show 600
    // samples.
    return emscripten::val(emscripten::typed_memory_view(2 * frames_, buffer_.data()));
}

void Player::restart()
{
    try {
        if (!music_)
            return;
        // Decoded anew at the section's start: exactly what the first
        // render of it gave.
        if (Sound_MusicSetSection(music_->Handle(), static_cast<std::uint32_t>(choice_.section),
                                  static_cast<std::uint32_t>(choice_.loops), 0) == 0)
            throw Failure(SoundErrorText("Can't choose section " + std::to_string(choice_.section)));
        frames_ = 0;
    } catch (...) {
        Fail();
    }
}

double Player::seek(double seconds)
{
    try {
        if (!music_)
            return -1;
        double reached = 0;
        if (Sound_MusicSeek(music_->Handle(), seconds, &reached) == 0)
            throw Failure(SoundErrorText("Can't move within the music"));
        frames_ = 0;
        error_.clear();
        return reached;
    } catch (...) {
        Fail();
        return -1;
    }
}
