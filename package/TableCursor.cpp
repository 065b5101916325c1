/*
 * Serves bytes one at a time from a cached block and builds the wider reads on Byte, which checks
 * the end and refills the block once the position leaves it. Skip only moves the position, so the
 * file is touched again only when a later Byte needs it. Failed checks end in Raise, worded by the
 * latest SetPlace.
 */
#include "package/TableCursor.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "package/Format.h"
#include "package/Failure.h"

namespace {

// Tables are read a block at a time: a music package's tables, and the
// head of its music object, each fit one. A block never reaches past the
// part being read, so that an object's data costs its own bytes alone
// however far from it the next one lies.
constexpr std::size_t kBlock = 4 * 1024;

}  // namespace

TableCursor::TableCursor(const InputFile& file, std::int64_t pos, std::int64_t end, std::string prefix)
    : file_(file), pos_(pos), end_(end), fileEnd_(end), prefix_(std::move(prefix)), block_(kBlock)
{
}

// The constructor's end stays the outer limit, so a larger one is cut to it. pos is not checked
// here: the next Byte refuses it if it is negative or not below the end.
void TableCursor::MoveTo(std::int64_t pos, std::int64_t end)
{
    pos_ = pos;
    end_ = std::min(end, fileEnd_);
}

void TableCursor::SetPlace(std::string place, std::string endName)
{
    place_ = std::move(place);
    endName_ = std::move(endName);
}

void TableCursor::Raise(const std::string& what) const
{
    throw Failure(prefix_ + ": " + what);
}

void TableCursor::Fill()
{
    // Byte calls this only with pos_ below end_, so at least one byte is wanted: 1,000 where 1,000
    // are left, not 4,096. A shorter read is no error, as Byte refills where it stops.
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, end_ - pos_));
    blockStart_ = pos_;
    blockLength_ = file_.ReadAt(pos_, std::span(block_.data(), want));
    if (blockLength_ == 0)
        Raise(place_ + " runs past the end of the file");
}

std::uint8_t TableCursor::Byte()
{
    if (pos_ >= end_ || pos_ < 0)
        Raise(place_ + " runs past the end of " + endName_);
    if (pos_ < blockStart_ || pos_ >= blockStart_ + static_cast<std::int64_t>(blockLength_))
        Fill();
    return static_cast<std::uint8_t>(block_[static_cast<std::size_t>(pos_++ - blockStart_)]);
}

std::uint16_t TableCursor::UInt16()
{
    // Read in a statement of its own so that the low byte surely comes first: 34 12 gives 0x1234.
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | Byte() << 8);
}

std::uint32_t TableCursor::UInt32()
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return v;
}

std::int32_t TableCursor::Compact()
{
    std::int32_t value = 0;
    switch (ReadCompactIndex([this] { return Byte(); }, value)) {
    case CompactRead::Done:
        return value;
    case CompactRead::TooLong:
        Raise("a compact index in " + place_ + " is longer than 5 bytes");
    case CompactRead::OutOfRange:
        break;
    }
    Raise("a compact index in " + place_ + " is out of range");
}

void TableCursor::Skip(std::int64_t count)
{
    // Comparing with what is left, rather than adding count to pos_, keeps a huge count from
    // overflowing.
    if (count < 0 || count > end_ - pos_)
        Raise(place_ + " runs past the end of " + endName_);
    pos_ += count;
}

std::string TableCursor::Bytes(std::int64_t count)
{
    if (count < 0 || count > end_ - pos_)
        Raise(place_ + " runs past the end of " + endName_);
    std::string out;
    out.reserve(static_cast<std::size_t>(count));
    while (static_cast<std::int64_t>(out.size()) < count)
        out += static_cast<char>(Byte());
    return out;
}

std::string TableCursor::ZeroEnded(std::size_t limit)
{
    std::string out;
    for (char c; (c = static_cast<char>(Byte())) != '\0';) {
        // Tested before the byte is kept, so with a limit of 3 "abc" and its zero pass, and a
        // fourth byte raises.
        if (out.size() == limit)
            Raise("a name in " + place_ + " is longer than " + std::to_string(limit) + " bytes");
        out += c;
    }
    return out;
}
