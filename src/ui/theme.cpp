/*
 * Builds the application's style sheets and draws its icons in code. A sheet is the normal text
 * with its slots filled, followed in high contrast by a second sheet of overrides; a separate
 * sheet enlarges the control bar for television sizes. An icon request goes through make_icon,
 * which looks in a process-wide cache and on a miss has draw_icon paint the kind once on a large
 * canvas and scale it to two sizes. The cache is emptied when the application object goes, and
 * without a GUI application no icon is drawn.
 */
#include "ui/theme.h"

#include "core/numbers.h"

#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QScreen>
#include <QThread>

#include <cmath>
#include <initializer_list>

namespace theme {

// The normal sheet. Colour values are written out rather than taken from the
// constants: the sheet reads as one piece, and the high-contrast sheet below
// repeats the selectors it overrides. The light text colour every widget gets
// is readable only on a dark background, so every widget Qt's own dialogs and
// pop-ups are made of (the file dialogs' lists, side bar, header and tool
// buttons, a message box's detail text) gets one here too.
const char BASE_QSS[] = R"qss(QWidget {
    color: #e6e6e6; font-family: {UI_FONT_FAMILY}; font-size: 14px;
}
#welcomeTitle {
    font-size: 30px; font-weight: 700; color: #ffffff;
}
#welcomeTagline {
    font-size: 16px; color: #9fb3ba;
}
#welcomeHint {
    font-size: 13px; color: #8a9aa0;
}
#welcomePrimary {
    font-size: 16px; font-weight: 700; padding: 13px 34px; border-radius: 10px;
    background-color: #19c8e6; color: #04222a; border: 1px solid #19c8e6;
}
#welcomePrimary:hover {
    background-color: #3ad8f2;
}
#welcomePrimary:pressed {
    background-color: #12a9c3;
}
#welcomeSecondary {
    font-size: 16px; {SEMIBOLD}; padding: 13px 30px; border-radius: 10px;
    background-color: rgba(255, 255, 255, 16); color: #e6f7fa; border: 1px solid rgba(25, 200, 230, 130);
}
#welcomeSecondary:hover {
    background-color: rgba(25, 200, 230, 46); border-color: #19c8e6;
}
QMenu {
    background-color: #1a1d1f; border: 1px solid #2c3236; border-radius: 8px; padding: 6px;
}
QMenu::item {
    padding: 8px 24px; border-radius: 6px;
}
QMenu::item:selected {
    background-color: #123a44;
}
QMenu::item:disabled {
    color: #8a9499;
}
QMenu::separator {
    height: 1px; background: #2c3236; margin: 6px 8px;
}
QMainWindow, QDialog, QMessageBox {
    background-color: #121212;
}
#settingsScroll, #settingsScroll > QWidget, #settingsPage {
    background-color: #121212;
}
QLabel, QCheckBox, QRadioButton {
    background: transparent;
}
#leftPanel {
    background-color: #000000;
}
#videoSurface {
    background-color: #000000; border: none;
}
#audioArt {
    background-color: transparent;
}
#controlBar {
    background-color: #161616; border-top: 1px solid #242424;
}
#rightPanel {
    background-color: #161616; border-left: 1px solid #242424;
}
QSplitter::handle {
    background-color: #242424; width: 2px;
}
QSplitter::handle:hover {
    background-color: #19c8e6;
}
#statusLabel {
    {SEMIBOLD}; color: #d5dde0;
}
#timeLabel {
    font-size: 13px; color: #9aa4a8;
}
#volumeValue {
    color: #9aa4a8; font-size: 13px;
}
#dimLabel {
    color: #9aa4a8; font-size: 13px;
}
#sectionTitle {
    font-size: 16px; font-weight: 700; color: #f1f4f5; padding-top: 6px;
}
#playlistTitle {
    font-size: 18px; {SEMIBOLD}; color: #f1f4f5;
}
#countPill {
    background-color: #1f2a2d; color: #19c8e6; border-radius: 13px; padding: 5px 14px;
    font-size: 14px; font-weight: 700;
}
#dialogMessage {
    font-size: 14px; padding: 10px;
}
#dialogButton {
    font-size: 15px; padding: 8px 24px;
}
#helpText {
    font-size: 14px;
}
QPushButton {
    background-color: #232323; border: 1px solid #303030; border-radius: 8px;
    padding: 6px 12px; color: #e6e6e6;
}
QPushButton:hover {
    background-color: #2c2c2c; border-color: #19c8e6;
}
QPushButton:pressed {
    background-color: #1a1a1a;
}
QPushButton:disabled {
    color: #666666; border-color: #262626;
}
#transportButton {
    font-size: 15px; padding: 9px 16px; {SEMIBOLD};
}
#removeButton {
    color: #ffb86b;
}
#kindButton {
    padding: 4px 8px;
}
#kindButton:checked {
    background-color: #19c8e6; color: #04222a; border-color: #19c8e6;
}
#dangerButton {
    color: #ff6b6b; font-weight: bold;
}
#closeButton:hover {
    background-color: #c42b1c; border-color: #c42b1c;
}
#closeButton:pressed {
    background-color: #a32316;
}
#playButton {
    background-color: #19c8e6; color: #04222a; border: 1px solid #19c8e6;
    font-size: 15px; padding: 9px 16px; font-weight: 700;
}
#playButton:hover {
    background-color: #3ad8f2;
}
#playButton:pressed {
    background-color: #12a9c3;
}
QPushButton:focus, QComboBox:focus {
    border: 2px solid #ffd54a;
}
#playButton:focus, #closeButton:focus, #kindButton:focus, #welcomePrimary:focus, #welcomeSecondary:focus {
    border: 2px solid #ffd54a;
}
QCheckBox:focus, QRadioButton:focus {
    color: #ffd54a;
}
#playlistView {
    background-color: #101010; border: 1px solid #242424; border-radius: 8px; outline: none;
    font-size: 14px; selection-background-color: #123a44; selection-color: #ffffff;
}
#playlistView::item {
    padding: 0px 10px; border: none; border-radius: 6px;
}
#playlistView::item:hover {
    background-color: #1d1d1d;
}
#playlistView::item:selected {
    background-color: #123a44; color: #ffffff;
}
#playlistView:focus {
    border: 1px solid #ffd54a;
}
QSlider::groove:horizontal {
    height: 6px; background: #2e2e2e; border-radius: 3px;
}
QSlider::sub-page:horizontal {
    background: #19c8e6; border-radius: 3px;
}
QSlider::handle:horizontal {
    background: #ffffff; border: none; width: 16px; height: 16px; margin: -5px 0; border-radius: 8px;
}
QSlider::handle:horizontal:hover {
    background: #19c8e6;
}
QSlider::handle:horizontal:focus {
    background: #ffd54a;
}
QCheckBox {
    spacing: 6px;
}
QCheckBox::indicator {
    width: 16px; height: 16px; border: 1px solid #4a4a4a; border-radius: 4px; background: #1c1c1c;
}
QCheckBox::indicator:hover {
    border-color: #19c8e6;
}
QCheckBox::indicator:checked {
    background: #19c8e6; border-color: #19c8e6;
}
QCheckBox:disabled {
    color: #8a9499;
}
QComboBox {
    background-color: #232323; border: 1px solid #303030; border-radius: 8px; padding: 4px 8px;
}
QComboBox:hover {
    border-color: #19c8e6;
}
QComboBox:focus {
    border-color: #ffd54a;
}
QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: center right; width: 20px; border: none; background: transparent;
}
QComboBox::down-arrow {
    image: url(:/look/down-arrow.png); width: 10px; height: 6px;
}
QComboBox::down-arrow:disabled {
    image: url(:/look/down-arrow-disabled.png);
}
QComboBox:disabled {
    color: #666666; border-color: #262626;
}
QComboBox QAbstractItemView {
    background-color: #1c1c1c; border: 1px solid #303030; selection-background-color: #123a44; outline: none;
}
QAbstractItemView {
    background-color: #101010; color: #e6e6e6; alternate-background-color: #161616;
    selection-background-color: #123a44; selection-color: #ffffff;
}
QHeaderView, QHeaderView::section {
    background-color: #1a1d1f; color: #e6e6e6;
}
QHeaderView::section {
    border: none; border-right: 1px solid #2c3236; border-bottom: 1px solid #2c3236; padding: 4px 8px;
}
QToolButton {
    background-color: #232323; border: 1px solid #303030; border-radius: 6px; padding: 3px;
}
QToolButton:hover {
    border-color: #19c8e6;
}
QToolButton:focus {
    border: 2px solid #ffd54a;
}
QTabWidget::pane {
    border: 1px solid #2c3236; border-radius: 6px;
}
QTabBar::tab {
    background: #1a1d1f; padding: 8px 16px; border: 1px solid #2c3236;
}
QTabBar::tab:selected {
    background: #123a44;
}
QTabBar::tab:focus {
    border: 2px solid #ffd54a;
}
QTextEdit {
    background-color: #101010; border: 1px solid #262626; selection-background-color: #123a44; selection-color: #ffffff;
}
QTextBrowser, QPlainTextEdit {
    background-color: #101010; border: 1px solid #262626; selection-background-color: #123a44; selection-color: #ffffff;
}
QScrollBar:vertical {
    background: transparent; width: 12px; margin: 0;
}
QScrollBar::handle:vertical {
    background: #616161; border-radius: 5px; min-height: 30px;
}
QScrollBar::handle:vertical:hover {
    background: #19c8e6;
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    height: 0;
}
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {
    background: transparent;
}
QLineEdit {
    background-color: #101010; border: 1px solid #262626; border-radius: 9px;
    padding: 7px 10px; selection-background-color: #123a44; color: #e7e7e7;
}
QLineEdit:focus {
    border-color: #19c8e6;
}
QToolTip {
    background-color: #1c1c1c; color: #e6e6e6; border: 1px solid #19c8e6; padding: 4px; font-size: 13px;
}
)qss";

// The high-contrast sheet: colours, borders and the semibold face only; every
// size of the normal sheet stays in force under it. It comes after the
// normal sheet, so equally specific rules here win.
const char HIGH_CONTRAST_QSS[] = R"qss(QMainWindow, QDialog, QMessageBox {
    background-color: #000000;
}
#settingsScroll, #settingsScroll > QWidget, #settingsPage {
    background-color: #000000;
}
QWidget {
    color: #ffffff;
}
#leftPanel, #rightPanel {
    background-color: #000000;
}
#rightPanel {
    border-left: 2px solid #ffffff;
}
#controlBar {
    background-color: #000000; border-top: 2px solid #ffff00;
}
#statusLabel, #timeLabel, #volumeValue, #dimLabel, #playlistTitle, #sectionTitle, #welcomeTitle, #welcomeTagline, #welcomeHint, #dialogMessage, #helpText {
    color: #ffffff;
}
#countPill {
    background-color: #000000; color: #ffff00; border: 2px solid #ffff00;
}
QPushButton, #transportButton, #removeButton, #dangerButton, #dialogButton {
    background-color: #000000; border: 2px solid #ffffff; color: #ffffff; {SEMIBOLD};
}
QPushButton:hover {
    border-color: #ffff00; color: #ffff00;
}
QPushButton:disabled {
    color: #bdbdbd; border-color: #bdbdbd;
}
#playButton, #welcomePrimary {
    background-color: #ffff00; color: #000000; border: 2px solid #ffff00;
}
#welcomeSecondary {
    background-color: #000000; color: #ffffff; border: 2px solid #ffffff;
}
#kindButton:checked {
    background-color: #ffff00; color: #000000; border: 2px solid #ffff00;
}
#playlistView {
    background-color: #000000; border: 2px solid #ffffff; selection-background-color: #ffff00; selection-color: #000000;
}
#playlistView::item:hover {
    background-color: #000000; border: 1px solid #ffff00;
}
#playlistView::item:selected {
    background-color: #ffff00; color: #000000;
}
QLineEdit, QComboBox {
    background-color: #000000; border: 2px solid #ffffff; color: #ffffff;
}
QComboBox QAbstractItemView {
    background-color: #000000; color: #ffffff; selection-background-color: #ffff00; selection-color: #000000;
}
QAbstractItemView {
    background-color: #000000; color: #ffffff; alternate-background-color: #000000;
    selection-background-color: #ffff00; selection-color: #000000;
}
QHeaderView, QHeaderView::section {
    background-color: #000000; color: #ffffff;
}
QHeaderView::section {
    border: 1px solid #ffffff;
}
QToolButton {
    background-color: #000000; border: 2px solid #ffffff; color: #ffffff;
}
QToolButton:hover {
    border-color: #ffff00;
}
QComboBox:disabled {
    color: #bdbdbd; border-color: #bdbdbd;
}
QComboBox::down-arrow {
    image: url(:/look/down-arrow-hc.png);
}
QComboBox::down-arrow:disabled {
    image: url(:/look/down-arrow-hc-disabled.png);
}
QMenu {
    background-color: #000000; border: 2px solid #ffffff;
}
QMenu::item:selected {
    background-color: #ffff00; color: #000000;
}
QMenu::item:disabled {
    color: #bdbdbd;
}
QCheckBox::indicator {
    border: 2px solid #ffffff; background: #000000;
}
QCheckBox::indicator:checked {
    background: #ffff00; border-color: #ffff00;
}
QCheckBox:disabled {
    color: #bdbdbd;
}
QSlider::groove:horizontal {
    background: #ffffff;
}
QSlider::sub-page:horizontal {
    background: #ffff00;
}
QSlider::handle:horizontal {
    background: #ffff00;
}
QTabBar::tab {
    background: #000000; border: 2px solid #ffffff;
}
QTabBar::tab:selected {
    background: #ffff00; color: #000000;
}
QLineEdit {
    selection-background-color: #ffff00; selection-color: #000000;
}
QTextEdit {
    background-color: #000000; color: #ffffff; border: 2px solid #ffffff; selection-background-color: #ffff00; selection-color: #000000;
}
QTextBrowser, QPlainTextEdit {
    background-color: #000000; color: #ffffff; border: 2px solid #ffffff; selection-background-color: #ffff00; selection-color: #000000;
}
QToolTip {
    background-color: #000000; color: #ffffff; border: 2px solid #ffff00;
}
QPushButton:focus, QComboBox:focus, #playButton:focus, #closeButton:focus, #kindButton:focus, #welcomePrimary:focus, #welcomeSecondary:focus, #transportButton:focus, #removeButton:focus, #dangerButton:focus, #dialogButton:focus, QLineEdit:focus, QTabBar::tab:focus {
    border: 3px solid #00ffff;
}
QCheckBox:focus, QRadioButton:focus {
    color: #00ffff;
}
#playlistView:focus {
    border: 3px solid #00ffff;
}
QSlider::handle:horizontal:focus {
    background: #00ffff;
}
QToolButton:focus {
    border: 3px solid #00ffff;
}
)qss";

// The sheets above spell their colours out and do not call this, so a change of ACCENT or
// ACCENT_HC alone leaves them as they are.
QString accent(bool high_contrast)
{
    return QString::fromLatin1(high_contrast ? ACCENT_HC : ACCENT);
}

// The string has the form make_icon takes as its colour. The colour is part of the cache key, so
// icons of both contrast modes can be cached side by side.
QString icon_color(bool high_contrast)
{
    return QString::fromLatin1(high_contrast ? ICON_HC : ICON);
}

namespace {

const QString SEMIBOLD_SLOT = QStringLiteral("{SEMIBOLD}");

// Works on its own copy of the sheet, taken by value. The slots stand where a whole declaration
// belongs and are followed by a semicolon in the sheets, so SEMIBOLD has to be a complete
// "property: value" without one. A slot left unfilled would put stray braces inside a rule and
// spoil the parsing of the sheet.
QString fill_semibold(QString sheet)
{
    return sheet.replace(SEMIBOLD_SLOT, QString::fromLatin1(SEMIBOLD));
}

}  // namespace

// The family goes into the font-family declaration exactly as written, so UI_FONT_FAMILY must
// bring along any quotes or commas the list needs.
QString base_stylesheet()
{
    QString sheet = QString::fromLatin1(BASE_QSS);
    sheet.replace(QStringLiteral("{UI_FONT_FAMILY}"), QString::fromLatin1(UI_FONT_FAMILY));
    return fill_semibold(sheet);
}

QString stylesheet(bool high_contrast)
{
    QString sheet = base_stylesheet();
    // The base text has had its slots filled already, so the appended sheet needs its own pass for
    // the slot in its push button rule. Appending rather than prepending is what lets its equally
    // specific rules win.
    if (high_contrast)
        sheet += fill_semibold(QString::fromLatin1(HIGH_CONTRAST_QSS));
    return sheet;
}

// ---------------------------------------------------------------------------
// Drawn icons

namespace {

constexpr int CANVAS_PX = 96;        // one drawing, scaled down to every size
constexpr double UNIT = 4.0;         // the 24-unit grid on the 96-pixel canvas
// In grid units, so the stroke is 2.2 * 4 = 8.8 pixels wide on the canvas and about 2.2 pixels in
// an icon scaled to 24.
constexpr double PEN_UNITS = 2.2;    // stroke width
constexpr double BAR_RADIUS = 1.2;   // corner radius of filled bars
constexpr double MAX_DEVICE_PX = 8192.0;  // larger icons are refused, not allocated

// What makes two icon requests the same. The screen ratio is not part of it, so a cached icon
// stays as drawn at the ratio of its first request. The colour is compared as text: two spellings
// of one colour make two entries.
struct IconKey
{
    QString kind;
    QString color;
    int px;

    bool operator==(const IconKey &other) const = default;
};

// Found by QHash through the key's namespace. It must mix no field that operator== ignores, or
// equal keys could hash differently and lookups would miss.
size_t qHash(const IconKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.kind, key.color, key.px);
}

// Built on first use, which avoids constructing a container of GUI objects before main. The static
// itself lives until the process ends, so its icons have to be cleared earlier, by
// clear_icon_cache.
QHash<IconKey, QIcon> &icon_cache()
{
    static QHash<IconKey, QIcon> cache;
    return cache;
}

// True while clear_icon_cache is queued as a post routine. Qt drops its list of post routines once
// they have run, so the flag is reset there; an application object created later in the same
// process then registers the cleanup anew.
bool cache_cleanup_registered = false;

// Runs while the application object is destroyed: the icons' pixmaps must
// not outlive the GUI they belong to.
void clear_icon_cache()
{
    icon_cache().clear();
    cache_cleanup_registered = false;
}

// The painter operations the kinds are written in.
class Pen
{
public:
    // Holds the painter by reference, so the painter must outlive this object. Round caps and
    // joins let strokes drawn one by one meet without notches.
    Pen(QPainter &painter, const QColor &color)
        : _p(painter), _color(color), _stroke(color, PEN_UNITS * UNIT, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
    {
    }

    // Grid units to canvas pixels: the grid's centre (12, 12) becomes (48, 48). Calls made
    // directly on the painter need this or rect, as the painter itself has no scaling set.
    static QPointF pt(double x, double y) { return {x * UNIT, y * UNIT}; }
    static QRectF rect(double x, double y, double w, double h) { return {x * UNIT, y * UNIT, w * UNIT, h * UNIT}; }

    // A filled shape without an outline, its corners given in grid units; drawPolygon closes it
    // from the last point to the first.
    void poly(std::initializer_list<QPointF> points)
    {
        fill();
        QPolygonF polygon;
        for (const QPointF &point : points)
            polygon << pt(point.x(), point.y());
        _p.drawPolygon(polygon);
    }

    // An open chain of strokes: three points give two segments, and the last point is not joined
    // to the first. Each segment is a separate drawLine, so the corners are rounded by the
    // overlapping caps. A single point draws nothing.
    void line(std::initializer_list<QPointF> points)
    {
        outline();
        // Points into the initializer list, whose array lives until the call returns.
        const QPointF *previous = nullptr;
        for (const QPointF &point : points) {
            if (previous)
                _p.drawLine(pt(previous->x(), previous->y()), pt(point.x(), point.y()));
            previous = &point;
        }
    }

    void bar(double x, double y, double w, double h)
    {
        fill();
        _p.drawRoundedRect(rect(x, y, w, h), BAR_RADIUS * UNIT, BAR_RADIUS * UNIT);
    }

    // Sets the painter up for strokes only. The state stays until the next outline or fill, so a
    // drawing that uses the painter directly must call one of them first: after poly or bar there
    // is no pen, and an arc would be invisible.
    void outline()
    {
        _p.setPen(_stroke);
        _p.setBrush(Qt::NoBrush);
    }

    void fill()
    {
        _p.setPen(Qt::NoPen);
        _p.setBrush(_color);
    }

    // For shapes with no helper here, such as ellipses and arcs. Coordinates, radii and pen state
    // are then the caller's to set.
    QPainter &painter() { return _p; }

private:
    QPainter &_p;
    QColor _color;
    QPen _stroke;
};

using KindDrawing = void (*)(Pen &);

struct Kind
{
    // Compared with the requested kind by exact, case-sensitive match.
    const char *name;
    KindDrawing draw;
};

// The drawings, in coordinates of the 24-unit grid with y growing downwards. The lambdas capture
// nothing, as they must convert to plain function pointers; what they need comes through the Pen.
// Strokes reach 1.1 units beyond their points, so points keep clear of the edges 0 and 24 to avoid
// being cut off.
const Kind KINDS[] = {
    {"play", [](Pen &d) { d.poly({{7, 4.5}, {20, 12}, {7, 19.5}}); }},
    {"pause",
     [](Pen &d) {
         // The bars cover x 6.5 to 10.5 and 13.5 to 17.5, which puts them evenly on both sides of
         // the centre line at 12.
         d.bar(6.5, 4.5, 4, 15);
         d.bar(13.5, 4.5, 4, 15);
     }},
    {"prev",
     [](Pen &d) {
         d.poly({{19, 5}, {9, 12}, {19, 19}});
         d.bar(4.5, 5, 3, 14);
     }},
    {"next",
     [](Pen &d) {
         // The mirror image of "prev" about x = 12: its bar at 4.5 to 7.5 becomes 16.5 to 19.5.
         // Change the two together.
         d.poly({{5, 5}, {15, 12}, {5, 19}});
         d.bar(16.5, 5, 3, 14);
     }},
    {"fullscreen",
     [](Pen &d) {
         // Four brackets with their corners at the outside, at 4 and 20.
         d.line({{4, 9}, {4, 4}, {9, 4}});
         d.line({{15, 4}, {20, 4}, {20, 9}});
         d.line({{4, 15}, {4, 20}, {9, 20}});
         d.line({{20, 15}, {20, 20}, {15, 20}});
     }},
    {"exitfullscreen",
     [](Pen &d) {
         // The same four brackets turned inwards: the corners lie at 9 and 15, and the arms run
         // out towards the edges.
         d.line({{9, 4}, {9, 9}, {4, 9}});
         d.line({{15, 4}, {15, 9}, {20, 9}});
         d.line({{4, 15}, {9, 15}, {9, 20}});
         d.line({{20, 15}, {15, 15}, {15, 20}});
     }},
    {"close",
     [](Pen &d) {
         d.line({{6, 6}, {18, 18}});
         d.line({{18, 6}, {6, 18}});
     }},
    {"playlist",
     [](Pen &d) {
         d.line({{4, 6}, {20, 6}});
         d.line({{4, 12}, {20, 12}});
         d.line({{4, 18}, {13, 18}});
     }},
    {"search",
     [](Pen &d) {
         d.outline();
         d.painter().drawEllipse(Pen::rect(4, 4, 12, 12));
         // The lens has its centre at (10, 10) and radius 6, so its edge lies near (14.24, 14.24)
         // on the diagonal; starting at 14.5 lets the stroke touch the ring without entering the
         // lens.
         d.line({{14.5, 14.5}, {20, 20}});
     }},
    {"volume",
     [](Pen &d) {
         d.poly({{3.5, 9}, {8, 9}, {13, 4.8}, {13, 19.2}, {8, 15}, {3.5, 15}});
         // The polygon left the painter without a pen, so the sound wave needs this switch.
         d.outline();
         // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This
         // one starts at -800 / 16 = -50 degrees and spans 100, so it bulges to the right, evenly
         // about the horizontal.
         d.painter().drawArc(Pen::rect(10, 7.5, 9, 9), -800, 1600);
     }},
    {"subtitles",
     [](Pen &d) {
         d.outline();
         // The corner radii go straight to the painter and so are scaled by hand: 3 units are 12
         // canvas pixels.
         d.painter().drawRoundedRect(Pen::rect(3, 5, 18, 14), 3 * UNIT, 3 * UNIT);
         d.line({{6.5, 11}, {10.5, 11}});
         d.line({{13.5, 11}, {17.5, 11}});
         d.line({{6.5, 15}, {12.5, 15}});
         d.line({{15.5, 15}, {17.5, 15}});
     }},
    {"clock",
     [](Pen &d) {
         d.outline();
         d.painter().drawEllipse(Pen::rect(3.5, 3.5, 17, 17));
         // One chain for both hands, meeting at the centre of the face.
         d.line({{12, 7.5}, {12, 12}, {15.5, 14}});
     }},
    {"contrast",
     [](Pen &d) {
         const QRectF r = Pen::rect(3.5, 3.5, 17, 17);
         d.fill();
         // In sixteenths of a degree, 1440 is 90 and 2880 is 180: from twelve o'clock
         // anticlockwise to six, which fills the left half. The ring is drawn afterwards so that
         // its stroke covers the edge of the fill.
         d.painter().drawPie(r, 1440, 2880);
         d.outline();
         d.painter().drawEllipse(r);
     }},
    {"loop",
     [](Pen &d) {
         // The lower half below is the upper one turned by 180 degrees about the centre, each (x,
         // y) becoming (24 - x, 24 - y). The line ends at 15 while the arrowhead starts at 14.5,
         // so no gap shows between them.
         d.line({{4, 11.5}, {4, 7}, {15, 7}});
         d.poly({{14.5, 3.6}, {20, 7}, {14.5, 10.4}});
         d.line({{20, 12.5}, {20, 17}, {9, 17}});
         d.poly({{9.5, 13.6}, {4, 17}, {9.5, 20.4}});
     }},
    {"settings",
     [](Pen &d) {
         d.outline();
         d.painter().drawEllipse(Pen::rect(8.5, 8.5, 7, 7));
         // Eight teeth, 45 degrees apart. The origin is moved to the centre so that one vertical
         // stroke, from 6.8 to 10 units out, serves for all of them; save and restore undo the
         // turn, or the moves and rotations would add up from tooth to tooth.
         for (int i = 0; i < 8; ++i) {
             QPainter &p = d.painter();
             p.save();
             p.translate(12 * UNIT, 12 * UNIT);
             p.rotate(i * 45.0);
             d.outline();
             p.drawLine(Pen::pt(0, -6.8), Pen::pt(0, -10));
             p.restore();
         }
     }},
    {"help",
     [](Pen &d) {
         d.outline();
         d.painter().drawEllipse(Pen::rect(3.5, 3.5, 17, 17));
         // The hook of the question mark: it starts at 2880 / 16 = 180 degrees, the left side, and
         // the negative span runs clockwise over the top for 200 degrees, ending 20 degrees below
         // the right side. The stem and the dot below it share the centre line x = 12.
         d.painter().drawArc(Pen::rect(9, 7, 6, 5.5), 2880, -3200);
         d.line({{12, 12.6}, {12, 14.2}});
         d.fill();
         d.painter().drawEllipse(Pen::rect(10.9, 16, 2.2, 2.2));
     }},
};

// Compares only the two lengths: a kind added to one table alone stops the build, but a name spelt
// differently in the two would pass.
static_assert(std::size(KINDS) == std::size(ICON_KINDS));

// Paints one kind at canvas size. An unknown kind is no error: no entry matches and the image
// stays fully transparent.
QImage draw_canvas(const QString &kind, const QColor &color)
{
    QImage canvas(CANVAS_PX, CANVAS_PX, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so the background must be cleared before anything is
    // painted over it.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    Pen pen(painter, color);
    for (const Kind &entry : KINDS) {
        if (kind == QLatin1String(entry.name)) {
            entry.draw(pen);
            break;
        }
    }
    // Ends the painting before the image is handed back, so that no painter is still active on it.
    painter.end();
    return canvas;
}

// False both with no application object and with a plain QCoreApplication, as in a console run;
// the cast accepts a null instance.
bool have_gui_application()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

// Falls back to 1.0 when there is no GUI application, no screen or no usable ratio, so callers can
// multiply by the result without a check.
double primary_screen_ratio()
{
    if (!have_gui_application())
        return 1.0;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1.0;
    const double ratio = screen->devicePixelRatio();
    return std::isfinite(ratio) && ratio > 0.0 ? ratio : 1.0;
}

// Draws without touching the cache. The icon holds pixmaps for px and for twice px, both scaled
// from the same canvas, so the larger one is not a blown-up copy of the smaller. An unusable ratio
// counts as 1.0.
QIcon draw_icon(const QString &kind, const QString &color, int px, double dpr)
{
    if (!have_gui_application())
        return {};  // pixmaps need the GUI application
    if (!std::isfinite(dpr) || dpr <= 0.0)
        dpr = 1.0;
    const QImage canvas = draw_canvas(kind, QColor(color));
    QIcon icon;
    // Doubling in floating point keeps a huge px from overflowing an int. With px 20 and a ratio
    // of 1.5 the two pixmaps are 30 and 60 device pixels wide.
    for (const double size : {double(px), 2.0 * px}) {
        const double device = size * dpr;
        // Each size is judged on its own: px 4000 at ratio 1.5 keeps the 6000-pixel pixmap and
        // drops the 12000-pixel one. With px zero or negative both are dropped and the icon is
        // null. Written as a negated range, the test would turn away a NaN too.
        if (!(device >= 1.0 && device <= MAX_DEVICE_PX))
            continue;
        const int side = int(device);  // cut toward zero
        QPixmap pixmap = QPixmap::fromImage(
            canvas.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // Must come before addPixmap, which takes the pixmap as it is then. With the ratio set, a
        // pixmap of 30 device pixels at 1.5 counts as 20 wide in layouts.
        pixmap.setDevicePixelRatio(dpr);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The cached way to an icon. The application check comes before the lookup, so nothing is cached
// without a GUI. Call it on the GUI thread: the cache has no lock, and pixmaps belong there. A
// null icon from an unusable px is cached like any other.
QIcon make_icon(const QString &kind, const QString &color, int px)
{
    if (!have_gui_application())
        return {};
    const IconKey key{kind, color, px};
    QHash<IconKey, QIcon> &cache = icon_cache();
    const auto found = cache.constFind(key);
    if (found != cache.cend())
        return *found;
    const QIcon icon = draw_icon(kind, color, px, primary_screen_ratio());
    // Registered with the first icon stored under an application object; the flag keeps later
    // misses from queuing the same routine again.
    if (!cache_cleanup_registered) {
        qAddPostRoutine(clear_icon_cache);
        cache_cleanup_registered = true;
    }
    cache.insert(key, icon);
    return icon;
}

// Counts distinct kind, colour and size requests, not pixmaps: an entry may hold up to two.
int icon_cache_size()
{
    return int(icon_cache().size());
}

// ---------------------------------------------------------------------------
// TV-size control bar sheet

namespace {

constexpr double TV_SHEET_FROM = 1.05;  // at or below this the normal sizes stand
constexpr double TV_SHEET_MAX = 16.0;   // beyond any real television

}  // namespace

// Gives the overrides for a size factor f, to be applied on top of the normal sheet, whose pixel
// sizes are repeated here as the base numbers. A size changed there has to be changed here as
// well.
QString tv_bar_stylesheet(double f)
{
    // An empty result means that there is nothing to override: 1.05 itself still gives none, while
    // 16.0 is the last factor that gives a sheet.
    if (!std::isfinite(f) || f <= TV_SHEET_FROM || f > TV_SHEET_MAX)
        return {};
    // f is limited above, so every product fits an int.
    const auto scaled = [f](int n) { return int(numbers::round_to_int(n * f, 0)); };
    // Adds the unit. Values derived by arithmetic below are passed as bare numbers instead, and
    // their placeholders carry "px" in the text; mixing the two up would give "pxpx" or no unit.
    const auto px = [&scaled](int n) { return QString::number(scaled(n)) + QStringLiteral("px"); };
    const int groove = scaled(6);
    const int handle = scaled(16);
    // Each piece numbers its placeholders from %1 and fills them in one arg call. The slider sizes
    // are derived from the rounded groove and handle so that they fit each other: at f = 1.5 the
    // groove is 9 and the handle 24, so the row is at least 28 high, the handle stands out by (24
    // - 9) / 2 = 7 on each side, and the radii are 4 and 12. Halves are cut by the integer
    // division. At f = 1 the same formulas give the normal sheet's 5, 3 and 8.
    return QStringLiteral(
               "#timeLabel, #volumeValue, #dimLabel { font-size: %1; }\n"
               "#statusLabel { font-size: %2; }\n"
               "QPushButton, QComboBox, QCheckBox, QLineEdit { font-size: %2; }\n"
               "QLineEdit { padding: %3 %4; }\n"
               "QSlider:horizontal { min-height: %5px; }\n"
               "#transportButton, #playButton { font-size: %6; padding: %7 %8; }\n"
               "#playlistView { font-size: %2; }\n"
               "#playlistTitle { font-size: %9; }\n")
               .arg(px(13), px(14), px(4), px(8), QString::number(handle + 4), px(15), px(9), px(16), px(18))
           + QStringLiteral(
                 "#countPill { font-size: %1; border-radius: %2; padding: %3 %4; }\n"
                 "QSlider::groove:horizontal { height: %5px; border-radius: %6px; }\n"
                 "QSlider::sub-page:horizontal { border-radius: %6px; }\n"
                 "QSlider::handle:horizontal { width: %7px; height: %7px; margin: -%8px 0;\n"
                 "    border-radius: %9px; }\n")
                 .arg(px(14), px(13), px(5), px(14), QString::number(groove), QString::number(groove / 2),
                      QString::number(handle), QString::number((handle - groove) / 2), QString::number(handle / 2))
           + QStringLiteral("QCheckBox::indicator { width: %1; height: %1; }\n").arg(px(16));
}

}  // namespace theme
