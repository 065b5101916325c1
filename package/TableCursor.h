#pragma once
// Reads a package's tables in order, through a window of the file that is
// filled a block at a time: tables at the end of a large file cost a few
// reads, never the file. Every read is checked against the end of the part
// being read, and a read past it raises "<prefix>: <place> runs past the end
// of the file" (or of whatever `end` is).
#include <cstdint>
#include <string>
#include <vector>

#include "package/InputFile.h"

class TableCursor {
public:
    // Reads file from pos up to end (exclusive). `prefix` begins every
    // message ("Damaged package PATH"); `place` names what is read
    // ("the name table") and `endName` what end is ("the file").
    TableCursor(const InputFile& file, std::int64_t pos, std::int64_t end, std::string prefix);

    // Goes on reading at pos, up to end; what was read stays cached.
    void MoveTo(std::int64_t pos, std::int64_t end);
    void SetPlace(std::string place, std::string endName = "the file");
    std::int64_t Pos() const { return pos_; }

    std::uint8_t Byte();
    std::uint16_t UInt16();
    std::uint32_t UInt32();
    std::int32_t Int32() { return static_cast<std::int32_t>(UInt32()); }
    // A compact index (CompactIndex.h). A sixth byte, or a value that needs
    // more than 32 bits, is refused.
    std::int32_t Compact();
    // `count` raw bytes; checked against the end before anything is kept.
    std::string Bytes(std::int64_t count);
    // Passes over `count` bytes without reading them; checked as Bytes is.
    void Skip(std::int64_t count);
    // Bytes up to a zero byte, which is read but not kept; at most `limit`
    // of them.
    std::string ZeroEnded(std::size_t limit);

    // "<prefix>: <what>", the one way a damaged table is reported.
    [[noreturn]] void Raise(const std::string& what) const;

private:
    void Fill();

    const InputFile& file_;
    std::int64_t pos_;
    std::int64_t end_;
    std::int64_t fileEnd_;
    std::string prefix_;
    std::string place_ = "the header";
    std::string endName_ = "the file";
    std::vector<char> block_;
    std::int64_t blockStart_ = 0;
    std::size_t blockLength_ = 0;
};
