// The widgets under real X input: the title pill lets the pointer through,
// row drags inside the playlist follow the one-row rule, and file drags pass
// through the playlist to the window.
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <functional>

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Real pointer input through the X server, which honours input shapes.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// A surface that writes down the pointer input it gets.
class Surface : public QWidget
{
public:
    int presses = 0;
    int wheels = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
    void wheelEvent(QWheelEvent *event) override
    {
        ++wheels;
        event->accept();
    }
};

struct Overlay
{
    const char *name;
    bool transparent_pill;  // the pill, or a plain tool window in its place
};

TEST(TitlePillOnX11, PointerInputGoesToWhatLiesUnderThePill)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    const Overlay overlays[] = {{"the pill", true}, {"an ordinary tool window (control)", false}};
    for (const Overlay &o : overlays) {
        SCOPED_TRACE(o.name);
        Surface below;
        auto *edit = new QLineEdit(&below);
        edit->setGeometry(10, 10, 200, 30);
        below.setGeometry(100, 100, 600, 300);
        below.show();
        below.activateWindow();  // no window manager here to do it
        ASSERT_TRUE(QTest::qWaitForWindowActive(&below));
        edit->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 5000));

        std::unique_ptr<QWidget> overlay;
        if (o.transparent_pill) {
            auto pill = std::make_unique<FullscreenTitlePill>(&below);
            pill->setText(QStringLiteral("Copper Song - The Tinmakers"));
            overlay = std::move(pill);
        } else {
            overlay = std::make_unique<Surface>();
            overlay->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        }
        overlay->setGeometry(200, 250, 400, 44);
        overlay->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.get()));
        QCoreApplication::processEvents();

        // Showing it took neither the focus nor the active window.
        EXPECT_EQ(QApplication::activeWindow(), &below);
        EXPECT_TRUE(edit->hasFocus());

        // XTest input is handled in order: the click lands where the move went.
        ASSERT_TRUE(xdotool({"mousemove", "400", "272", "click", "1", "click", "4"}));
        auto *surface_over = dynamic_cast<Surface *>(overlay.get());
        if (o.transparent_pill) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return below.presses == 1 && below.wheels == 1; }, 5000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return surface_over->presses == 1 && surface_over->wheels == 1; },
                                        5000));
            EXPECT_EQ(below.presses, 0);
        }
        overlay->hide();
    }
}

// ---- Drags ---------------------------------------------------------------------------

// The window around the playlist: takes the file drags the view leaves to it.
class WindowStandIn : public QWidget
{
public:
    WindowStandIn() { setAcceptDrops(true); }

    QList<QUrl> dropped;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent *event) override
    {
        dropped << event->mimeData()->urls();
        event->acceptProposedAction();
    }
};

class DragTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        auto *layout = new QVBoxLayout(&window);
        source = new QWidget;
        source->setFixedHeight(40);
        layout->addWidget(source);
        view = new PlaylistView;
        layout->addWidget(view);
        view->setModel(&model);
        std::vector<store::PlaylistEntry> entries;
        for (int i = 0; i < 5; ++i)
            entries.push_back(store::make_entry(QStringLiteral("/m/%1.mp3").arg(i)));
        model.append_entries(std::move(entries));
        window.setGeometry(50, 50, 400, 500);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QStringList names() const
    {
        QStringList out;
        for (int i = 0; i < model.store().size(); ++i)
            out << model.store().path(i).section('/', -1).section('.', 0, 0);
        return out;
    }

    // A point of row `row` of the view in the window's coordinates.
    QPoint in_row(int row, bool upper_half) const
    {
        const QRect rect = view->visualRect(model.index(row));
        const QPoint local(rect.center().x(), upper_half ? rect.top() + 3 : rect.bottom() - 3);
        return view->viewport()->mapTo(&window, local);
    }

    // From the moment the drag runs (inside Qt's drag loop): glide to `to`
    // and let go. Returns once the release has been sent.
    void glide_and_release_later(QPoint from, QPoint to)
    {
        released = false;
        QTimer::singleShot(100, &window, [this, from, to] {
            QWindow *handle = window.windowHandle();
            for (int i = 1; i <= 10; ++i) {
                QTest::mouseMove(handle, from + (to - from) * i / 10);
                QTest::qWait(20);
            }
            QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
            released = true;
        });
    }

    // Presses on `from` and moves far enough to start dragging what is
    // selected there, then glides to `to` and lets go.
    void drag_rows(QPoint from, QPoint to)
    {
        QWindow *handle = window.windowHandle();
        glide_and_release_later(from + QPoint(0, 30), to);
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        QTest::mouseMove(handle, from + QPoint(0, 4));
        QTest::mouseMove(handle, from + QPoint(0, 30));  // the drag loop runs in here, if a drag starts
        ASSERT_TRUE(QTest::qWaitFor([this] { return released; }, 10000));
        QCoreApplication::processEvents();
    }

    void select_rows(std::initializer_list<int> rows)
    {
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(model.index(row),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->selectionModel()->setCurrentIndex(model.index(*rows.begin()), QItemSelectionModel::NoUpdate);
    }

    WindowStandIn window;
    QWidget *source = nullptr;
    PlaylistModel model;
    PlaylistView *view = nullptr;
    bool released = false;
};

struct RowDragCase
{
    const char *name;
    std::initializer_list<int> selected;  // the first is where the drag starts
    int onto_row;
    bool upper_half;
    bool filtered;
    QStringList expected;
};

TEST_F(DragTest, DraggingRowsMovesOneRowAtATimeAndOnlyWithoutAFilter)
{
    const QStringList unchanged{"0", "1", "2", "3", "4"};
    const RowDragCase cases[] = {
        {"one row, below row 3", {1}, 3, false, false, {"0", "2", "3", "1", "4"}},
        {"one row, above row 0", {3}, 0, true, false, {"3", "0", "1", "2", "4"}},
        {"two rows", {1, 2}, 4, false, false, unchanged},
        {"two rows apart", {3, 0}, 4, false, false, unchanged},
        {"one row while a search is active", {1}, 3, false, true, unchanged},
    };
    for (const RowDragCase &c : cases) {
        SCOPED_TRACE(c.name);
        model.set_filter(c.filtered ? QStringLiteral("mp3") : QString());
        ASSERT_EQ(model.filtered(), c.filtered);
        select_rows(c.selected);
        drag_rows(in_row(*c.selected.begin(), true), in_row(c.onto_row, c.upper_half));
        model.set_filter(QString());
        EXPECT_EQ(names(), c.expected);
        EXPECT_EQ(model.store().size(), 5);  // nothing removed after the drag either
        // Back to the first order for the next case.
        std::vector<int> order;
        for (int i = 0; i < 5; ++i)
            order.push_back(int(names().indexOf(QString::number(i))));
        model.reorder(order);
        ASSERT_EQ(names(), unchanged);
    }
}

TEST_F(DragTest, FileDragsPassThroughThePlaylistToTheWindow)
{
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/music/new.mp3"));
    auto *data = new QMimeData;
    data->setUrls({file});
    auto *drag = new QDrag(source);
    drag->setMimeData(data);
    const QPoint from = source->mapTo(&window, source->rect().center());
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, from);
    glide_and_release_later(from, in_row(2, true));
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    ASSERT_TRUE(QTest::qWaitFor([this] { return released; }, 10000));
    EXPECT_EQ(action, Qt::CopyAction);
    EXPECT_EQ(window.dropped, QList<QUrl>({file}));
    EXPECT_EQ(names(), QStringList({"0", "1", "2", "3", "4"}));
}

}  // namespace
