// Choosing rows in the list while tracks change, on a real X screen with a
// window manager, clicks and keys sent through the X server (xdotool): keys
// held at the change add nothing to the choice, rows chosen with Ctrl+click
// stay chosen through it, and Delete and Shift+Delete then act on them only;
// a double-click just as the track changes plays the row clicked.
#include "ui/mainwindow.h"

#include "support/modals.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"
#include "window_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

constexpr int WAIT_MS = 15000;

void xdo(const QStringList &args)
{
    const testsupport::ProgramRun run = testsupport::run_program(QStringLiteral("xdotool"), args);
    ASSERT_EQ(run.exit_code, 0) << run.err_text().toStdString();
}

// A key held down at the X server for the life of this object.
class HeldKey
{
public:
    explicit HeldKey(const char *key) : _key(QString::fromLatin1(key)) { xdo({"keydown", _key}); }
    ~HeldKey() { release(); }
    HeldKey(const HeldKey &) = delete;
    HeldKey &operator=(const HeldKey &) = delete;

    void release()
    {
        if (std::exchange(_held, false))
            xdo({"keyup", _key});
    }

private:
    QString _key;
    bool _held = true;
};

// Counts the left-button releases, and runs `at_first` at the first one.
class Releases : public QObject
{
public:
    explicit Releases(std::function<void()> at_first = {}) : _at_first(std::move(at_first)) {}
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && ++count == 1 && _at_first)
            _at_first();
        return false;
    }

private:
    std::function<void()> _at_first;
};

// The source rows the list's choice holds, ascending.
std::vector<int> chosen(const MediaWindow &w)
{
    std::vector<int> rows = w._selected_source_rows();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QPoint row_on_screen(const MediaWindow &w, int row)
{
    return w.playlist->viewport()->mapToGlobal(w.playlist->visualRect(w.model->index(row, 0)).center());
}

// Clicks a row through X (with whatever keys are held there) and waits until
// the click has reached the list.
void click_row(MediaWindow &w, int row)
{
    Releases releases;
    w.playlist->viewport()->installEventFilter(&releases);
    const QPoint at = row_on_screen(w, row);
    xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return releases.count > 0; }, WAIT_MS));
    w.playlist->viewport()->removeEventFilter(&releases);
}

// Copies of a long silent file, one per name, in `dir`.
QStringList long_files(const QTemporaryDir &dir, const QStringList &names)
{
    QStringList files;
    for (const QString &name : names) {
        files << dir.filePath(name);
        EXPECT_TRUE(QFile::copy(testsupport::media_file("long.flac"), files.back()));
    }
    return files;
}

// Lets the playing track end by itself a moment from now, and waits for the
// next row to play.
bool track_ends(MediaWindow &w, int next_row)
{
    const std::optional<double> length = player::get_double(w.player, "duration").value;
    if (!length || !player::command(w.player, {"seek", QString::number(*length - 0.3), "absolute"}).ok())
        return false;
    return QTest::qWaitFor([&] { return w.current_index() == next_row; }, WAIT_MS);
}

class ChoosingOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!testsupport::have_tool(QStringLiteral("xdotool")))
            GTEST_SKIP() << "xdotool is not installed";
    }

    // A shown, active window playing the first of copies of a long silent
    // file under these names.
    void start(const QStringList &names)
    {
        files = long_files(dir, names);
        w = windowsupport::playing_on_screen(files);
        ASSERT_NE(w->player, nullptr);
    }

    QTemporaryDir dir;
    QStringList files;
    std::unique_ptr<MediaWindow> w;
};

}  // namespace

TEST_F(ChoosingOnScreen, CtrlHeldAsTheTrackEndsAddsNothingToTheChoice)
{
    ASSERT_NO_FATAL_FAILURE(start({"a.flac", "b.flac", "c.flac"}));
    ASSERT_EQ(chosen(*w), std::vector<int>{0}) << "the list follows the playing row";

    // Held while the pointer moves over the list, on its way to a Ctrl+click.
    HeldKey ctrl("ctrl");
    const QPoint at = row_on_screen(*w, 2);
    xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::keyboardModifiers() == Qt::ControlModifier; }, WAIT_MS));
    ASSERT_TRUE(track_ends(*w, 1));
    EXPECT_EQ(chosen(*w), std::vector<int>{1});
    EXPECT_EQ(w->playlist->currentIndex().row(), 1);
    ctrl.release();
}

TEST_F(ChoosingOnScreen, RowsChosenWithCtrlClickAreWhatDeleteAndShiftDeleteTakeAfterTheTrackChanged)
{
    ASSERT_NO_FATAL_FAILURE(start({"a.flac", "b.flac", "c.flac", "d.flac", "e.flac", "f.flac"}));

    // Ctrl is still down when the track ends.
    click_row(*w, 2);
    HeldKey ctrl("ctrl");
    click_row(*w, 4);
    ASSERT_EQ(chosen(*w), (std::vector<int>{2, 4}));
    ASSERT_TRUE(track_ends(*w, 1));
    ctrl.release();
    EXPECT_EQ(chosen(*w), (std::vector<int>{2, 4}));

    // Shift+Delete asks about the two chosen files only.
    QString question;
    testsupport::answer_next_modal<CustomConfirmDialog>([&](CustomConfirmDialog *dialog) {
        question = dialog->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text();
        dialog->btn_no->click();
    });
    xdo({"key", "shift+Delete"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !question.isEmpty(); }, WAIT_MS));
    EXPECT_TRUE(question.contains("c.flac") && question.contains("e.flac")) << question.toStdString();
    EXPECT_FALSE(question.contains("b.flac")) << question.toStdString();
    EXPECT_TRUE(QFile::exists(files[2]) && QFile::exists(files[4]));

    // Delete takes those two rows off the list, and the track plays on.
    xdo({"key", "Delete"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->store.size() == 4; }, WAIT_MS));
    EXPECT_EQ(w->store.index_of(files[2]), -1);
    EXPECT_EQ(w->store.index_of(files[4]), -1);
    EXPECT_EQ(w->current_path(), files[1]);
    EXPECT_TRUE(windowsupport::plays(*w, files[1]));
}

TEST_F(ChoosingOnScreen, ADoubleClickAsTheTrackChangesPlaysTheRowClicked)
{
    ASSERT_NO_FATAL_FAILURE(start({"a.flac", "b.flac", "c.flac"}));

    // The playing row double-clicked, to start it again, just as the next
    // track comes (a media key between the two clicks).
    Releases next_comes([&] { w->next_track(); });
    w->playlist->viewport()->installEventFilter(&next_comes);
    QSignalSpy double_clicks(w->playlist, &QAbstractItemView::doubleClicked);
    const QPoint at = row_on_screen(*w, 0);
    xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    xdo({"click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return double_clicks.size() == 1 && next_comes.count == 2; }, WAIT_MS));
    w->playlist->viewport()->removeEventFilter(&next_comes);
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_TRUE(windowsupport::plays(*w, files[0]));
}
