// The sound library through its C calls, heard through SDL's real disk
// driver: every sample the device plays lands in a raw s16le stereo file.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "ModuleWriter.h"
#include "PlaybackFixture.h"
#include "SoundCapture.h"
#include "playback/Sound.h"

using namespace fixtures;


// Checks the writer that the other tests lean on: if its modules were silent, too short or all
// alike, comparisons between two renders would prove nothing.
TEST_F(PlaybackTest, TheModuleWriterMakesAudibleModulesOfTheirStatedLength)
{
    const Samples song = RenderOf(Write("a.mod", MakeMod()));
    // With the writer's defaults this is 2 * 16 * 3 = 96 ticks of 20 ms, 1920 ms, or 84672 frames.
    // Samples are interleaved stereo, hence the halved sizes below; the upper bound allows 11025
    // frames more, a quarter of a second.
    const std::size_t frames = 2 * 16 * 3 * 20 * 44100 / 1000;  // orders * rows * speed * 20 ms
    EXPECT_GE(song.size() / 2, frames);
    EXPECT_LT(song.size() / 2, frames + 44100 / 4);  // with libopenmpt's short fade-out
    EXPECT_GT(*std::max_element(song.begin(), song.end()), 10000);
    // Another period gives another pitch, so the render has to differ; the mixing test needs two
    // modules that can be told apart.
    EXPECT_NE(RenderOf(Write("b.mod", MakeMod({.period = 320}))), song);
}

// The render serves as the reference: the same module is played through the device, located in the
// recording by its first nonzero sample and compared sample for sample.
TEST_F(PlaybackTest, PlaySendsExactlyWhatRenderGives)
{
    // Three orders: libopenmpt's ramping at the third note start shows it if
    // the device and the render read the decoder in different pieces.
    const std::string mod = Write("a.mod", MakeMod({.orders = 3}));
    const Samples expected = RenderOf(mod);  // before Sound_Init: no device needed
    // A silent reference would match the silence around the module and leave no first sound to
    // align on.
    ASSERT_FALSE(AllZero(expected));

    ASSERT_NE(Sound_Init(-1, 44100, 0, nullptr), 0);
    const std::uint32_t handle = Sound_MusicLoad(0, mod.c_str(), 0, 0, SOUND_MUSIC_RAMP);
    ASSERT_NE(handle, 0u);
    ASSERT_NE(Sound_MusicPlay(handle), 0);
    ASSERT_NE(Sound_Start(), 0);
    // The four buffers past the module's length give the last check some audio from after its end.
    WaitForSound(expected.size() + 4 * kBuffer);
    ASSERT_NE(Sound_Free(), 0);

    // Silence while paused, then the module from a buffer's start, then silence.
    const Samples heard = ReadSamples(out);
    // The module may itself begin with zeros, so the reference's own lead is subtracted. If the
    // recording's first sound is at 3 * kBuffer + 10 and the render's at 10, the module started at
    // 3 * kBuffer.
    const std::size_t start = FirstNonZero(heard) - FirstNonZero(expected);
    EXPECT_EQ(start % kBuffer, 0u);
    EXPECT_EQ(Slice(heard, start, expected.size()), expected);
    // The count given is the whole recording's size, more than is left after `start`, so this
    // relies on Slice ending where the data ends.
    EXPECT_TRUE(AllZero(Slice(heard, start + expected.size(), heard.size())));
}

// The file's size is read on both sides of the Stop call, which brackets the moment it took
// effect: everything before the first reading must still be music, and everything from one buffer
// after the second must be silence.
TEST_F(PlaybackTest, StopSilencesWithinOneBufferAndRestartPlaysTheOpeningAgain)
{
    const std::string mod = Write("a.mod", MakeMod());
    const Samples expected = RenderOf(mod);
    ASSERT_NE(Sound_Init(-1, 44100, 0, nullptr), 0);
    const std::uint32_t handle = Sound_MusicLoad(0, mod.c_str(), 0, 0, SOUND_MUSIC_RAMP);
    ASSERT_NE(Sound_MusicPlay(handle), 0);
    ASSERT_NE(Sound_Start(), 0);

    WaitForSound(20 * kBuffer);
    const std::size_t beforeStop = Written();
    ASSERT_NE(Sound_ChannelStop(handle), 0);
    const std::size_t afterStop = Written();
    // Lets ten buffers go by while stopped, so that there is a stretch of silence to check before
    // the restart.
    WaitFor([&](const Samples& s) { return s.size() >= afterStop + 10 * kBuffer; });
    ASSERT_NE(Sound_MusicPlayEx(handle, 0, -1, -1), 0);  // what Restart passes
    // Counted from behind the stop, because the sound of the first play already fills 20 buffers
    // by itself.
    WaitForSound(20 * kBuffer, afterStop + kBuffer);
    ASSERT_NE(Sound_Free(), 0);

    const Samples heard = ReadSamples(out);
    const std::size_t first = FirstNonZero(heard) - FirstNonZero(expected);
    // Compares only what was written before Stop was called; what came during the call may be
    // either music or silence.
    EXPECT_EQ(Slice(heard, first, beforeStop - first), Slice(expected, 0, beforeStop - first));
    // Nothing of the module after the one buffer that may have been on its
    // way when Stop returned, until the restart.
    const std::size_t silent = afterStop + kBuffer;
    const std::size_t restart = FirstNonZero(heard, silent) - FirstNonZero(expected);
    // The restart was asked for no earlier than afterStop + 10 buffers, which is silent + 9
    // buffers; the bound of 8 leaves one to spare.
    EXPECT_GE(restart, silent + 8 * kBuffer);
    EXPECT_TRUE(AllZero(Slice(heard, silent, restart - silent)));
    EXPECT_EQ(restart % kBuffer, 0u);
    // Matching the render from its first sample shows that the position went back to the opening
    // rather than on from where Stop left it.
    EXPECT_EQ(Slice(heard, restart, 20 * kBuffer), Slice(expected, 0, 20 * kBuffer));
}

// Rendering and playing move the same position of a handle, so a module rendered to its end is
// also at its end for Play, which then has to rewind it.
TEST_F(PlaybackTest, PlayAfterTheEndStartsAgainAndPlayWhilePlayingGoesOn)
{
    const std::string mod = Write("a.mod", MakeMod());
    const Samples expected = RenderOf(mod);
    ASSERT_NE(Sound_Init(-1, 44100, 0, nullptr), 0);
    const std::uint32_t handle = Sound_MusicLoad(0, mod.c_str(), 0, 0, SOUND_MUSIC_RAMP);
    RenderAll(handle);  // now at its end
    // One stereo frame is asked for and none comes, which proves the end was reached before Play
    // is called.
    ASSERT_EQ(Sound_MusicRender(handle, Samples(2).data(), 1), 0u);
    ASSERT_NE(Sound_MusicPlay(handle), 0);
    ASSERT_NE(Sound_Start(), 0);
    WaitForSound(10 * kBuffer);
    // Comes after about ten buffers of sound. Were the module to start over here, the recording
    // would leave the render at that point and the 30-buffer comparison would fail.
    ASSERT_NE(Sound_MusicPlay(handle), 0);  // already playing: goes on
    WaitForSound(30 * kBuffer);
    ASSERT_NE(Sound_Free(), 0);

    const Samples heard = ReadSamples(out);
    const std::size_t start = FirstNonZero(heard) - FirstNonZero(expected);
    EXPECT_EQ(Slice(heard, start, 30 * kBuffer), Slice(expected, 0, 30 * kBuffer));
}

// Builds the expected mix from two solo renders, then finds the buffer at which the recording
// changes from the mix to B alone and checks that it lies around the call that freed A.
TEST_F(PlaybackTest, TwoModulesMixWithClippingAndFreeingOneLeavesTheOther)
{
    const std::string a = Write("a.mod", MakeMod({.period = 428}));
    // Three orders against A's two make B the longer one, so B is also heard alone past the point
    // where A would have ended.
    const std::string b = Write("b.mod", MakeMod({.period = 320, .orders = 3}));
    const Samples soloA = RenderOf(a);
    const Samples soloB = RenderOf(b);
    ASSERT_NE(soloA, Slice(soloB, 0, soloA.size()));
    Samples mixed(std::max(soloA.size(), soloB.size()));
    bool clipped = false;
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        // A module that has ended adds zero. The sum is an int, since two samples can reach 65534:
        // 20000 + 20000 gives 40000, which the clamp brings to 32767, where 16 bits would wrap to
        // a negative value.
        const int sum = (i < soloA.size() ? soloA[i] : 0) + (i < soloB.size() ? soloB[i] : 0);
        clipped = clipped || sum > SHRT_MAX || sum < SHRT_MIN;
        mixed[i] = static_cast<std::int16_t>(std::clamp(sum, SHRT_MIN, SHRT_MAX));
    }
    // Without a sum out of range, a mixer that wraps would pass as well as one that clips.
    ASSERT_TRUE(clipped) << "the modules are too quiet to show clipping";

    ASSERT_NE(Sound_Init(-1, 44100, 0, nullptr), 0);
    const std::uint32_t ha = Sound_MusicLoad(0, a.c_str(), 0, 0, SOUND_MUSIC_RAMP);
    const std::uint32_t hb = Sound_MusicLoad(0, b.c_str(), 0, 0, SOUND_MUSIC_RAMP);
    ASSERT_NE(ha, hb);
    ASSERT_NE(Sound_MusicPlay(ha), 0);
    ASSERT_NE(Sound_MusicPlay(hb), 0);
    // Started only after both Play calls: the device is still paused until then, so both modules
    // begin in the same buffer and their sum lines up with `mixed`.
    ASSERT_NE(Sound_Start(), 0);
    WaitForSound(15 * kBuffer);
    const std::size_t beforeFree = Written();
    ASSERT_NE(Sound_MusicFree(ha), 0);
    const std::size_t afterFree = Written();
    WaitForSound(soloB.size() + 2 * kBuffer);
    ASSERT_NE(Sound_Free(), 0);

    const Samples heard = ReadSamples(out);
    const std::size_t start = FirstNonZero(heard) - FirstNonZero(mixed);
    // The search below goes in whole buffers from `start`, so it is only meaningful if the module
    // began on a buffer's edge.
    ASSERT_EQ(start % kBuffer, 0u);
    // The sum up to the free, B alone from at most one buffer after it on.
    std::size_t split = 0;
    // Steps over each buffer that equals the mix and stops at the first that does not. If A were
    // never silenced, the walk would go on towards A's end and break the upper bound below.
    while (split < soloA.size() && Slice(heard, start + split, kBuffer) == Slice(mixed, split, kBuffer))
        split += kBuffer;
    EXPECT_GE(start + split, beforeFree);
    EXPECT_LE(start + split, afterFree + kBuffer);
    // B has to go on from the same position, with no sample lost, repeated or still clipped from
    // the mix.
    EXPECT_EQ(Slice(heard, start + split, soloB.size() - split), Slice(soloB, split, soloB.size() - split));
    EXPECT_TRUE(AllZero(Slice(heard, start + soloB.size(), heard.size())));
}

TEST_F(PlaybackTest, ModuleInsideAPackagePlaysExactlyItsRange)
{
    const std::string mod = MakeMod({.period = 214});
    const Samples alone = RenderOf(Write("alone.mod", mod));
    // The package's module ends the file; a second copy has junk after it.
    const std::string package = MakePackage({.size = 5000, .module = mod});
    const std::string umx = Write("song.umx", package);
    const std::string junk = Write("junk.umx", package + std::string(3000, '\x5A'));
    // The module is the last thing in the package, so its offset is the package's size less its
    // own.
    const std::uint64_t at = package.size() - mod.size();
    const auto length = static_cast<std::uint32_t>(mod.size());

    // A length of 0 means up to the end of the file. That suits only the package without junk;
    // with 3000 bytes behind the module the length must be given.
    for (const auto& [path, len] : {std::pair{umx, 0u}, {umx, length}, {junk, length}}) {
        const std::uint32_t handle = Sound_MusicLoad(0, path.c_str(), at, len, SOUND_MUSIC_RAMP);
        ASSERT_NE(handle, 0u) << path << " " << len;
        EXPECT_EQ(RenderAll(handle), alone) << path << " " << len;
        EXPECT_NE(Sound_MusicFree(handle), 0);
    }
    // With 1 as the first argument the second is the data itself rather than a path, and the
    // offset counts from its first byte.
    const std::uint32_t inMemory = Sound_MusicLoad(1, package.data(), at, length, SOUND_MUSIC_RAMP);
    ASSERT_NE(inMemory, 0u);
    EXPECT_EQ(RenderAll(inMemory), alone);
    EXPECT_NE(Sound_MusicFree(inMemory), 0);
}

TEST_F(PlaybackTest, EachLoadFailureGivesItsCode)
{
    const std::string mod = MakeMod();
    const std::string good = Write("good.mod", mod);
    // The fixed seed gives the same noise on every run, so a result cannot change from one run to
    // the next.
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    const std::string garbage = Write("garbage.bin", noise);
    std::filesystem::resize_file(garbage, 64u << 20);  // 64 MiB, sparse after the noise
    const std::string zeros = Write("zeros.bin", "");
    std::filesystem::resize_file(zeros, 64u << 20);
    const std::string fifo = dir / "fifo";
    // Opening a FIFO for reading normally blocks until a writer comes. None ever does here, so a
    // load that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir / "folder";
    std::filesystem::create_directory(folder);
    const std::string missing = dir / "missing.mod";

    struct Case {
        const char* what;
        const char* path;
        std::uint64_t offset;
        std::uint32_t length;
        std::uint32_t code;
    };
    const auto size = static_cast<std::uint32_t>(mod.size());
    // The range rows sit on the edges: an offset equal to the size is a valid but empty range, so
    // the format is at fault; offset 1 with the full size ends one byte too far; and ~0ull + 1
    // wraps to 0 in 64 bits, which a check on the plain sum would let through.
    const Case cases[] = {
        {"missing file", missing.c_str(), 0, 0, SOUND_ERROR_FILEOPEN},
        {"folder", folder.c_str(), 0, 0, SOUND_ERROR_FILEOPEN},
        {"fifo without writer", fifo.c_str(), 0, 0, SOUND_ERROR_FILEOPEN},
        {"empty path", "", 0, 0, SOUND_ERROR_FILEOPEN},
        {"null path", nullptr, 0, 0, SOUND_ERROR_FILEOPEN},
        {"64 MiB of noise", garbage.c_str(), 0, 0, SOUND_ERROR_FORMAT},
        {"64 MiB of zeros", zeros.c_str(), 0, 0, SOUND_ERROR_FORMAT},
        {"empty range at the end", good.c_str(), size, 0, SOUND_ERROR_FORMAT},
        {"offset beyond the end", good.c_str(), size + 1ull, 0, SOUND_ERROR_RANGE},
        {"length beyond the end", good.c_str(), 1, size, SOUND_ERROR_RANGE},
        {"huge offset", good.c_str(), ~0ull, 1, SOUND_ERROR_RANGE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sound_MusicLoad(0, c.path, c.offset, c.length, SOUND_MUSIC_RAMP), 0u) << c.what;
        EXPECT_EQ(Sound_ErrorGetCode(), c.code) << c.what;
    }
    // The table's last row left SOUND_ERROR_RANGE, so the two codes checked next must have been
    // set by these calls.
    EXPECT_EQ(Sound_MusicLoad(1, nullptr, 0, 100, 0), 0u);
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_FILEOPEN);
    EXPECT_EQ(Sound_MusicLoad(1, noise.data(), 0, 4096, 0), 0u);
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_FORMAT);

    // A success leaves the code of the last failure.
    const std::uint32_t handle = Sound_MusicLoad(0, good.c_str(), 0, 0, 0);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_FORMAT);
}

// Two handles of one file differ only in the ramping flag, which gives a soft and a sharp
// reference for the flag changes made through PlayEx.
TEST_F(PlaybackTest, RampingFollowsTheFlag)
{
    const std::string mod = Write("a.mod", MakeMod());
    const std::uint32_t ramped = Sound_MusicLoad(0, mod.c_str(), 0, 0, SOUND_MUSIC_RAMP);
    const std::uint32_t hard = Sound_MusicLoad(0, mod.c_str(), 0, 0, 0);
    const Samples soft = RenderAll(ramped);
    const Samples sharp = RenderAll(hard);
    EXPECT_NE(sharp, soft);
    EXPECT_EQ(RenderOf(mod), soft);

    // PlayEx with flags replaces them; with -1 it keeps them. The device stays
    // paused, so rendering takes every sample.
    ASSERT_NE(Sound_Init(-1, 44100, 0, nullptr), 0);
    // Besides setting the flags, order 0 rewinds the handle, which the render above left at its
    // end; without that the next RenderAll would have nothing to give.
    ASSERT_NE(Sound_MusicPlayEx(ramped, 0, 0, 1), 0);
    EXPECT_EQ(RenderAll(ramped), sharp);
    // This handle was loaded with ramping, yet the sharp render is expected: -1 keeps the flags
    // set last, not those of the load.
    ASSERT_NE(Sound_MusicPlayEx(ramped, 0, -1, 1), 0);
    EXPECT_EQ(RenderAll(ramped), sharp);
    ASSERT_NE(Sound_MusicPlayEx(hard, 0, SOUND_MUSIC_RAMP, 1), 0);
    EXPECT_EQ(RenderAll(hard), soft);
}

TEST_F(PlaybackTest, BadHandlesFailWithTheHandleCode)
{
    // The output has to be open, or Play and ChannelStop would fail for want of a device before
    // the handle mattered.
    ASSERT_NE(Sound_Init(-1, 44100, 0, nullptr), 0);
    const std::string mod = Write("a.mod", MakeMod());
    const std::uint32_t freed = Sound_MusicLoad(0, mod.c_str(), 0, 0, 0);
    ASSERT_NE(Sound_MusicFree(freed), 0);
    const std::uint32_t live = Sound_MusicLoad(0, mod.c_str(), 0, 0, 0);
    EXPECT_NE(live, 0u);
    // A new load must not reuse a freed handle's number, or a caller's stale handle would reach
    // someone else's module.
    EXPECT_NE(live, freed);

    Samples buffer(2 * 16);
    // In turn: the value a failed load returns, a handle already freed, one never given out, and
    // the largest possible.
    for (const std::uint32_t handle : {0u, freed, live + 1000, 0xFFFFFFFFu}) {
        // A braced list is evaluated from left to right, so all five calls are made before any
        // check, and the code read after the loop is that of MusicRender, the last one.
        const std::vector<std::pair<const char*, bool>> calls = {
            {"Play", Sound_MusicPlay(handle) != 0},
            {"PlayEx", Sound_MusicPlayEx(handle, 0, -1, -1) != 0},
            {"ChannelStop", Sound_ChannelStop(handle) != 0},
            {"MusicFree", Sound_MusicFree(handle) != 0},
            {"MusicRender", Sound_MusicRender(handle, buffer.data(), 16) != 0},
        };
        for (const auto& [call, succeeded] : calls) {
            EXPECT_FALSE(succeeded) << call << " " << handle;
        }
        EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_HANDLE) << handle;
        Sound_MusicPlay(handle);
        EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_HANDLE) << handle;
    }
    // The handle is good in these last calls, so the code must name the bad argument instead.
    EXPECT_EQ(Sound_MusicPlayEx(live, 99, -1, -1), 0);  // no order 99
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_RANGE);
    EXPECT_EQ(Sound_MusicRender(live, nullptr, 16), 0u);
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_UNKNOWN);
}

TEST_F(PlaybackTest, DeviceCallsNeedTheOutputBeforeInitAndAfterFree)
{
    const std::string mod = Write("a.mod", MakeMod());
    const std::uint32_t handle = Sound_MusicLoad(0, mod.c_str(), 0, 0, SOUND_MUSIC_RAMP);
    ASSERT_NE(handle, 0u);  // loading needs no device

    // Sound_Free stands last because it releases the modules even when it returns 0; the calls
    // before it still meet a loaded handle the first time. The code checked at the end is the one
    // Sound_Free leaves.
    const auto expectDeviceCallsFail = [&](const char* when) {
        const std::vector<std::pair<const char*, int>> calls = {
            {"Start", Sound_Start()},
            {"Play", Sound_MusicPlay(handle)},
            {"PlayEx", Sound_MusicPlayEx(handle, 0, -1, -1)},
            {"ChannelStop", Sound_ChannelStop(handle)},
            {"Free", Sound_Free()},
        };
        for (const auto& [call, result] : calls) {
            EXPECT_EQ(result, 0) << call << " " << when;
        }
        EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_INIT) << when;
    };
    expectDeviceCallsFail("before Init");  // Sound_Free there has freed the module
    // MusicFree needs no device, so it reports the handle and not the missing output, which shows
    // that the module is gone.
    EXPECT_EQ(Sound_MusicFree(handle), 0);
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_HANDLE);

    ASSERT_NE(Sound_Init(-1, 44100, 0, nullptr), 0);
    ASSERT_NE(Sound_Init(-1, 44100, 0, nullptr), 0);  // again: nothing changes
    const std::uint32_t again = Sound_MusicLoad(0, mod.c_str(), 0, 0, SOUND_MUSIC_RAMP);
    ASSERT_NE(Sound_MusicPlay(again), 0);
    ASSERT_NE(Sound_Start(), 0);
    // Freed while the module is playing, so the output must close under a running sound.
    ASSERT_NE(Sound_Free(), 0);
    expectDeviceCallsFail("after Free");
    EXPECT_EQ(Sound_MusicFree(again), 0);
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_HANDLE);
}

TEST_F(PlaybackTest, InitFailsWithTheDeviceCodeWhenThereIsNoOutput)
{
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(Sound_Init(-1, 44100, 0, nullptr), 0);
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_DEVICE);
    // A failed Init must count as no Init at all: Start still finds no output.
    EXPECT_EQ(Sound_Start(), 0);
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_INIT);

    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    EXPECT_EQ(Sound_Init(-1, 0, 0, nullptr), 0);
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_DEVICE);
    EXPECT_EQ(Sound_Init(7, 44100, 0, nullptr), 0);  // the disk driver has one device
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_DEVICE);
    // Succeeds after three failures in a row, so a failed Init may leave nothing behind that
    // hinders a later one, not even the driver chosen first.
    EXPECT_NE(Sound_Init(-1, 44100, 0, nullptr), 0);
}

TEST_F(PlaybackTest, LeavingWhilePlayingWithoutFreeIsClean)
{
    const std::string mod = Write("a.mod", MakeMod());
    // The statement runs in a child process. Its exit runs the static destructors while the device
    // is still playing, and a crash there would end the child by a signal instead of with status
    // 0.
    EXPECT_EXIT(
        {
            Sound_Init(-1, 44100, 0, nullptr);
            Sound_MusicPlay(Sound_MusicLoad(0, mod.c_str(), 0, 0, SOUND_MUSIC_RAMP));
            Sound_Start();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::exit(0);  // what the window does: the library closes itself at exit
        },
        ::testing::ExitedWithCode(0), "");
}

// SDL can install its own handlers for SIGINT and SIGTERM that turn them into a quit event; a
// program that waits for no such event could then not be stopped with Ctrl-C.
TEST_F(PlaybackTest, TheOutputLeavesTerminationSignalsAlone)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        // Each signal gets a child of its own, since the expected outcome is that the signal ends
        // the process.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Sound_Init(-1, 44100, 0, nullptr);
            ::raise(signal);
            ::_exit(0);  // reached only if the signal was swallowed
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // WTERMSIG means something only once WIFSIGNALED holds, hence the order of the two.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal;
    }
}

TEST_F(PlaybackTest, AWholePackageIsNeverTakenForAModule)
{
    // Its module is sound; only the range that starts at the package's own
    // first byte is refused.
    const std::string mod = MakeMod();
    const std::string package = MakePackage({.size = 5000, .module = mod});
    const std::string umx = Write("song.umx", package);
    // Offset 0 and length 0 take in the whole file. libopenmpt can open Unreal packages by itself,
    // so merely handing it these bytes could succeed.
    EXPECT_EQ(Sound_MusicLoad(0, umx.c_str(), 0, 0, SOUND_MUSIC_RAMP), 0u);
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_FORMAT);
    EXPECT_EQ(Sound_MusicLoad(1, package.data(), 0, 5000, SOUND_MUSIC_RAMP), 0u);
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_FORMAT);
    // The same file loads once the range starts at the module, so the refusals above are due to
    // where the range begins and not to damaged data.
    const std::uint32_t handle = Sound_MusicLoad(0, umx.c_str(), 5000 - mod.size(), 0, SOUND_MUSIC_RAMP);
    EXPECT_NE(handle, 0u);
    Sound_MusicFree(handle);
}
