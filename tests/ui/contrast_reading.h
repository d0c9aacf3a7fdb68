// Reading contrast off a photograph of the screen: WCAG 2 contrast ratios
// between the colours a picture shows, the text inside an area against the
// area's own background, and a widget photographed as the screen shows it.
#pragma once

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace contrast_reading {

// What text needs against its background, and what a control's parts need
// against what is next to them.
inline constexpr double TEXT = 4.5;
inline constexpr double CONTROL = 3.0;

inline QString artefact(const QString &name)
{
    QDir().mkpath(QStringLiteral(ORVO_BINARY_DIR "/test-artefacts"));
    return QStringLiteral(ORVO_BINARY_DIR "/test-artefacts/") + name;
}

// WCAG 2 relative luminance of an sRGB colour.
inline double luminance(const QColor &c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

inline double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most of `area` of `image` has.
inline QColor most_common(const QImage &image, const QRect &area)
{
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    if (counts.empty())
        return {};
    return QColor::fromRgb(
        std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second < b.second; })
            ->first);
}

// The contrast of the text inside `area` of `image`: its background is the
// colour most of the area has, its text the pixel that stands out most.
// Anti-aliased glyphs always have fully covered pixels at these sizes.
struct Reading {
    QColor background;
    QColor text;
    double ratio = 1.0;
};

inline Reading read_text(const QImage &image, const QRect &area)
{
    Reading reading;
    reading.background = most_common(image, area);
    if (!reading.background.isValid())
        return reading;
    reading.text = reading.background;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y) | 0xff000000u);
            const double ratio = contrast(c, reading.background);
            if (ratio > reading.ratio) {
                reading.ratio = ratio;
                reading.text = c;
            }
        }
    }
    return reading;
}

// The worst reading of several areas.
inline Reading worst(const QImage &image, const std::vector<QRect> &areas)
{
    Reading low;
    low.ratio = 1e9;
    for (const QRect &area : areas) {
        const Reading r = read_text(image, area);
        if (r.ratio < low.ratio)
            low = r;
    }
    return low;
}

inline std::string describe(const Reading &r)
{
    return r.text.name().toStdString() + " on " + r.background.name().toStdString() + ", " + std::to_string(r.ratio)
           + ":1";
}

// `widget` as the screen shows it.
inline QImage photograph(QWidget *widget)
{
    QTest::qWait(200);  // painting
    const QPoint at = widget->mapToGlobal(QPoint(0, 0)) - widget->screen()->geometry().topLeft();
    return widget->screen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
}

}  // namespace contrast_reading
