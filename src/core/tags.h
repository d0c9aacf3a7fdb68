// A few tags read from music files: title, artist and album, the sample format
// in the file's header and its cover picture.
//
// No GUI and no playback engine here. Every call into the tag-reading library
// stays inside tags.cpp.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace media {

// ---- Tags ----------------------------------------------------------------------

// Title, artist and album of a music file; an empty text means "no such tag".
struct AudioTags {
    QString title;
    QString artist;
    QString album;
    bool empty() const { return title.isEmpty() && artist.isEmpty() && album.isEmpty(); }
};

// The tags of a music file, recognised by its content (a misleading extension does
// not matter). Never fails: an unreadable file gives no tags and a debug record.
AudioTags audio_tags(const QString &path);
// The artist tag, or no value when the file has none.
std::optional<QString> audio_artist(const QString &path);

// The sample format in a music file's own header: bits per sample and sample
// rate in Hz, each a value above 0 or no value.
struct SampleFormat {
    std::optional<int> bits;
    std::optional<int> rate;
    friend bool operator==(const SampleFormat &, const SampleFormat &) = default;
};

// One read of the file that plays: its sample format (no value when the file
// is not recognised as audio) and its cover picture's bytes as stored (empty
// for none; not checked to be an image).
struct AudioHeader {
    std::optional<SampleFormat> format;
    QByteArray picture;
};

// The header and cover of a music file recognised by its content. The cover
// is, in this order: an ID3v2 tag's front cover, else its first picture; a
// FLAC file's first picture block, whatever its type; an MP4 file's first
// "covr" picture. Never fails: a read error gives no picture (the format
// read before it stays) and a debug record.
AudioHeader audio_header(const QString &path);

}  // namespace media
