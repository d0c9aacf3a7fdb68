// Draws ORVO's icon files: the drawn play symbol on an accent-coloured
// rounded square, as a 256-pixel icon.png and a multi-size icon.ico (PNG
// entries, largest first).
//
//   make-app-icon OUT_DIR            write OUT_DIR/icon.png and OUT_DIR/icon.ico
//   make-app-icon --check DIR        exit 0 when DIR holds what this draws
#include "ui/theme.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int ICON_SIDE = 256;
// This order is also the order of the entries in the .ico file: ico_bytes writes entry i at
// ICO_SIDES[i] pixels and check expects it there. After a change here the stored icon.ico no
// longer passes the check until it is written again.
constexpr int ICO_SIDES[] = {256, 128, 64, 48, 32, 24, 16};

QImage draw_app_icon()
{
    // Painting is done with premultiplied alpha, which QPainter blends efficiently. The result is
    // converted to plain ARGB on return.
    QImage image(ICON_SIDE, ICON_SIDE, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this the area outside the rounded tile
    // would be garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QString::fromLatin1(theme::ACCENT)));
    // A margin of 8 pixels on each side leaves a tile of 240 by 240.
    const QRectF tile(8, 8, ICON_SIDE - 16, ICON_SIDE - 16);
    painter.drawRoundedRect(tile, 52, 52);
    // The play glyph fills 24 units; at 168 px its triangle spans about half the tile.
    const int glyph = 168;
    const QIcon play = theme::draw_icon(QStringLiteral("play"), QString::fromLatin1(theme::ICON_ON_ACCENT), glyph, 1.0);
    // Centres the glyph: (256 - 168) / 2 = 44 pixels from the left and the top.
    const int offset = (ICON_SIDE - glyph) / 2;
    painter.drawPixmap(offset, offset, play.pixmap(glyph, glyph));
    // Painting has to be finished before the image is read for the conversion.
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Encodes in memory. The format is named because a buffer has no file suffix to derive it from.
QByteArray png_bytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Appends the value in little-endian order, in as many bytes as T has. Callers name T explicitly,
// since a bare literal would be deduced as int and take four bytes: put<quint16>(out, 1) appends
// 01 00.
template <typename T>
void put(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// An .ico file whose entries are PNG images, as Windows reads them since Vista.
QByteArray ico_bytes(const QImage &image)
{
    // The images are encoded before anything is written, because the directory in front of them
    // must state their sizes and positions.
    std::vector<QByteArray> pngs;
    for (const int side : ICO_SIDES)
        pngs.push_back(png_bytes(image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    QByteArray out;
    put<quint16>(out, 0);  // reserved
    put<quint16>(out, 1);  // type: icon
    put<quint16>(out, quint16(pngs.size()));
    // The image data starts behind the 6-byte header and one 16-byte directory entry per image:
    // with seven sizes, 6 + 16 * 7 = 118.
    quint32 offset = quint32(6 + 16 * pngs.size());
    for (size_t i = 0; i < pngs.size(); ++i) {
        const int side = ICO_SIDES[i];
        // The field is a single byte, so 256 does not fit and is written as 0.
        out.append(char(side >= 256 ? 0 : side));  // width, 0 meaning 256
        out.append(char(side >= 256 ? 0 : side));  // height
        out.append(char(0));                       // no palette
        out.append(char(0));                       // reserved
        put<quint16>(out, 1);                      // colour planes
        put<quint16>(out, 32);                     // bits per pixel
        put<quint32>(out, quint32(pngs[i].size()));
        put<quint32>(out, offset);
        // Each image follows directly on the one before: if the first takes 5000 bytes, the second
        // starts at 118 + 5000 = 5118.
        offset += quint32(pngs[i].size());
    }
    // Same order as the directory entries, or the offsets would point at the wrong images.
    for (const QByteArray &png : pngs)
        out.append(png);
    return out;
}

// QSaveFile writes to a temporary file and puts it in place only on commit, so a failed write
// leaves an existing icon as it was.
bool write_whole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

// Largest difference of any channel between two images of the same size.
int difference(const QImage &a, const QImage &b)
{
    // 256 is more than two channel values can differ by (255), so a size mismatch exceeds any
    // tolerance below that. A null image has size 0 by 0 and ends here too.
    if (a.size() != b.size())
        return 256;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            // The result is the worst single channel, not a sum: colours 10, 20, 30 and 12, 20, 25
            // with equal alpha give 5.
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return worst;
}

int check(const QString &dir, const QImage &drawn)
{
    // A channel may be off by up to 2 of its 255 levels; a difference of 3 fails the check.
    constexpr int TOLERANCE = 2;
    // A missing or unreadable file gives a null image, which is reported as a difference.
    const QImage png(QDir(dir).filePath(QStringLiteral("icon.png")));
    if (difference(png, drawn) > TOLERANCE) {
        std::fprintf(stderr, "icon.png differs from the drawing; run tools/make-app-icon\n");
        return 1;
    }
    QImageReader ico(QDir(dir).filePath(QStringLiteral("icon.ico")));
    // The count has to match before the loop, which uses the entry number as an index into
    // ICO_SIDES.
    if (ico.imageCount() != int(std::size(ICO_SIDES))) {
        std::fprintf(stderr, "icon.ico holds %d images, not %d\n", ico.imageCount(), int(std::size(ICO_SIDES)));
        return 1;
    }
    for (int i = 0; i < ico.imageCount(); ++i) {
        ico.jumpToImage(i);
        const QImage entry = ico.read();
        const int side = ICO_SIDES[i];
        // The scaling must use the same modes as ico_bytes, otherwise the smaller entries would
        // differ by more than rounding.
        const QImage expected = drawn.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (difference(entry, expected) > TOLERANCE) {
            std::fprintf(stderr, "icon.ico entry %d (%d px) differs from the drawing\n", i, side);
            return 1;
        }
    }
    std::printf("icon.png and icon.ico match the drawing\n");
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // Pixmaps, which the glyph is painted through, need a QGuiApplication to exist first.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QImage drawn = draw_app_icon();
    if (args.size() == 2 && args[0] == QLatin1String("--check"))
        return check(args[1], drawn);
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: make-app-icon OUT_DIR | --check DIR\n");
        // Exit code 2 is kept for wrong usage; 1 means a failed write or a failed check.
        return 2;
    }
    const QDir out(args[0]);
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(out.path()))
        return 1;
    // The && skips icon.ico when icon.png could not be written.
    const bool ok = write_whole(out.filePath(QStringLiteral("icon.png")), png_bytes(drawn))
                    && write_whole(out.filePath(QStringLiteral("icon.ico")), ico_bytes(drawn));
    return ok ? 0 : 1;
}
