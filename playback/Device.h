#pragma once
// The SDL2 audio output: one device, 16-bit signed stereo, fed by a Mixer.
#include <cstdint>

#include "playback/Mixer.h"

namespace playback {

struct SdlAudio;

class Device {
public:
    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device() { Close(); }

    // Loads SDL, starts its audio subsystem and opens `device` (-1: the default; n >= 0:
    // SDL's playback device n) at `freq` Hz, paused, with buffers of
    // kDeviceFrames frames, fed by `mixer`. SOUND_OK or SOUND_ERROR_DEVICE.
    std::uint32_t Open(int device, std::uint32_t freq, Mixer& mixer);
    bool IsOpen() const { return id_ != 0; }
    void Start();
    // Closes the device (its thread has ended when this returns) and quits
    // SDL's audio subsystem. Nothing happens if it is not open.
    void Close();

    static constexpr std::uint16_t kDeviceFrames = 1024;

private:
    const SdlAudio* sdl_ = nullptr;  // loaded by the first Open
    std::uint32_t id_ = 0;
};

}  // namespace playback
