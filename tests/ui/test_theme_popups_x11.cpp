// What Qt draws for the program by itself, on a real X screen in both looks:
// the file dialogs the window opens (Add Files, Add Folder, Open Playlist,
// Save Playlist: their lists, side bars and the lists' headers), message
// boxes, menus, tool tips and drop-down lists. Each text must stand out from
// its own background by a WCAG contrast ratio of at least 4.5:1. The dialogs
// are photographed as the screen shows them, into build/test-artefacts (Add
// Files as filedialog-normal.png and filedialog-contrast.png).
#include "ui/mainwindow.h"

#include "contrast_reading.h"
#include "support/testsupport.h"
#include "ui/theme.h"
#include "window_support.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

// Both tests put real widgets on the screen, photograph them and compare the reading that worst
// returns for their text areas with the required ratio. row_texts turns the rows of a view into
// rectangles that fit the picture, so it must be given the same widget that is photographed. The
// first test goes through a MediaWindow whose openers wait in a modal dialog, so the measuring is
// queued on a timer before the opener is called. The second test sets the application's style
// sheet itself and walks a table of paired show and hide functions. The look outlasts a single
// measurement, so each test puts the normal state back at its end.
[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

// Upper limit of each wait, in milliseconds. The waits end as soon as their condition holds, so
// the full time is spent only on a failure.
constexpr int WAIT_MS = 10000;
constexpr double WCAG_AA = contrast_reading::TEXT;

using contrast_reading::artefact;
using contrast_reading::describe;
using contrast_reading::photograph;
using contrast_reading::read_text;
using contrast_reading::Reading;
using contrast_reading::worst;

// The text part of each of the first `rows` rows of `view` (the icon left
// out), in the coordinates of `origin`.
std::vector<QRect> row_texts(QAbstractItemView *view, int rows, QWidget *origin)
{
    std::vector<QRect> areas;
    // A file list shows the children of one folder, so rows are counted and fetched below the
    // view's root index, not at the top of the model.
    const QModelIndex root = view->rootIndex();
    // A view with fewer rows than asked gives fewer rectangles; the caller decides whether that is
    // an error.
    for (int row = 0; row < std::min(rows, view->model()->rowCount(root)); ++row) {
        // visualRect answers in viewport coordinates. A row scrolled out of sight has no pixels in
        // the photograph, so it is left out.
        QRect rect = view->visualRect(view->model()->index(row, 0, root));
        if (!rect.isValid() || !view->viewport()->rect().intersects(rect))
            continue;
        const bool has_icon = !view->model()->index(row, 0, root).data(Qt::DecorationRole).isNull();
        // A view without an icon size of its own reports an invalid one; the style's small icon
        // size stands in.
        const int icon = view->iconSize().isValid() ? view->iconSize().width()
                                                    : view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
        // With an icon 16 pixels wide the text area starts 24 pixels into the row; without an icon
        // it starts at the row's left edge.
        rect.setLeft(rect.left() + (has_icon ? icon + 8 : 0));
        // Inside a focus frame, should the row have one.
        rect = rect.adjusted(0, 2, -2, -2).intersected(view->viewport()->rect());
        // Moved from the viewport to the photographed widget. mapTo needs origin to be an ancestor
        // of the viewport.
        areas.push_back(QRect(view->viewport()->mapTo(origin, rect.topLeft()), rect.size()));
    }
    return areas;
}

// The first of the names whose child exists and is visible, or null. Visibility matters because a
// file dialog holds both its list view and its tree view and shows one at a time.
QWidget *visible_child(QWidget *parent, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        QWidget *child = parent->findChild<QWidget *>(QLatin1String(name));
        if (child && child->isVisible())
            return child;
    }
    return nullptr;
}

}  // namespace

TEST(PopupContrast, TheFileDialogsListsSideBarsAndHeadersAreReadableInBothLooks)
{
    // A folder with media, two playlists and two folders, which each of the
    // four dialogs shows in part.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Empty files are enough, since the dialogs list names. Their endings decide which dialog
    // shows them.
    for (const char *name : {"Autumn Leaves.flac", "Blue in Green.mp3", "Concert Film.mp4", "Dawn Chorus.ogg",
                             "Party.m3u8", "Road Trip.m3u"}) {
        QFile file(folder.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Albums")));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Videos")));
    auto w = windowsupport::window();
    // A fixed answer in place of the desktop's own setting, so that the look measured is the one
    // set in the loop below.
    w->system_high_contrast = [] { return false; };
    windowsupport::fill(*w, {folder.filePath(QStringLiteral("Autumn Leaves.flac"))});  // something to save
    w->resize(1100, 700);
    w->move(40, 40);
    ASSERT_TRUE(windowsupport::shown_active(w.get()));

    // Each opener, the rows its list shows (folders first), the name of its photograph.
    const struct {
        const char *name;
        void (MediaWindow::*open)();
        // Serves twice: the wait for the listing ends at this count, and as many text areas must
        // then be found.
        int rows;
        // Stem of the file name; the look and ".png" are added, as in
        // filedialog-add-folder-contrast.png.
        const char *photo;
    } dialogs[] = {
        {"Add Files", &MediaWindow::choose_files, 2 + 6, "filedialog"},  // playlists are media to add too
        {"Add Folder", &MediaWindow::choose_folder, 2, "filedialog-add-folder"},
        {"Open Playlist", &MediaWindow::choose_playlist_file, 2 + 2, "filedialog-open-playlist"},
        {"Save Playlist", &MediaWindow::save_playlist_m3u, 2 + 2, "filedialog-save-playlist"},
    };
    for (const bool high_contrast : {false, true}) {
        w->set_high_contrast(high_contrast);
        for (const auto &d : dialogs) {
            SCOPED_TRACE(std::string(d.name) + (high_contrast ? ", high contrast" : ", normal"));
            // Becomes true only at the end of the measuring. It stays false when no dialog opened,
            // a view was missing or the timer never fired, and the check after the opener reports
            // that.
            bool measured = false;
            // The opener shows Qt's own dialog; it is read while it waits, then closed.
            QTimer::singleShot(0, w.get(), [&] {
                QFileDialog *dialog = nullptr;
                // The timer can fire before the dialog is visible. qWaitFor keeps handling events
                // meanwhile, which lets the dialog appear.
                const bool open = QTest::qWaitFor(
                    [&] {
                        // Looked up again at each poll; the cast gives null while another kind of
                        // modal widget, or none, is active.
                        dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                        return dialog && dialog->isVisible();
                    },
                    WAIT_MS);
                if (!open) {
                    ADD_FAILURE() << "no file dialog opened";
                    return;
                }
                dialog->setDirectory(folder.path());
                // Room for all the rows: the longest list has 8, and row_texts would drop those
                // outside the viewport.
                dialog->resize(900, 520);
                auto *list = qobject_cast<QAbstractItemView *>(visible_child(dialog, {"listView", "treeView"}));
                auto *side = qobject_cast<QAbstractItemView *>(visible_child(dialog, {"sidebar"}));
                // Checks that go on after a failure, because leaving here would skip the reject
                // below and the opener would keep waiting.
                EXPECT_NE(list, nullptr);
                EXPECT_NE(side, nullptr);
                if (list && side) {
                    // Qt's file system model reads a folder in the background, so the rows arrive
                    // some time after setDirectory.
                    EXPECT_TRUE(QTest::qWaitFor(
                        [&] { return list->model()->rowCount(list->rootIndex()) == d.rows; }, WAIT_MS))
                        << list->model()->rowCount(list->rootIndex());
                    QTest::qWait(300);  // painting
                    const QImage picture = photograph(dialog);
                    const QString look = high_contrast ? QStringLiteral("-contrast") : QStringLiteral("-normal");
                    EXPECT_TRUE(picture.save(artefact(QLatin1String(d.photo) + look + QStringLiteral(".png"))));
                    const std::vector<QRect> files = row_texts(list, d.rows, dialog);
                    // The places depend on the machine, so up to three are read and one is enough.
                    const std::vector<QRect> places = row_texts(side, 3, dialog);
                    // A row without an area would go unmeasured and could hide poor contrast.
                    EXPECT_EQ(files.size(), size_t(d.rows));
                    EXPECT_FALSE(places.empty());
                    const Reading in_list = worst(picture, files);
                    const Reading in_side = worst(picture, places);
                    std::printf("%s, %s look: list %s; side bar %s\n", d.name,
                                high_contrast ? "high-contrast" : "normal", describe(in_list).c_str(),
                                describe(in_side).c_str());
                    EXPECT_GE(in_list.ratio, WCAG_AA) << "list: " << describe(in_list);
                    EXPECT_GE(in_side.ratio, WCAG_AA) << "side bar: " << describe(in_side);
                    // Only the detailed view is a tree with a header; for the plain list the cast
                    // gives null and this step is left out.
                    if (auto *tree = qobject_cast<QTreeView *>(list)) {
                        QHeaderView *header = tree->header();
                        // The name column's section, inset to keep its borders out of the reading:
                        // 200 by 24 pixels are read as 192 by 20.
                        const QRect name_section(header->sectionViewportPosition(0) + 4, 2,
                                                 header->sectionSize(0) - 8, header->height() - 4);
                        const Reading in_header =
                            read_text(picture, QRect(header->viewport()->mapTo(dialog, name_section.topLeft()),
                                                     name_section.size()));
                        std::printf("%s, %s look: header %s\n", d.name, high_contrast ? "high-contrast" : "normal",
                                    describe(in_header).c_str());
                        EXPECT_GE(in_header.ratio, WCAG_AA) << "header: " << describe(in_header);
                    }
                    measured = true;
                }
                // Ends the dialog's own event loop, so the opener returns. It runs also when a
                // view was missing.
                dialog->reject();
            });
            (w.get()->*d.open)();
            EXPECT_TRUE(measured);
        }
    }
    w->set_high_contrast(false);
    w->close();
}

TEST(PopupContrast, MessageBoxesMenusToolTipsAndDropDownsAreReadableInBothLooks)
{
    // Each surface is shown and photographed, with the areas (in the
    // picture) where its texts stand.
    struct Shown {
        // Null when the surface or its label was not found; the loop below stops on that.
        QImage picture;
        std::vector<QRect> texts;
    };
    // Declared before the box, the menu and the drop-down, which are its children on the stack:
    // they are destroyed first and so leave its care before it goes.
    QWidget owner;
    owner.resize(500, 300);
    owner.move(30, 30);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, WAIT_MS));

    QMessageBox box(QMessageBox::Warning, QStringLiteral("Remove from List"),
                    QStringLiteral("Please select a file to remove."), QMessageBox::Ok, &owner);
    QMenu menu(&owner);
    menu.addAction(QStringLiteral("Play next"));
    menu.addAction(QStringLiteral("Remove from list"));
    // Disabled text is drawn in another colour, and it is held to the same ratio as the rest.
    QAction *off = menu.addAction(QStringLiteral("Nothing to undo"));
    off->setEnabled(false);
    QComboBox combo(&owner);
    combo.addItems({QStringLiteral("0.5x"), QStringLiteral("1.0x"), QStringLiteral("2.0x")});
    combo.move(20, 20);
    // A child added to a parent that is already on screen stays hidden until it is shown itself.
    combo.show();

    const struct {
        const char *name;
        // Leaves the surface open after taking the picture; hide closes it before the next one is
        // shown.
        std::function<Shown()> show;
        std::function<void()> hide;
    } surfaces[] = {
        {"message box",
         [&] {
             // show returns at once, where exec would wait for an answer.
             box.show();
             EXPECT_TRUE(QTest::qWaitForWindowExposed(&box, WAIT_MS));
             // The object name Qt itself gives the label with the message. It is no public
             // interface, hence the null check.
             auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
             if (!label)
                 return Shown{};
             return Shown{photograph(&box), {QRect(label->mapTo(&box, QPoint(0, 0)), label->size())}};
         },
         [&] { box.hide(); }},
        {"menu",
         [&] {
             menu.popup(owner.mapToGlobal(QPoint(100, 60)));
             EXPECT_TRUE(QTest::qWaitForWindowExposed(&menu, WAIT_MS));
             std::vector<QRect> texts;
             // Action rectangles are already in the menu's coordinates, and the menu is what is
             // photographed, so nothing is mapped.
             for (QAction *action : menu.actions())
                 texts.push_back(menu.actionGeometry(action));
             return Shown{photograph(&menu), texts};
         },
         [&] { menu.hide(); }},
        {"tool tip",
         [&] {
             // The tip goes away by itself at the first event that says the
             // pointer left: it is drawn at once, as it is made.
             QToolTip::showText(owner.mapToGlobal(QPoint(200, 150)), QStringLiteral("Clear the whole playlist"),
                                &owner, owner.rect(), 60000);
             // Qt keeps the tip in a private widget class, so it is searched for by class name
             // among the top-level widgets.
             for (QWidget *top : QApplication::topLevelWidgets()) {
                 if (top->inherits("QTipLabel") && top->isVisible())
                     return Shown{top->grab().toImage(), {top->rect().adjusted(4, 4, -4, -4)}};  // inside its border
             }
             return Shown{};
         },
         [&] { QToolTip::hideText(); }},
        {"drop-down list",
         [&] {
             combo.showPopup();
             // The list stands in a top-level window of its own, apart from the combo box; that
             // window is photographed.
             QWidget *popup = combo.view()->window();
             EXPECT_TRUE(QTest::qWaitForWindowExposed(popup, WAIT_MS));
             return Shown{photograph(popup), row_texts(combo.view(), combo.count(), popup)};
         },
         [&] { combo.hidePopup(); }},
    };

    for (const bool high_contrast : {false, true}) {
        // Set on the application so that it reaches the top-level popups too. The same widgets
        // serve both looks and are restyled here.
        qApp->setStyleSheet(theme::stylesheet(high_contrast));
        for (const auto &surface : surfaces) {
            SCOPED_TRACE(std::string(surface.name) + (high_contrast ? ", high contrast" : ", normal"));
            const Shown shown = surface.show();
            // Without a picture or areas there would be nothing to measure, and the ratio would
            // mean nothing.
            ASSERT_FALSE(shown.picture.isNull());
            ASSERT_FALSE(shown.texts.empty());
            const Reading reading = worst(shown.picture, shown.texts);
            std::printf("%s, %s look: %s\n", surface.name, high_contrast ? "high-contrast" : "normal",
                        describe(reading).c_str());
            EXPECT_GE(reading.ratio, WCAG_AA) << describe(reading);
            surface.hide();
        }
    }
    // The sheet belongs to the whole process; later tests start without it.
    qApp->setStyleSheet(QString());
}
