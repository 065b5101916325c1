#include "audio/AudioTagging.h"

#include <commentsframe.h>
#include <flacfile.h>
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
#include "package/Failure.h"
#include "package/FileKind.h"

namespace {

// Each field of a format by its name there; an empty value is left out.
using Fields = std::vector<std::pair<const char*, std::string>>;

std::string Count(int n) { return n > 0 ? std::to_string(n) : std::string(); }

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
            {"COMMENT", t.comment}};
}

// The comment goes into a frame of its own kind (COMM).
Fields Id3Fields(const AudioTags& t)
{
    return {{"TIT2", t.title},       {"TPE1", t.artist}, {"TALB", t.album},
            {"TPE2", t.albumArtist}, {"TRCK", Track(t)}, {"TCON", t.genre}};
}

// The fields libsndfile read and wrote, ITRK included, so that what read a
// WAV file's tags before still reads them. INFO knows no album artist.
Fields InfoFields(const AudioTags& t)
{
    return {{"INAM", t.title}, {"IART", t.artist}, {"IPRD", t.album},
            {"ITRK", Track(t)}, {"IGNR", t.genre},  {"ICMT", t.comment}};
}

TagLib::String Text(const std::string& utf8) { return TagLib::String(utf8, TagLib::String::UTF8); }

void PutVorbis(TagLib::Ogg::XiphComment& comment, const Fields& fields)
{
    for (const auto& [key, value] : fields)
        if (!value.empty())
            comment.addField(key, Text(value));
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
}

bool SaveFlac(DescriptorStream& stream, const AudioTags& tags, const FlacFrames* frames)
{
    const Fields fields = VorbisFields(tags);
    // What the comments add to the block libFLAC wrote with its name alone:
    // each field's length and "KEY=value".
    std::uint64_t room = 0;
    for (const auto& [key, value] : fields)
        if (!value.empty())
            room += 4 + std::string_view(key).size() + 1 + value.size();
    if (frames != nullptr) {
        AddSeekTable(stream, *frames, room);
        stream.seek(0, TagLib::IOStream::Beginning);
    }
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid())
        return false;
    PutVorbis(*file.xiphComment(true), fields);
    return file.save();
}

template <typename OggFile>
bool SaveOgg(DescriptorStream& stream, const AudioTags& tags)
{
    OggFile file(&stream, false);
    if (!file.isValid())
        return false;
    PutVorbis(*file.tag(), VorbisFields(tags));
    return file.save();
}

// ID3v2.3 rather than 2.4: what Windows and older players read too.
bool SaveMp3(DescriptorStream& stream, const AudioTags& tags)
{
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid())
        return false;
    PutId3(*file.ID3v2Tag(true), tags);
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                     TagLib::File::DoNotDuplicate);
}

// The INFO list for what read WAV tags before, and an ID3v2 chunk for the
// fields INFO lacks.
bool SaveWav(DescriptorStream& stream, const AudioTags& tags)
{
    TagLib::RIFF::WAV::File file(&stream, false);
    if (!file.isValid())
        return false;
    for (const auto& [id, value] : InfoFields(tags))
        if (!value.empty())
            file.InfoTag()->setFieldText(id, Text(value));
    PutId3(*file.ID3v2Tag(), tags);
    return file.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers, TagLib::ID3v2::v3);
}

bool Empty(const AudioTags& t)
{
    return t.title.empty() && t.artist.empty() && t.album.empty() && t.albumArtist.empty() && t.trackNumber <= 0 &&
           t.trackTotal <= 0 && t.genre.empty() && t.comment.empty();
}

}  // namespace

void WriteTags(int fd, const std::string& path, const AudioFormat& format, const AudioTags& tags,
               const FlacFrames* frames)
{
    const int container = format.sndfileFormat & SF_FORMAT_TYPEMASK;
    // A FLAC file gets its seek table and room for later edits whatever it
    // holds; the others are left as libsndfile wrote them.
    if (container != SF_FORMAT_FLAC && Empty(tags))
        return;
    DescriptorStream stream(fd, path);
    bool saved = false;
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
    if (!saved)
        throw Failure(kCannotWriteFile + path, "its tags could not be written");
    // The RIFF header counts the file's bytes in 32 bits, tags included.
    if (container == SF_FORMAT_WAV && static_cast<std::uint64_t>(stream.length()) - 8 > 0xFFFFFFFFull)
        throw Failure(kCannotWriteFile + path, kTooLongForWav);
}
