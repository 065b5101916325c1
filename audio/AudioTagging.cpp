#include "audio/AudioTagging.h"

#include <attachedpictureframe.h>
#include <commentsframe.h>
#include <flacfile.h>
#include <flacpicture.h>
#include <id3v2framefactory.h>
#include <id3v2tag.h>
#include <infotag.h>
#include <mpegfile.h>
#include <opusfile.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <tbytevectorstream.h>
#include <textidentificationframe.h>
#include <unistd.h>
#include <vorbisfile.h>
#include <wavfile.h>
#include <xiphcomment.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "audio/DescriptorStream.h"
#include "audio/FlacSeekTable.h"
#include "audio/TagText.h"
#include "extract/PendingFile.h"
#include "package/Failure.h"
#include "package/FileKind.h"

namespace {

// Each field of a format by its name there; an empty value is left out.
using Fields = std::vector<std::pair<const char*, std::string>>;

std::string Count(int n) { return n > 0 ? std::to_string(n) : std::string(); }

// Four digits, as ID3v2.3's TYER must have them, and so everywhere alike.
std::string Year(int year)
{
    if (year <= 0)
        return {};
    std::string digits = std::to_string(year);
    return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

// "3/12", or "3" where the total is not known.
std::string Track(const AudioTags& t)
{
    return t.trackNumber <= 0 ? std::string()
                              : Count(t.trackNumber) + (t.trackTotal > 0 ? "/" + Count(t.trackTotal) : "");
}

Fields VorbisFields(const AudioTags& t)
{
    return {{"TITLE", t.title},
            {"ARTIST", t.artist},
            {"ALBUM", t.album},
            {"ALBUMARTIST", t.albumArtist},
            {"TRACKNUMBER", Count(t.trackNumber)},
            {"TRACKTOTAL", Count(t.trackTotal)},
            {"GENRE", t.genre},
            {"DATE", Year(t.year)},
            {"COMMENT", t.comment}};
}

// The comment goes into a frame of its own kind (COMM), the cover into
// APIC. The year is given as ID3v2.4's date (TDRC), which TagLib writes as
// ID3v2.3's TYER.
Fields Id3Fields(const AudioTags& t)
{
    return {{"TIT2", t.title},       {"TPE1", t.artist}, {"TALB", t.album},
            {"TPE2", t.albumArtist}, {"TRCK", Track(t)}, {"TCON", t.genre},
            {"TDRC", Year(t.year)}};
}

// The fields libsndfile read and wrote, ITRK included, so that what read a
// WAV file's tags before still reads them. INFO knows no album artist and
// no picture.
Fields InfoFields(const AudioTags& t)
{
    return {{"INAM", t.title}, {"IART", t.artist}, {"IPRD", t.album},  {"ITRK", Track(t)},
            {"IGNR", t.genre}, {"ICRD", Year(t.year)}, {"ICMT", t.comment}};
}

TagLib::ByteVector Bytes(const std::vector<char>& bytes)
{
    return {bytes.data(), static_cast<unsigned int>(bytes.size())};
}

// A FLAC PICTURE block, which Vorbis comments carry too (base64 in
// METADATA_BLOCK_PICTURE).
std::unique_ptr<TagLib::FLAC::Picture> FlacPicture(const AudioCover& cover)
{
    auto picture = std::make_unique<TagLib::FLAC::Picture>();
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType(cover.mimeType);
    picture->setData(Bytes(cover.bytes));
    return picture;
}

// What the PICTURE block of `cover` takes: its header, the type, the MIME
// type and the empty description with their lengths, four sizes, the data's
// length and the data.
std::uint64_t PictureBlockSize(const AudioCover& cover)
{
    return cover.mimeType.empty() ? 0 : 4 + 32 + cover.mimeType.size() + cover.bytes.size();
}

TagLib::String Text(const std::string& utf8) { return TagLib::String(utf8, TagLib::String::UTF8); }

// Every field but ENCODER, which names what made the audio: a file
// retagged keeps the same audio, and so the fields a new file of these tags
// would have.
void ClearVorbis(TagLib::Ogg::XiphComment& comment)
{
    const TagLib::Ogg::FieldListMap fields = comment.fieldListMap();
    for (const auto& [key, values] : fields)
        if (key != "ENCODER")
            comment.removeFields(key);
    comment.removeAllPictures();
}

void PutVorbis(TagLib::Ogg::XiphComment& comment, const Fields& fields)
{
    for (const auto& [key, value] : fields)
        if (!value.empty())
            comment.addField(key, Text(value));
}

void ClearId3(TagLib::ID3v2::Tag& tag)
{
    // Not a copy of the tag's list: that one would share the frames, and
    // delete them once more when it goes.
    const std::vector<TagLib::ID3v2::Frame*> frames(tag.frameList().begin(), tag.frameList().end());
    for (TagLib::ID3v2::Frame* frame : frames)
        tag.removeFrame(frame, true);
}

// Frames asked for in Latin-1 are written in it where their text fits, and
// in UTF-16 where it does not (TagLib's choice for ID3v2.3): both are read
// by every player that reads ID3v2 at all.
void PutId3(TagLib::ID3v2::Tag& tag, const AudioTags& tags)
{
    for (const auto& [id, value] : Id3Fields(tags)) {
        if (value.empty())
            continue;
        auto frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(TagLib::ByteVector(id),
                                                                             TagLib::String::Latin1);
        frame->setText(Text(value));
        tag.addFrame(frame.release());  // the tag owns its frames
    }
    if (!tags.comment.empty()) {
        auto frame = std::make_unique<TagLib::ID3v2::CommentsFrame>(TagLib::String::Latin1);
        frame->setLanguage("eng");
        frame->setText(Text(tags.comment));
        tag.addFrame(frame.release());
    }
    if (!tags.cover.mimeType.empty()) {
        auto frame = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
        frame->setTextEncoding(TagLib::String::Latin1);
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setMimeType(tags.cover.mimeType);
        frame->setPicture(Bytes(tags.cover.bytes));
        tag.addFrame(frame.release());
    }
}

// Whether TagLib took the file for the format it was said to be, and saved it.
enum class Saved { Yes, Failed, NotTheFormat };

Saved Outcome(bool saved) { return saved ? Saved::Yes : Saved::Failed; }

// The edit RetagFile and WriteTags make of a FLAC file's metadata, alike
// whether it is saved into the file or into the copy of its metadata alone.
bool EditAndSaveFlac(TagLib::FLAC::File& file, const AudioTags& tags)
{
    // ID3 tags have no place in a FLAC file, though some programs put them there.
    file.strip(TagLib::FLAC::File::ID3v1 | TagLib::FLAC::File::ID3v2);
    file.removePictures();
    TagLib::Ogg::XiphComment& comment = *file.xiphComment(true);
    ClearVorbis(comment);
    PutVorbis(comment, VorbisFields(tags));
    if (!tags.cover.mimeType.empty())
        file.addPicture(FlacPicture(tags.cover).release());  // the file owns its blocks
    return file.save();
}

Saved SaveFlac(DescriptorStream& stream, const AudioTags& tags, const FlacFrames* frames)
{
    // What the comments and the cover add to the block libFLAC wrote with
    // its name alone: each field's length and "KEY=value", and the PICTURE
    // block.
    std::uint64_t room = PictureBlockSize(tags.cover);
    for (const auto& [key, value] : VorbisFields(tags))
        if (!value.empty())
            room += 4 + std::string_view(key).size() + 1 + value.size();
    if (frames != nullptr) {
        AddSeekTable(stream, *frames, room);
        stream.seek(0, TagLib::IOStream::Beginning);
    }
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid())
        return Saved::NotTheFormat;
    return Outcome(EditAndSaveFlac(file, tags));
}

template <typename OggFile>
Saved SaveOgg(DescriptorStream& stream, const AudioTags& tags)
{
    OggFile file(&stream, false);
    if (!file.isValid())
        return Saved::NotTheFormat;
    TagLib::Ogg::XiphComment& comment = *file.tag();
    ClearVorbis(comment);
    PutVorbis(comment, VorbisFields(tags));
    if (!tags.cover.mimeType.empty())
        comment.addPicture(FlacPicture(tags.cover).release());  // the comment owns its pictures
    return Outcome(file.save());
}

// ID3v2.3 rather than 2.4: what Windows and older players read too.
Saved SaveMp3(DescriptorStream& stream, const AudioTags& tags)
{
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid())
        return Saved::NotTheFormat;
    TagLib::ID3v2::Tag& tag = *file.ID3v2Tag(true);
    ClearId3(tag);
    PutId3(tag, tags);
    // ID3v1 and APE tags go: StripOthers.
    return Outcome(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                                   TagLib::File::DoNotDuplicate));
}

// The INFO list for what read WAV tags before, and an ID3v2 chunk for the
// fields INFO lacks.
Saved SaveWav(DescriptorStream& stream, const AudioTags& tags)
{
    TagLib::RIFF::WAV::File file(&stream, false);
    if (!file.isValid())
        return Saved::NotTheFormat;
    TagLib::RIFF::Info::Tag& info = *file.InfoTag();
    const TagLib::RIFF::Info::FieldListMap old = info.fieldListMap();
    for (const auto& [id, value] : old)
        info.removeField(id);
    for (const auto& [id, value] : InfoFields(tags))
        if (!value.empty())
            info.setFieldText(id, Text(value));
    TagLib::ID3v2::Tag& id3 = *file.ID3v2Tag();
    ClearId3(id3);
    PutId3(id3, tags);
    return Outcome(file.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers, TagLib::ID3v2::v3));
}

bool Empty(const AudioTags& t)
{
    return t.title.empty() && t.artist.empty() && t.album.empty() && t.albumArtist.empty() && t.trackNumber <= 0 &&
           t.trackTotal <= 0 && t.genre.empty() && t.comment.empty() && t.year <= 0 && t.cover.mimeType.empty();
}

// Replaces every tag of the file of `format` open at `fd` with `tags`,
// UTF-8 already.
void Retag(int fd, const std::string& path, const AudioFormat& format, const AudioTags& tags,
           const FlacFrames* frames)
{
    const int container = format.sndfileFormat & SF_FORMAT_TYPEMASK;
    DescriptorStream stream(fd, path);
    Saved saved = Saved::Failed;
    if (container == SF_FORMAT_FLAC)
        saved = SaveFlac(stream, tags, frames);
    else if (container == SF_FORMAT_OGG && (format.sndfileFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS)
        saved = SaveOgg<TagLib::Ogg::Opus::File>(stream, tags);
    else if (container == SF_FORMAT_OGG)
        saved = SaveOgg<TagLib::Ogg::Vorbis::File>(stream, tags);
    else if (container == SF_FORMAT_MPEG)
        saved = SaveMp3(stream, tags);
    else if (container == SF_FORMAT_WAV)
        saved = SaveWav(stream, tags);
    if (stream.Error() != 0)
        throw Failure(kCannotWriteFile + path, SystemReason(stream.Error()));
    if (saved == Saved::NotTheFormat)
        throw Failure(kCannotWriteFile + path, "it is no " + std::string(format.name) + " file");
    if (saved != Saved::Yes)
        throw Failure(kCannotWriteFile + path, "its tags could not be written");
    // The RIFF header counts the file's bytes in 32 bits, tags included.
    if (container == SF_FORMAT_WAV && static_cast<std::uint64_t>(stream.length()) - 8 > 0xFFFFFFFFull)
        throw Failure(kCannotWriteFile + path, kTooLongForWav);
}

// A descriptor this file opened, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// The regular file at `path`, opened once and judged on that descriptor, so
// that what is checked is what is read and written: never through a link,
// and never blocking on a FIFO swapped in. Open for writing where its bits
// allow; a file its owner made read-only is only read, and replaced whole.
class RegularFile {
public:
    explicit RegularFile(const std::string& path) : fd_(Open(path, writable_))
    {
        struct stat st {};
        if (::fstat(fd_.Get(), &st) != 0)
            RaiseCannotOpen(path, SystemReason(errno));
        if (!S_ISREG(st.st_mode))
            RaiseCannotOpen(path, NotRegularReason(StatusOfMode(st.st_mode)));
        ::fcntl(fd_.Get(), F_SETFL, ::fcntl(fd_.Get(), F_GETFL) & ~O_NONBLOCK);
        size_ = static_cast<std::uint64_t>(st.st_size);
    }

    int Fd() const { return fd_.Get(); }
    bool Writable() const { return writable_; }
    std::uint64_t Size() const { return size_; }  // when opened

private:
    static int Open(const std::string& path, bool& writable)
    {
        constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        writable = true;
        int fd = ::open(path.c_str(), O_RDWR | kFlags);
        if (fd < 0 && errno == EACCES) {
            writable = false;
            fd = ::open(path.c_str(), O_RDONLY | kFlags);
        }
        if (fd < 0) {
            // A link (ELOOP) or a folder (EISDIR) is named as what it is.
            const int error = errno;
            std::error_code ec;
            const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
            if (!ec && status.type() != std::filesystem::file_type::regular)
                RaiseCannotOpen(path, NotRegularReason(status));
            RaiseCannotOpen(path, SystemReason(error));
        }
        return fd;
    }

    bool writable_ = true;
    Descriptor fd_;
    std::uint64_t size_ = 0;
};

// Reads `count` bytes at `at`; false where fewer are there.
bool ReadExactly(int fd, std::uint64_t at, char* into, std::size_t count)
{
    for (std::size_t done = 0; done < count;) {
        const ssize_t n = ::pread(fd, into + done, count - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The whole file into `copy`, through one buffer of 64 KiB.
void CopyWhole(const RegularFile& in, const std::string& path, PendingFile& copy)
{
    constexpr std::uint64_t kChunk = 64 * 1024;
    std::vector<char> buffer(kChunk);
    for (std::uint64_t at = 0; at < in.Size();) {
        const std::size_t n = static_cast<std::size_t>(std::min(kChunk, in.Size() - at));
        if (!ReadExactly(in.Fd(), at, buffer.data(), n))
            throw Failure(kUnexpectedEndOfFile + path);
        copy.Write(std::span<const char>(buffer.data(), n));
        at += n;
    }
}

constexpr unsigned char kLastBlock = 0x80;
constexpr unsigned char kStreamInfoBlock = 0, kPaddingBlock = 1, kPictureBlock = 6, kCommentBlock = 4;
constexpr std::uint64_t kLongestBlock = (1u << 24) - 1;  // a block's length has 24 bits
// More metadata than this is not read into memory: such a file is copied.
constexpr std::uint64_t kMostMetadata = 64ull * 1024 * 1024;

struct FlacBlock {
    unsigned char type;
    bool last;
    std::uint64_t at;      // its header, in the metadata region
    std::uint64_t length;  // of its contents
};

// The metadata blocks that fill `region` (what follows "fLaC") exactly, the
// last flagged as such and no other; none where they do not.
std::vector<FlacBlock> Blocks(const TagLib::ByteVector& region)
{
    std::vector<FlacBlock> blocks;
    for (std::uint64_t at = 0; at < region.size();) {
        if (!blocks.empty() && blocks.back().last)
            return {};
        if (at + 4 > region.size())
            return {};
        const auto head = static_cast<unsigned char>(region[static_cast<unsigned int>(at)]);
        const std::uint64_t length = region.toUInt(static_cast<unsigned int>(at + 1), 3u, true);
        blocks.push_back({static_cast<unsigned char>(head & 0x7F), (head & kLastBlock) != 0, at, length});
        at += 4 + length;
        if (at > region.size())
            return {};
    }
    if (blocks.empty() || !blocks.back().last)
        return {};
    return blocks;
}

// Where the metadata of the FLAC file at `fd` lies, from just after "fLaC"
// to the first frame, and its bytes; empty where the file does not begin
// with it or its blocks run past the file's end.
TagLib::ByteVector ReadMetadata(int fd, std::uint64_t size)
{
    char head[4];
    if (!ReadExactly(fd, 0, head, 4) || TagLib::ByteVector(head, 4) != "fLaC")
        return {};
    std::uint64_t end = 4;
    for (bool last = false; !last;) {
        unsigned char header[4];
        if (end + 4 > size || !ReadExactly(fd, end, reinterpret_cast<char*>(header), 4))
            return {};
        last = (header[0] & kLastBlock) != 0;
        end += 4 + (std::uint64_t{header[1]} << 16 | std::uint64_t{header[2]} << 8 | header[3]);
        if (end > size || end - 4 > kMostMetadata)
            return {};
    }
    TagLib::ByteVector region(static_cast<unsigned int>(end - 4), '\0');
    if (!ReadExactly(fd, 4, region.data(), region.size()))
        return {};
    return region;
}

// The new metadata of a FLAC file whose old metadata is `region`, exactly as
// long, or empty where the new blocks and a padding block's header do not
// fit in it. TagLib renders the blocks on a copy of the metadata in memory,
// exactly as it would on the file; the padding TagLib chose (it sizes it by
// the length of the file it sees) is left out, and one that fills the rest
// goes last.
TagLib::ByteVector NewMetadata(const TagLib::ByteVector& region, const AudioTags& tags)
{
    TagLib::ByteVectorStream stream(TagLib::ByteVector("fLaC", 4) + region);
    {
        TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!file.isValid() || !EditAndSaveFlac(file, tags))
            return {};
    }
    const TagLib::ByteVector& saved = *stream.data();
    if (saved.size() < 4 || saved.mid(0, 4) != "fLaC")
        return {};
    const TagLib::ByteVector rendered = saved.mid(4);
    TagLib::ByteVector blocks;
    for (const FlacBlock& b : Blocks(rendered)) {
        if (b.type == kPaddingBlock)
            continue;
        TagLib::ByteVector block = rendered.mid(static_cast<unsigned int>(b.at), static_cast<unsigned int>(4 + b.length));
        block[0] = static_cast<char>(b.type);
        blocks.append(block);
    }
    if (blocks.isEmpty() || std::uint64_t{blocks.size()} + 4 > region.size())
        return {};
    const std::uint64_t padding = region.size() - blocks.size() - 4;
    if (padding > kLongestBlock)
        return {};
    TagLib::ByteVector header = TagLib::ByteVector::fromUInt(static_cast<unsigned int>(padding));
    header[0] = static_cast<char>(kPaddingBlock | kLastBlock);
    blocks.append(header);
    blocks.resize(region.size(), '\0');
    return blocks;
}

// Whether `fresh` may stand in place of `old`: the same length, blocks that
// fill it, STREAMINFO first and every block that holds no tags (the seek
// table, and any other) byte for byte as before and in the same order.
bool Replaces(const TagLib::ByteVector& fresh, const TagLib::ByteVector& old)
{
    if (fresh.size() != old.size())
        return false;
    const std::vector<FlacBlock> now = Blocks(fresh), before = Blocks(old);
    if (now.empty() || before.empty() || now.front().type != kStreamInfoBlock ||
        before.front().type != kStreamInfoBlock)
        return false;
    const auto kept = [](const std::vector<FlacBlock>& blocks, const TagLib::ByteVector& bytes) {
        std::vector<TagLib::ByteVector> contents;
        for (const FlacBlock& b : blocks)
            if (b.type != kPaddingBlock && b.type != kCommentBlock && b.type != kPictureBlock)
                contents.push_back(TagLib::ByteVector(1, static_cast<char>(b.type)) +
                                   bytes.mid(static_cast<unsigned int>(b.at + 1), static_cast<unsigned int>(3 + b.length)));
        return contents;
    };
    return kept(now, fresh) == kept(before, old);
}

// Writes the new metadata of the FLAC file open at `file` over the old, in
// place, where it fits there: the end of what it wrote; 0, with nothing
// written, where it does not fit.
std::uint64_t RetagFlacInPlace(const RegularFile& file, const std::string& path, const AudioTags& tags)
{
    const int fd = file.Fd();
    if (!file.Writable())
        return 0;
    // An ID3v1 tag at the end goes with the other tags, which shortens the file.
    char tail[3];
    if (file.Size() >= 128 && ReadExactly(fd, file.Size() - 128, tail, 3) && TagLib::ByteVector(tail, 3) == "TAG")
        return 0;
    const TagLib::ByteVector old = ReadMetadata(fd, file.Size());
    if (old.isEmpty())
        return 0;
    const TagLib::ByteVector fresh = NewMetadata(old, tags);
    if (fresh.isEmpty() || !Replaces(fresh, old))
        return 0;
    // One write of the whole region, then to the disk: the frames after it
    // are never touched.
    for (std::size_t done = 0; done < fresh.size();) {
        const ssize_t n = ::pwrite(fd, fresh.data() + done, fresh.size() - done, static_cast<off_t>(4 + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Failure(kCannotWriteFile + path, SystemReason(n < 0 ? errno : EIO));
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        throw Failure(kCannotWriteFile + path, SystemReason(errno));
    return 4 + static_cast<std::uint64_t>(fresh.size());
}

}  // namespace

void WriteTags(int fd, const std::string& path, const AudioFormat& format, const AudioTags& tags,
               const FlacFrames* frames)
{
    // A FLAC file gets its seek table and room for later edits whatever it
    // holds; the others are left as libsndfile wrote them.
    if ((format.sndfileFormat & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC && Empty(tags))
        return;
    Retag(fd, path, format, tags, frames);
}

std::uint64_t RetagFile(const std::string& path, const AudioFormat& format, const AudioTags& tags,
                        const std::string& temp)
{
    const AudioTags utf8 = Utf8Tags(tags);
    const RegularFile file(path);
    if ((format.sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        if (const std::uint64_t end = RetagFlacInPlace(file, path, utf8); end != 0)
            return end;
    // Elsewhere the tags are written into a copy, which takes the file's
    // name only when whole: TagLib moves a file's audio to make room for
    // longer tags, and a crash in the middle of that would leave neither the
    // old file nor the new one.
    PendingFile copy(path, Replace::RegularFile, temp);
    CopyWhole(file, path, copy);
    Retag(copy.Descriptor(), path, format, utf8, nullptr);
    copy.Commit();
    return 0;
}
