// Where a reset module starts, and what a render does to the device: heard
// through SDL's disk driver.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ModuleWriter.h"
#include "PlaybackFixture.h"
#include "S3mWriter.h"

using namespace fixtures;

// An order list that opens with a skip marker: order 0 is no position to
// seek to, yet a reset module stands at its start and Restart must play it.
TEST_F(PlaybackTest, RestartPlaysAModuleWhoseFirstOrderIsASkipMarker)
{
    const std::string s3m = Write("skip.s3m", MakeS3m({.orders = {254, 0}, .patterns = 1}));
    const Samples expected = RenderOf(s3m);
    ASSERT_FALSE(AllZero(expected));
    ASSERT_NE(Sound_Init(-1, 44100, 0, nullptr), 0);
    const std::uint32_t handle = Sound_MusicLoad(0, s3m.c_str(), 0, 0, SOUND_MUSIC_RAMP);
    ASSERT_NE(Sound_MusicPlay(handle), 0);
    ASSERT_NE(Sound_Start(), 0);
    WaitForSound(10 * kBuffer);
    ASSERT_NE(Sound_ChannelStop(handle), 0);
    const std::size_t stopped = Written() + kBuffer;
    WaitFor([&](const Samples& s) { return s.size() >= stopped + 4 * kBuffer; });

    ASSERT_NE(Sound_MusicPlayEx(handle, 0, -1, -1), 0) << "error code " << Sound_ErrorGetCode();
    const Samples heard = WaitForSound(20 * kBuffer, stopped + 4 * kBuffer);
    const std::size_t restart = FirstNonZero(heard, stopped + 4 * kBuffer) - FirstNonZero(expected);
    EXPECT_EQ(Slice(heard, restart, 20 * kBuffer), Slice(expected, 0, 20 * kBuffer));
}

// Order 0 is loud, order 1 silent: a reset to order 1 that let the device
// mix even one buffer before the seek would be heard.
TEST_F(PlaybackTest, AResetToAPositionNeverSoundsTheOpening)
{
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);  // the device mixes without a pause
    const std::string s3m = Write("a.s3m", MakeS3m({.silentFrom = 1}));
    ASSERT_FALSE(AllZero(RenderOf(s3m)));
    ASSERT_NE(Sound_Init(-1, 44100, 0, nullptr), 0);
    const std::uint32_t handle = Sound_MusicLoad(0, s3m.c_str(), 0, 0, SOUND_MUSIC_RAMP);
    ASSERT_NE(Sound_Start(), 0);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_NE(Sound_MusicPlayEx(handle, 1, -1, 1), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_NE(Sound_Free(), 0);
    const Samples heard = ReadSamples(out);
    ASSERT_GT(heard.size(), 10 * kBuffer);
    EXPECT_TRUE(AllZero(heard)) << "sound at sample " << FirstNonZero(heard);
}

// A render of a module that does not play is the caller's own work: the
// device goes on being fed while it runs.
TEST_F(PlaybackTest, ARenderLeavesTheDeviceRunning)
{
    // About 5 minutes: 8 orders of 64 rows of 31 ticks.
    const std::string mod = Write("long.mod", MakeMod({.orders = 8, .rows = 64, .speed = 31}));
    const std::uint32_t handle = Sound_MusicLoad(0, mod.c_str(), 0, 0, SOUND_MUSIC_RAMP);
    ASSERT_NE(handle, 0u);
    ASSERT_NE(Sound_Init(-1, 44100, 0, nullptr), 0);
    ASSERT_NE(Sound_Start(), 0);
    WaitFor([&](const Samples& s) { return s.size() >= 4 * kBuffer; });

    const std::size_t frames = 330 * 44100;
    std::vector<std::int16_t> rendered(2 * frames);
    std::atomic<bool> done{false};
    std::size_t got = 0;
    std::thread render([&] {
        got = Sound_MusicRender(handle, rendered.data(), frames);
        done = true;
    });
    const std::size_t before = Written();
    bool fedMeanwhile = false;
    while (!done && !fedMeanwhile) {
        fedMeanwhile = Written() >= before + 8 * kBuffer && !done;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    render.join();
    EXPECT_GT(got, 300u * 44100);
    EXPECT_TRUE(fedMeanwhile) << "the device wrote nothing while the module was rendered";
}
