// Deleting files from the window (offscreen, real engine with ao=null and
// vo=null): the playing file paused for the question, released and taken
// back; one file and several files to the Trash of a temporary home, to the
// Trash of a second drive, or for good on a drive without one; the removal
// of rows that follows; and the last playlist. Every question is answered
// by the test.
#include "ui/mainwindow.h"

#include "core/settings.h"
#include "platform/platform_win.h"
#include "support/drives.h"
#include "support/modals.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/ui.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <set>

// Readable QStrings in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

using testsupport::answer_next_modal;
using testsupport::Drive;
using testsupport::file_checksum;
using testsupport::home_env;
using testsupport::run_program;
using testsupport::trash_list;
using testsupport::trash_restore;

constexpr int WAIT_MS = 15000;

// ---- Helpers -----------------------------------------------------------------------

// What the question showed, and the state of things while it was open.
struct QuestionSeen {
    bool shown = false;
    QString title;
    QString message;
    QString yes;
    QString no;
    bool no_is_default = false;
    bool guarded = false;      // the window's modal guard was held
    bool engine_paused = false;
};

// Answers the next question with Yes or No; `before` runs first, while the
// question is still open (the list changing under it, a close arriving).
std::shared_ptr<QuestionSeen> answer_question(MediaWindow &w, bool yes, std::function<void()> before = {},
                                              QObject *context = qApp)
{
    auto seen = std::make_shared<QuestionSeen>();
    answer_next_modal<CustomConfirmDialog>([seen, &w, yes, before](CustomConfirmDialog *dialog) {
        seen->shown = true;
        seen->title = dialog->windowTitle();
        seen->message = dialog->findChild<QLabel *>(QStringLiteral("dialogMessage"))->text();
        seen->yes = dialog->btn_yes->text();
        seen->no = dialog->btn_no->text();
        seen->no_is_default = dialog->btn_no->isDefault();
        seen->guarded = w._dialog_active;
        seen->engine_paused = w.player && player::get_flag(w.player, "pause").value == true;
        if (before)
            before();
        (yes ? dialog->btn_yes : dialog->btn_no)->click();
    }, context);
    return seen;
}

// Answers the next message box with OK and keeps "title | text", until
// `context` goes.
std::shared_ptr<QString> answer_box(MediaWindow &w, QObject *context = qApp)
{
    auto seen = std::make_shared<QString>();
    answer_next_modal<QMessageBox>([seen, &w](QMessageBox *box) {
        *seen = box->windowTitle() + QStringLiteral(" | ") + box->text()
                + (w._dialog_active ? QString() : QStringLiteral(" (unguarded)"));
        box->accept();
    }, context);
    return seen;
}

// Makes a folder immutable for its life: nothing in it can be moved or deleted,
// not even by root.
class Immutable {
public:
    explicit Immutable(const QString &folder) : _folder(folder)
    {
        ok = run_program(QStringLiteral("chattr"), {QStringLiteral("+i"), _folder}).exit_code == 0;
    }
    ~Immutable() { run_program(QStringLiteral("chattr"), {QStringLiteral("-i"), _folder}); }
    Immutable(const Immutable &) = delete;
    Immutable &operator=(const Immutable &) = delete;
    bool ok = false;

private:
    QString _folder;
};

// A temporary home with its own Trash, and a window over a list of copies of
// the test media in it.
class DeleteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        home = QDir(root.path()).filePath(QStringLiteral("home"));
        music = QDir(home).filePath(QStringLiteral("Music"));
        ASSERT_TRUE(QDir().mkpath(music));
        _old_home = qgetenv("HOME");
        _old_data_home = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(home));
        qunsetenv("XDG_DATA_HOME");
        env = home_env(home);

        settings::save_settings(json::Object());
        settings::forget_positions();
        make_window();
    }

    // A window on the saved settings, as at a new start.
    void make_window()
    {
        w = std::make_unique<MediaWindow>();
        testsupport::watch_for_stuck_dialogs(w.get());
        if (w->player) {
            player::set_prop(w->player, "ao", "null");
            player::set_prop(w->player, "vo", "null");
        }
        w->shuffle_enabled = false;
        w->show();
        QApplication::setActiveWindow(w.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }

    void TearDown() override
    {
        w.reset();
        qputenv("HOME", _old_home);
        if (_old_data_home.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", _old_data_home);
    }

    // A copy of a test media file under `folder` (the music folder by default).
    QString copy(const QString &media, const QString &name, const QString &folder = {})
    {
        const QString dir = folder.isEmpty() ? music : folder;
        QDir().mkpath(dir);
        const QString path = QDir(dir).filePath(name);
        EXPECT_TRUE(QFile::copy(testsupport::media_file(media), path)) << path.toStdString();
        return path;
    }

    // Copies of tone.wav named `names`, put into the list in that order.
    QStringList list_of(const QStringList &names, const QString &folder = {})
    {
        QStringList paths;
        for (const QString &name : names)
            paths << copy(QStringLiteral("tone.wav"), name, folder);
        fill(paths);
        return paths;
    }

    void fill(const QStringList &paths)
    {
        std::vector<store::PlaylistEntry> entries;
        for (const QString &path : paths)
            entries.push_back(store::make_entry(path));
        w->model->append_entries(entries);
    }

    void select(std::initializer_list<int> rows)
    {
        QItemSelectionModel *selection = w->playlist->selectionModel();
        selection->clearSelection();
        w->playlist->setCurrentIndex(QModelIndex());
        for (const int row : rows)
            selection->select(w->model->index(row, 0), QItemSelectionModel::Select);
    }

    // Plays row `row` and waits until the engine's clock runs past `at` s. When the
    // engine still has this same file, another row plays first: the old file's clock
    // could be past `at` already and answer before the new load starts it from 0.
    bool playing_at(int row, double at = 0.0)
    {
        const QString path = w->store.path(row);
        if (at > 0 && player::get_text(w->player, "path").value == path) {
            int other = 0;
            while (other < w->store.size() && w->store.path(other) == path)
                ++other;
            if (other == w->store.size())
                return false;
            w->play_index(other);
            if (!plays(w->store.path(other)))
                return false;
        }
        w->play_index(row);
        if (at <= 0)
            return plays(path);
        QElapsedTimer since_seek;
        return QTest::qWaitFor(
            [&] {
                const std::optional<double> pos = player::get_double(w->player, "time-pos").value;
                if (player::get_text(w->player, "path").value == path && pos && *pos > at)
                    return true;
                // A seek under way is given half a second before the next.
                if ((!pos || *pos < at) && (!since_seek.isValid() || since_seek.elapsed() > 500)
                    && seek_to(path, at))
                    since_seek.start();
                return false;
            },
            WAIT_MS);
    }

    // A seek in the file that is loaded now (not the one before it).
    bool seek_to(const QString &path, double at)
    {
        return player::get_text(w->player, "path").value == path
               && player::get_flag(w->player, "seekable").value == true
               && player::command(w->player, {QStringLiteral("seek"), QString::number(at),
                                              QStringLiteral("absolute")})
                      .ok();
    }

    bool plays(const QString &path, double from = 0.0)
    {
        return QTest::qWaitFor(
            [&] {
                const std::optional<double> pos = player::get_double(w->player, "time-pos").value;
                return player::get_text(w->player, "path").value == path && pos && *pos > from;
            },
            WAIT_MS);
    }

    bool engine_paused() const { return player::get_flag(w->player, "pause").value == true; }
    bool engine_idle() const { return player::get_flag(w->player, "idle-active").value == true; }
    QString status() const { return w->status_label->text(); }
    QString play_state() const { return w->play_button->accessibleName(); }

    // The files of the list, as names, in order.
    QStringList names() const
    {
        QStringList out;
        for (const QString &path : w->files())
            out << QFileInfo(path).fileName();
        return out;
    }

    bool in_trash(const QString &path) { return trash_list(env, path).size() == 1; }

    QTemporaryDir root;
    QString home;
    QString music;
    QProcessEnvironment env;
    std::unique_ptr<MediaWindow> w;

private:
    QByteArray _old_home;
    QByteArray _old_data_home;
};

// The engine's clock while it runs, for a file that was taken back.
std::optional<double> position(MediaWindow &w)
{
    return player::get_double(w.player, "time-pos").value;
}

}  // namespace

// ---- Pausing, waiting and releasing -------------------------------------------------

TEST_F(DeleteTest, WithoutAnEngineNothingIsPausedOrWaitedForAndTheRoadStillWorks)
{
    w->_end_player();
    ASSERT_EQ(w->player, nullptr);
    w->_set_mpv_pause(true);
    EXPECT_FALSE(w->_pause_for_question());
    bool timer_ran = false;
    QTimer::singleShot(0, w.get(), [&] { timer_ran = true; });
    w->_wait_until_idle();
    EXPECT_FALSE(timer_ran) << "no event loop runs without an engine";

    // The playing row goes to the Trash and the next row becomes current.
    const QStringList paths = list_of({"a.wav", "b.wav"});
    w->play_index(0);
    select({0});
    const auto question = answer_question(*w, true);
    w->delete_selected_file();
    EXPECT_TRUE(question->shown);
    EXPECT_TRUE(in_trash(paths[0]));
    EXPECT_EQ(names(), QStringList({"b.wav"}));
    EXPECT_EQ(w->current_index(), 0);
}

TEST_F(DeleteTest, PauseForTheQuestionAndWaitForTheEngine)
{
    ASSERT_NE(w->player, nullptr);
    fill({copy("long.flac", "long.flac")});
    ASSERT_TRUE(playing_at(0));

    // Playing: paused, and said so; paused already: left alone.
    EXPECT_TRUE(w->_pause_for_question());
    EXPECT_TRUE(engine_paused());
    EXPECT_FALSE(w->_pause_for_question());
    EXPECT_TRUE(engine_paused());
    w->_set_mpv_pause(false);
    EXPECT_FALSE(engine_paused());

    // An engine that keeps its file: the wait ends at its limit, and timers
    // and queued calls go on meanwhile.
    bool queued_ran = false;
    QMetaObject::invokeMethod(w.get(), [&] { queued_ran = true; }, Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    w->_wait_until_idle(1000);
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(queued_ran);

    // An idle engine: no loop at all.
    player::command(w->player, {QStringLiteral("stop")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine_idle(); }, WAIT_MS));
    EXPECT_FALSE(w->_pause_for_question());
    bool timer_ran = false;
    QTimer::singleShot(0, w.get(), [&] { timer_ran = true; });
    w->_wait_until_idle();
    EXPECT_FALSE(timer_ran);
}

TEST_F(DeleteTest, ThePlayingFileIsDeletedOnlyOnceTheEngineHasLetGoOfIt)
{
    ASSERT_NE(w->player, nullptr);
    // An engine slow to let go of its file: after it stopped, it still says
    // it is busy the first three times it is asked.
    int looks_since_stop = 0;
    w->read_idle = [&] {
        player::Read<bool> read = player::get_flag(w->player, "idle-active");
        if (read.value == true && ++looks_since_stop <= 3)
            read.value = false;
        return read;
    };
    bool idle_when_deleted = false;
    w->system_calls.send_to_recycle_bin = [&](const QString &path, bool permanent, quintptr hwnd) {
        idle_when_deleted = looks_since_stop > 3;
        return platform_win::send_to_recycle_bin(path, permanent, hwnd);
    };
    // One file, and the playing one among several.
    for (const std::initializer_list<int> rows : {std::initializer_list<int>{0}, {0, 1}}) {
        SCOPED_TRACE(rows.size());
        w->model->clear();
        fill({copy("long.flac", QStringLiteral("long%1.flac").arg(rows.size())),
              copy("tone.wav", QStringLiteral("tone%1.wav").arg(rows.size()))});
        ASSERT_TRUE(playing_at(0));
        looks_since_stop = 0;
        idle_when_deleted = false;
        select(rows);
        answer_question(*w, true);
        w->delete_selected_file();
        EXPECT_TRUE(idle_when_deleted);
        EXPECT_GT(looks_since_stop, 3);
        EXPECT_EQ(w->files().size(), 2 - qsizetype(rows.size()));
    }
}

TEST_F(DeleteTest, AnEngineThatRefusesEverythingIsOnlyLogged)
{
    ASSERT_NE(w->player, nullptr);
    const testsupport::LogCapture log;
    // An engine handle that was never initialised refuses every call.
    mpv_handle *const real = w->player;
    mpv_handle *const refusing = player::mpv()->create();
    ASSERT_NE(refusing, nullptr);
    w->player = refusing;
    w->_set_mpv_pause(true);
    const bool was_playing = w->_pause_for_question();
    bool timer_ran = false;
    QTimer::singleShot(0, w.get(), [&] { timer_ran = true; });
    w->_wait_until_idle();  // a state that cannot be read counts as idle
    w->player = real;
    player::mpv()->terminate_destroy(refusing);

    EXPECT_FALSE(was_playing);
    EXPECT_FALSE(timer_ran);
    EXPECT_TRUE(log.text().contains("ERROR Could not pause before delete"));
}

// ---- One file -----------------------------------------------------------------------

TEST_F(DeleteTest, AnotherFilePlaysOnWhateverTheAnswerAndTheOutcome)
{
    ASSERT_NE(w->player, nullptr);
    const QString playing = copy("long.flac", "long.flac");
    const QString target = copy("tagged.mp3", "target.mp3", QDir(music).filePath("locked"));
    const QByteArray sum = file_checksum(target);
    const struct {
        const char *name;
        bool yes;
        std::optional<DeleteResult> answer;  // what the system says; none: the real call
        bool lock;                           // the folder refuses the move
        QString status;
        QString box;
    } cases[] = {
        {"no", false, {}, false, "Playing: long.flac", {}},
        {"cancelled", true, DeleteResult::Cancelled, false, "Not deleted: target.mp3", {}},
        {"failed", true, {}, true, "Could not delete: target.mp3",
         "Delete Error | Could not delete this file. It was not changed:\n" + target},
        {"sent", true, {}, false, "File sent to Trash: target.mp3", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        w->model->clear();
        fill({playing, target});
        w->queue = QStringList{"/elsewhere/x.mp3", target};
        ASSERT_TRUE(playing_at(0));
        select({1});
        w->system_calls.send_to_recycle_bin = ui::SystemCalls().send_to_recycle_bin;
        if (c.answer) {
            w->system_calls.send_to_recycle_bin = [answer = *c.answer](const QString &, bool, quintptr) { return answer; };
        }
        std::optional<Immutable> lock;
        if (c.lock) {
            lock.emplace(QFileInfo(target).path());
            ASSERT_TRUE(lock->ok);
        }
        QObject round;
        const auto question = answer_question(*w, c.yes, {}, &round);
        const auto box = answer_box(*w, &round);
        w->delete_selected_file();
        lock.reset();

        EXPECT_TRUE(question->engine_paused);
        EXPECT_TRUE(question->guarded);
        EXPECT_EQ(question->title, "Delete File");
        EXPECT_EQ(question->message,
                  "Send this file to the Trash?\n\ntarget.mp3\n\nYou can restore it from the Trash later.");
        EXPECT_EQ(question->yes, "Yes, to Trash");
        EXPECT_EQ(question->no, "No");
        EXPECT_TRUE(question->no_is_default);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(*box, c.box);
        // The other file plays on from where it was.
        EXPECT_FALSE(engine_paused());
        EXPECT_EQ(play_state(), "Pause");
        EXPECT_EQ(w->current_index(), 0);
        EXPECT_TRUE(plays(playing));
        if (status().startsWith("File sent")) {
            EXPECT_EQ(names(), QStringList({"long.flac"}));
            EXPECT_EQ(w->queue, QStringList({"/elsewhere/x.mp3"}));
            EXPECT_FALSE(QFileInfo::exists(target));
            const QStringList listed = trash_list(env, target);
            ASSERT_EQ(listed.size(), 1);
            EXPECT_EQ(listed[0].mid(20), target);
            const testsupport::ProgramRun restored = trash_restore(env, QFileInfo(target).path());
            EXPECT_EQ(restored.exit_code, 0) << restored.err_text().toStdString();
        } else {
            EXPECT_EQ(names(), QStringList({"long.flac", "target.mp3"}));
            EXPECT_EQ(w->queue.size(), 2);
            EXPECT_TRUE(trash_list(env, target).isEmpty());
        }
        EXPECT_EQ(file_checksum(target), sum);  // untouched, or back byte for byte
        QApplication::processEvents();
    }
}

TEST_F(DeleteTest, ThePlayingFileIsReleasedAndGoesOnOrComesBack)
{
    ASSERT_NE(w->player, nullptr);
    const QString next = copy("tone.wav", "next.wav");
    const struct {
        const char *name;
        double at;       // where it plays when the question opens
        bool paused;     // paused before the question
        bool fail;       // the folder refuses the move
        std::optional<DeleteResult> answer;
    } cases[] = {
        {"deleted while playing", 100, false, false, {}},
        {"deleted while paused", 100, true, false, {}},
        {"failed while playing", 100, false, true, {}},
        {"failed while paused", 100, true, true, {}},
        {"cancelled while playing", 100, false, false, DeleteResult::Cancelled},
        {"failed while paused at the start", 0, true, true, {}},
    };
    const QString locked = QDir(music).filePath("locked");
    int made = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // At its start a PCM file stands at exactly 0; a FLAC one not always.
        const QString target = c.at > 0 ? copy("long.flac", QStringLiteral("long%1.flac").arg(made++), locked)
                                         : copy("tone.wav", QStringLiteral("tone%1.wav").arg(made++), locked);
        const QByteArray sum = file_checksum(target);
        w->model->clear();
        fill({target, next});
        if (c.at > 0) {
            ASSERT_TRUE(playing_at(0, c.at));
        } else {
            // Loaded paused, so it stands at its very start.
            w->_set_mpv_pause(true);
            ASSERT_TRUE(player::command(w->player, {QStringLiteral("loadfile"), target}).ok());
            w->set_current_index(0);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return player::get_text(w->player, "path").value == target && position(*w) == 0.0; },
                WAIT_MS));
        }
        if (c.paused && !engine_paused()) {
            w->play_or_resume();
            ASSERT_TRUE(engine_paused());
        }
        select({0});
        std::optional<Immutable> lock;
        if (c.fail) {
            lock.emplace(QFileInfo(target).path());
            ASSERT_TRUE(lock->ok);
        }
        // The engine has let go of the file when the system is asked.
        bool released = false;
        w->system_calls.send_to_recycle_bin = [&](const QString &path, bool permanent, quintptr hwnd) {
            released = engine_idle();
            return c.answer ? *c.answer : platform_win::send_to_recycle_bin(path, permanent, hwnd);
        };
        QObject round;
        const auto question = answer_question(*w, true, {}, &round);
        const auto box = answer_box(*w, &round);
        w->delete_selected_file();
        lock.reset();

        EXPECT_TRUE(question->engine_paused);
        EXPECT_TRUE(released);
        if (!c.fail && !c.answer) {
            // Gone, and the next row plays.
            EXPECT_TRUE(in_trash(target));
            EXPECT_EQ(names(), QStringList({"next.wav"}));
            EXPECT_EQ(status(), "Playing: next.wav");
            EXPECT_TRUE(plays(next));
            continue;
        }
        EXPECT_EQ(file_checksum(target), sum);
        EXPECT_EQ(names(), QStringList({QFileInfo(target).fileName(), "next.wav"}));
        EXPECT_EQ(box->isEmpty(), !c.fail);
        if (c.at == 0) {
            EXPECT_TRUE(engine_idle()) << "not loaded again";
            continue;
        }
        // Back at its place, paused again when it was paused.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return player::get_text(w->player, "path").value == target && position(*w).value_or(0) > 99; },
            WAIT_MS));
        EXPECT_EQ(engine_paused(), c.paused);
        EXPECT_EQ(play_state(), c.paused ? "Play" : "Pause");
        EXPECT_EQ(w->current_index(), 0);
    }

    // Another file started while the engine was released (files handed over
    // meanwhile): it plays on, the kept file is not taken back over it.
    w->model->clear();
    fill({copy("long.flac", "kept.flac"), next});
    ASSERT_TRUE(playing_at(0, 100));
    select({0});
    w->system_calls.send_to_recycle_bin = [&](const QString &, bool, quintptr) {
        w->play_index(1);
        return DeleteResult::Cancelled;
    };
    answer_question(*w, true);
    w->delete_selected_file();
    EXPECT_EQ(w->current_index(), 1);
    EXPECT_TRUE(plays(next));
}

TEST_F(DeleteTest, OneFileEdgeCases)
{
    ASSERT_NE(w->player, nullptr);
    // Nothing selected and no current row: a warning, nothing else.
    {
        const auto box = answer_box(*w);
        w->delete_selected_file();
        EXPECT_EQ(*box, "Delete File | Please select a file in the playlist to delete.");
    }

    const QStringList paths = list_of({"a.wav", "b.wav", "c.wav", "d.wav"});
    const QByteArray sum = file_checksum(paths[1]);

    // Deleted outside the program: no question, the row stays.
    QFile::rename(paths[1], paths[1] + ".away");
    select({1});
    w->delete_selected_file();
    EXPECT_EQ(status(), "File no longer exists.");
    EXPECT_EQ(names().size(), 4);
    QFile::rename(paths[1] + ".away", paths[1]);

    // Enter answers No.
    answer_next_modal<CustomConfirmDialog>([](CustomConfirmDialog *dialog) {
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    select({1});
    w->delete_selected_file();
    EXPECT_EQ(file_checksum(paths[1]), sum);
    EXPECT_EQ(names().size(), 4);

    // The row left the list while the question was open: nothing is deleted.
    select({1});
    auto question = answer_question(*w, true, [&] { w->model->remove_source(1); });
    w->delete_selected_file();
    EXPECT_EQ(status(), "The selected file is no longer in the playlist.");
    EXPECT_EQ(file_checksum(paths[1]), sum);
    EXPECT_EQ(names(), QStringList({"a.wav", "c.wav", "d.wav"}));
    fill({paths[1]});  // a, c, d, b

    // A sort during the question and another one before the removal: the row
    // of the deleted path goes, and only that one.
    select({3});
    const std::vector<int> reverse{3, 2, 1, 0};
    question = answer_question(*w, true, [&] { w->model->reorder(reverse); });  // b, d, c, a
    w->system_calls.send_to_recycle_bin = [&](const QString &path, bool permanent, quintptr hwnd) {
        w->model->reorder(std::vector<int>{1, 2, 0, 3});  // d, c, b, a
        return platform_win::send_to_recycle_bin(path, permanent, hwnd);
    };
    w->delete_selected_file();
    EXPECT_EQ(status(), "File sent to Trash: b.wav");
    EXPECT_EQ(names(), QStringList({"d.wav", "c.wav", "a.wav"}));
    EXPECT_TRUE(in_trash(paths[1]));
    w->system_calls.send_to_recycle_bin = ui::SystemCalls().send_to_recycle_bin;

    // In fullscreen the focus goes back to the video after the question.
    w->_is_fullscreen = true;
    w->search_edit->setFocus();
    ASSERT_EQ(w->focusWidget(), w->search_edit);
    select({0});
    question = answer_question(*w, false);
    w->delete_selected_file();
    w->_is_fullscreen = false;
    w->hide_timer->stop();
    EXPECT_TRUE(question->shown);
    // The window's focus widget: offscreen, the window is not made active
    // again when the question closes.
    EXPECT_EQ(w->focusWidget(), w->video);
    EXPECT_TRUE(w->video->hasMouseTracking());
}

// ---- A close while a deletion runs --------------------------------------------------

TEST_F(DeleteTest, ACloseDuringTheDeletionWaitsForItsEnd)
{
    // A close during the system call (as one that arrives during the wait
    // for the engine): the deletion goes on, then the window closes.
    ASSERT_NE(w->player, nullptr);
    const QStringList paths = {copy("long.flac", "a.flac"), copy("long.flac", "b.flac")};
    fill({paths[0], paths[1]});
    ASSERT_TRUE(playing_at(0));
    select({0});
    bool engine_kept = false;
    const auto question = answer_question(*w, true);
    w->system_calls.send_to_recycle_bin = [&](const QString &path, bool permanent, quintptr hwnd) {
        w->close();
        engine_kept = w->player && !w->_closing;
        return platform_win::send_to_recycle_bin(path, permanent, hwnd);
    };
    w->delete_selected_file();
    EXPECT_TRUE(engine_kept);
    EXPECT_EQ(status(), "Playing: b.flac");
    EXPECT_FALSE(QFileInfo::exists(paths[0]));
    // The close comes once the deletion is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->_closing; }, WAIT_MS));
    EXPECT_EQ(w->player, nullptr);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(DeleteTest, ACloseWhileTheQuestionIsOpenTakesItAsNoAndClosesAtOnce)
{
    // A closing signal (a logout, systemd's stop) while the question waits
    // for an answer that may never come: nothing is deleted, and the window
    // saves the place the question paused at and closes, without waiting
    // for the user and without playing on first.
    ASSERT_NE(w->player, nullptr);
    w->settings.resume_long_files = true;
    const QStringList paths = {copy("long.flac", "a.flac"), copy("long.flac", "b.flac")};
    fill({paths[0], paths[1]});
    ASSERT_TRUE(playing_at(0, 300));
    select({0});
    bool engine_kept = false;
    std::optional<double> asked_at;
    std::optional<bool> paused_at_close;
    QObject::connect(w.get(), &MediaWindow::closing_saved, w.get(),
            [&] { paused_at_close = player::get_flag(w->player, "pause").value; });
    answer_next_modal<CustomConfirmDialog>([&](CustomConfirmDialog *dialog) {
        asked_at = player::get_double(w->player, "time-pos").value;
        w->close();
        engine_kept = w->player && !w->_closing;
        // A question the close left open is answered Yes a little later.
        if (dialog->isVisible())
            QTimer::singleShot(3000, dialog, [dialog] { dialog->btn_yes->click(); });
    });
    w->delete_selected_file();
    EXPECT_TRUE(engine_kept);
    EXPECT_TRUE(QFileInfo::exists(paths[0]));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->_closing; }, WAIT_MS));
    EXPECT_EQ(w->player, nullptr);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(paused_at_close, true);
    ASSERT_TRUE(asked_at.has_value());
    const logic::ResumeTable kept = settings::load_positions();
    const json::Value *place = kept.find(player::resume_key(paths[0], QDir::currentPath()));
    ASSERT_NE(place, nullptr);
    EXPECT_NEAR(double(place->as_array().at(0).as_int()), *asked_at, 1.5);
}

// ---- Several files ------------------------------------------------------------------

TEST_F(DeleteTest, SeveralFilesQuestionSummaryAndErrorBox)
{
    const QStringList paths = list_of({"1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav", "7.wav"});
    QList<QByteArray> sums;
    for (const QString &path : paths)
        sums << file_checksum(path);

    // Answered No: the names of five, then the count of the rest.
    select({0, 1, 2, 3, 4, 5, 6});
    auto question = answer_question(*w, false);
    w->delete_selected_file();
    EXPECT_EQ(question->title, "Delete 7 Files");
    EXPECT_EQ(question->message, "Send these 7 files to the Trash?\n\n1.wav\n2.wav\n3.wav\n4.wav\n5.wav\n... and 2 "
                                 "more\n\nYou can restore them from the Trash later.");
    EXPECT_EQ(question->yes, "Yes, to Trash");
    EXPECT_EQ(question->no, "No");
    EXPECT_TRUE(question->no_is_default);
    EXPECT_TRUE(question->guarded);

    // Two to the Trash, one failing, one for good (its drive has no Trash), a
    // cancel on the fifth: the two after it are not tried.
    w->system_calls.recycle_bin_available = [&](const QString &path) { return path != paths[3]; };
    QStringList tried;
    w->system_calls.send_to_recycle_bin = [&](const QString &path, bool permanent, quintptr hwnd) {
        tried << QFileInfo(path).fileName() + (permanent ? "!" : "");
        if (path == paths[2])
            return DeleteResult::Failed;
        if (path == paths[4])
            return DeleteResult::Cancelled;
        return platform_win::send_to_recycle_bin(path, permanent, hwnd);
    };
    w->queue = QStringList{paths[1], paths[5]};
    select({0, 1, 2, 3, 4, 5, 6});
    question = answer_question(*w, true);
    auto box = answer_box(*w);
    w->delete_selected_file();
    EXPECT_EQ(question->title, "Delete 7 Files?");
    EXPECT_EQ(question->message,
              "1 of these 7 files are on a drive with no Trash (for example a USB stick, memory card or network "
              "drive). They will be deleted PERMANENTLY and cannot be restored. The others go to the Trash.\n\n"
              "1.wav\n2.wav\n3.wav\n4.wav\n5.wav\n... and 2 more\n\nDelete them anyway?");
    EXPECT_EQ(question->yes, "Yes, delete");
    EXPECT_EQ(tried, QStringList({"1.wav", "2.wav", "3.wav", "4.wav!", "5.wav"}));
    EXPECT_EQ(status(), "Files: 2 sent to the Trash, 1 deleted permanently, 3 not deleted (cancelled), 1 could not be "
                        "deleted");
    EXPECT_EQ(*box, "Delete Error | Could not delete 1 of the files. They were not changed:\n\n" + paths[2]);
    EXPECT_EQ(names(), QStringList({"3.wav", "5.wav", "6.wav", "7.wav"}));
    EXPECT_EQ(w->queue, QStringList({paths[5]}));
    EXPECT_TRUE(in_trash(paths[0]));
    EXPECT_TRUE(in_trash(paths[1]));
    EXPECT_FALSE(QFileInfo::exists(paths[3]));
    EXPECT_TRUE(trash_list(env, paths[3]).isEmpty());
    for (const int i : {2, 4, 5, 6})
        EXPECT_EQ(file_checksum(paths[i]), sums[i]) << i;

    // Six failures: five paths in the box, then the count of the rest.
    const QStringList more = list_of({"8.wav", "9.wav", "10.wav"});
    w->system_calls.recycle_bin_available = ui::SystemCalls().recycle_bin_available;
    w->system_calls.send_to_recycle_bin = [](const QString &, bool, quintptr) { return DeleteResult::Failed; };
    select({0, 1, 2, 3, 4, 5, 6});
    question = answer_question(*w, true);
    box = answer_box(*w);
    w->delete_selected_file();
    EXPECT_EQ(question->title, "Delete 7 Files");
    EXPECT_EQ(status(), "Files: 7 could not be deleted");
    EXPECT_EQ(*box, "Delete Error | Could not delete 7 of the files. They were not changed:\n\n"
                        + QStringList({paths[2], paths[4], paths[5], paths[6], more[0]}).join('\n')
                        + "\n... and 2 more");

    // Exactly five: every name and every path, and no count of the rest.
    select({0, 1, 2, 3, 4});
    question = answer_question(*w, true);
    box = answer_box(*w);
    w->delete_selected_file();
    EXPECT_EQ(question->message,
              "Send these 5 files to the Trash?\n\n3.wav\n5.wav\n6.wav\n7.wav\n8.wav\n\nYou can restore them from "
              "the Trash later.");
    EXPECT_EQ(*box, "Delete Error | Could not delete 5 of the files. They were not changed:\n\n"
                        + QStringList({paths[2], paths[4], paths[5], paths[6], more[0]}).join('\n'));

    // A cancel on the first file: nothing is deleted.
    w->system_calls.send_to_recycle_bin = [](const QString &, bool, quintptr) { return DeleteResult::Cancelled; };
    select({0, 1, 2});
    answer_question(*w, true);
    w->delete_selected_file();
    EXPECT_EQ(status(), "Files: 3 not deleted (cancelled)");
    EXPECT_EQ(names().size(), 7);

    // Files gone from the disk are left out; with none left there is no question.
    QFile::remove(paths[2]);
    QFile::remove(paths[4]);
    select({0, 1});
    w->delete_selected_file();
    EXPECT_EQ(status(), "These files no longer exist.");
    select({0, 1, 2});
    question = answer_question(*w, false);
    w->delete_selected_file();
    EXPECT_EQ(question->title, "Delete 1 Files");
    EXPECT_EQ(question->message,
              "Send these 1 files to the Trash?\n\n6.wav\n\nYou can restore them from the Trash later.");
}

TEST_F(DeleteTest, SeveralFilesWithThePlayingOne)
{
    ASSERT_NE(w->player, nullptr);
    const QString locked = QDir(music).filePath("locked");
    const QStringList paths = {copy("tone.wav", "a.wav"), copy("long.flac", "b.flac", locked),
                               copy("tone.wav", "c.wav"), copy("tone.wav", "d.wav")};
    const QByteArray sum = file_checksum(paths[1]);
    const struct {
        const char *name;
        std::initializer_list<int> rows;
        bool fail;
        bool cancel;  // the system's own question for the first file is cancelled
        QStringList left;
        QString status;
        QString playing;  // what plays afterwards
        double from;
    } cases[] = {
        // b plays: it goes with c, and d (the row after them) plays.
        {"deleted", {1, 2}, false, false, {"a.wav", "d.wav"}, "Files: 2 sent to the Trash", "d.wav", 0},
        // b cannot go: it comes back at its place; c goes.
        {"failed", {1, 2}, true, false, {"a.wav", "b.flac", "d.wav"},
         "Files: 1 sent to the Trash, 1 could not be deleted", "b.flac", 99},
        // Cancelled at b, the first: nothing goes, b comes back at its place.
        {"cancelled", {1, 2}, false, true, {"a.wav", "b.flac", "c.wav", "d.wav"}, "Files: 2 not deleted (cancelled)",
         "b.flac", 99},
        // Not among them: paused for the question, then on.
        {"not among", {0, 3}, false, false, {"b.flac", "c.wav"}, "Files: 2 sent to the Trash", "b.flac", 99},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &path : paths) {
            if (!QFileInfo::exists(path))
                QFile::copy(testsupport::media_file(path.endsWith(".flac") ? "long.flac" : "tone.wav"), path);
        }
        w->model->clear();
        fill(paths);
        ASSERT_TRUE(playing_at(1, 100));
        select(c.rows);
        std::optional<Immutable> lock;
        if (c.fail) {
            lock.emplace(locked);
            ASSERT_TRUE(lock->ok);
        }
        w->system_calls.send_to_recycle_bin = ui::SystemCalls().send_to_recycle_bin;
        if (c.cancel)
            w->system_calls.send_to_recycle_bin = [](const QString &, bool, quintptr) { return DeleteResult::Cancelled; };
        QSignalSpy resets(w->model, &QAbstractItemModel::modelReset);
        QSignalSpy removals(w->model, &QAbstractItemModel::rowsRemoved);
        QObject round;
        const auto question = answer_question(*w, true, {}, &round);
        const auto box = answer_box(*w, &round);
        w->delete_selected_file();
        lock.reset();
        EXPECT_TRUE(question->engine_paused);
        EXPECT_EQ(names(), c.left);
        EXPECT_EQ(resets.count() + removals.count(), c.cancel ? 0 : 1) << "the rows go in one step";
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(box->isEmpty(), !c.fail);
        const QString now = QDir(c.playing == "b.flac" ? locked : music).filePath(c.playing);
        EXPECT_TRUE(plays(now, c.from));
        EXPECT_FALSE(engine_paused());
        EXPECT_EQ(w->current_path(), now);
        if (c.fail) {
            EXPECT_EQ(file_checksum(paths[1]), sum);
        }
    }
}

// ---- A second drive -------------------------------------------------------------------

TEST_F(DeleteTest, DrivesWithAndWithoutATrash)
{
    const Drive stick(QDir(root.path()).filePath("ext4"), QStringLiteral("ext4"));
    if (!stick.mounted)
        GTEST_SKIP() << "no second drive: " << stick.error.toStdString();
    const Drive memory(QDir(root.path()).filePath("tmpfs"), QStringLiteral("tmpfs"));
    if (!memory.mounted)
        GTEST_SKIP() << "no memory drive: " << memory.error.toStdString();
    const QString on_stick = copy("tagged.mp3", "song.mp3", stick.dir + "/Music");
    const QString in_memory = copy("tagged.mp3", "memo.mp3", memory.dir);
    const QByteArray sum = file_checksum(on_stick);

    // A No leaves the stick as it was: asking made no Trash folder on it.
    fill({on_stick, in_memory});
    select({0});
    auto question = answer_question(*w, false);
    w->delete_selected_file();
    EXPECT_EQ(question->title, "Delete File");
    EXPECT_TRUE(QFileInfo::exists(on_stick));
    EXPECT_FALSE(QFileInfo::exists(stick.dir + "/.Trash-0"));

    // The stick's own Trash, made by the move, restored byte for byte.
    select({0});
    question = answer_question(*w, true);
    w->delete_selected_file();
    EXPECT_EQ(question->title, "Delete File");
    EXPECT_EQ(status(), "File sent to Trash: song.mp3");
    EXPECT_TRUE(QFileInfo::exists(stick.dir + "/.Trash-0/files/song.mp3"));
    const QStringList listed = trash_list(env, stick.dir);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].mid(20), on_stick);
    ASSERT_EQ(trash_restore(env, stick.dir + "/Music").exit_code, 0);
    EXPECT_EQ(file_checksum(on_stick), sum);

    // A memory drive has none: the question says so, and the file goes for good.
    select({0});
    question = answer_question(*w, true);
    w->delete_selected_file();
    EXPECT_EQ(question->title, "Delete File Permanently?");
    EXPECT_EQ(question->message,
              "This drive has no Trash (for example a USB stick, memory card or network drive).\n\nThe file will be "
              "deleted PERMANENTLY and cannot be restored:\n\nmemo.mp3\n\nDelete it anyway?");
    EXPECT_EQ(question->yes, "Yes, delete");
    EXPECT_EQ(status(), "File deleted permanently: memo.mp3");
    EXPECT_FALSE(QFileInfo::exists(in_memory));
    EXPECT_TRUE(trash_list(env, memory.dir).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(memory.dir + "/.Trash-0"));

    // Several: two with a Trash (home and stick) and one without.
    w->model->clear();
    const QString in_home = copy("tone.wav", "home.wav");
    const QString memo = copy("tone.wav", "memo.wav", memory.dir);
    fill({in_home, on_stick, memo});
    select({0, 1, 2});
    question = answer_question(*w, true);
    w->delete_selected_file();
    EXPECT_EQ(question->title, "Delete 3 Files?");
    EXPECT_TRUE(question->message.startsWith("1 of these 3 files are on a drive with no Trash ("));
    EXPECT_EQ(status(), "Files: 2 sent to the Trash, 1 deleted permanently");
    EXPECT_TRUE(w->files().isEmpty());
    EXPECT_EQ(trash_list(env, in_home).size(), 1);
    EXPECT_EQ(trash_list(env, on_stick).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(memo));
    ASSERT_EQ(trash_restore(env, stick.dir + "/Music").exit_code, 0);
    EXPECT_EQ(file_checksum(on_stick), sum);

    // Three without a Trash.
    const QStringList three = list_of({"x.wav", "y.wav", "z.wav"}, memory.dir);
    select({0, 1, 2});
    question = answer_question(*w, true);
    w->delete_selected_file();
    EXPECT_EQ(question->title, "Delete 3 Files Permanently?");
    EXPECT_TRUE(question->message.startsWith("These 3 files are on a drive with no Trash ("));
    EXPECT_EQ(question->yes, "Yes, delete");
    EXPECT_EQ(status(), "Files: 3 deleted permanently");
    for (const QString &path : three)
        EXPECT_FALSE(QFileInfo::exists(path));
}

// ---- Removing rows --------------------------------------------------------------------

TEST_F(DeleteTest, RemovedRowsAndWhatPlaysAfterThePlayingOne)
{
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << QStringLiteral("/m/%1.mp3").arg(i);
    w->_end_player();  // rows only: no files behind them
    const struct {
        const char *name;
        int playing;
        std::vector<int> removed;
        QStringList queue;
        bool shuffle;
        int now;              // the playing row afterwards
        QString now_path;     // and its file
    } cases[] = {
        {"the row after them plays", 6, {7, 2, 6, 5, 6}, {}, false, 4, "/m/8.mp3"},
        {"playing row not among them", 6, {2, 5}, {}, false, 4, "/m/6.mp3"},
        {"the last row: the first", 9, {9}, {}, false, 0, "/m/0.mp3"},
        {"with all after it: the first", 7, {7, 8, 9}, {}, false, 0, "/m/0.mp3"},
        {"the queue first", 3, {3}, {"/gone.mp3", "/m/7.mp3"}, false, 6, "/m/7.mp3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        w->model->clear();
        fill(ten);
        w->shuffle_enabled = c.shuffle;
        w->play_index(c.playing);
        w->queue = c.queue;
        const int removed = w->_remove_rows(c.removed, false);
        EXPECT_EQ(removed, int(std::set<int>(c.removed.begin(), c.removed.end()).size()));
        EXPECT_EQ(w->current_index(), c.now);
        EXPECT_EQ(w->current_path(), c.now_path);
        EXPECT_TRUE(w->queue.isEmpty() || !w->queue.contains("/m/7.mp3"));
    }

    // With shuffle on another row is picked; every row gone: the welcome screen.
    w->model->clear();
    fill(ten);
    w->shuffle_enabled = true;
    w->play_index(4);
    w->_remove_rows({4});
    EXPECT_GE(w->current_index(), 0);
    EXPECT_NE(w->current_path(), "/m/4.mp3");
    std::vector<int> all(9);
    std::iota(all.begin(), all.end(), 0);
    w->_remove_rows(all);
    EXPECT_EQ(status(), "Removed 9 items from the list (the files are kept)");
    EXPECT_TRUE(w->welcome_widget->isVisible());
    EXPECT_EQ(play_state(), "Play");
    EXPECT_EQ(w->progress_slider->maximum(), 1);
    EXPECT_EQ(w->current_index(), -1);

    // Counts without separators.
    QStringList many;
    for (int i = 0; i < 1300; ++i)
        many << QStringLiteral("/n/%1.mp3").arg(i);
    fill(many);
    std::vector<int> rows(1204);
    std::iota(rows.begin(), rows.end(), 50);
    w->_remove_rows(rows);
    EXPECT_EQ(status(), "Removed 1204 items from the list (the files are kept)");
    EXPECT_EQ(w->store.size(), 96);
}

// ---- The last playlist ------------------------------------------------------------------

TEST_F(DeleteTest, TheLastPlaylistIsSavedAtCloseAndForgottenWhenTurnedOff)
{
    const QString saved = settings::last_playlist_path();
    QFile::remove(saved);
    const auto saved_text = [&] {
        QFile file(saved);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };

    w->set_restore_playlist(true);
    EXPECT_EQ(status(), "ORVO will open the last playlist when it starts (after the window is ready).");
    EXPECT_TRUE(settings::effective_settings(settings::load_settings()).restore_playlist);

    // Saved whole and in list order, whatever the search shows.
    fill({"/m/b.mp3", "/m/a.mp3", "/m/c.mp3"});
    w->model->set_filter("a");
    w->close();
    EXPECT_EQ(saved_text(), "#EXTM3U\n/m/b.mp3\n/m/a.mp3\n/m/c.mp3\n");

    // An empty list at the next close leaves the file of the one before.
    make_window();
    EXPECT_TRUE(w->settings.restore_playlist);
    w->close();
    EXPECT_EQ(saved_text(), "#EXTM3U\n/m/b.mp3\n/m/a.mp3\n/m/c.mp3\n");

    // Turned off: deleted, and only then said so.
    make_window();
    w->set_restore_playlist(false);
    EXPECT_EQ(status(), "ORVO starts with an empty playlist again; the saved playlist was deleted.");
    EXPECT_FALSE(QFileInfo::exists(saved));
    EXPECT_FALSE(settings::effective_settings(settings::load_settings()).restore_playlist);
    w->set_restore_playlist(false);
    EXPECT_EQ(status(), "ORVO starts with an empty playlist again.");
    ASSERT_TRUE(QDir().mkpath(saved));  // something that cannot be removed as a file
    w->set_restore_playlist(false);
    EXPECT_EQ(status(), "ORVO starts with an empty playlist again; the saved playlist could not be deleted.");
    QDir(saved).removeRecursively();

    // Off: nothing is written at close.
    fill({"/m/a.mp3"});
    w->close();
    EXPECT_FALSE(QFileInfo::exists(saved));
}

TEST_F(DeleteTest, TheLastPlaylistKeepsAnAlbumListedAsItsCueSheet)
{
    // A folder as the user adds it: two songs and an album kept as one file
    // with its sheet (listed once, as the sheet).
    const QString album = QDir(music).filePath(QStringLiteral("Album"));
    const QStringList files = {copy("tone.wav", "01 first.wav", album), copy("tagged.flac", "Album.flac", album),
                               copy("tone.wav", "03 last.wav", album)};
    {
        QFile sheet(QDir(album).filePath("Album.cue"));
        ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
        sheet.write("FILE \"Album.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    }
    const QStringList rows = {files[0], files[2], QDir(album).filePath("Album.cue")};  // in natural order
    const auto settled = [&] { return !w->_scan_active && !w->_chunk_running && w->_pending.empty(); };
    w->set_restore_playlist(true);
    w->scan_targets({album});
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && w->store.size() == 3; }, WAIT_MS));
    ASSERT_EQ(w->files(), rows);
    w->close();

    // The next start opens the same three rows.
    make_window();
    ASSERT_TRUE(w->restore_last_playlist());
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled() && w->store.size() == 3; }, WAIT_MS))
        << w->store.size();
    EXPECT_EQ(w->files(), rows);
}

TEST_F(DeleteTest, TheLastPlaylistIsRestoredOnlyIntoAnIdleEmptyList)
{
    const QString saved = settings::last_playlist_path();
    QFile::remove(saved);
    const QStringList files = {copy("tone.wav", "one.wav"), copy("tone.wav", "two.wav")};

    // Off, or no file (or a folder under its name): nothing.
    EXPECT_FALSE(w->restore_last_playlist());
    w->settings.restore_playlist = true;
    EXPECT_FALSE(w->restore_last_playlist());
    ASSERT_TRUE(QDir().mkpath(saved));
    EXPECT_FALSE(w->restore_last_playlist());
    QDir(saved).removeRecursively();
    ASSERT_TRUE(settings::save_last_playlist({files[1], QDir(music).filePath("gone.wav"), files[0]}));

    // Busy or not empty: nothing.
    w->_scan_active = true;
    EXPECT_FALSE(w->restore_last_playlist());
    w->_scan_active = false;
    fill({"/m/a.mp3"});
    EXPECT_FALSE(w->restore_last_playlist());
    w->model->clear();
    w->_closing = true;
    EXPECT_FALSE(w->restore_last_playlist());
    w->_closing = false;
    EXPECT_EQ(w->store.size(), 0);

    // Restored: its files that still exist, in order; the first one plays.
    EXPECT_TRUE(w->restore_last_playlist());
    EXPECT_EQ(status(), "Opening your last playlist...");
    EXPECT_FALSE(w->restore_last_playlist()) << "a walk is under way";
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->store.size() == 2; }, WAIT_MS));
    EXPECT_EQ(w->files(), QStringList({files[1], files[0]}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return status().startsWith("Playing: two.wav"); }, WAIT_MS))
        << status().toStdString();
    EXPECT_EQ(w->current_index(), 0);
}
