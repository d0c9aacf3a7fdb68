// Deleting on a real X screen: a click that comes while the window waits for
// the engine to let go of a file is handled after the wait, not during it and
// not lost; the question as it shows (a screenshot kept under
// build/test-artefacts).
#include "ui/mainwindow.h"

#include "core/settings.h"
#include "core/store.h"
#include "support/modals.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

constexpr int WAIT_MS = 15000;

// Calls `on_press` for every mouse press the watched object gets.
class PressWatch : public QObject
{
public:
    explicit PressWatch(std::function<void()> on_press) : _on_press(std::move(on_press)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            _on_press();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> _on_press;
};

std::unique_ptr<MediaWindow> shown_window(const QStringList &paths)
{
    settings::save_settings(json::Object());
    auto w = std::make_unique<MediaWindow>();
    if (w->player)
        player::set_prop(w->player, "ao", "null");
    w->shuffle_enabled = false;
    std::vector<store::PlaylistEntry> entries;
    for (const QString &path : paths)
        entries.push_back(store::make_entry(path));
    w->model->append_entries(std::move(entries));
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get(), 10000));
    QTest::qWait(600);  // the window's deferred first steps (its first focus raises it) are done
    return w;
}

}  // namespace

TEST(DeleteOnX, AClickDuringTheWaitIsHandledAfterIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    if (!testsupport::have_tool(QStringLiteral("xdotool")))
        GTEST_SKIP() << "xdotool is not installed";
    auto w = shown_window({testsupport::media_file("long.flac"), testsupport::media_file("tone.wav"),
                           testsupport::media_file("tagged.mp3")});
    ASSERT_NE(w->player, nullptr);
    w->play_index(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player::get_double(w->player, "time-pos").value.value_or(0) > 0; },
                                WAIT_MS));

    bool waiting = false;
    int presses = 0;
    int presses_during_wait = 0;
    PressWatch watch([&] {
        ++presses;
        presses_during_wait += waiting ? 1 : 0;
    });
    w->playlist->viewport()->installEventFilter(&watch);
    const QPoint target =
        w->playlist->viewport()->mapToGlobal(w->playlist->visualRect(w->model->index(2, 0)).center());
    bool clicked = false;
    QTimer::singleShot(100, w.get(), [&] {
        // Synchronous: the click is at the X server before the wait goes on.
        clicked = QProcess::execute(QStringLiteral("xdotool"),
                                    {"mousemove", QString::number(target.x()), QString::number(target.y()),
                                     "click", "1"})
                  == 0;
    });
    // The file plays on, so the wait runs to its limit.
    waiting = true;
    w->_wait_until_idle(1000);
    waiting = false;

    ASSERT_TRUE(clicked);
    EXPECT_EQ(presses_during_wait, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 1; }, WAIT_MS)) << "the click was lost";
    EXPECT_EQ(w->playlist->currentIndex().row(), 2);
    w->playlist->viewport()->removeEventFilter(&watch);
}

TEST(DeleteOnX, TheQuestionAsItShows)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath("Concert in the Park (live).mp3");
    ASSERT_TRUE(QFile::copy(testsupport::media_file("tagged.mp3"), file));
    auto w = shown_window({file});
    // The user's own Trash is left alone whatever the answer.
    w->system_calls.recycle_bin_available = [](const QString &) { return true; };
    bool deleted = false;
    w->system_calls.send_to_recycle_bin = [&deleted](const QString &, bool, quintptr) {
        deleted = true;
        return DeleteResult::Cancelled;
    };
    w->playlist->setCurrentIndex(w->model->index(0, 0));

    bool shot_taken = false;
    testsupport::answer_next_modal<CustomConfirmDialog>([&](CustomConfirmDialog *dialog) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, 10000));
        QTest::qWait(300);
        const QString shot = QStringLiteral(ORVO_BINARY_DIR "/test-artefacts/delete-question.png");
        QDir().mkpath(QStringLiteral(ORVO_BINARY_DIR "/test-artefacts"));
        shot_taken = w->screen()->grabWindow(0).save(shot);
        // Enter on the question answers No.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Return);
    });
    w->delete_selected_file();
    EXPECT_TRUE(shot_taken);
    EXPECT_FALSE(deleted);
}
