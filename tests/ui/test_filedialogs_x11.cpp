// The window's file dialogs on a real X screen with a window manager, in both
// looks, as Qt's own dialog shows them where the desktop offers none: each is
// read-only (its Delete key removes nothing, whatever its question is
// answered), and each shows its detail columns whole. Screenshots are kept
// under build/test-artefacts.
#include "ui/mainwindow.h"

#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"
#include "window_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>

// Readable QStrings in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

constexpr int WAIT_MS = 15000;

QString artefact(const QString &name)
{
    return QStringLiteral(ORVO_BINARY_DIR "/test-artefacts/") + name;
}

// Runs `body` once the next file dialog is up, inside its event loop, then
// cancels the dialog.
void during_next_dialog(QObject *context, std::function<void(QFileDialog *)> body)
{
    auto *poll = new QTimer(context);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, context, [poll, body = std::move(body)] {
        QPointer<QFileDialog> dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        body(dialog);
        if (dialog)
            dialog->reject();
    });
    poll->start();
}

// Answers Yes to every question of the dialog's own while `context` lives.
void answer_yes_to_every_question(QObject *context)
{
    auto *poll = new QTimer(context);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible() && box->button(QMessageBox::Yes))
            box->button(QMessageBox::Yes)->click();
    });
    poll->start();
}

// Counts the Delete keys that reach a widget.
class DeleteKeys : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const bool key = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
        count += key && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete ? 1 : 0;
        return false;
    }
};

// What of a dialog's list does not show whole: column titles, cells, or
// columns past the list's right edge.
QStringList cut_columns(QTreeView *tree)
{
    QStringList cut;
    const QHeaderView *header = tree->header();
    int right = 0;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        const QString title = tree->model()->headerData(column, Qt::Horizontal).toString();
        const int width = header->sectionSize(column);
        if (header->sectionSizeHint(column) > width)
            cut << title + " (title)";
        if (static_cast<const QAbstractItemView *>(tree)->sizeHintForColumn(column) > width)
            cut << title + " (cells)";
        right = std::max(right, header->sectionViewportPosition(column) + width);
    }
    if (right > tree->viewport()->width())
        cut << QStringLiteral("past the right edge");
    return cut;
}

struct Opener {
    const char *caption;
    int rows;  // what it lists of the test folder
    std::function<void(MediaWindow &)> open;
};

void every_dialog_lists_deletes_nothing_and_shows_its_columns(bool high_contrast, const char *look)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    if (!testsupport::have_tool(QStringLiteral("xdotool")))
        GTEST_SKIP() << "xdotool is not installed";
    // A file plays, so that a subtitle file can be loaded and the list saved.
    const QString playing = testsupport::media_file("long.flac");
    auto w = windowsupport::playing_on_screen({playing});
    ASSERT_NE(w->player, nullptr);
    w->set_high_contrast(high_contrast);

    // One of each kind the dialogs list, and a folder with a file in it.
    QTemporaryDir dir;
    const QStringList kept = {dir.filePath("keep.flac"), dir.filePath("keep.m3u8"), dir.filePath("keep.srt"),
                              dir.filePath("keep-dir/inside.flac")};
    ASSERT_TRUE(QDir(dir.path()).mkdir("keep-dir"));
    for (const QString &path : kept)
        ASSERT_TRUE(QFile::copy(playing, path));

    const Opener openers[] = {
        {"Select Media Files", 3, [](MediaWindow &m) { m.choose_files(); }},
        {"Select media folder", 1, [](MediaWindow &m) { m.choose_folder(); }},
        {"Open Playlist", 2, [](MediaWindow &m) { m.choose_playlist_file(); }},
        {"Save Playlist", 2, [](MediaWindow &m) { m.save_playlist_m3u(); }},
        {"Load subtitle file", 2, [](MediaWindow &m) { m.load_external_subtitle(std::nullopt); }},
    };
    int shot = 0;
    for (const Opener &opener : openers) {
        SCOPED_TRACE(opener.caption);
        bool shown = false;
        during_next_dialog(w.get(), [&](QFileDialog *dialog) {
            shown = true;
            EXPECT_EQ(dialog->windowTitle(), opener.caption);
            EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly));
            auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
            ASSERT_NE(tree, nullptr) << "Qt's own dialog";
            dialog->setDirectory(dir.path());
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return tree->model()->rowCount(tree->rootIndex()) == opener.rows; }, WAIT_MS))
                << tree->model()->rowCount(tree->rootIndex()) << " rows";
            QTest::qWait(100);  // the rows are painted

            EXPECT_EQ(cut_columns(tree), QStringList());
            const QRect screen = dialog->screen()->availableGeometry();
            EXPECT_TRUE(screen.contains(dialog->frameGeometry())) << "on the screen";
            QDir().mkpath(artefact(QString()));
            dialog->screen()->grabWindow(0).save(
                artefact(QStringLiteral("filedialog-%1-%2.png").arg(QLatin1String(look)).arg(++shot)));

            // Delete on every row, through the keyboard, any question answered Yes.
            tree->setFocus();
            tree->selectAll();
            answer_yes_to_every_question(dialog);
            DeleteKeys keys;
            tree->installEventFilter(&keys);
            const testsupport::ProgramRun pressed =
                testsupport::run_program(QStringLiteral("xdotool"), {"key", "Delete"}, 30);
            ASSERT_EQ(pressed.exit_code, 0) << pressed.err_text().toStdString();
            EXPECT_TRUE(QTest::qWaitFor([&] { return keys.count > 0; }, WAIT_MS)) << "the key reached the list";
            QTest::qWait(100);
            tree->removeEventFilter(&keys);
        });
        opener.open(*w);
        EXPECT_TRUE(shown);
        for (const QString &path : kept)
            EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }
    EXPECT_EQ(w->store.size(), 1) << "nothing was added";
    w->close();
}

}  // namespace

TEST(FileDialogsOnScreen, EveryDialogListsDeletesNothingAndShowsItsColumns)
{
    every_dialog_lists_deletes_nothing_and_shows_its_columns(false, "normal");
}

TEST(FileDialogsOnScreen, AlsoInHighContrast)
{
    every_dialog_lists_deletes_nothing_and_shows_its_columns(true, "high-contrast");
}
