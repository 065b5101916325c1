// What a caller learns from the sound library beside the samples: whose
// error code it reads, whether a render ended or failed, and how long the
// passes of a section last, through the library's C calls.
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "PlaybackFixture.h"
#include "S3mWriter.h"
#include "SoundCapture.h"
#include "playback/Sound.h"

using namespace fixtures;

namespace {

class CallsTest : public PlaybackTest {
protected:
    const std::string module = MakeS3m(TwoSections());
};

}  // namespace

// Each thread reads the code of its own last failure, whatever failed on
// another thread after it.
TEST_F(CallsTest, EachThreadReadsTheCodeOfItsOwnFailure)
{
    EXPECT_EQ(Sound_MusicIsPlaying(0), 0);
    ASSERT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_HANDLE);
    std::uint32_t before = 0, after = 0;
    std::thread other([&] {
        before = Sound_ErrorGetCode();
        EXPECT_EQ(Sound_MusicLoad(1, module.data(), 0, 0, 0), 0u);  // an empty range
        after = Sound_ErrorGetCode();
    });
    other.join();
    EXPECT_EQ(before, SOUND_OK) << "a new thread has had no failure yet";
    EXPECT_EQ(after, SOUND_ERROR_FORMAT);
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_HANDLE) << "the other thread's failure is not this one's";
}

// A render that returns 0 has either reached the end or failed: Ended tells
// which, for every way of choosing what plays.
TEST_F(CallsTest, EndedTellsARenderThatReachedTheEndFromOneThatFailed)
{
    struct Case {
        const char* what;
        std::uint32_t section, loops, fadeMs;
    };
    const Case cases[] = {
        {"as loaded", 0, 1, 0},
        {"section 1 twice", 1, 2, 0},
        {"faded", 1, 1, 500},
        {"a fade longer than the music", 0, 1, 60000},
    };
    for (const Case& c : cases) {
        const std::uint32_t handle = Load(module);
        if (c.section != 0 || c.loops != 1 || c.fadeMs != 0) {
            ASSERT_NE(Sound_MusicSetSection(handle, c.section, c.loops, c.fadeMs), 0) << c.what;
        }
        EXPECT_EQ(Sound_MusicEnded(handle), 0) << c.what << ": nothing rendered yet";
        Samples piece(2 * 1000);
        ASSERT_EQ(Sound_MusicRender(handle, piece.data(), 1000), 1000u) << c.what;
        EXPECT_EQ(Sound_MusicEnded(handle), 0) << c.what << ": rendered in part";
        EXPECT_FALSE(RenderAll(handle).empty()) << c.what;
        EXPECT_EQ(Sound_MusicRender(handle, piece.data(), 1000), 0u) << c.what;
        EXPECT_NE(Sound_MusicEnded(handle), 0) << c.what << ": rendered to the end";
        // Chosen again, it has all of its frames before it once more.
        ASSERT_NE(Sound_MusicSetSection(handle, c.section, c.loops, c.fadeMs), 0) << c.what;
        EXPECT_EQ(Sound_MusicEnded(handle), 0) << c.what << ": chosen again";

        // A failed render returns 0 too, and the module has not ended.
        EXPECT_EQ(Sound_MusicRenderAt(handle, piece.data(), 1000, 1), 0u) << c.what;
        EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_RANGE) << c.what;
        EXPECT_EQ(Sound_MusicEnded(handle), 0) << c.what << ": after a failed render";
        ASSERT_NE(Sound_MusicFree(handle), 0);
        EXPECT_EQ(Sound_MusicRender(handle, piece.data(), 1000), 0u) << c.what;
        EXPECT_EQ(Sound_MusicEnded(handle), 0) << c.what << ": freed";
        EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_HANDLE) << c.what;
    }
}

// The first pass and each later one, counted, add up to the length of any
// number of passes of a section whose passes after the first are alike.
TEST_F(CallsTest, PassesAddUpToTheLengthOfAnyNumberOfThem)
{
    for (const std::uint32_t section : {0u, 1u}) {
        for (const std::uint32_t rate : {44100u, 22050u}) {
            const std::uint32_t handle = Load(module);
            ASSERT_NE(Sound_MusicSetSection(handle, section, 1, 0), 0);
            std::uint64_t first = 0, later = 0;
            ASSERT_NE(Sound_MusicGetPasses(handle, rate, &first, &later), 0);
            EXPECT_EQ(first, Sound_MusicGetLength(handle, rate)) << section;
            for (const std::uint32_t loops : {2u, 5u}) {
                ASSERT_NE(Sound_MusicSetSection(handle, section, loops, 0), 0);
                EXPECT_EQ(first + (loops - 1) * later, Sound_MusicGetLength(handle, rate))
                    << "section " << section << ", " << loops << " passes at " << rate;
                // The passes chosen do not change what one pass is.
                std::uint64_t again = 0, laterAgain = 0;
                ASSERT_NE(Sound_MusicGetPasses(handle, rate, &again, &laterAgain), 0);
                EXPECT_EQ(again, first);
                EXPECT_EQ(laterAgain, later);
            }
            Sound_MusicFree(handle);
        }
    }
    // Section 0 ends at its end-of-song marker: played again, it starts over
    // (1.92 s); section 1 loops back into its second half (0.96 s).
    const std::uint32_t handle = Load(module);
    std::uint64_t first = 0, later = 0;
    ASSERT_NE(Sound_MusicSetSection(handle, 1, 1, 0), 0);
    ASSERT_NE(Sound_MusicGetPasses(handle, 44100, &first, &later), 0);
    EXPECT_NEAR(static_cast<double>(later) / 44100, 0.96, 0.03);
    EXPECT_NEAR(static_cast<double>(first) / 44100, 1.92, 0.15);

    EXPECT_EQ(Sound_MusicGetPasses(handle, 1, &first, &later), 0);
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_RANGE);
    EXPECT_EQ(Sound_MusicGetPasses(handle, 0, nullptr, &later), 0);
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_UNKNOWN);
    EXPECT_EQ(Sound_MusicGetPasses(0, 0, &first, &later), 0);
    EXPECT_EQ(Sound_ErrorGetCode(), SOUND_ERROR_HANDLE);
}
