/*
 * Builds a FLAC seek table from the encoder's writes and puts it into the finished file. Wrote
 * takes the writes in file order, reads a frame's sample count from its header and keeps a running
 * total; Keep stores the frame that covers a target, and Points gives the list out only if that
 * total agrees with the stream's own. AddSeekTable walks the metadata blocks for this total, so it
 * has to run after the encoder has completed the header.
 */
#include "audio/FlacSeekTable.h"

#include <algorithm>

#include "audio/DescriptorStream.h"

namespace {

constexpr std::uint64_t kSecondsApart = 10;
// What TagLib keeps free for later edits when it writes the comments.
constexpr std::uint64_t kPadding = 4096;
constexpr std::uint64_t kLongestBlock = (1u << 24) - 1;  // a block's length has 24 bits
constexpr char kStreamInfo = 0, kPaddingBlock = 1, kSeekTable = 3;
constexpr unsigned char kLastBlock = 0x80;

// The samples a frame holds, from its header; 0 where it cannot be read.
std::uint32_t BlockSize(std::span<const unsigned char> frame)
{
    if (frame.size() < 6)
        return 0;
    // The frame's (or first sample's) number, coded as UTF-8 codes a
    // character: its length decides where a block size of code 6 or 7 lies.
    const unsigned lead = frame[4];
    // A lead of 0xC3 means two bytes, so an explicit block size would start at byte 6. A
    // continuation byte or 0xFF cannot lead and gives 0.
    const std::size_t coded = lead < 0x80   ? 1
                              : lead < 0xC0 ? 0
                              : lead < 0xE0 ? 2
                              : lead < 0xF0 ? 3
                              : lead < 0xF8 ? 4
                              : lead < 0xFC ? 5
                              : lead < 0xFE ? 6
                              : lead == 0xFE ? 7
                                             : 0;
    const std::size_t after = 4 + coded;
    const unsigned code = frame[2] >> 4;
    if (coded == 0 || code == 0)
        return 0;
    if (code == 1)
        return 192;
    if (code <= 5)
        return 576u << (code - 2);
    // Powers of two: code 12 gives 256 << 4 = 4096.
    if (code >= 8)
        return 256u << (code - 8);
    if (code == 6)
        return frame.size() > after ? frame[after] + 1u : 0;
    // Stored big-endian and one less than the size: 0x0F 0xFF is 4096.
    return frame.size() > after + 1 ? (frame[after] << 8 | frame[after + 1]) + 1u : 0;
}

TagLib::ByteVector BlockHeader(char type, std::uint64_t length, bool last)
{
    // Big-endian, so the first byte is zero for lengths up to kLongestBlock and free to carry the
    // type and last-block bit.
    TagLib::ByteVector header = TagLib::ByteVector::fromUInt(static_cast<unsigned int>(length));
    header[0] = static_cast<char>(type | (last ? kLastBlock : 0));
    return header;
}

}  // namespace

// At 44100 Hz the step is 441000 samples. It is at least 1, or Keep would loop forever at a rate
// of 0.
FlacFrames::FlacFrames(std::uint32_t rate) : step_(std::max<std::uint64_t>(1, std::uint64_t{rate} * kSecondsApart)) {}

void FlacFrames::Wrote(std::uint64_t at, std::span<const unsigned char> bytes)
{
    if (at < end_)
        return;  // the header made complete
    const bool sync = bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xFE) == 0xF8;
    const std::uint32_t size = sync ? BlockSize(bytes) : 0;
    // Writes without a sync code are metadata until the first frame; after it they break the
    // count, as does a gap.
    if (at > end_ || (size == 0 && (sync || first_)))
        lost_ = true;
    end_ = at + bytes.size();
    if (size == 0 || lost_)
        return;
    if (!first_)
        first_ = at;
    // samples_ is still where the previous frame ended, so this must precede the updates below.
    // With frames of 4096 and a target of 441000, the frame at 438272 is kept once the one at
    // 442368 arrives.
    if (last_ && target_ < samples_)
        Keep(samples_);
    last_ = Point{samples_, at - *first_, static_cast<std::uint16_t>(size)};
    samples_ += size;
}

// The latest frame holds the next target: every target before `nextSample`
// is now met.
void FlacFrames::Keep(std::uint64_t nextSample)
{
    // A frame covering several targets gives one point, so no sample number repeats.
    points_.push_back(*last_);
    while (target_ < nextSample)
        target_ += step_;
}

std::vector<FlacFrames::Point> FlacFrames::Points(std::uint64_t total) const
{
    if (lost_ || !last_ || samples_ != total)
        return {};
    std::vector<Point> points = points_;
    // No later write settled the final frame, so it is judged here, on a copy.
    if (target_ < total)
        points.push_back(*last_);
    return points;
}

void AddSeekTable(DescriptorStream& stream, const FlacFrames& frames, std::uint64_t tagRoom)
{
    using TagLib::IOStream;
    stream.seek(0, IOStream::Beginning);
    if (stream.readBlock(4) != "fLaC")
        return;
    std::uint64_t at = 4, lastHeader = 0, total = 0;
    for (bool last = false; !last;) {
        stream.seek(static_cast<long>(at), IOStream::Beginning);
        const TagLib::ByteVector header = stream.readBlock(4);
        if (header.size() != 4)
            return;
        last = (static_cast<unsigned char>(header[0]) & kLastBlock) != 0;
        const std::uint64_t length = header.toUInt(1u, 3u, true);
        if ((header[0] & 0x7F) == kStreamInfo) {
            // The 36-bit count of samples per channel, in bytes 13 to 17.
            const TagLib::ByteVector info = stream.readBlock(18);
            if (info.size() != 18)
                return;
            // The low four bits of byte 13 are the count's highest.
            total = std::uint64_t{static_cast<unsigned char>(info[13]) & 0x0Fu} << 32 | info.toUInt(14u, 4u, true);
        }
        lastHeader = at;
        at += 4 + length;
    }
    const std::vector<FlacFrames::Point> points = frames.Points(total);
    // Offsets count from the first frame, so the metadata must end exactly there.
    if (points.empty() || at != frames.FirstFrame())
        return;

    // A point takes 8 + 8 + 2 bytes; the padding that follows is the last block.
    TagLib::ByteVector blocks = BlockHeader(kSeekTable, 18 * points.size(), false);
    for (const FlacFrames::Point& p : points) {
        blocks.append(TagLib::ByteVector::fromLongLong(static_cast<long long>(p.sample)));
        blocks.append(TagLib::ByteVector::fromLongLong(static_cast<long long>(p.offset)));
        blocks.append(TagLib::ByteVector::fromShort(static_cast<short>(p.samples)));
    }
    const std::uint64_t padding = kPadding + tagRoom <= kLongestBlock ? kPadding + tagRoom : kPadding;
    blocks.append(BlockHeader(kPaddingBlock, padding, true));
    blocks.resize(static_cast<unsigned int>(blocks.size() + padding));

    // The block that ended the metadata ends it no more.
    stream.seek(static_cast<long>(lastHeader), IOStream::Beginning);
    TagLib::ByteVector type = stream.readBlock(1);
    if (type.size() != 1)
        return;
    type[0] = static_cast<char>(type[0] & 0x7F);
    stream.seek(static_cast<long>(lastHeader), IOStream::Beginning);
    stream.writeBlock(type);
    // Frames shift as a whole, so the points' relative offsets stay true.
    stream.insert(blocks, static_cast<unsigned long>(at), 0);
}
