// The control bar on a real X screen with the program's look, at the width
// each layout needs and in both themes: every part of the row lies inside the
// bar in its order without overlapping the next, the narrow layout centres
// the tools under the row, and the high-contrast bar is black with yellow.
// Screenshots of each are kept under build/test-artefacts.
#include "ui/mainwindow.h"

#include "core/settings.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Readable texts in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

constexpr int WAIT_MS = 10000;

QString artefact(const QString &name)
{
    return QStringLiteral(ORVO_BINARY_DIR "/test-artefacts/") + name;
}

// The bar as the screen shows it, saved under `name`.
QImage photograph(MediaWindow &w, const QString &name)
{
    QTest::qWait(300);  // painting
    QDir().mkpath(artefact(QString()));
    const QPoint at = w.control_panel_widget->mapToGlobal(QPoint(0, 0)) - w.screen()->geometry().topLeft();
    const QPixmap picture = w.screen()->grabWindow(0, at.x(), at.y(), w.control_panel_widget->width(),
                                                   w.control_panel_widget->height());
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(artefact(name)));
    return picture.toImage();
}

// Resizes the window until the bar's host is `px` wide, and lets the bar decide.
bool host_width(MediaWindow &w, int px)
{
    for (int tries = 0; tries < 10 && w.controls_host->width() != px; ++tries) {
        w.resize(w.width() + px - w.controls_host->width(), w.height());
        (void)QTest::qWaitFor([&] { return w.controls_host->width() == px; }, 1000);
    }
    QTest::qWait(50);
    return w.controls_host->width() == px;
}

// The parts of the control row, left to right, in the host's coordinates.
std::vector<QRect> row_parts(MediaWindow &w, bool with_tools)
{
    std::vector<QWidget *> parts = {w.volume_box, w.previous_button, w.play_button, w.next_button};
    if (with_tools)
        parts.push_back(w.tools_box);
    parts.push_back(w.right_box);
    std::vector<QRect> rects;
    for (QWidget *part : parts)
        rects.push_back(QRect(part->mapTo(w.controls_host, QPoint(0, 0)), part->size()));
    return rects;
}

// How many pixels of `image` are about `color`.
int count_color(const QImage &image, QColor color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green())
                         + std::abs(c.blue() - color.blue()) < 40;
        }
    }
    return n;
}

}  // namespace

TEST(BarOnScreen, EachLayoutFitsTheWidthItNeedsInBothThemes)
{
    settings::save_settings(json::Object());
    qApp->setStyleSheet(theme::stylesheet(false));  // as the start-up does
    auto w = std::make_unique<MediaWindow>();
    w->system_high_contrast = [] { return false; };
    w->set_playlist_panel(false);
    w->resize(1200, 620);
    w->move(20, 20);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), WAIT_MS));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_bar_widths.has_value() && w->_bar_mode.has_value(); }, WAIT_MS));

    for (const bool high_contrast : {false, true}) {
        w->set_high_contrast(high_contrast);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->_bar_widths.has_value(); }, WAIT_MS));
        const int wide = w->_bar_widths->at("wide");
        const int compact = w->_bar_widths->at("compact");
        const struct {
            const char *mode;
            int width;
        } steps[] = {{"wide", wide + 16}, {"wide", wide}, {"compact", compact}, {"narrow", compact - 1}};
        for (const auto &step : steps) {
            const std::string trace = std::string(step.mode) + " at " + std::to_string(step.width)
                                      + (high_contrast ? ", high contrast" : "");
            SCOPED_TRACE(trace);
            ASSERT_TRUE(host_width(*w, step.width)) << w->controls_host->width();
            ASSERT_TRUE(QTest::qWaitFor([&] { return w->_bar_mode == step.mode; }, 2000))
                << w->_bar_mode.value_or("none").toStdString();
            const bool narrow = QLatin1String(step.mode) == "narrow";
            QTest::qWait(50);  // the layouts take the new sizes

            // In order, inside the bar, none over the next.
            const std::vector<QRect> parts = row_parts(*w, !narrow);
            EXPECT_GE(parts.front().left(), 0);
            EXPECT_LE(parts.back().right(), w->controls_host->width() - 1);
            for (size_t i = 1; i < parts.size(); ++i)
                EXPECT_LT(parts[i - 1].right(), parts[i].left()) << "part " << i;
            // The transport buttons are no narrower than the layout asks.
            EXPECT_GE(w->play_button->width(), narrow || QLatin1String(step.mode) == "compact" ? 64 : 140);
            if (narrow) {
                // The tools stand centred in the second row, under the first.
                const QRect tools(w->tools_box->mapTo(w->controls_host, QPoint(0, 0)), w->tools_box->size());
                EXPECT_TRUE(w->tools_box->isVisible());
                EXPECT_GT(tools.top(), parts.front().bottom());
                EXPECT_LE(std::abs(tools.center().x() - w->controls_host->width() / 2), 2);
            }
            const QString name = QStringLiteral("bar-%1-%2%3.png")
                                     .arg(QLatin1String(step.mode))
                                     .arg(step.width)
                                     .arg(high_contrast ? QStringLiteral("-high-contrast") : QString());
            const QImage image = photograph(*w, name);
            // The look on the screen: the high-contrast bar has a yellow play
            // button and border; the normal one is cyan.
            const int yellow = count_color(image, QColor("#ffff00"));
            const int cyan = count_color(image, QColor("#19c8e6"));
            if (high_contrast) {
                EXPECT_GT(yellow, 500);
                EXPECT_EQ(cyan, 0);
            } else {
                EXPECT_GT(cyan, 500);
                EXPECT_EQ(yellow, 0);
            }
        }
    }
    w->set_high_contrast(false);
}

TEST(BarOnScreen, TheSmallestWindowHoldsEveryControlOfTheBarWhole)
{
    // In both looks and at both button sizes, the window shrunk as far as it
    // goes: every control of the bar lies whole inside it, in its order, none
    // over the next, and a status text too long for the line ends in "…".
    settings::save_settings(json::Object());
    qApp->setStyleSheet(theme::stylesheet(false));  // as the start-up does
    auto w = std::make_unique<MediaWindow>();
    w->system_high_contrast = [] { return false; };
    w->resize(1200, 620);
    w->move(20, 20);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), WAIT_MS));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_bar_widths.has_value() && w->_bar_mode.has_value(); }, WAIT_MS));
    const QString playing = QStringLiteral(
        "Playing: 01 Mountain Song (Live at the Old Hall, Second Night, Encore).flac   (12 items in the list)");

    for (const bool high_contrast : {false, true}) {
        for (const double k : {1.0, 1.5}) {
            const std::string trace =
                std::string(high_contrast ? "high contrast" : "normal") + ", buttons at " + std::to_string(k);
            SCOPED_TRACE(trace);
            w->set_high_contrast(high_contrast);
            w->_apply_fs_scale(k);
            ASSERT_TRUE(QTest::qWaitFor([&] { return w->_bar_widths.has_value(); }, WAIT_MS));
            w->status_label->setText(playing);
            // As small as it goes; the narrow layout's second row may raise the minimum once more.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    if (w->size() != w->minimumSize())
                        w->resize(100, 100);
                    return w->_bar_mode == "narrow" && w->size() == w->minimumSize();
                },
                WAIT_MS))
                << w->_bar_mode.value_or("none").toStdString() << " " << w->width() << " x " << w->height();
            // What is not whole, in words; the rows take their places a turn or two after the resize.
            const auto faults = [&] {
                std::vector<std::string> found;
                const auto check = [&found](bool ok, const std::string &what) {
                    if (!ok)
                        found.push_back(what);
                };
                const std::vector<QRect> parts = row_parts(*w, false);
                check(parts.front().left() >= 0, "the row starts left of the bar");
                check(parts.back().right() <= w->controls_host->width() - 1, "the row ends right of the bar");
                for (size_t i = 1; i < parts.size(); ++i)
                    check(parts[i - 1].right() < parts[i].left(), "part " + std::to_string(i) + " overlaps the next");
                const QRect bar = w->control_panel_widget->rect();
                for (QWidget *control : w->control_panel_widget->findChildren<QWidget *>()) {
                    if (!control->isVisible())
                        continue;
                    const QRect at(control->mapTo(w->control_panel_widget, QPoint(0, 0)), control->size());
                    check(bar.contains(at), control->accessibleName().toStdString() + " sticks out of the bar");
                }
                for (QPushButton *button : {w->previous_button, w->play_button, w->next_button, w->tracks_button,
                                            w->sleep_button, w->contrast_button, w->settings_button,
                                            w->playlist_toggle_button, w->fullscreen_button}) {
                    // The icon buttons have their fixed size; the transport buttons their whole content.
                    const std::string name = button->accessibleName().toStdString();
                    if (button->minimumSize() != button->maximumSize())
                        check(button->width() >= button->sizeHint().width(), name + " is cut");
                    const QRect at(button->mapTo(w->controls_host, QPoint(0, 0)), button->size());
                    check(w->controls_host->rect().contains(at), name + " lies outside the controls");
                }
                check(w->time_label->width() >= w->time_label->sizeHint().width(), "the time is cut");
                check(w->speed_combo->width() >= w->speed_combo->minimumSizeHint().width(), "the speed box is cut");
                check(w->volume_slider->width() >= w->volume_slider->minimumWidth(), "the volume slider is cut");
                const QRect volume(w->volume_value_label->mapTo(w->volume_box, QPoint(0, 0)),
                                   w->volume_value_label->size());
                check(volume.right() <= w->volume_box->width() - 1, "the volume value sticks out");
                return found;
            };
            (void)QTest::qWaitFor([&] { return faults().empty(); }, 3000);
            for (const std::string &fault : faults())
                ADD_FAILURE() << fault;
            // The status line is cut with "…", and says the rest when asked.
            auto *status = qobject_cast<ElidedLabel *>(w->status_label);
            ASSERT_NE(status, nullptr);
            EXPECT_TRUE(QTest::qWaitFor([&] { return status->shown_text().endsWith(QChar(0x2026)); }, 3000))
                << status->shown_text().toStdString() << " in " << status->width() << " px";
            photograph(*w, QStringLiteral("bar-smallest-%1-%2.png")
                               .arg(high_contrast ? QStringLiteral("high-contrast") : QStringLiteral("normal"))
                               .arg(k));
        }
    }
    w->_apply_fs_scale(1.0);
    w->set_high_contrast(false);
}

TEST(BarOnScreen, TheLoopStatusIsReadWholeAtTheDefaultWidth)
{
    // The window at its usual 1200 pixels with the playlist beside the
    // picture, a song playing with one of the widest formats and its time
    // shown: the loop texts fit the status line in both looks.
    QTemporaryDir folder;
    const QString song = folder.filePath("hi-res.flac");
    const testsupport::ProgramRun made = testsupport::run_program(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                   "anullsrc=channel_layout=stereo:sample_rate=192000", "-t", "600", "-c:a", "flac", "-sample_fmt",
                   "s32", "-bits_per_raw_sample", "24", song});
    ASSERT_EQ(made.exit_code, 0) << made.err_text().toStdString();
    settings::save_settings(json::Object());
    qApp->setStyleSheet(theme::stylesheet(false));  // as the start-up does
    auto w = std::make_unique<MediaWindow>();
    ASSERT_NE(w->player, nullptr);
    player::set_prop(w->player, "ao", "null");
    w->system_high_contrast = [] { return false; };
    w->shuffle_enabled = false;
    w->resize(1200, 700);
    w->move(20, 20);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), WAIT_MS));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), WAIT_MS));
    w->model->append_entries(
        {store::make_entry(song), store::make_entry(testsupport::media_file("tone.wav"))});
    w->set_playlist_panel(true);
    w->play_index(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->format_label->isVisible(); }, WAIT_MS));
    EXPECT_EQ(w->format_label->text(), "FLAC - 24-bit / 192 kHz");
    ASSERT_EQ(w->width(), 1200);
    auto *status = qobject_cast<ElidedLabel *>(w->status_label);
    ASSERT_NE(status, nullptr);

    for (const bool high_contrast : {false, true}) {
        SCOPED_TRACE(high_contrast ? "high contrast" : "normal");
        w->set_high_contrast(high_contrast);
        // L steps the loop from Off through One and All back to Off.
        for (const char *mode : {"one", "all", "off"}) {
            SCOPED_TRACE(mode);
            QTest::keyClick(w.get(), Qt::Key_L);
            ASSERT_EQ(w->_loop_mode, QLatin1String(mode));
            EXPECT_EQ(status->shown_text(), status->text()) << "in " << status->width() << " px";
            if (QLatin1String(mode) == "all")
                photograph(*w, QStringLiteral("bar-loop-all-%1.png")
                                   .arg(high_contrast ? QStringLiteral("high-contrast") : QStringLiteral("normal")));
        }
    }
    w->set_high_contrast(false);
}
