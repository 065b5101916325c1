#pragma once
// The sound library's tests: SDL's real disk driver as the device, so that
// every sample it plays lands in a raw s16le stereo file to compare.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "SoundCapture.h"
#include "playback/Sound.h"

namespace fixtures {

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
        ::setenv("SDL_DISKAUDIODELAY", "5", 1);  // ms per 23 ms buffer
    }
    void TearDown() override { Sound_Free(); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir / name;
        WriteFile(path, bytes);
        return path;
    }

    // A module loaded from memory, as umxtool loads a package's module.
    std::uint32_t Load(const std::string& bytes)
    {
        const std::uint32_t handle = Sound_MusicLoad(1, bytes.data(), 0, static_cast<std::uint32_t>(bytes.size()),
                                                     SOUND_MUSIC_RAMP);
        EXPECT_NE(handle, 0u) << "error code " << Sound_ErrorGetCode();
        return handle;
    }

    // Samples the device has written so far.
    std::size_t Written() const
    {
        std::error_code ec;
        return static_cast<std::size_t>(std::filesystem::file_size(out, ec) / 2);
    }

    // Polls the device's output until `done` holds for it.
    Samples WaitFor(const std::function<bool(const Samples&)>& done) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        Samples s = ReadSamples(out);
        while (!done(s) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            s = ReadSamples(out);
        }
        EXPECT_TRUE(done(s)) << "the device's output never got there";
        return s;
    }

    // Waits until the output holds `count` samples from the first sound on.
    Samples WaitForSound(std::size_t count, std::size_t from = 0) const
    {
        return WaitFor([&](const Samples& s) {
            const std::size_t first = FirstNonZero(s, from);
            return first < s.size() && s.size() >= first + count;
        });
    }

    TempDir dir;
    std::string out = dir / "out.raw";
};


}  // namespace fixtures
