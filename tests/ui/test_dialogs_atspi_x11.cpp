// What a screen reader hears of the dialogs: their windows and the controls
// with names of their own, read by another program through AT-SPI while the
// dialogs are open. Runs with the toolkit's accessibility bridge on, in a
// session bus of its own (see test_dialogs_atspi_x11.cmake).
#include "recording_window.h"
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {

struct Node {
    QString role;
    QString name;
    QStringList labelled_by;
    QString window;  // the name of the dialog it is in
};

void flatten(const QJsonObject &object, const QString &window, QList<Node> &out)
{
    const QString role = object.value(QStringLiteral("role")).toString();
    const QString name = object.value(QStringLiteral("name")).toString();
    QStringList labelled_by;
    for (const QJsonValue &v : object.value(QStringLiteral("labelled_by")).toArray())
        labelled_by << v.toString();
    const QString here = role == "dialog" ? name : window;
    out << Node{role, name, labelled_by, here};
    for (const QJsonValue &child : object.value(QStringLiteral("children")).toArray())
        flatten(child.toObject(), here, out);
}

// Everything this program shows, as the accessibility bus tells another
// program. The event loop runs meanwhile, so the answers can come.
QList<Node> what_a_screen_reader_sees()
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ORVO_SOURCE_DIR "/tests/ui/atspi_tree.py"),
                  QString::number(QCoreApplication::applicationPid()), QStringLiteral("60")});
    if (!reader.waitForStarted(30000)) {
        ADD_FAILURE() << "python3 did not start";
        return {};
    }
    if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 90000)) {
        reader.kill();
        reader.waitForFinished();
        ADD_FAILURE() << "the AT-SPI reader did not finish";
        return {};
    }
    if (reader.exitCode() != 0) {
        ADD_FAILURE() << "the AT-SPI reader failed: " << reader.readAllStandardError().toStdString();
        return {};
    }
    QList<Node> nodes;
    flatten(QJsonDocument::fromJson(reader.readAllStandardOutput()).object(), QString(), nodes);
    return nodes;
}

// Whether a node with this role and name lies in the window `window`.
bool heard(const QList<Node> &nodes, const QString &window, const QString &role, const QString &name)
{
    for (const Node &n : nodes) {
        if (n.window == window && n.role == role && n.name == name)
            return true;
    }
    return false;
}

std::string listing(const QList<Node> &nodes)
{
    std::string out;
    for (const Node &n : nodes)
        out += "  [" + n.window.toStdString() + "] " + n.role.toStdString() + ": " + n.name.toStdString() + "\n";
    return out;
}

TEST(ScreenReader, HearsTheDialogsAndTheirNamedControls)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    RecordingWindow win;
    win.setWindowTitle(QStringLiteral("ORVO"));
    win.show();
    HelpDialog help;
    help.show();
    AboutDialog about;
    about.show();
    TextDialog licence(&win, QStringLiteral("Licence"), QStringLiteral("The licence text"));
    licence.show();
    SettingsDialog settings(win);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));

    const QList<Node> nodes = what_a_screen_reader_sees();
    ASSERT_FALSE(nodes.isEmpty());
    SCOPED_TRACE(listing(nodes));

    // The Help window: its two text panes by their own names.
    EXPECT_TRUE(heard(nodes, "ORVO help", "dialog", "ORVO help"));
    EXPECT_TRUE(heard(nodes, "ORVO help", "page tab", "How do I..."));
    EXPECT_TRUE(heard(nodes, "ORVO help", "page tab", "Keyboard"));
    bool how_to = false;
    for (const Node &n : nodes)
        how_to = how_to || (n.window == "ORVO help" && n.name == "How do I" && n.role != "page tab");
    EXPECT_TRUE(how_to) << "the how-to pane is not announced as \"How do I\"";
    EXPECT_TRUE(heard(nodes, "ORVO help", "push button", "About ORVO..."));
    EXPECT_TRUE(heard(nodes, "ORVO help", "push button", "Close"));

    // The About window: the copy button says what it copies.
    EXPECT_TRUE(heard(nodes, "About ORVO", "push button", "Copy the address of the releases page"));
    EXPECT_TRUE(heard(nodes, "About ORVO", "push button", "Copy version info"));
    EXPECT_TRUE(heard(nodes, "About ORVO", "push button", "Open log folder"));

    // The viewer: its text pane by the window's title.
    bool pane = false;
    for (const Node &n : nodes)
        pane = pane || (n.window == "Licence" && n.name == "Licence" && n.role != "dialog");
    EXPECT_TRUE(pane) << "the viewer's text pane is not announced by the window's title";

    // The Settings window and its bottom row.
    EXPECT_TRUE(heard(nodes, "ORVO settings", "dialog", "ORVO settings"));
    for (const char *button : {"Help", "About ORVO", "Close"})
        EXPECT_TRUE(heard(nodes, "ORVO settings", "push button", QString::fromLatin1(button))) << button;
    EXPECT_TRUE(heard(nodes, "ORVO settings", "label", "Look and size"));

    // The keyboard table's pane once its tab is in front.
    help.findChild<QTabWidget *>()->setCurrentIndex(1);
    const QList<Node> again = what_a_screen_reader_sees();
    bool keyboard = false;
    for (const Node &n : again)
        keyboard = keyboard || (n.window == "ORVO help" && n.name == "Keyboard shortcuts");
    EXPECT_TRUE(keyboard) << listing(again);
}

}  // namespace
