#include "ui/widgets.h"

#include "ui/theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace widgets {

namespace {

constexpr int MAX_LOGO_DEVICE_PX = 8192;

}  // namespace

QPixmap logo_pixmap(int size)
{
    return logo_pixmap(size, QCoreApplication::applicationDirPath());
}

QPixmap logo_pixmap(int size, const QString &folder)
{
    return logo_pixmap(size, folder, theme::primary_screen_ratio());
}

QPixmap logo_pixmap(int size, const QString &folder, double ratio)
{
    if (size < 1)
        return {};
    if (!std::isfinite(ratio) || ratio <= 0.0)
        ratio = 1.0;
    const double device = size * ratio;
    if (device >= 1.0 && device <= MAX_LOGO_DEVICE_PX) {
        const int side = int(device);  // the whole part
        const QDir dir(folder);
        for (const char *name : {"icon.png", "icon.ico"}) {
            const QString path = dir.filePath(QString::fromLatin1(name));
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

}  // namespace widgets
