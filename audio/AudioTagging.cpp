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
#include <sndfile.h>
#include <textidentificationframe.h>
#include <vorbisfile.h>
#include <wavfile.h>
#include <xiphcomment.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "audio/DescriptorStream.h"
#include "audio/FlacSeekTable.h"
#include "audio/TagText.h"
#include "extract/StreamCopy.h"
#include "package/Failure.h"
#include "package/FileKind.h"
#include "package/InputFile.h"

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

Saved SaveFlac(DescriptorStream& stream, const AudioTags& tags, const FlacFrames* frames)
{
    const Fields fields = VorbisFields(tags);
    // What the comments and the cover add to the block libFLAC wrote with
    // its name alone: each field's length and "KEY=value", and the PICTURE
    // block.
    std::uint64_t room = PictureBlockSize(tags.cover);
    for (const auto& [key, value] : fields)
        if (!value.empty())
            room += 4 + std::string_view(key).size() + 1 + value.size();
    if (frames != nullptr) {
        AddSeekTable(stream, *frames, room);
        stream.seek(0, TagLib::IOStream::Beginning);
    }
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid())
        return Saved::NotTheFormat;
    // ID3 tags have no place in a FLAC file, though some programs put them there.
    file.strip(TagLib::FLAC::File::ID3v1 | TagLib::FLAC::File::ID3v2);
    file.removePictures();
    TagLib::Ogg::XiphComment& comment = *file.xiphComment(true);
    ClearVorbis(comment);
    PutVorbis(comment, fields);
    if (!tags.cover.mimeType.empty())
        file.addPicture(FlacPicture(tags.cover).release());  // the file owns its blocks
    return Outcome(file.save());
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

void RetagFile(const std::string& path, const AudioFormat& format, const AudioTags& tags)
{
    // The tags are written into a copy, which takes the file's name only
    // when whole: TagLib moves a file's audio to make room for longer tags,
    // and a crash in the middle of that would leave neither the old file
    // nor the new one.
    const InputFile in(path);
    PendingFile copy(path, Replace::RegularFile);
    CopyRange(in, path, 0, in.Size(), copy);
    Retag(copy.Descriptor(), path, format, Utf8Tags(tags), nullptr);
    copy.Commit();
}
