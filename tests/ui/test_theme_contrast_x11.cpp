// The program's own controls as the screen shows them, in both looks: every
// text of the main window reads against its own background and every icon
// stands out from its button; the scroll bars' handles stand out from their
// tracks; the search box's hint reads; selected text reads on its selection,
// which in high contrast also stands out from the box; and a drop-down's
// arrow part sits inside the box's rounded border. Texts need a WCAG contrast
// of 4.5:1, a control's parts 3:1. Photographs go to build/test-artefacts.
#include "ui/mainwindow.h"

#include "contrast_reading.h"
#include "recording_window.h"
#include "support/testsupport.h"
#include "ui/dialogs.h"
#include "ui/playlist_model.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "window_support.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

using contrast_reading::artefact;
using contrast_reading::contrast;
using contrast_reading::CONTROL;
using contrast_reading::describe;
using contrast_reading::most_common;
using contrast_reading::photograph;
using contrast_reading::read_text;
using contrast_reading::Reading;
using contrast_reading::TEXT;

constexpr int WAIT_MS = 10000;

const char *look_name(bool high_contrast)
{
    return high_contrast ? "high-contrast" : "normal";
}

// The pointer off every window: nothing is drawn hovered.
void pointer_away()
{
    QCursor::setPos(QPoint(2, QGuiApplication::primaryScreen()->geometry().height() - 2));
}

// A main window with `rows` entries, shown and active, in the chosen look.
std::unique_ptr<MediaWindow> shown_window(bool high_contrast, int rows, const QSize &size = QSize(1100, 700))
{
    auto w = windowsupport::window();
    w->system_high_contrast = [] { return false; };
    QStringList paths;
    for (int i = 0; i < rows; ++i)
        paths << QStringLiteral("/music/Album %1/Track %2.flac").arg(i / 12 + 1).arg(i % 12 + 1, 2, 10, QLatin1Char('0'));
    windowsupport::fill(*w, paths);
    w->resize(size);
    w->move(20, 20);
    EXPECT_TRUE(windowsupport::shown_active(w.get()));
    w->set_high_contrast(high_contrast);
    pointer_away();
    return w;
}

// `area` of `widget`, in the coordinates of `origin`.
QRect in(QWidget *origin, QWidget *widget, const QRect &area)
{
    return QRect(widget->mapTo(origin, area.topLeft()), area.size());
}

// What one reading is about, and what it needs.
struct Part
{
    std::string name;
    QRect area;  // in the photograph
    double needs = TEXT;
};

void expect_readable(const QImage &picture, const std::vector<Part> &parts, bool high_contrast)
{
    for (const Part &part : parts) {
        const Reading r = read_text(picture, part.area);
        std::printf("%s look: %s %s\n", look_name(high_contrast), part.name.c_str(), describe(r).c_str());
        EXPECT_GE(r.ratio, part.needs) << part.name << ": " << describe(r);
    }
}

// The text part of a check box (the indicator left out).
QRect check_box_text(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
}

// The place where a line edit draws its text and hint: right of its leading
// icon, inside its border.
QRect line_edit_text(QLineEdit *edit)
{
    int left = 6;
    for (QToolButton *icon : edit->findChildren<QToolButton *>()) {
        if (icon->isVisible() && icon->x() < edit->width() / 2)
            left = std::max(left, icon->geometry().right() + 2);
    }
    return QRect(left, 5, edit->width() - left - 30, edit->height() - 10);
}

// The words of a widget, in the coordinates of `origin`: a label's
// contents, a button inside its border, a check box's text, a drop-down's
// text left of its arrow.
std::string quoted(const QString &text)
{
    return " \"" + text.left(30).toStdString() + "\"";
}

Part words_of(QWidget *origin, QLabel *label)
{
    return {label->objectName().toStdString() + quoted(label->text()), in(origin, label, label->contentsRect())};
}

Part words_of(QWidget *origin, QPushButton *button)
{
    return {"button" + quoted(button->text()) + (button->isChecked() ? " (checked)" : ""),
            in(origin, button, button->rect().adjusted(4, 4, -4, -4))};
}

Part words_of(QWidget *origin, QCheckBox *box)
{
    return {"check box" + quoted(box->text()), in(origin, box, check_box_text(box))};
}

Part words_of(QWidget *origin, QComboBox *box)
{
    return {"drop-down" + quoted(box->currentText()), in(origin, box, box->rect().adjusted(4, 4, -24, -4))};
}

// Selects the first line of a text box's `text`: where the selected words stand in the box.
template <class Box>
QRect select_first_line(Box *box, const QString &text)
{
    box->setPlainText(text + QStringLiteral("\n\nmore words that stay unselected"));
    box->setFocus();
    QTextCursor cursor(box->document());
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    const QRect start = box->cursorRect(QTextCursor(box->document()));
    const QRect end = box->cursorRect(cursor);
    return QRect(box->viewport()->mapTo(box, start.topLeft() + QPoint(2, 2)),
                 box->viewport()->mapTo(box, end.bottomLeft() - QPoint(2, 2)));
}

}  // namespace

TEST(WindowContrast, EveryTextAndIconOfTheMainWindowStandsOut)
{
    for (const bool high_contrast : {false, true}) {
        SCOPED_TRACE(look_name(high_contrast));
        auto w = shown_window(high_contrast, 40);
        w->playlist->selectRow(2);
        w->welcome_widget->hide();  // the rows and the bar, as while something plays
        QWidget *top = w.get();
        const QImage picture = photograph(top);
        ASSERT_TRUE(picture.save(artefact(QStringLiteral("window-%1.png").arg(look_name(high_contrast)))));

        std::vector<Part> parts;
        for (QLabel *label : {w->status_label, w->time_label, w->volume_value_label,
                              w->findChild<QLabel *>(QStringLiteral("playlistTitle")), w->playlist_count_label}) {
            if (label->isVisible() && !label->text().isEmpty())
                parts.push_back(words_of(top, label));
        }
        // Buttons with words, inside their borders; the checked filter button among them.
        std::vector<QPushButton *> worded = {w->add_media_button, w->clear_playlist_button, w->remove_from_list_button,
                                             w->loop_button};
        for (const auto &[kind, button] : w->kind_buttons)
            worded.push_back(button);
        for (QPushButton *button : worded)
            parts.push_back(words_of(top, button));
        // Buttons that show only an icon: the icon against the button.
        for (QPushButton *button : {w->previous_button, w->play_button, w->next_button, w->tracks_button,
                                    w->sleep_button, w->contrast_button, w->settings_button,
                                    w->playlist_toggle_button, w->fullscreen_button}) {
            parts.push_back({"icon of " + button->accessibleName().toStdString(),
                             in(top, button, button->rect().adjusted(4, 4, -4, -4)), CONTROL});
        }
        for (QCheckBox *box : {w->shuffle_checkbox, w->remove_played_checkbox})
            parts.push_back(words_of(top, box));
        parts.push_back(words_of(top, w->speed_combo));
        // The sliders' handles against the bar.
        for (QWidget *slider : {static_cast<QWidget *>(w->progress_slider), static_cast<QWidget *>(w->volume_slider)})
            parts.push_back({"slider " + slider->accessibleName().toStdString(), in(top, slider, slider->rect()), CONTROL});
        // Rows: a plain one and the selected one.
        for (const int row : {1, 2}) {
            const QRect rect = w->playlist->visualRect(w->model->index(row, 0)).adjusted(2, 2, -2, -2);
            parts.push_back({"row " + std::to_string(row) + (row == 2 ? " (selected)" : ""),
                             in(top, w->playlist->viewport(), rect)});
        }
        expect_readable(picture, parts, high_contrast);
        w->close();
    }
}

TEST(WindowContrast, TheWelcomeScreensTextsAndButtonsRead)
{
    for (const bool high_contrast : {false, true}) {
        SCOPED_TRACE(look_name(high_contrast));
        auto w = shown_window(high_contrast, 0);
        WelcomeScreen *welcome = w->welcome_widget;
        ASSERT_TRUE(QTest::qWaitFor([&] { return welcome->isVisible(); }, WAIT_MS));
        const QImage picture = photograph(welcome);
        ASSERT_TRUE(picture.save(artefact(QStringLiteral("welcome-%1.png").arg(look_name(high_contrast)))));
        std::vector<Part> parts;
        for (QLabel *label : welcome->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty() && label->pixmap().isNull())
                parts.push_back(words_of(welcome, label));
        }
        for (QPushButton *button : welcome->findChildren<QPushButton *>()) {
            if (button->isVisible())
                parts.push_back(words_of(welcome, button));
        }
        ASSERT_GE(parts.size(), 5u);
        expect_readable(picture, parts, high_contrast);
        w->close();
    }
}

TEST(WindowContrast, TheSearchBoxsHintAndWordsRead)
{
    for (const bool high_contrast : {false, true}) {
        SCOPED_TRACE(look_name(high_contrast));
        auto w = shown_window(high_contrast, 3);
        QLineEdit *search = w->search_edit;
        ASSERT_TRUE(search->text().isEmpty());
        ASSERT_FALSE(search->placeholderText().isEmpty());
        QImage picture = photograph(search);
        ASSERT_TRUE(picture.save(artefact(QStringLiteral("search-hint-%1.png").arg(look_name(high_contrast)))));
        expect_readable(picture, {{"the hint", line_edit_text(search)}}, high_contrast);
        search->setText(QStringLiteral("Track 07"));
        picture = photograph(search);
        expect_readable(picture, {{"typed words", line_edit_text(search)}}, high_contrast);
        w->close();
    }
}

// A selection in each kind of text box the program shows: the search box, a
// help page and a text viewer. The selected words read on the selection; in
// high contrast the selection also stands out from the box around it.
TEST(WindowContrast, SelectedTextReadsAndInHighContrastTheSelectionShows)
{
    const QString words = QStringLiteral("Autumn Leaves and Blue in Green");
    for (const bool high_contrast : {false, true}) {
        SCOPED_TRACE(look_name(high_contrast));
        qApp->setStyleSheet(theme::stylesheet(high_contrast));
        QWidget window;
        window.setObjectName(QStringLiteral("rightPanel"));
        window.resize(560, 300);
        window.move(60, 60);
        auto *search = new QLineEdit(&window);
        search->setGeometry(10, 10, 540, 38);
        auto *help = new QTextBrowser(&window);
        help->setObjectName(QStringLiteral("helpText"));
        help->setGeometry(10, 60, 540, 110);
        auto *viewer = new QPlainTextEdit(&window);
        viewer->setReadOnly(true);
        viewer->setGeometry(10, 180, 540, 110);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, WAIT_MS));
        pointer_away();

        const struct {
            const char *name;
            QWidget *box;
            std::function<QRect()> select;  // selects the words; their place in the box
        } boxes[] = {
            {"search box", search,
             [&] {
                 search->setText(words);
                 search->setFocus();
                 search->selectAll();
                 const QRect text = line_edit_text(search);
                 const int width = search->fontMetrics().horizontalAdvance(words);
                 const int height = search->fontMetrics().height();
                 return QRect(text.left() + 2, search->height() / 2 - height / 2 + 2, width - 4, height - 4);
             }},
            {"help page", help, [&] { return select_first_line(help, words); }},
            {"text viewer", viewer, [&] { return select_first_line(viewer, words); }},
        };
        QImage sheet(window.size(), QImage::Format_RGB32);
        sheet.fill(Qt::black);
        for (const auto &b : boxes) {
            SCOPED_TRACE(b.name);
            const QRect selected = b.select();
            ASSERT_TRUE(QTest::qWaitFor([&] { return b.box->hasFocus(); }, WAIT_MS));
            const QImage picture = photograph(b.box);
            QPainter(&sheet).drawImage(b.box->pos(), picture);
            const Reading on_selection = read_text(picture, selected);
            std::printf("%s look: %s, selected words %s\n", look_name(high_contrast), b.name,
                        describe(on_selection).c_str());
            EXPECT_GE(on_selection.ratio, TEXT) << describe(on_selection);
            if (high_contrast) {
                // The box's own background, below the words, inside its border.
                const QColor field = most_common(picture, QRect(8, picture.height() - 10, picture.width() - 16, 4));
                const double shows = contrast(on_selection.background, field);
                std::printf("%s look: %s, selection %s on the box's %s, %f:1\n", look_name(high_contrast), b.name,
                            qPrintable(on_selection.background.name()), qPrintable(field.name()), shows);
                EXPECT_GE(shows, CONTROL) << on_selection.background.name().toStdString() << " on "
                                          << field.name().toStdString();
            }
        }
        EXPECT_TRUE(sheet.save(artefact(QStringLiteral("selected-text-%1.png").arg(look_name(high_contrast)))));
    }
    qApp->setStyleSheet(QString());
}

TEST(WindowContrast, TheSettingsAndHelpWindowsTextsRead)
{
    for (const bool high_contrast : {false, true}) {
        SCOPED_TRACE(look_name(high_contrast));
        qApp->setStyleSheet(theme::stylesheet(high_contrast));
        RecordingWindow link;
        link.high_contrast_on = high_contrast;
        link.can_register_desktop = true;
        SettingsDialog settings(link, true);
        settings.move(20, 20);
        settings.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings, WAIT_MS));
        pointer_away();
        // The whole page, however far it scrolls, as the sheet draws it.
        QWidget *page = settings._page;
        QTest::qWait(100);
        const QImage picture = page->grab().toImage();
        ASSERT_TRUE(picture.save(artefact(QStringLiteral("settings-page-%1.png").arg(look_name(high_contrast)))));
        std::vector<Part> parts;
        for (QWidget *widget : page->findChildren<QWidget *>()) {
            if (!widget->isVisibleTo(page) || !widget->isEnabled())
                continue;
            if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty())
                parts.push_back(words_of(page, label));
            else if (auto *box = qobject_cast<QCheckBox *>(widget))
                parts.push_back(words_of(page, box));
            else if (auto *combo = qobject_cast<QComboBox *>(widget))
                parts.push_back(words_of(page, combo));
            else if (auto *button = qobject_cast<QPushButton *>(widget))
                parts.push_back(words_of(page, button));
        }
        ASSERT_GE(parts.size(), 20u);
        expect_readable(picture, parts, high_contrast);
        settings.close();

        HelpDialog help(nullptr, 0, true);
        help.move(20, 20);
        help.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&help, WAIT_MS));
        pointer_away();
        const QImage shown = photograph(&help);
        ASSERT_TRUE(shown.save(artefact(QStringLiteral("help-%1.png").arg(look_name(high_contrast)))));
        std::vector<Part> texts;
        for (QTextBrowser *browser : help.findChildren<QTextBrowser *>()) {
            if (browser->isVisible())
                texts.push_back({"help page", in(&help, browser->viewport(), browser->viewport()->rect())});
        }
        auto *tabs = help.findChild<QTabWidget *>();
        ASSERT_NE(tabs, nullptr);
        QTabBar *bar = tabs->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            texts.push_back({"tab \"" + bar->tabText(i).toStdString() + "\"" + (i == bar->currentIndex() ? " (chosen)" : ""),
                             in(&help, bar, bar->tabRect(i).adjusted(4, 4, -4, -4))});
        }
        expect_readable(shown, texts, high_contrast);
    }
    qApp->setStyleSheet(QString());
}

namespace {

// The handle of a vertical scroll bar scrolled to its top and its track
// below it, read off the bar's photograph.
struct HandleReading
{
    QColor handle;
    QColor track;
    double ratio = 1.0;
};

HandleReading read_handle(QScrollBar *bar)
{
    bar->setValue(bar->minimum());
    const QImage picture = photograph(bar);
    HandleReading r;
    // The handle is at least 30 pixels long; the track's lower part is free.
    r.handle = most_common(picture, QRect(3, 6, picture.width() - 6, 18));
    r.track = most_common(picture, QRect(0, picture.height() * 3 / 4, picture.width(), picture.height() / 4 - 2));
    r.ratio = contrast(r.handle, r.track);
    return r;
}

}  // namespace

TEST(WindowContrast, ScrollBarHandlesStandOutFromTheirTracks)
{
    for (const bool high_contrast : {false, true}) {
        SCOPED_TRACE(look_name(high_contrast));
        auto w = shown_window(high_contrast, 300);
        // Each place in a window of its own, shown alone over the main window.
        std::unique_ptr<QWidget> shown;
        const auto show_alone = [&](QWidget *window) {
            shown.reset(window);
            window->move(60, 40);
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window, WAIT_MS));
        };
        RecordingWindow link;
        link.high_contrast_on = high_contrast;

        const struct {
            const char *name;
            std::function<QScrollBar *()> bar;
        } places[] = {
            {"playlist", [&] { return w->playlist->verticalScrollBar(); }},
            {"help page",
             [&] {
                 auto *help = new HelpDialog(nullptr, 0, true);
                 help->resize(520, 360);  // the how-to page scrolls
                 show_alone(help);
                 QTextBrowser *page = nullptr;
                 for (QTextBrowser *browser : help->findChildren<QTextBrowser *>())
                     page = browser->isVisible() ? browser : page;
                 return page ? page->verticalScrollBar() : nullptr;
             }},
            {"settings page",
             [&] {
                 auto *settings = new SettingsDialog(link, true);
                 settings->setParent(nullptr, Qt::Dialog);
                 show_alone(settings);
                 return settings->findChild<QScrollArea *>()->verticalScrollBar();
             }},
        };
        for (const auto &place : places) {
            SCOPED_TRACE(place.name);
            QScrollBar *bar = place.bar();
            ASSERT_NE(bar, nullptr);
            pointer_away();
            ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() && bar->maximum() > 0; }, WAIT_MS))
                << "visible " << bar->isVisible() << ", maximum " << bar->maximum();
            const HandleReading r = read_handle(bar);
            std::printf("%s look: %s scroll bar, handle %s on track %s, %f:1\n", look_name(high_contrast), place.name,
                        qPrintable(r.handle.name()), qPrintable(r.track.name()), r.ratio);
            EXPECT_GE(r.ratio, CONTROL) << r.handle.name().toStdString() << " on " << r.track.name().toStdString();
        }
        w->close();
    }
}

namespace {

// Pixels of one colour to the eye: the rounding of a drawn edge aside.
bool alike(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10
           && std::abs(a.blue() - b.blue()) <= 10;
}

// The pixels of the outer ring of `picture` (its outermost `depth` pixels,
// the rounded corners' wide ends included) at its right end that differ from
// their mirror image at the left end: the box's two ends have one border,
// and whatever the right end holds is drawn inside it.
std::vector<std::string> ring_unlike_its_mirror(const QImage &picture, int depth, int corner)
{
    std::vector<std::string> unlike;
    const int w = picture.width();
    const int h = picture.height();
    for (int y = 0; y < h; ++y) {
        const bool edge_row = y < depth || y >= h - depth;
        for (int x = 0; x < (edge_row ? corner : depth); ++x) {
            const QColor left = picture.pixelColor(x, y);
            const QColor right = picture.pixelColor(w - 1 - x, y);
            if (!alike(left, right))
                unlike.push_back(std::to_string(w - 1 - x) + "," + std::to_string(y) + " " + right.name().toStdString()
                                 + " (left " + left.name().toStdString() + ")");
        }
    }
    return unlike;
}

}  // namespace

TEST(WindowContrast, ADropDownsArrowPartSitsInsideItsRoundedBorderAndItsArrowShows)
{
    for (const bool high_contrast : {false, true}) {
        SCOPED_TRACE(look_name(high_contrast));
        auto w = shown_window(high_contrast, 3, QSize(660, 600));
        RecordingWindow link;
        link.high_contrast_on = high_contrast;
        SettingsDialog settings(link, true);
        settings.move(20, 20);
        settings.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings, WAIT_MS));
        pointer_away();
        const struct {
            const char *name;
            QComboBox *box;
        } boxes[] = {{"speed", w->speed_combo}, {"settings", settings.scale}};
        QImage sheet(w->speed_combo->width() + settings.scale->width() + 30, 60, QImage::Format_RGB32);
        sheet.fill(Qt::black);
        int left = 10;
        for (const auto &b : boxes) {
            SCOPED_TRACE(b.name);
            // Each box's window alone on the screen.
            w->setVisible(b.box->window() == w.get());
            b.box->window()->raise();
            const QImage picture = photograph(b.box);
            QPainter(&sheet).drawImage(left, 10, picture);
            left += picture.width() + 10;
            const int border = high_contrast ? 2 : 1;
            const std::vector<std::string> unlike = ring_unlike_its_mirror(picture, border + 2, 12);
            std::string listed;
            for (size_t i = 0; i < std::min<size_t>(unlike.size(), 8); ++i)
                listed += "\n  " + unlike[i];
            EXPECT_TRUE(unlike.empty()) << unlike.size() << " pixels of the right end's border unlike the left end's:"
                                        << listed;
            // The arrow, at the right end inside the border, against the box.
            const Reading arrow = read_text(picture, QRect(picture.width() - 26, border + 3, 22,
                                                           picture.height() - 2 * border - 6));
            std::printf("%s look: %s drop-down, arrow %s\n", look_name(high_contrast), b.name, describe(arrow).c_str());
            EXPECT_GE(arrow.ratio, CONTROL) << describe(arrow);
        }
        EXPECT_TRUE(sheet.save(artefact(QStringLiteral("drop-downs-%1.png").arg(look_name(high_contrast)))));
        w->close();
    }
}
