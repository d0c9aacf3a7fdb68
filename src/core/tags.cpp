// Tags, sample format and cover picture of music files, read with TagLib.
#include "core/tags.h"

#include "core/logsetup.h"
#include "core/text.h"

#include <QFile>
#include <QFileInfo>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <exception>
#include <functional>
#include <memory>

namespace media {

// ---- Tags ----------------------------------------------------------------------

namespace {

struct ContentFormat {
    const char *name;
    bool (*is_supported)(TagLib::IOStream *);
    TagLib::File *(*open)(TagLib::IOStream *, bool read_properties);
};

template <typename F>
TagLib::File *open_plain(TagLib::IOStream *stream, bool read_properties)
{
    return new F(stream, read_properties);
}

template <typename F>
TagLib::File *open_with_id3v2(TagLib::IOStream *stream, bool read_properties)
{
    return new F(stream, TagLib::ID3v2::FrameFactory::instance(), read_properties);
}

// Formats recognised by their content. Those with a fixed signature come first; an
// MPEG stream is recognised by searching for frame headers, which random bytes can
// imitate, so it comes last.
const ContentFormat CONTENT_FORMATS[] = {
    {"FLAC", &TagLib::FLAC::File::isSupported, &open_with_id3v2<TagLib::FLAC::File>},
    {"Ogg Vorbis", &TagLib::Ogg::Vorbis::File::isSupported, &open_plain<TagLib::Ogg::Vorbis::File>},
    {"Ogg FLAC", &TagLib::Ogg::FLAC::File::isSupported, &open_plain<TagLib::Ogg::FLAC::File>},
    {"Opus", &TagLib::Ogg::Opus::File::isSupported, &open_plain<TagLib::Ogg::Opus::File>},
    {"Speex", &TagLib::Ogg::Speex::File::isSupported, &open_plain<TagLib::Ogg::Speex::File>},
    {"MP4", &TagLib::MP4::File::isSupported, &open_plain<TagLib::MP4::File>},
    {"ASF", &TagLib::ASF::File::isSupported, &open_plain<TagLib::ASF::File>},
    {"AIFF", &TagLib::RIFF::AIFF::File::isSupported, &open_plain<TagLib::RIFF::AIFF::File>},
    {"WAV", &TagLib::RIFF::WAV::File::isSupported, &open_plain<TagLib::RIFF::WAV::File>},
    {"WavPack", &TagLib::WavPack::File::isSupported, &open_plain<TagLib::WavPack::File>},
    {"Musepack", &TagLib::MPC::File::isSupported, &open_plain<TagLib::MPC::File>},
    {"TrueAudio", &TagLib::TrueAudio::File::isSupported, &open_plain<TagLib::TrueAudio::File>},
    {"Monkey's Audio", &TagLib::APE::File::isSupported, &open_plain<TagLib::APE::File>},
    {"MPEG", &TagLib::MPEG::File::isSupported, &open_with_id3v2<TagLib::MPEG::File>},
};

// How opening a file with the tag reader went.
struct Opened {
    enum How { Read, NotAudio, Failed } how = Failed;
    QString why;  // for Failed
};

// Opens `path` with the tag reader, the format recognised by the content (a
// misleading extension does not decide it), and hands the valid file to `use`.
// `read_properties`: also read the stream information.
Opened open_audio_file(const QString &path, bool read_properties, const std::function<void(TagLib::File &)> &use)
{
    // Our own check first, for a readable reason when the file cannot be opened.
    if (QFileInfo(path).isDir())
        return {Opened::Failed, QStringLiteral("Is a folder")};
    QFile probe(path);
    if (path.contains(QChar(0)) || !probe.open(QIODevice::ReadOnly))
        return {Opened::Failed, probe.errorString()};
    probe.close();

    const QByteArray name = QFile::encodeName(path);
    TagLib::FileStream stream(name.constData(), true);
    if (!stream.isOpen())
        return {Opened::Failed, QStringLiteral("The file could not be opened")};
    for (const ContentFormat &format : CONTENT_FORMATS) {
        if (!format.is_supported(&stream))
            continue;
        std::unique_ptr<TagLib::File> file(format.open(&stream, read_properties));
        if (!file || !file->isValid())
            return {Opened::Failed, QStringLiteral("Not a readable %1 file").arg(QLatin1String(format.name))};
        use(*file);
        return {Opened::Read, {}};
    }
    // No signature matched: let the extension choose, as a last resort.
    const TagLib::FileRef by_name(name.constData(), read_properties);
    if (by_name.isNull() || !by_name.file()->isValid())
        return {Opened::NotAudio, {}};
    use(*by_name.file());
    return {Opened::Read, {}};
}

QString tag_text(const TagLib::PropertyMap &properties, const char *key)
{
    const auto it = properties.find(TagLib::String(key));
    if (it == properties.end() || it->second.isEmpty())
        return {};
    const QString value = QString::fromStdString(it->second.front().to8Bit(true));
    return text::strip(value).toString();
}

void fill_tags(const TagLib::PropertyMap &properties, AudioTags &tags)
{
    tags.title = tag_text(properties, "TITLE");
    tags.artist = tag_text(properties, "ARTIST");
    tags.album = tag_text(properties, "ALBUM");
}

void log_no_tags(const QString &path, const QString &details)
{
    logsetup::write(logsetup::Level::Debug, QStringLiteral("No tags read from ") + path, details);
}

}  // namespace

AudioTags audio_tags(const QString &path)
{
    AudioTags tags;
    try {
        const Opened opened =
            open_audio_file(path, false, [&](TagLib::File &file) { fill_tags(file.properties(), tags); });
        if (opened.how == Opened::Failed)
            log_no_tags(path, opened.why);
    } catch (const std::exception &e) {
        log_no_tags(path, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        log_no_tags(path, QStringLiteral("Unknown error"));
    }
    return tags;
}

std::optional<QString> audio_artist(const QString &path)
{
    QString artist = audio_tags(path).artist;
    if (artist.isEmpty())
        return std::nullopt;
    return artist;
}

// ---- Sample format and cover picture -------------------------------------------

namespace {

std::optional<int> above_zero(int value)
{
    return value > 0 ? std::optional<int>(value) : std::nullopt;
}

// Bits per sample of the formats whose header holds them.
std::optional<int> header_bits(const TagLib::AudioProperties &properties)
{
    const TagLib::AudioProperties *p = &properties;
    if (const auto *flac = dynamic_cast<const TagLib::FLAC::Properties *>(p))
        return above_zero(flac->bitsPerSample());
    if (const auto *mp4 = dynamic_cast<const TagLib::MP4::Properties *>(p)) {
        // The box gives every sound stream a sample size; only ALAC's is the
        // depth of its samples (AAC's is a fixed 16 that says nothing).
        if (mp4->codec() != TagLib::MP4::Properties::ALAC)
            return std::nullopt;
        return above_zero(mp4->bitsPerSample());
    }
    if (const auto *wav = dynamic_cast<const TagLib::RIFF::WAV::Properties *>(p))
        return above_zero(wav->bitsPerSample());
    if (const auto *aiff = dynamic_cast<const TagLib::RIFF::AIFF::Properties *>(p))
        return above_zero(aiff->bitsPerSample());
    if (const auto *ape = dynamic_cast<const TagLib::APE::Properties *>(p))
        return above_zero(ape->bitsPerSample());
    if (const auto *wavpack = dynamic_cast<const TagLib::WavPack::Properties *>(p))
        return above_zero(wavpack->bitsPerSample());
    if (const auto *tta = dynamic_cast<const TagLib::TrueAudio::Properties *>(p))
        return above_zero(tta->bitsPerSample());
    if (const auto *asf = dynamic_cast<const TagLib::ASF::Properties *>(p))
        return above_zero(asf->bitsPerSample());
    return std::nullopt;
}

QByteArray bytes_of(const TagLib::ByteVector &data)
{
    return QByteArray(data.data(), qsizetype(data.size()));
}

// The ID3v2 tag that holds a file's tags, for the formats whose tag block is one.
TagLib::ID3v2::Tag *id3v2_tag(TagLib::File &file)
{
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(&file))
        return mpeg->ID3v2Tag();
    if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(&file))
        return wav->ID3v2Tag();
    if (auto *aiff = dynamic_cast<TagLib::RIFF::AIFF::File *>(&file))
        return aiff->tag();
    if (auto *tta = dynamic_cast<TagLib::TrueAudio::File *>(&file))
        return tta->ID3v2Tag();
    return nullptr;
}

// The first front cover among the attached pictures, else the first picture.
std::optional<QByteArray> id3v2_picture(const TagLib::ID3v2::Tag &tag)
{
    const TagLib::ID3v2::FrameListMap &frames = tag.frameListMap();
    const auto it = frames.find("APIC");
    if (it == frames.end() || it->second.isEmpty())
        return std::nullopt;
    const TagLib::ID3v2::AttachedPictureFrame *first = nullptr;
    for (const TagLib::ID3v2::Frame *frame : it->second) {
        const auto *picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frame);
        if (!picture)
            continue;
        if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
            return bytes_of(picture->picture());
        if (!first)
            first = picture;
    }
    if (!first)
        return std::nullopt;
    return bytes_of(first->picture());
}

// The picture bytes, first source that has one: the ID3v2 tag, the FLAC
// picture blocks, the MP4 "covr" entry.
QByteArray cover_bytes(TagLib::File &file)
{
    if (const TagLib::ID3v2::Tag *tag = id3v2_tag(file)) {
        if (std::optional<QByteArray> picture = id3v2_picture(*tag))
            return *picture;
    }
    if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(&file)) {
        const TagLib::List<TagLib::FLAC::Picture *> pictures = flac->pictureList();
        if (!pictures.isEmpty())
            return bytes_of(pictures.front()->data());
    }
    if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(&file)) {
        const TagLib::MP4::Tag *tag = mp4->tag();
        if (tag && tag->contains("covr")) {
            const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
            if (!covers.isEmpty())
                return bytes_of(covers.front().data());
        }
    }
    return {};
}

void log_no_art(const QString &path, const QString &details)
{
    logsetup::write(logsetup::Level::Debug, QStringLiteral("No album art for ") + path, details);
}

}  // namespace

AudioHeader audio_header(const QString &path)
{
    AudioHeader header;
    try {
        bool no_frame = false;
        const Opened opened = open_audio_file(path, true, [&](TagLib::File &file) {
            // The last resort reads any file named .mp3 as MPEG; without a
            // single frame it holds no sound.
            if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(&file); mpeg && mpeg->firstFrameOffset() < 0) {
                no_frame = true;
                return;
            }
            SampleFormat format;
            if (const TagLib::AudioProperties *properties = file.audioProperties()) {
                format.bits = header_bits(*properties);
                format.rate = above_zero(properties->sampleRate());
            }
            // The format stands even when the picture cannot be read.
            header.format = format;
            header.picture = cover_bytes(file);
        });
        if (opened.how == Opened::Failed)
            log_no_art(path, opened.why);
        else if (no_frame)
            log_no_art(path, QStringLiteral("No MPEG audio frame"));
    } catch (const std::exception &e) {
        log_no_art(path, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        log_no_art(path, QStringLiteral("Unknown error"));
    }
    return header;
}

}  // namespace media
