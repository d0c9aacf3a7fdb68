// Shows each custom widget on the X screen in both themes and saves what the
// screen shows as PNG files: make-widget-shots <folder>. Run it through
// tools/widget-screenshots, which gives it a virtual screen of its own.
#include "ui/playlist_model.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <clocale>
#include <cstdio>
#include <functional>

namespace {

// Set once in main before the first shot; shoot builds each file name from it.
QString g_folder;
// Counts shots that were not shown or not saved. The run carries on after a failure, and main
// turns the count into the exit code.
int g_failures = 0;

// Shows `window` at `area` (screen coordinates), lets it paint, and saves
// that part of the screen as <name><suffix>.png.
void shoot(QWidget &window, const QRect &area, const QString &name, bool high_contrast,
           const std::function<void()> &before_grab = {})
{
    window.setGeometry(area);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "%s: not shown\n", qPrintable(name));
        ++g_failures;
        return;
    }
    // Runs once the window is on the screen, for state such as focus, selection or stacking that
    // is set up on a visible window.
    if (before_grab)
        before_grab();
    QTest::qWait(150);  // a few turns of the loop: layout, paint, a step of any animation
    const QString file = QDir(g_folder).filePath(name + (high_contrast ? "-hc.png" : ".png"));
    // Window id 0 means the whole screen, so this copies what is really visible in the area,
    // including anything that lies on top of it.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                                     area.height());
    if (shot.isNull() || !shot.save(file)) {
        std::fprintf(stderr, "%s: not saved\n", qPrintable(file));
        ++g_failures;
    } else {
        std::printf("%s\n", qPrintable(file));
    }
    // The next window uses much the same part of the screen, so this one must be gone before that
    // grab.
    window.hide();
}

void welcome_screens(bool hc)
{
    {
        WelcomeScreen screen;
        screen.set_high_contrast(hc);
        shoot(screen, {20, 20, 960, 600}, "welcome", hc);
    }
    // The TV layout is shot in the normal theme only, so there is no welcome-tv-hc.png.
    if (!hc) {
        WelcomeScreen screen;
        screen.set_tv_scale(2.0);
        shoot(screen, {0, 0, 1600, 900}, "welcome-tv", hc);
    }
    {
        // A short window: the extras give way to the buttons.
        QWidget surface;
        // The surface owns the screen and deletes it. It has no layout, so the child's size is set
        // by hand to match the area of the shot.
        auto *screen = new WelcomeScreen(&surface);
        screen->set_high_contrast(hc);
        screen->setGeometry(0, 0, 960, 300);
        shoot(surface, {20, 20, 960, 300}, "welcome-short", hc);
    }
}

void title_pill(bool hc)
{
    WelcomeScreen backdrop;
    backdrop.set_high_contrast(hc);
    // The pill is a child of the backdrop and also a local. Declared second, it is destroyed first
    // and removes itself from its parent; in the other order the backdrop would try to delete an
    // object on the stack.
    FullscreenTitlePill pill(&backdrop);
    pill.high_contrast = hc;
    // The angle brackets and the ampersand would show in the picture if the text were taken as
    // markup.
    pill.setText(QStringLiteral("The Tinmakers - Copper Song <live> & more"));
    shoot(backdrop, {20, 20, 800, 200}, "title-pill", hc, [&] {
        pill.setGeometry(220, 40, 400, 44);
        pill.show();
        pill.raise();
    });
}

void sliders(bool hc)
{
    QMainWindow window;
    auto *bar = new QWidget;
    // Qt style sheets can select a widget by its object name, so the name is given before the
    // window is shown.
    bar->setObjectName(QStringLiteral("controlBar"));
    auto *column = new QVBoxLayout(bar);
    auto *seek = new ClickSeekSlider(Qt::Horizontal);
    seek->setRange(0, 1000);
    seek->setValue(380);
    seek->set_marks({0.12, 0.31, 0.55, 0.83}, {0.44, 0.71});
    auto *only_a = new ClickSeekSlider(Qt::Horizontal);
    only_a->setRange(0, 1000);
    only_a->setValue(650);
    // Only the first value of the pair is set, so this slider shows one given without the other,
    // and no marks from the first list.
    only_a->set_marks({}, {0.25, std::nullopt});
    auto *volume = new ClickSeekSlider(Qt::Horizontal);
    volume->setRange(0, 100);
    volume->setValue(70);
    volume->setMaximumWidth(160);
    column->addWidget(seek);
    column->addWidget(only_a);
    column->addWidget(volume);
    // The main window takes ownership of the bar, and the bar's layout has already made the
    // sliders its children, so none of them is deleted by hand.
    window.setCentralWidget(bar);
    shoot(window, {20, 20, 600, 140}, "seek-slider", hc);
}

void playlist(bool hc)
{
    QMainWindow window;
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("rightPanel"));
    auto *column = new QVBoxLayout(panel);
    // The model is a local because setModel does not take ownership; it has to outlive the shot.
    PlaylistModel model;
    std::vector<store::PlaylistEntry> entries;
    const char *names[] = {"Copper Song", "Tin Roof Blues", "A very long title that will not fit into the list "
                                                            "and loses its middle part",
                           "Rivets", "Solder & Flux", "<b>not bold<b>"};
    // Six titles are repeated over 40 numbered tracks: i = 0 gives "01 - Copper Song.flac" and i =
    // 7 gives "08 - Tin Roof Blues.flac". The number is padded to two digits.
    for (int i = 0; i < 40; ++i)
        entries.push_back(store::make_entry(QStringLiteral("/music/The Tinmakers/Metalwork/%1 - %2.flac")
                                                .arg(i + 1, 2, 10, QLatin1Char('0'))
                                                .arg(QString::fromUtf8(names[i % 6]))));
    model.append_entries(std::move(entries));
    model.set_accent(QColor(QString::fromLatin1(theme::accent(hc).toLatin1())));
    // Row 2 is the very long title, so the current entry is also the shortened one.
    model.set_current(2);
    auto *view = new PlaylistView;
    view->setModel(&model);
    column->addWidget(view);
    window.setCentralWidget(panel);
    shoot(window, {20, 20, 420, 520}, "playlist-view", hc, [&] {
        // Row 5 holds the title with the markup characters. selectRow replaces the selection, so
        // row 6 is added afterwards through the selection model, whose Select flag keeps what is
        // already selected.
        view->selectRow(5);
        view->selectionModel()->select(model.index(6), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->setFocus();
    });
}

void dialog(bool hc)
{
    QMainWindow owner;
    CustomConfirmDialog question(&owner, QStringLiteral("Delete file"),
                                 QStringLiteral("Delete \"<b>Copper Song</b>.flac\" from the disk? It goes to the "
                                                "Trash and leaves the playlist."),
                                 QStringLiteral("Delete"), QStringLiteral("Keep"));
    // Takes the larger of the two hints in each direction and then at least 420 pixels of width: a
    // hint of 380 by 150 becomes 420 by 150.
    const QSize size = question.sizeHint().expandedTo(question.minimumSizeHint());
    shoot(question, {40, 40, std::max(size.width(), 420), size.height()}, "confirm-dialog", hc);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // On Unix, QApplication switches the C library to the user's locale. This must therefore come
    // after it to bring back the decimal point in C number formatting and parsing.
    std::setlocale(LC_NUMERIC, "C");
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-widget-shots <folder>\n");
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    // The result is not needed here: if the folder cannot be made, the saves fail and are counted.
    QDir().mkpath(g_folder);
    // The style sheet applies to the whole application and is set before the widgets of that round
    // are created. The normal round gives seven pictures and the high-contrast round six, kept
    // apart by the -hc suffix.
    for (bool hc : {false, true}) {
        app.setStyleSheet(theme::stylesheet(hc));
        welcome_screens(hc);
        title_pill(hc);
        sliders(hc);
        playlist(hc);
        dialog(hc);
    }
    return g_failures == 0 ? 0 : 1;
}
