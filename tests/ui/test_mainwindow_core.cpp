/*
 * Checks how a window takes a channel that brings lists of paths, and when its status line shows
 * notes and errors. A fake source plays the channel: setting its receiver hands over the waiting
 * lists at once, so the tests need no event loop and read the outcome from the status label.
 */
#include "ui/mainwindow.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

// A channel end as the window sees it, holding lists that came early.
class EarlySource : public PathListSource {
public:
    bool is_listening = true;
    QList<QStringList> waiting;
    bool listening() const override { return is_listening; }
    void set_receiver(Receiver receiver) override
    {
        // The exchange empties `waiting` before the first call, so no list is handed over twice,
        // even if a receiver sets itself again.
        for (const QStringList &list : std::exchange(waiting, {}))
            receiver(list);
    }
};

}  // namespace

TEST(MainWindowCore, ChannelThatDoesNotListenGivesANote)
{
    const QString note = "Note: opening files by double-click may not reach this window until ORVO is restarted.";
    MediaWindow window;
    window.attach_ipc_server(nullptr);
    EXPECT_EQ(window.ipc_server, nullptr);
    EXPECT_EQ(window.status_label->text(), note);

    MediaWindow other;
    EarlySource deaf;
    deaf.is_listening = false;
    deaf.waiting = {{"/a.mp3"}};
    // The fake would hand its list over even while not listening, so the one left shows that no
    // receiver was set.
    other.attach_ipc_server(&deaf);
    EXPECT_EQ(other.status_label->text(), note);
    EXPECT_EQ(deaf.waiting.size(), 1);  // never handed over
}

TEST(MainWindowCore, EarlyListsAreTakenWhenAttached)
{
    MediaWindow window;
    const QString before = window.status_label->text();  // the engine's own report
    EarlySource source;
    source.waiting = {{"/a.mp3"}, {"--add", "/b.mp3"}};
    window.attach_ipc_server(&source);
    EXPECT_EQ(window.ipc_server, &source);
    EXPECT_TRUE(source.waiting.isEmpty());
    // An unchanged text means that a listening channel brings no note.
    EXPECT_EQ(window.status_label->text(), before);
}

TEST(MainWindowCore, ErrorsShowUntilTheWindowCloses)
{
    MediaWindow window;
    window.notify_error("Something went wrong - ORVO kept running. Details were saved in orvo.log.");
    EXPECT_EQ(window.status_label->text(),
              "Something went wrong - ORVO kept running. Details were saved in orvo.log.");
    window.show();
    window.close();
    // After the close an error must leave the label alone.
    window.notify_error("later");
    EXPECT_NE(window.status_label->text(), "later");
    EXPECT_DOUBLE_EQ(MediaWindow(1.5).running_scale, 1.5);
}
