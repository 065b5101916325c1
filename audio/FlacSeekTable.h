#pragma once
// A FLAC file's seek table, made from the frames as the encoder writes them:
// libsndfile writes none, and without one a player that jumps into a long
// track reads its way there frame by frame.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class DescriptorStream;

class FlacFrames {
public:
    // One point about every 10 seconds of `rate`, as the flac tool makes them.
    explicit FlacFrames(std::uint32_t rate);

    // Each write the encoder makes, `at` bytes into the file: a write at the
    // end that starts with a frame's sync code is one whole frame; writes
    // back into the file (the stream's header, made complete at the end)
    // are no frames.
    void Wrote(std::uint64_t at, std::span<const unsigned char> bytes);

    struct Point {
        std::uint64_t sample;   // the frame's first sample
        std::uint64_t offset;   // its first byte, counted from the first frame's
        std::uint16_t samples;  // how many it holds
    };
    // The points of a stream of `total` samples, or none where its frames
    // were not all seen as expected or do not add up to `total`: a table
    // that points wrong is worse than none.
    std::vector<Point> Points(std::uint64_t total) const;
    // Where the first frame starts; 0 where no frame was written.
    std::uint64_t FirstFrame() const { return first_.value_or(0); }

private:
    void Keep(std::uint64_t nextSample);

    std::uint64_t step_;
    std::uint64_t end_ = 0;     // where the furthest write ended
    std::uint64_t target_ = 0;  // the next multiple of step_ no point holds yet
    std::uint64_t samples_ = 0;  // in the frames so far
    std::optional<std::uint64_t> first_;
    std::optional<Point> last_;  // the latest frame, not yet known to hold a target
    std::vector<Point> points_;
    bool lost_ = false;  // a frame could not be read, or a write was no frame
};

// Adds a SEEKTABLE block after the metadata libsndfile wrote, and a PADDING
// block of 4 KiB plus `tagRoom`, so that TagLib writes `tagRoom` bytes of
// Vorbis comments and pictures into it in place and keeps 4 KiB for later
// edits: the frames move once. Leaves the file as it is where no table can
// be made.
void AddSeekTable(DescriptorStream& stream, const FlacFrames& frames, std::uint64_t tagRoom);
