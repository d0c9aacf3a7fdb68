#include "ui/widgets.h"

#include "core/paths.h"
#include "ui/theme.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cmath>

namespace widgets {

namespace {

constexpr int MAX_LOGO_DEVICE_PX = 8192;
constexpr const char *LOGO_FILES[] = {"icon.png", "icon.ico"};

// The first of `candidates` that is a readable picture, scaled to fit
// size x size logical pixels at `ratio`; else the drawn play icon.
QPixmap logo_from(int size, const QStringList &candidates, double ratio)
{
    if (size < 1)
        return {};
    if (!std::isfinite(ratio) || ratio <= 0.0)
        ratio = 1.0;
    const double device = size * ratio;
    if (device >= 1.0 && device <= MAX_LOGO_DEVICE_PX) {
        const int side = int(device);  // the whole part
        for (const QString &path : candidates) {
            if (!QFileInfo::exists(path))
                continue;
            QPixmap source;
            if (!source.load(path) || source.isNull())
                continue;
            QPixmap scaled = source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            scaled.setDevicePixelRatio(ratio);
            return scaled;
        }
    }
    return theme::make_icon(QStringLiteral("play"), QString::fromLatin1(theme::ACCENT), size).pixmap(size, size);
}

}  // namespace

QPixmap logo_pixmap(int size)
{
    QStringList candidates;
    for (const char *name : LOGO_FILES)
        candidates << paths::get_resource_path(QString::fromLatin1(name));
    return logo_from(size, candidates, theme::primary_screen_ratio());
}

QPixmap logo_pixmap(int size, const QString &folder, double ratio)
{
    const QDir dir(folder);
    QStringList candidates;
    for (const char *name : LOGO_FILES)
        candidates << dir.filePath(QString::fromLatin1(name));
    return logo_from(size, candidates, ratio);
}

}  // namespace widgets
