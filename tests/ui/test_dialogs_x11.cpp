// The dialogs on a real X screen: where the keyboard focus starts and where
// Tab takes it, what the copy buttons leave on the X clipboard (read by
// another program), the shipped text files in the viewer, the Settings
// window's size on screens of two sizes, and screenshots in both themes.
//
// The program lies in a folder of its own with LICENSE and
// THIRD-PARTY-NOTICES.txt next to it; the display has a 1600 x 900 screen and
// two more of 1366 x 728 and 1920 x 1040 (see test_dialogs_x11.cmake).
#include "dialog_testing.h"
#include "engine/player.h"
#include "recording_window.h"
#include "support/testsupport.h"
#include "ui/dialogs.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <functional>
#include <memory>

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using dialog_testing::button_named;
using dialog_testing::when_modal_opens;

// What another program reads from the X clipboard. The clipboard's owner is
// this process, so the event loop runs while xclip asks.
QString clipboard_seen_by_xclip()
{
    const testsupport::ProgramRun xclip = testsupport::run_program(
        QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, 30);
    EXPECT_EQ(xclip.exit_code, 0) << "xclip (tools/install-deps installs it): " << xclip.err.toStdString();
    return QString::fromUtf8(xclip.out);
}

// Shows `dialog` on the first screen and makes it the active window (there is
// no window manager to do it).
void open(QWidget &dialog)
{
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

// The widgets the focus visits from where it starts, Tab after Tab, until it
// comes back to the start (at most `limit` steps).
QList<QWidget *> tab_cycle(QWidget &dialog, int limit = 20)
{
    QList<QWidget *> visited;
    QWidget *start = QApplication::focusWidget();
    if (!start)
        return visited;
    visited << start;
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        if (now == start)
            break;
        visited << now;
    }
    EXPECT_TRUE(dialog.isAncestorOf(visited.last()));
    return visited;
}

// ---- Focus and the Tab key ------------------------------------------------------------------

class DialogsOnX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        qApp->setStyleSheet(theme::stylesheet(false));
    }
    void TearDown() override { qApp->setStyleSheet(QString()); }
};

TEST_F(DialogsOnX11, HelpStartsOnCloseAndTabReachesEveryControl)
{
    HelpDialog help;
    open(help);
    QPushButton *close = button_named(help, QStringLiteral("Close"));
    EXPECT_EQ(QApplication::focusWidget(), close);
    auto *tabs = help.findChild<QTabWidget *>();
    const QList<QWidget *> expected{close, tabs->tabBar(), tabs->currentWidget(),
                                    button_named(help, QStringLiteral("About ORVO..."))};
    EXPECT_EQ(tab_cycle(help), expected);
    // The keyboard switches tabs from the tab bar.
    tabs->tabBar()->setFocus();
    QTest::keyClick(tabs->tabBar(), Qt::Key_Right);
    EXPECT_EQ(tabs->currentIndex(), 1);
}

TEST_F(DialogsOnX11, AboutStartsOnCloseAndTabReachesEveryControl)
{
    AboutDialog about;
    open(about);
    QPushButton *close = button_named(about, QStringLiteral("Close"));
    EXPECT_EQ(QApplication::focusWidget(), close);
    // The releases text is selectable, and takes the focus from a click only.
    const QList<QWidget *> expected{close,
                                    about.copy_link,
                                    button_named(about, QStringLiteral("Licence (GPL)...")),
                                    button_named(about, QStringLiteral("Third-party notices...")),
                                    button_named(about, QStringLiteral("Open log folder")),
                                    button_named(about, QStringLiteral("Copy version info"))};
    EXPECT_EQ(tab_cycle(about), expected);
}

TEST_F(DialogsOnX11, TheViewerStartsOnItsTextAndTabReachesClose)
{
    QWidget owner;
    TextDialog viewer(&owner, QStringLiteral("Licence"), QStringLiteral("Some text\nover two lines"));
    open(viewer);
    auto *pane = viewer.findChild<QPlainTextEdit *>();
    EXPECT_EQ(QApplication::focusWidget(), pane);
    EXPECT_EQ(tab_cycle(viewer), (QList<QWidget *>{pane, button_named(viewer, QStringLiteral("Close"))}));
    EXPECT_EQ(pane->toPlainText(), "Some text\nover two lines");
}

TEST_F(DialogsOnX11, SettingsStartsOnHighContrastAndTabReachesEveryControl)
{
    for (const bool is_linux : {true, false}) {
        SCOPED_TRACE(is_linux ? "Linux" : "Windows");
        RecordingWindow win;
        win.can_register_desktop = win.can_register_windows = true;  // every control usable
        win.values.audio_exclusive = true;
        win.show();
        SettingsDialog s(win, is_linux);
        open(s);
        EXPECT_EQ(QApplication::focusWidget(), s.hc);
        QPushButton *help = button_named(s, QStringLiteral("Help"));
        QPushButton *about = button_named(s, QStringLiteral("About ORVO"));
        QPushButton *close = button_named(s, QStringLiteral("Close"));
        auto *scroll = s.findChild<QScrollArea *>();
        // Down the page in its order, then the bottom row; the page scrolls
        // from the keyboard too.
        QList<QWidget *> expected{s.hc};
        if (!is_linux)
            expected << s.follow_contrast;
        expected << s.scale << s.apply_scale << s.large << s.media_keys;
        if (is_linux)
            expected << s.menu_entry << s.make_default << s.startup;
        else
            expected << s.startup << s.make_default << s.undo_default << s.folder_verb;
        expected << s.video_size << s.play_fullscreen << s.remove_played << s.keep_speed << s.normalize
                 << s.sound_preset << s.boost << s.resume << s.forget << s.restore_playlist << s.upscaling
                 << s.enhance << s.open_shaders << s.deband << s.gapless << s.exclusive;
        if (is_linux)
            expected << s.exclusive_output;
        expected << s.replaygain << s.show_subs << s.sub_size << s.sub_box << s.log_mode << help << about << close
                 << scroll;
        const QList<QWidget *> cycle = tab_cycle(s, 60);
        QStringList names;
        for (QWidget *w : cycle) {
            const auto *box = qobject_cast<QAbstractButton *>(w);
            names << (box ? box->text() : w->accessibleName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                                         : w->accessibleName());
        }
        EXPECT_EQ(cycle, expected) << names.join(" / ").toStdString();
        // The page scrolls to the control the Tab key reaches.
        const auto in_view = [&](QWidget *w) {
            return scroll->viewport()->rect().contains(w->mapTo(scroll->viewport(), w->rect().center()));
        };
        s.sub_box->setFocus();
        QTest::keyClick(s.sub_box, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), s.log_mode);
        EXPECT_TRUE(in_view(s.log_mode));
        // Also coming back from the bottom row with Shift+Tab.
        s.hc->setFocus();
        ASSERT_TRUE(in_view(s.hc));
        ASSERT_FALSE(in_view(s.log_mode));
        help->setFocus();
        QTest::keyClick(help, Qt::Key_Backtab);
        ASSERT_EQ(QApplication::focusWidget(), s.log_mode);
        EXPECT_TRUE(in_view(s.log_mode));
        QTest::keyClick(close, Qt::Key_Escape);
        EXPECT_FALSE(s.isVisible());
        EXPECT_EQ(s.result(), QDialog::Rejected);
        EXPECT_TRUE(win.calls.isEmpty());
    }
}

// ---- The mouse wheel ------------------------------------------------------------------------

// Runs xdotool, which sends its input through XTest like a real mouse.
bool xdotool(const QStringList &arguments)
{
    return testsupport::run_program(QStringLiteral("xdotool"), arguments, 30).exit_code == 0;
}

TEST_F(DialogsOnX11, TheWheelScrollsTheSettingsPageAndChangesOnlyAFocusedDropDown)
{
    RecordingWindow win;
    win.values.audio_exclusive = true;  // the Linux output row takes part
    win.devices = {{"alsa/hdmi:CARD=HDMI,DEV=0", "HDMI TV"}, {"alsa/hw:CARD=DAC,DEV=0", "USB DAC"}};
    win.show();
    SettingsDialog s(win, true);
    s.move(20, 20);
    open(s);
    const QList<QComboBox *> boxes = s._page->findChildren<QComboBox *>();
    ASSERT_EQ(boxes.size(), 10);
    QList<int> shown;
    for (QComboBox *box : boxes) {
        EXPECT_EQ(box->focusPolicy(), Qt::StrongFocus) << box->accessibleName().toStdString();
        shown << box->currentIndex();
    }
    QScrollBar *bar = s.findChild<QScrollArea *>()->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    ASSERT_GT(bar->maximum(), 0);

    // The pointer rests on the first drop-down while the wheel turns the
    // page down to its end: the drop-downs above the last screenful pass under it.
    const QPoint at = s.scale->mapToGlobal(s.scale->rect().center());
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())}));
    ASSERT_TRUE(xdotool({"click", "--repeat", "80", "--delay", "15", "5"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, 10000))
        << "the page stopped at " << bar->value() << " of " << bar->maximum();
    QList<int> after;
    for (QComboBox *box : boxes)
        after << box->currentIndex();
    EXPECT_EQ(after, shown);
    EXPECT_EQ(QApplication::focusWidget(), s.hc);
    EXPECT_TRUE(win.calls.isEmpty()) << win.calls.join(" / ").toStdString();

    // The rows near the end never reach the pointer that way: the pointer rests
    // on each drop-down in turn, and a notch of the wheel moves the page.
    for (QComboBox *box : boxes) {
        SCOPED_TRACE(box->accessibleName().toStdString());
        s.findChild<QScrollArea *>()->ensureWidgetVisible(box);
        const int before = bar->value();
        const QPoint over = box->mapToGlobal(box->rect().center());
        ASSERT_TRUE(s.rect().contains(s.mapFromGlobal(over)));
        ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(over.x()), QString::number(over.y())}));
        ASSERT_TRUE(xdotool({"click", before == bar->maximum() ? "4" : "5"}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() != before; }, 5000));
    }
    after.clear();
    for (QComboBox *box : boxes)
        after << box->currentIndex();
    EXPECT_EQ(after, shown);
    EXPECT_EQ(QApplication::focusWidget(), s.hc);
    EXPECT_TRUE(win.calls.isEmpty()) << win.calls.join(" / ").toStdString();

    // A drop-down the user has chosen (it has the focus) takes the wheel.
    s.log_mode->setFocus();
    const QPoint log_at = s.log_mode->mapToGlobal(s.log_mode->rect().center());
    ASSERT_TRUE(s.rect().contains(s.mapFromGlobal(log_at)));
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(log_at.x()), QString::number(log_at.y())}));
    ASSERT_TRUE(xdotool({"click", "5"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !win.calls.isEmpty(); }, 5000));
    EXPECT_EQ(win.calls, QStringList{"set_log_mode(keep)"});
    EXPECT_EQ(s.log_mode->currentIndex(), 1);
}

// ---- The clipboard --------------------------------------------------------------------------

TEST_F(DialogsOnX11, CopyLinkLeavesTheFullAddressAndSaysCopiedUntilTheWindowCloses)
{
    {
        AboutDialog about;
        open(about);
        EXPECT_EQ(about.copy_link->text(), "Copy link");
        QTest::mouseClick(about.copy_link, Qt::LeftButton);
        EXPECT_EQ(clipboard_seen_by_xclip(), "https://orvo.example.org/releases");
        EXPECT_EQ(about.copy_link->text(), "Copied");
        // Something else on the clipboard; a second click copies again.
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        EXPECT_EQ(clipboard_seen_by_xclip(), "something else");
        QTest::qWait(50);
        EXPECT_EQ(about.copy_link->text(), "Copied");  // no timer puts it back
        QTest::mouseClick(about.copy_link, Qt::LeftButton);
        EXPECT_EQ(clipboard_seen_by_xclip(), "https://orvo.example.org/releases");
        EXPECT_EQ(about.copy_link->text(), "Copied");
    }
    AboutDialog next;
    EXPECT_EQ(next.copy_link->text(), "Copy link");
}

TEST_F(DialogsOnX11, CopyVersionInfoLeavesExactlyTheVersionInformation)
{
    // The window's own About: with a running engine's line.
    player::load_engine_library(QCoreApplication::applicationDirPath());
    const player::OptionList options{{QStringLiteral("vo"), QStringLiteral("null")},
                                     {QStringLiteral("ao"), QStringLiteral("null")}};
    const player::EngineStart engine = player::start_mpv(player::create_engine, options);
    ASSERT_NE(engine.handle, nullptr);
    const QString engine_line = dialogs::describe_engine(engine.handle);
    player::end_engine(engine.handle, nullptr);
    ASSERT_TRUE(engine_line.startsWith(QStringLiteral("Playback engine: mpv ")));

    AboutDialog about(nullptr, engine_line);
    open(about);
    QTest::mouseClick(button_named(about, QStringLiteral("Copy version info")), Qt::LeftButton);
    const QString copied = clipboard_seen_by_xclip();
    EXPECT_EQ(copied, about.info_text);
    const QStringList lines = copied.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 6);  // five lines, each ended by a line break
    EXPECT_EQ(lines[0], "ORVO 8.6.2");
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("C++ (GCC "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("), Qt ") + QString::fromLatin1(qVersion())));
    EXPECT_EQ(lines[2], engine_line);
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("System: ")));
    EXPECT_EQ(lines[5], "");
    // Neither the title nor the licence paragraph.
    EXPECT_FALSE(copied.contains(QStringLiteral("Orvo Media Player")));
    EXPECT_FALSE(copied.contains(QStringLiteral("GPL")));
}

// ---- The shipped files ----------------------------------------------------------------------

TEST_F(DialogsOnX11, TheLicenceAndNoticesButtonsShowTheFilesNextToTheProgram)
{
    ASSERT_TRUE(QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/LICENSE")));
    AboutDialog about;
    open(about);
    const struct {
        const char *button;
        const char *title;
        const char *source;
        const char *must_name;
    } cases[] = {
        {"Licence (GPL)...", "Licence", "/resources/LICENSE", "GNU GENERAL PUBLIC LICENSE"},
        {"Third-party notices...", "Third-party notices", "/resources/THIRD-PARTY-NOTICES.txt", "TagLib"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        QFile source(QStringLiteral(ORVO_SOURCE_DIR) + QString::fromLatin1(c.source));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QString expected = QString::fromUtf8(source.readAll());
        bool seen = false;
        when_modal_opens(
            [&](QDialog *viewer) {
                seen = true;
                EXPECT_EQ(viewer->windowTitle(), c.title);
                auto *pane = viewer->findChild<QPlainTextEdit *>();
                ASSERT_NE(pane, nullptr);
                EXPECT_EQ(pane->toPlainText(), expected);
                EXPECT_TRUE(pane->toPlainText().contains(QString::fromLatin1(c.must_name)));
            },
            &about);
        QTest::mouseClick(button_named(about, QString::fromLatin1(c.button)), Qt::LeftButton);
        EXPECT_TRUE(seen);
        EXPECT_TRUE(about.isVisible());  // the About window stays open
    }
    // The notices name only what ORVO is built on.
    QFile notices(QCoreApplication::applicationDirPath() + QStringLiteral("/THIRD-PARTY-NOTICES.txt"));
    ASSERT_TRUE(notices.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(notices.readAll());
    for (const char *name : {"Qt 6", "libmpv", "FFmpeg", "TagLib", "ICU"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(name))) << name;
}

// ---- The Settings window's size ---------------------------------------------------------------

TEST_F(DialogsOnX11, TheSettingsWindowFitsTheScreenItOpensOn)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 3);
    const struct {
        int screen;
        QSize available;
        int most_width;
        int height;
    } cases[] = {{1, {1366, 728}, 1297, 669}, {2, {1920, 1040}, 1824, 760}, {0, {1600, 900}, 1520, 760}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        QScreen *screen = screens[c.screen];
        ASSERT_EQ(screen->availableGeometry().size(), c.available);
        RecordingWindow win;
        win.setScreen(screen);
        win.resize(400, 300);
        win.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
        SettingsDialog settings(win);
        EXPECT_EQ(settings.screen(), screen);
        const int hint = settings._page->sizeHint().width();
        const QSize want(std::min(std::max(640, hint + 48), c.most_width), c.height);
        EXPECT_EQ(settings.size(), want) << "page hint " << hint;
        settings.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
        EXPECT_EQ(settings.screen(), screen);
        EXPECT_EQ(settings.size(), want);  // showing keeps the size

        // A page wider than the screen: the window keeps to 95% of it.
        auto *wide = new QWidget;
        wide->setMinimumWidth(4000);
        settings._page->layout()->addWidget(wide);
        wide->show();
        ASSERT_GT(settings._page->sizeHint().width(), 4000);
        settings._fit_to_screen();
        EXPECT_EQ(settings.size(), QSize(c.most_width, c.height));
    }
}

// ---- Screenshots --------------------------------------------------------------------------

// The colour at (x, y) of what the screen shows of `window`.
QImage shot_of(QWidget &window)
{
    QTest::qWait(100);  // let it paint
    return window.screen()->grabWindow(window.winId()).toImage();
}

TEST_F(DialogsOnX11, ScreenshotsOfEachDialogInBothThemes)
{
    const QString folder = QStringLiteral(ORVO_BINARY_DIR "/test-artefacts");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile licence(QCoreApplication::applicationDirPath() + QStringLiteral("/LICENSE"));
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    const QString licence_text = QString::fromUtf8(licence.readAll());

    for (const bool hc : {false, true}) {
        SCOPED_TRACE(hc ? "high contrast" : "normal");
        qApp->setStyleSheet(theme::stylesheet(hc));
        const QColor background(hc ? "#000000" : "#121212");
        const QString suffix = hc ? QStringLiteral("-hc.png") : QStringLiteral(".png");

        RecordingWindow win;
        win.show();
        std::vector<std::pair<QString, std::unique_ptr<QDialog>>> dialogs;
        dialogs.emplace_back(QStringLiteral("dialog-help"), std::make_unique<HelpDialog>());
        dialogs.emplace_back(QStringLiteral("dialog-help-keyboard"), std::make_unique<HelpDialog>(nullptr, 1));
        dialogs.emplace_back(QStringLiteral("dialog-about"),
                             std::make_unique<AboutDialog>(nullptr, QStringLiteral("Playback engine: mpv 0.35.1, "
                                                                                   "FFmpeg 5.1.4")));
        dialogs.emplace_back(QStringLiteral("dialog-licence"),
                             std::make_unique<TextDialog>(&win, QStringLiteral("Licence"), licence_text));
        dialogs.emplace_back(QStringLiteral("dialog-settings"), std::make_unique<SettingsDialog>(win));
        for (auto &[name, dialog] : dialogs) {
            SCOPED_TRACE(name.toStdString());
            dialog->move(20, 20);
            open(*dialog);
            const QImage image = shot_of(*dialog);
            ASSERT_FALSE(image.isNull());
            ASSERT_TRUE(image.save(folder + QLatin1Char('/') + name + suffix));
            std::printf("screenshot: %s\n", qPrintable(folder + QLatin1Char('/') + name + suffix));
            // The theme reached the window: its corner is the dialogs' background.
            EXPECT_EQ(image.pixelColor(2, image.height() - 3).name(), background.name());
            dialog->hide();
        }
    }
}

TEST_F(DialogsOnX11, TheOutputRowIsGreyedWhileExclusiveAudioIsOffInBothThemes)
{
    const QString folder = QStringLiteral(ORVO_BINARY_DIR "/test-artefacts");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const bool hc : {false, true}) {
        SCOPED_TRACE(hc ? "high contrast" : "normal");
        qApp->setStyleSheet(theme::stylesheet(hc));
        RecordingWindow win;
        win.high_contrast_on = hc;
        win.show();
        SettingsDialog s(win, true);
        s.move(20, 20);
        open(s);
        s.findChild<QScrollArea *>()->ensureWidgetVisible(s.exclusive_output);
        // The Music rows as the screen shows them, exclusive audio off, then on.
        const QRect rows = QRect(s.exclusive->mapTo(&s, QPoint(0, 0)),
                                 s.exclusive_output->mapTo(&s, s.exclusive_output->rect().bottomRight()))
                               .adjusted(-4, -4, 4, 4);
        const int border_y = s.exclusive_output->mapTo(&s, s.exclusive_output->rect().center()).y() - rows.top();
        const int border_x = s.exclusive_output->mapTo(&s, QPoint(0, 0)).x() - rows.left();
        QStringList borders;
        for (const bool on : {false, true}) {
            if (on)
                s.exclusive->setChecked(true);
            ASSERT_EQ(s.exclusive_output->isEnabled(), on);
            QTest::qWait(100);  // let it paint
            const QImage shot = s.screen()->grabWindow(s.winId(), rows.x(), rows.y(), rows.width(), rows.height())
                                    .toImage();
            const QString name = folder + QStringLiteral("/settings-output-row") + (on ? "-on" : "-off")
                                 + (hc ? "-hc.png" : ".png");
            ASSERT_TRUE(shot.save(name));
            std::printf("screenshot: %s\n", qPrintable(name));
            borders << shot.pixelColor(border_x, border_y).name();
        }
        EXPECT_EQ(borders, hc ? QStringList({"#bdbdbd", "#ffffff"}) : QStringList({"#262626", "#303030"}));
    }
}

TEST_F(DialogsOnX11, ScreenshotsOfTheWholeSettingsPageInBothThemes)
{
    const QString folder = QStringLiteral(ORVO_BINARY_DIR "/test-artefacts");
    ASSERT_TRUE(QDir().mkpath(folder));
    QTemporaryDir shaders;
    for (const char *name : {"sharpen.glsl", "soften.hook", "detail.glsl", "grain.glsl"})
        QFile(shaders.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);

    for (const bool is_linux : {true, false}) {
        for (const bool hc : {false, true}) {
            SCOPED_TRACE(std::string(is_linux ? "Linux" : "Windows") + (hc ? ", high contrast" : ""));
            qApp->setStyleSheet(theme::stylesheet(hc));
            RecordingWindow win;
            win.high_contrast_on = hc;
            win.can_register_desktop = true;
            win.values.audio_exclusive = true;
            win.values.audio_exclusive_device = QStringLiteral("alsa/hw:CARD=DAC,DEV=0");
            win.values.ui_scale = 1.25;
            win.values.replaygain = QStringLiteral("album");
            win.devices = {{"alsa/hdmi:CARD=HDMI,DEV=0", "HDMI TV"}, {"alsa/hw:CARD=DAC,DEV=0", "USB DAC"}};
            win.shader_folder = shaders.path();
            win.show();
            SettingsDialog settings(win, is_linux);
            settings.move(20, 20);
            open(settings);
            QTest::qWait(100);
            // The page as one picture, however far it scrolls.
            const QImage page = settings._page->grab().toImage();
            ASSERT_FALSE(page.isNull());
            EXPECT_GT(page.height(), settings.height());
            const QString name = folder + (is_linux ? QStringLiteral("/settings-page-linux")
                                                    : QStringLiteral("/settings-page-windows"))
                                 + (hc ? QStringLiteral("-hc.png") : QStringLiteral(".png"));
            ASSERT_TRUE(page.save(name));
            std::printf("screenshot: %s\n", qPrintable(name));
            // The theme reached the page: its corner is the dialogs' background.
            EXPECT_EQ(page.pixelColor(1, page.height() - 2).name(), hc ? "#000000" : "#121212");
        }
    }
}

}  // namespace
