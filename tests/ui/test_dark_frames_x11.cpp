// Dark window frames on a virtual X screen: which windows are asked for, once
// each, through a recording display; then the real libX11 connection, read
// back with xprop, and X errors that must not end the program.
#include "platform/x11_theme.h"

#include "core/logsetup.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <stdexcept>

using namespace x11_theme;

namespace {

// Records the windows it is asked about; fails on request.
class RecordingDisplay : public DarkDisplay {
public:
    // The list is borrowed and has to outlive the display. It is kept outside because the display
    // is handed over to the filter, where the tests could not read it.
    explicit RecordingDisplay(QList<quint64> *calls, bool fail = false) : _calls(calls), _fail(fail) {}
    void set_dark(quint64 window_id) override
    {
        *_calls << window_id;
        // Thrown after the id is noted, so a failed request counts as a request too.
        if (_fail)
            throw std::runtime_error("the X server went away");
    }

private:
    QList<quint64> *_calls;
    bool _fail;
};

// The filter on the application for one test, removed again at its end.
struct Installed {
    // Declared before `filter` because members are initialised in that order: the list has to
    // exist before install() gets a factory that points to it.
    QList<quint64> calls;
    DarkTitleBars *filter;

    explicit Installed(bool fail = false)
        : filter(install(qApp, [this, fail] { return std::make_unique<RecordingDisplay>(&calls, fail); }))
    {
    }
    // Destroying the filter object also takes it off the application. This body runs before
    // `calls` is destroyed, so the display never holds a dangling list.
    ~Installed() { delete filter; }
};

quint64 id_of(QWidget &w)
{
    // winId() creates the native window if there is none yet, so the tests ask for it after
    // showing the widget.
    return quint64(w.winId());
}

// Shows a window and waits until the X server has it on the screen.
void show(QWidget &w)
{
    w.show();
    // A failed ASSERT here returns from this helper only; the test that called it goes on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

// The value of _GTK_THEME_VARIANT on an X window, as xprop prints it.
QString xprop(quint64 id)
{
    return testsupport::run_program(QStringLiteral("xprop"),
                                 {QStringLiteral("-id"), QString::number(id), QLatin1String(PROPERTY)})
        .out_text().trimmed();
}

const QString DARK = QStringLiteral("_GTK_THEME_VARIANT(UTF8_STRING) = \"dark\"");

// A widget that notes its own Show events.
class ShowCounter : public QWidget {
public:
    int shows = 0;

protected:
    void showEvent(QShowEvent *event) override
    {
        // Counted before the base class handles the event. The count shows whether the event
        // filter let the Show event through to the widget.
        ++shows;
        QWidget::showEvent(event);
    }
};

}  // namespace

TEST(DarkFrames, EveryTopLevelWindowOnceAtItsFirstShow)
{
    Installed dark;
    ASSERT_NE(dark.filter, nullptr);
    QWidget main_window;
    show(main_window);
    EXPECT_EQ(dark.calls, QList<quint64>{id_of(main_window)});

    // Hiding keeps the native window and its id, so the second Show event comes from a window that
    // was already asked for.
    main_window.hide();
    show(main_window);
    EXPECT_EQ(dark.calls.size(), 1);  // hiding and showing again sends nothing

    QWidget second;
    show(second);
    QDialog dialog(&main_window);
    show(dialog);
    QWidget tool(&main_window, Qt::Tool);
    show(tool);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. The order of the ids is checked as well as their number.
    EXPECT_EQ(dark.calls, (QList<quint64>{id_of(main_window), id_of(second), id_of(dialog), id_of(tool)}));
}

TEST(DarkFrames, PopupsAndChildrenAreLeftAlone)
{
    Installed dark;
    QWidget main_window;
    show(main_window);
    // Drops the main window's own request, so that the list has to stay empty from here on.
    dark.calls.clear();

    QMenu menu(&main_window);
    menu.addAction(QStringLiteral("Open"));
    menu.popup(main_window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QWidget tip(nullptr, Qt::ToolTip);
    tip.resize(50, 20);
    show(tip);
    QWidget splash(nullptr, Qt::SplashScreen);
    splash.resize(50, 20);
    show(splash);
    QWidget child(&main_window);
    child.show();
    QWidget native(&main_window);
    // Gives the child a QWindow of its own. Its Show event then reaches a window object that is
    // not top-level, which the plain child above does not cover.
    native.setAttribute(Qt::WA_NativeWindow);
    native.show();
    ASSERT_NE(native.windowHandle(), nullptr);
    QObject plain;
    QShowEvent event;
    // An object that is no window has to be passed over, and the false lets the event travel on to
    // its receiver.
    EXPECT_FALSE(dark.filter->eventFilter(&plain, &event));
    QCoreApplication::processEvents();
    EXPECT_TRUE(dark.calls.isEmpty());
    menu.close();

    EXPECT_TRUE(DarkTitleBars::_is_popup(menu.windowHandle()));
    EXPECT_FALSE(DarkTitleBars::_is_popup(main_window.windowHandle()));
}

TEST(DarkFrames, AFailedRequestIsNotTriedAgainAndTheWindowStillShows)
{
    Installed dark(true);
    ShowCounter w;
    show(w);
    EXPECT_EQ(w.shows, 1);
    EXPECT_EQ(dark.calls.size(), 1);
    QShowEvent event;
    // Hands the filter a second Show event for the same window directly. The count of one at the
    // end covers this call and the real second showing.
    EXPECT_FALSE(dark.filter->eventFilter(w.windowHandle(), &event));
    w.hide();
    show(w);
    EXPECT_EQ(w.shows, 2);
    EXPECT_EQ(dark.calls.size(), 1);
}

TEST(DarkFrames, FailingDisplayInstallsNothing)
{
    QTemporaryDir logs;
    logsetup::setup_logging(QStringLiteral("keep"), logs.path());
    int made = 0;
    // The return type is written out because a lambda that only throws would otherwise be deduced
    // to return void.
    DarkTitleBars *filter = install(qApp, [&made]() -> std::unique_ptr<DarkDisplay> {
        ++made;
        throw std::runtime_error("cannot open the X display");
    });
    EXPECT_EQ(filter, nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(qApp->findChildren<DarkTitleBars *>().size(), 0);
    QFile log(logs.filePath(QStringLiteral("orvo.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(
        QStringLiteral("INFO Dark window frames not available\nstd::runtime_error: cannot open the X display")))
        << text.toStdString();
}

TEST(DarkFrames, RealWindowsCarryTheDarkVariant)
{
    ASSERT_TRUE(testsupport::have_tool(QStringLiteral("xprop")));
    DarkTitleBars *filter = install(qApp);
    ASSERT_NE(filter, nullptr);
    QWidget main_window;
    main_window.resize(300, 200);
    show(main_window);
    QDialog settings(&main_window);
    settings.setWindowTitle(QStringLiteral("Settings"));
    show(settings);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Delete"), QStringLiteral("Delete the file?"),
                    QMessageBox::Yes | QMessageBox::No, &main_window);
    show(box);
    QMenu menu(&main_window);
    menu.addAction(QStringLiteral("Play"));
    menu.popup(QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));

    EXPECT_EQ(xprop(id_of(main_window)), DARK);
    EXPECT_EQ(xprop(id_of(settings)), DARK);
    EXPECT_EQ(xprop(id_of(box)), DARK);
    EXPECT_EQ(xprop(id_of(menu)), QStringLiteral("_GTK_THEME_VARIANT:  not found."));
    menu.close();
    delete filter;
}

TEST(DarkFrames, WindowGoneBeforeItsRequestDoesNotEndTheProgram)
{
    X11Display display;
    quint64 gone = 0;
    {
        // The scope destroys the widget and its X window, while the number of that window lives on
        // in `gone`.
        QWidget w;
        show(w);
        gone = id_of(w);
    }
    QCoreApplication::processEvents();
    // Without a handler of ours Xlib would end the process on this BadWindow.
    display.set_dark(gone);
    display.set_dark(gone + 12345);
    QWidget alive;
    show(alive);
    // Two failed requests come before this one on the same connection, so the property read back
    // shows that the connection still works after X errors.
    display.set_dark(id_of(alive));
    EXPECT_EQ(xprop(id_of(alive)), DARK);
}

namespace {

// A stand-in for libX11 that writes down its calls.
struct FakeX {
    // The lambdas in library() capture nothing and write to this static list, so the calls of each
    // display made from it land in one place. A test has to clear it first.
    static inline QStringList calls;
    // A made-up address that the functions below only compare and never follow.
    static inline _XDisplay *const DISPLAY = reinterpret_cast<_XDisplay *>(0x1000);
    static inline bool no_display = false;

    static X11Library library()
    {
        X11Library lib;
        lib.open_display = [](const char *name) {
            calls << QStringLiteral("open %1").arg(name ? name : "null");
            return no_display ? nullptr : DISPLAY;
        };
        lib.intern_atom = [](_XDisplay *display, const char *name, int only_if_exists) {
            calls << QStringLiteral("intern %1 %2 %3").arg(display == DISPLAY).arg(name).arg(only_if_exists);
            // Two different numbers, so that the recorded change shows which atom went in as the
            // property (501) and which as its type (502).
            return QLatin1String(name) == QLatin1String(PROPERTY) ? 501ul : 502ul;
        };
        lib.change_property = [](_XDisplay *display, unsigned long window, unsigned long property, unsigned long type,
                                 int format, int mode, const unsigned char *data, int count) {
            calls << QStringLiteral("change %1 %2 %3 %4 %5 %6 %7 %8")
                         .arg(display == DISPLAY)
                         .arg(window)
                         .arg(property)
                         .arg(type)
                         .arg(format)
                         .arg(mode)
                         .arg(QString::fromLatin1(reinterpret_cast<const char *>(data), count))
                         .arg(count);
            return 1;
        };
        lib.flush = [](_XDisplay *display) {
            calls << QStringLiteral("flush %1").arg(display == DISPLAY);
            return 1;
        };
        return lib;
    }
};

}  // namespace

TEST(DarkFrames, DisplayCallsWithALibraryOfTheCallers)
{
    FakeX::calls.clear();
    X11Display display(FakeX::library());
    display.set_dark(0x2a00007);
    // The window 0x2a00007 is 44040199 in decimal. After the two atoms come 8 bits per item, mode
    // 0 (replace), the data and its length of 4, which leaves out a terminating zero.
    EXPECT_EQ(FakeX::calls, (QStringList{"open null", "intern 1 _GTK_THEME_VARIANT 0", "intern 1 UTF8_STRING 0",
                                         "change 1 44040199 501 502 8 0 dark 4", "flush 1"}));

    FakeX::no_display = true;
    try {
        X11Display none(FakeX::library());
        // Reached only if the constructor did not throw.
        ADD_FAILURE() << "a display without a server";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "cannot open the X display");
    }
    // The flag is static too and would make the next display fail.
    FakeX::no_display = false;
}
