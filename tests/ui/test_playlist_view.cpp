// The playlist view: its settings, keys, row height, the rows it chooses and what it does with drags.
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

// Readable QStrings in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Stands in for the main window: takes the keys and file drags the view
// leaves to it.
class WindowStandIn : public QWidget
{
public:
    // Qt offers a drag to a widget only if it accepts drops. With this off, a drag that the view
    // turns down would end unanswered and drag_enters would stay at 0.
    WindowStandIn() { setAcceptDrops(true); }

    QList<QKeyCombination> keys;
    int drag_enters = 0;

protected:
    // Qt hands a key press to the parent widget when the child ignores it, so a key recorded here
    // is one that the view did not take.
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
            break;  // QTest presses the modifiers as keys of their own
        default:
            // Keeps the modifiers with the key. Only presses are recorded, so one key click adds
            // one entry although it sends a release too.
            keys << event->keyCombination();
        }
        event->accept();
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // Counted before the data is looked at, so a drag that is not accepted shows up here as
        // well.
        ++drag_enters;
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
};

// The view with its drag handlers in reach: a drop sent through the
// application only reaches a widget during a real drag (see the _x11 tests).
class DropView : public PlaylistView
{
public:
    using PlaylistView::dragMoveEvent;
    using PlaylistView::dropEvent;
};

class PlaylistViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The layout makes the view a child of the window, which then deletes it. The fixture
        // keeps only a plain pointer and must not delete the view itself.
        auto *layout = new QVBoxLayout(&window);
        view = new DropView;
        layout->addWidget(view);
        view->setModel(&model);
        window.resize(400, 600);
    }

    // Appends n tracks named by their number, so fill(3) gives /m/0.mp3, /m/1.mp3 and /m/2.mp3. On
    // a fresh model the name equals the row, which lets the tests read an order straight from
    // names().
    void fill(int n)
    {
        std::vector<store::PlaylistEntry> entries;
        for (int i = 0; i < n; ++i)
            entries.push_back(store::make_entry(QStringLiteral("/m/%1.mp3").arg(i)));
        model.append_entries(std::move(entries));
    }

    // Reads the order from the store behind the model: "/m/3.mp3" is cut to "3.mp3" after the last
    // slash and to "3" before the first dot.
    QStringList names() const
    {
        QStringList out;
        for (int i = 0; i < model.store().size(); ++i)
            out << model.store().path(i).section('/', -1).section('.', 0, 0);
        return out;
    }

    // A failed ASSERT leaves only this helper, not the calling test. The helper has to return void
    // for ASSERT to compile.
    void show()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The selected rows, ascending.
    std::vector<int> selected() const
    {
        std::vector<int> rows;
        for (const QModelIndex &index : view->selectionModel()->selectedRows())
            rows.push_back(index.row());
        // The selection model gives rows in the order of its selection ranges, not by number.
        // Sorting lets the tests compare with a plain list.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The rows from `first` to `last`.
    static std::vector<int> span(int first, int last)
    {
        // Both ends are included: span(8, 9) is {8, 9}, and a first row above the last gives an
        // empty list.
        std::vector<int> rows;
        for (int row = first; row <= last; ++row)
            rows.push_back(row);
        return rows;
    }

    // True only when the whole row lies inside the viewport; a row cut off at an edge does not
    // count.
    bool on_screen(int row) const
    {
        return view->viewport()->rect().contains(view->visualRect(model.index(row)));
    }

    WindowStandIn window;
    // Declared after the window, so it is destroyed first, while the view still exists. Qt's item
    // views let go of a model that is destroyed before them.
    PlaylistModel model;
    DropView *view = nullptr;
};

TEST_F(PlaylistViewTest, SettingsOfTheView)
{
    EXPECT_EQ(view->objectName(), "playlistView");
    EXPECT_FALSE(view->showGrid());
    EXPECT_FALSE(view->isCornerButtonEnabled());
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(view->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    EXPECT_EQ(view->textElideMode(), Qt::ElideMiddle);
    EXPECT_FALSE(view->wordWrap());
    EXPECT_FALSE(view->tabKeyNavigation());
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(view->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_TRUE(view->horizontalHeader()->isHidden());
    EXPECT_TRUE(view->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(view->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_TRUE(view->verticalHeader()->isHidden());
    EXPECT_EQ(view->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    // The row height follows the view's own font and not a fixed number of pixels, so this holds
    // whatever font the test machine uses.
    EXPECT_EQ(view->verticalHeader()->defaultSectionSize(), view->fontMetrics().height() + PlaylistView::ROW_PADDING);
    EXPECT_EQ(view->verticalHeader()->minimumSectionSize(), 1);
    EXPECT_TRUE(view->dragEnabled());
    EXPECT_TRUE(view->acceptDrops());
    EXPECT_TRUE(view->showDropIndicator());
    EXPECT_EQ(view->dragDropMode(), QAbstractItemView::DragDrop);
    // With overwriting off, a drop goes into the gap between two rows instead of onto a row. The
    // row drop tests below rely on such gaps.
    EXPECT_FALSE(view->dragDropOverwriteMode());
    EXPECT_EQ(view->defaultDropAction(), Qt::MoveAction);
    EXPECT_EQ(view->accessibleName(), "Playlist");
    EXPECT_TRUE(view->accessibleDescription().startsWith("Enter plays the selected track."));
    // Setting up the view and giving it a model leaves no row height update waiting.
    EXPECT_FALSE(view->row_update_pending());
}

TEST_F(PlaylistViewTest, EveryRowHasTheFontsLineHeightPlusPadding)
{
    fill(50);
    show();
    const int expected = view->fontMetrics().height() + PlaylistView::ROW_PADDING;
    // Takes the first two rows, one in the middle and the last, so that rows outside the first
    // screenful are measured too.
    for (int row : {0, 1, 25, 49})
        EXPECT_EQ(view->rowHeight(row), expected) << row;
}

// One key press and who has to take it: the view with a signal, the window, or neither of them
// when the table view handles the key itself, as with Down.
struct KeyCase
{
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char *signal;    // the view's signal emitted, or nullptr
    bool reaches_window;   // handed on to the window
};

TEST_F(PlaylistViewTest, KeysBecomeSignalsOrGoOnToTheWindow)
{
    // Modifiers decide some of the outcomes. Shift turns Delete from remove into delete, even with
    // Ctrl held as well, while Return means play under every modifier listed. Space goes to the
    // window plain or with Alt, but stays in the view with Ctrl or Shift.
    const KeyCase cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, "play", false},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "play", false},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, "play", false},
        {"Alt+Return", Qt::Key_Return, Qt::AltModifier, "play", false},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, "play", false},
        {"Delete", Qt::Key_Delete, Qt::NoModifier, "remove", false},
        {"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier, "remove", false},
        {"Shift+Delete", Qt::Key_Delete, Qt::ShiftModifier, "delete", false},
        {"Ctrl+Shift+Delete", Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier, "delete", false},
        {"Space", Qt::Key_Space, Qt::NoModifier, nullptr, true},
        {"Left", Qt::Key_Left, Qt::NoModifier, nullptr, true},
        {"Right", Qt::Key_Right, Qt::NoModifier, nullptr, true},
        {"Alt+Space", Qt::Key_Space, Qt::AltModifier, nullptr, true},
        {"Alt+Left", Qt::Key_Left, Qt::AltModifier, nullptr, true},
        {"Alt+Right", Qt::Key_Right, Qt::AltModifier, nullptr, true},
        {"keypad Left", Qt::Key_Left, Qt::KeypadModifier, nullptr, true},
        {"Ctrl+Space", Qt::Key_Space, Qt::ControlModifier, nullptr, false},
        {"Shift+Space", Qt::Key_Space, Qt::ShiftModifier, nullptr, false},
        {"Down", Qt::Key_Down, Qt::NoModifier, nullptr, false},
    };
    fill(5);
    show();
    QSignalSpy play(view, &PlaylistView::play_requested);
    QSignalSpy remove(view, &PlaylistView::remove_requested);
    QSignalSpy erase(view, &PlaylistView::delete_requested);
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The spies and the window's key list gather over the whole test, so each case has to
        // start from zero for the counts of 0 and 1 to mean anything.
        play.clear();
        remove.clear();
        erase.clear();
        window.keys.clear();
        view->clearSelection();
        // NoUpdate makes row 2 current without selecting it. If the row is selected after a Space,
        // the table view's own handling did it.
        view->selectionModel()->setCurrentIndex(model.index(2), QItemSelectionModel::NoUpdate);
        QTest::keyClick(view, c.key, c.modifiers);
        // A null signal becomes an empty string, which matches none of the three names, so all
        // three spies are then expected to stay at 0.
        const QString signal = c.signal ? QString::fromLatin1(c.signal) : QString();
        EXPECT_EQ(play.size(), signal == "play" ? 1 : 0);
        EXPECT_EQ(remove.size(), signal == "remove" ? 1 : 0);
        EXPECT_EQ(erase.size(), signal == "delete" ? 1 : 0);
        EXPECT_EQ(window.keys.size(), c.reaches_window ? 1 : 0);
        if (c.key == Qt::Key_Space) {
            // The table view's own Space handling selects the current row; the
            // keys left to the window must not have reached it.
            EXPECT_EQ(view->selectionModel()->isRowSelected(2), !c.reaches_window);
        }
    }
}

TEST_F(PlaylistViewTest, EnterWithNoCurrentRowStillAsksToPlay)
{
    QSignalSpy play(view, &PlaylistView::play_requested);
    show();
    // The model is empty here, so there is no row that could be current. The signal must come all
    // the same; what to play is left to its receiver.
    ASSERT_FALSE(view->currentIndex().isValid());
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(play.size(), 1);
}

TEST_F(PlaylistViewTest, HomeAndEndGoToTheFirstAndLastRow)
{
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int current;
        // Shift extends from the clicked row 20 and includes it, so Shift+Home selects the 21 rows
        // 0 to 20 and Shift+End the 20 rows 20 to 39.
        std::vector<int> selected;
    } cases[] = {
        {"Home", Qt::Key_Home, Qt::NoModifier, 0, {0}},
        {"End", Qt::Key_End, Qt::NoModifier, 39, {39}},
        {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier, 0, span(0, 20)},
        {"Shift+End", Qt::Key_End, Qt::ShiftModifier, 39, span(20, 39)},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 0, {20}},  // moves without choosing
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, 39, {20}},
    };
    fill(40);
    show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left the list at one end. Row 20 must be back on screen, or the click
        // computed from its rectangle could miss the viewport.
        view->scrollTo(model.index(20));
        // A plain click drops the earlier selection, makes row 20 current and sets the point from
        // which Shift extends, so every case starts alike.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(model.index(20)).center());
        ASSERT_EQ(selected(), std::vector<int>{20});
        QTest::keyClick(view, c.key, c.modifiers);
        EXPECT_EQ(view->currentIndex().row(), c.current);
        EXPECT_EQ(selected(), c.selected);
        // Checked for the Ctrl cases too: the list scrolls to the new current row although the
        // selection stays on row 20.
        EXPECT_TRUE(on_screen(c.current));
    }
}

TEST_F(PlaylistViewTest, ThePlayingRowTakesTheChoiceOnlyWhenItIsNothingOrTheRowThatPlayed)
{
    constexpr int WAS = 5;
    constexpr int PLAYING = 45;
    // The choice moves to the playing row in two situations: nothing is selected, or the single
    // selected row is `was`. A `was` of -1 means that nothing played before. With {5, 7} selected
    // and `was` 5 the choice stays, because row 7 was picked as well.
    const struct {
        const char *name;
        std::vector<int> chosen;  // the user's choice, the last one current
        int was;
        std::vector<int> after;
        int current;
    } cases[] = {
        {"nothing", {}, WAS, {PLAYING}, PLAYING},
        {"nothing, and nothing played", {}, -1, {PLAYING}, PLAYING},
        {"the row that played", {WAS}, WAS, {PLAYING}, PLAYING},
        {"another row", {7}, WAS, {7}, 7},
        {"a row, and nothing played", {7}, -1, {7}, 7},
        {"two rows", {2, 7}, WAS, {2, 7}, 7},
        {"the row that played and another", {WAS, 7}, WAS, {WAS, 7}, 7},
        {"every row", span(0, 59), WAS, span(0, 59), 59},
    };
    fill(60);
    show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QItemSelectionModel *selection = view->selectionModel();
        // Clears the current row along with the selection. clearSelection() would leave the last
        // case's current row in place, and the cases with nothing chosen would not start empty.
        selection->clear();
        // Select adds to what is already selected, so the rows pile up and the last one ends as
        // the current row. With no rows listed, the view keeps no current row at all.
        for (const int row : c.chosen)
            selection->setCurrentIndex(model.index(row), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Undoes the scrolling of the case before, so that show_playing() has to bring the playing
        // row into view by itself. It must do so even when the choice stays elsewhere.
        view->scrollToTop();
        view->show_playing(model.index(PLAYING), c.was);
        EXPECT_EQ(selected(), c.after);
        EXPECT_EQ(view->currentIndex().row(), c.current);
        EXPECT_TRUE(on_screen(PLAYING)) << "scrolled to the playing row";
    }
}

TEST_F(PlaylistViewTest, ARowTheProgramMakesCurrentIsChosenAloneWhateverKeysAreHeld)
{
    fill(10);
    show();
    // Qt's extended selection looks at the keys held down even when the program sets the current
    // row: Ctrl could leave the old selection in place and Shift could stretch it. Both are tried
    // against show_playing() and setCurrentIndex().
    for (const auto &[key, held] : {std::pair{Qt::Key_Control, Qt::ControlModifier},
                                    std::pair{Qt::Key_Shift, Qt::ShiftModifier}}) {
        SCOPED_TRACE(held == Qt::ControlModifier ? "Ctrl" : "Shift");
        // Done before the key goes down, so row 2 is the single chosen row. It is then passed as
        // the row that played, which lets show_playing() move the choice to row 6.
        view->setCurrentIndex(model.index(2));
        // Held as on a keyboard: the application knows the key is down.
        QTest::keyPress(window.windowHandle(), key, held);
        // Makes sure the key really counts as held; otherwise the checks below would pass without
        // testing anything.
        ASSERT_EQ(QGuiApplication::keyboardModifiers(), held);

        view->show_playing(model.index(6), 2);
        EXPECT_EQ(selected(), std::vector<int>{6});
        view->setCurrentIndex(model.index(8));
        EXPECT_EQ(selected(), std::vector<int>{8});

        // The key has to be up again before the Shift+Down below, and before the next round sets
        // its own starting row.
        QTest::keyRelease(window.windowHandle(), key, Qt::NoModifier);
        ASSERT_EQ(QGuiApplication::keyboardModifiers(), Qt::NoModifier);
        // A choice the user extends starts at that row.
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        // Row 8 was the last row set by the program, so one step down gives {8, 9}. A starting
        // point left at row 2 or 6 would give a longer range.
        EXPECT_EQ(selected(), span(8, 9));
    }
}

namespace {

// Counts the deferred calls (queued meta-calls) delivered to a widget, and runs
// `after_first` once the first of them has been handled.
class DeferredCalls : public QObject
{
public:
    // The watched widget is not owned and has to outlive this object, since the destructor still
    // uses it.
    DeferredCalls(QWidget *watched, std::function<void()> after_first)
        : _watched(watched), _after_first(std::move(after_first))
    {
        watched->installEventFilter(this);
    }
    ~DeferredCalls() override { _watched->removeEventFilter(this); }

    int count = 0;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Qt delivers a queued call as a MetaCall event. Everything else goes on to the widget
        // untouched and uncounted.
        if (object != _watched || event->type() != QEvent::MetaCall)
            return false;
        // Calling event() directly does not pass through the event filters again, so this cannot
        // recurse. Returning true below then keeps Qt from delivering the same call a second time.
        object->event(event);  // handled here, so that what follows comes after it
        // The count goes up before the callback runs, so the callback runs once, however many
        // calls follow.
        if (++count == 1 && _after_first)
            _after_first();
        return true;
    }

private:
    QWidget *_watched;
    std::function<void()> _after_first;
};

}  // namespace

TEST_F(PlaylistViewTest, BurstOfFontAndStyleChangesGivesOneRowHeightUpdate)
{
    fill(10);
    show();
    // Lets everything that showing the window has queued run first, so that the deferred calls
    // counted later belong to the font changes alone.
    QCoreApplication::processEvents();
    ASSERT_FALSE(view->row_update_pending());
    QFont big = view->font();
    big.setPixelSize(30);
    view->setFont(big);
    EXPECT_TRUE(view->row_update_pending());
    big.setPixelSize(40);
    view->setFont(big);
    view->setStyleSheet(QStringLiteral("#playlistView { font-size: 40px; }"));
    // The font metrics change at once while the rows still have their old height, so the target
    // can be measured before the update has run.
    const int expected = view->fontMetrics().height() + PlaylistView::ROW_PADDING;
    EXPECT_NE(view->verticalHeader()->defaultSectionSize(), expected);  // not yet: deferred

    // Only one update was scheduled: the first deferred call that reaches the
    // view updates the rows; a size set by hand right after it stays, so any
    // second update would show.
    DeferredCalls calls(view, [this] { view->verticalHeader()->setDefaultSectionSize(7); });
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->row_update_pending());
    EXPECT_EQ(calls.count, 1);
    // The one update set the rows to the expected height and the callback then set 7. A second
    // update would have overwritten the 7.
    EXPECT_EQ(view->verticalHeader()->defaultSectionSize(), 7);
    // Called directly, the update takes effect at once and replaces the 7 set by hand.
    view->update_row_height();
    EXPECT_EQ(view->verticalHeader()->defaultSectionSize(), expected);
    EXPECT_EQ(view->rowHeight(9), expected);

    // A later change schedules a new one.
    big.setPixelSize(12);
    view->setFont(big);
    EXPECT_TRUE(view->row_update_pending());
    QCoreApplication::processEvents();
    // The style sheet with its 40 pixels is still in force, so the target is measured from the
    // view's font again and not worked out from the 12 asked for.
    EXPECT_EQ(view->verticalHeader()->defaultSectionSize(), view->fontMetrics().height() + PlaylistView::ROW_PADDING);
}

namespace {

// Height of the pixels in a row that differ from the row's background.
int ink_height(const QImage &image, const QRect &row)
{
    // Takes the background from a point near the top right corner of the row, so the text must not
    // reach that far.
    const QRgb background = image.pixel(row.right() - 1, row.top() + 1);
    int top = -1, bottom = -1;
    for (int y = row.top(); y <= row.bottom(); ++y) {
        for (int x = row.left(); x < row.right(); ++x) {
            if (image.pixel(x, y) != background) {
                // The first line with ink fixes the top and each later one moves the bottom down.
                // One differing pixel settles a line, hence the break.
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    // Both end lines count: ink from y = 10 to y = 30 is 21 high. A row without ink gives 0 and
    // not the 1 that -1 and -1 would yield.
    return top < 0 ? 0 : bottom - top + 1;
}

}  // namespace

TEST_F(PlaylistViewTest, PlayingRowIsTheViewsOwnFontMadeBold)
{
    // Names of the same letters, so that every row's text has the same height.
    std::vector<store::PlaylistEntry> entries;
    for (int i = 0; i < 3; ++i)
        entries.push_back(store::make_entry(QStringLiteral("/m/Hgjy Hgjy %1.mp3").arg(i)));
    model.append_entries(std::move(entries));
    // Makes row 1 the playing row, leaving row 2 as a plain one to compare it with.
    model.set_current(1);
    // The view's own size, as the style sheets and the TV sheet set it; far
    // from the application's font.
    view->setStyleSheet(QStringLiteral("#playlistView { font-size: 36px; }"));
    show();
    QCoreApplication::processEvents();
    // The two fonts must differ clearly in size. Otherwise a playing row drawn in the
    // application's font would look the same and the test could not tell.
    ASSERT_GT(view->fontInfo().pixelSize(), 2 * QApplication::font().pixelSize());

    const QImage image = view->viewport()->grab().toImage();
    const int plain = ink_height(image, view->visualRect(model.index(2)));  // row 0 is the view's current row
    const int playing = ink_height(image, view->visualRect(model.index(1)));
    // Guards the comparison below: two rows without any ink would both measure 0 and count as
    // equal.
    ASSERT_GT(plain, 20);
    // Bold letters may come out slightly taller or lower, so a sixth is allowed: with a plain
    // height of 30 the playing row may differ by 5.
    EXPECT_NEAR(playing, plain, plain / 6) << "the playing row has the view's size";
    // The item font the view draws with: its own, made bold.
    const QFont drawn = model.data(model.index(1), Qt::FontRole).value<QFont>().resolve(view->font());
    EXPECT_TRUE(drawn.bold());
    // resolve() fills in from the view's font whatever the model's font leaves unset. Equal sizes
    // therefore show that the model's font brings no different size of its own.
    EXPECT_EQ(QFontInfo(drawn).pixelSize(), view->fontInfo().pixelSize());
}

// Counts the paint events a widget gets.
class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Only counts; returning false lets the widget paint as usual.
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

TEST(PlaylistViewPaints, RowsAddedBelowTheScreenPaintNoRowAgain)
{
    const auto entries = [](int first, int count) {
        std::vector<store::PlaylistEntry> made;
        for (int i = first; i < first + count; ++i)
            made.push_back(store::make_entry(QStringLiteral("/m/%1.mp3").arg(i)));
        return made;
    };
    const struct {
        const char *name;
        // 200 rows are far more than a window 600 pixels high can show, so appended rows land out
        // of sight. 3 rows leave room on screen, so new ones must be drawn.
        int rows_before;
        std::function<void(PlaylistModel &, PlaylistView &)> change;
        bool paints;
    } cases[] = {
        {"rows added below the screen", 200,
         [&](PlaylistModel &m, PlaylistView &) { m.append_entries(entries(1000, 100)); }, false},
        {"rows added below the screen twice in a turn", 200,
         [&](PlaylistModel &m, PlaylistView &) {
             // Both calls run before control returns to the event loop, so the second one arrives
             // while the first may still wait to be laid out. Together they must still paint
             // nothing.
             m.append_entries(entries(1000, 100));
             m.append_entries(entries(2000, 100));
         },
         false},
        {"rows added with the last row on screen", 200,
         [&](PlaylistModel &m, PlaylistView &v) {
             v.scrollToBottom();
             m.append_entries(entries(1000, 100));
         },
         true},
        {"rows added to a list shorter than the screen", 3,
         [&](PlaylistModel &m, PlaylistView &) { m.append_entries(entries(1000, 100)); }, true},
        {"rows added below, then the list filtered", 200,
         [&](PlaylistModel &m, PlaylistView &) {
             m.append_entries(entries(1000, 100));
             // The filter changes which rows are on screen. Having just added rows out of sight
             // must not hold back the repaint this needs.
             m.set_filter(QStringLiteral("1"));
         },
         true},
        {"a row removed, then rows added below", 200,
         [&](PlaylistModel &m, PlaylistView &) {
             // Removing the top row moves every visible row up by one, so the screen has to be
             // painted although the rows added next are out of sight.
             m.remove_source(0);
             m.append_entries(entries(1000, 100));
         },
         true},
    };
    for (const auto &c : cases) {
        // Each case gets its own window, view and model, so no rows, scroll position or waiting
        // repaint carries over.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *view = new PlaylistView;
        layout->addWidget(view);
        PlaylistModel model;
        view->setModel(&model);
        window.resize(400, 600);
        model.append_entries(entries(0, c.rows_before));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.name;
        // The first paints belong to showing the window and must be over before the counter is
        // attached.
        QCoreApplication::processEvents();
        // A change of this maximum later tells that the view has laid out its rows again. Removing
        // one row and adding 100 makes 299 out of 200, so that case changes it as well.
        const int range = view->verticalScrollBar()->maximum();

        // The rows are painted on the viewport, not on the view itself, so the counter has to sit
        // there.
        PaintCount count(view->viewport());
        c.change(model, *view);
        // Laid out again: the scroll bar takes in the new rows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->verticalScrollBar()->maximum() != range; })) << c.name;
        if (c.paints) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return count.paints > 0; })) << c.name;
        } else {
            // A repaint may still be queued after the layout. Handling the waiting events first
            // makes it count, so 0 really means no paint.
            QCoreApplication::processEvents();
            EXPECT_EQ(count.paints, 0) << c.name;
        }
    }
}

TEST_F(PlaylistViewTest, OtherChangeEventsScheduleNothing)
{
    show();
    // Both calls send the view a change event, but neither touches its font or style, so the row
    // height cannot be affected.
    view->setEnabled(false);
    view->setWindowTitle(QStringLiteral("x"));
    EXPECT_FALSE(view->row_update_pending());
}

// ---- Drags, delivered as the window system would deliver them -----------------------

std::unique_ptr<QMimeData> file_links()
{
    // The drag events keep only a plain pointer to this data, so the caller has to hold on to it
    // until the last event has been handled.
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(QStringLiteral("/music/new.mp3"))});
    return data;
}

// Builds the drag of playlist rows: the payload is text with row numbers, such as "1" for one row
// or "1,3" for two, under the model's own MIME type.
std::unique_ptr<QMimeData> row_drag(const QByteArray &rows)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(playlist_model::ROW_MIME), rows);
    return data;
}

TEST_F(PlaylistViewTest, FileDragsPassThroughToTheWindowAlsoOverRows)
{
    fill(5);
    show();
    const auto data = file_links();
    // One point lies on a row and the other 5 pixels above the lower edge, in the empty area below
    // the five rows.
    for (const QPoint at : {view->visualRect(model.index(1)).center(), QPoint(10, view->viewport()->height() - 5)}) {
        window.drag_enters = 0;
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // Sent through the application, the drag enter climbs from the viewport through its
        // parents until a widget accepts it. A count of 1 in the window shows that the view let it
        // pass.
        QApplication::sendEvent(view->viewport(), &enter);
        EXPECT_EQ(window.drag_enters, 1);
        EXPECT_TRUE(enter.isAccepted());  // by the window

        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // Drop events start out ignored in Qt. Accepting the event first means that the view has
        // to refuse it actively for the check below to hold.
        move.accept();
        view->dragMoveEvent(&move);
        EXPECT_FALSE(move.isAccepted());  // the view never takes it

        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        drop.accept();
        view->dropEvent(&drop);
        EXPECT_FALSE(drop.isAccepted());
    }
    // The view adds no track for a dropped file; that is left to whoever takes the drop.
    EXPECT_EQ(model.store().size(), 5);
}

TEST_F(PlaylistViewTest, DragsWithoutFileLinksOrRowsAreRefused)
{
    fill(5);
    show();
    // Carries neither file links nor the model's row type, so the view has no reason to take it.
    QMimeData text;
    text.setText(QStringLiteral("just words"));
    const QPoint at = view->visualRect(model.index(1)).center();
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    view->dragMoveEvent(&move);
    EXPECT_FALSE(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    view->dropEvent(&drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(names(), QStringList({"0", "1", "2", "3", "4"}));
}

struct DropCase
{
    const char *name;
    QByteArray payload;
    int target_row;   // row under the pointer, -1: the empty area below the rows
    bool upper_half;  // pointer in the upper half of that row
    const char *filter;  // "search", "type" or nullptr: none
    QStringList expected;
};

TEST_F(PlaylistViewTest, RowDropsMoveOneRowIntoTheGap)
{
    const QStringList unchanged{"0", "1", "2", "3", "4"};
    // The half of the row under the pointer picks the gap. Over row 3 the upper half means the gap
    // before it, so row 1 lands there and gives 0 2 1 3 4; the lower half gives 0 2 3 1 4. Both
    // gaps around row 2 leave row 2 where it is.
    const DropCase cases[] = {
        {"row 1 above row 3", "1", 3, true, nullptr, {"0", "2", "1", "3", "4"}},
        {"row 1 below row 3", "1", 3, false, nullptr, {"0", "2", "3", "1", "4"}},
        {"row 3 above row 0", "3", 0, true, nullptr, {"3", "0", "1", "2", "4"}},
        {"row 0 below the rows", "0", -1, false, nullptr, {"1", "2", "3", "4", "0"}},
        {"row 2 onto itself", "2", 2, true, nullptr, unchanged},
        {"row 2 just below itself", "2", 2, false, nullptr, unchanged},
        {"two rows", "1,3", 4, false, nullptr, unchanged},
        {"no row", "", 4, false, nullptr, unchanged},
        {"garbage", "x", 4, false, nullptr, unchanged},
        {"while a search is active", "1", 3, true, "search", unchanged},
        {"while a type filter is active", "1", 3, true, "type", unchanged},
    };
    fill(5);
    show();
    for (const DropCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A null filter becomes an empty string here, so both arguments below are empty and the
        // list is unfiltered.
        const QString filter = QString::fromLatin1(c.filter);
        model.set_filter(filter == "search" ? QStringLiteral("mp3") : QString(),
                         filter == "type" ? QStringLiteral("audio") : QString());
        ASSERT_EQ(model.filtered(), c.filter != nullptr);
        ASSERT_EQ(model.rowCount(), 5);  // every row matches: only the filter itself can refuse
        // The point for a target of -1, below the last row; the cases with a real row replace it.
        QPoint at(10, view->viewport()->height() - 5);
        if (c.target_row >= 0) {
            const QRect rect = view->visualRect(model.index(c.target_row));
            // Two pixels inside the upper or lower edge, well away from the middle of the row
            // where the choice of gap changes.
            at = QPoint(rect.center().x(), c.upper_half ? rect.top() + 2 : rect.bottom() - 2);
        }
        const auto data = row_drag(c.payload);
        QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        view->dropEvent(&drop);
        // The filter goes before the list is put back in order, so that reorder() works on the
        // whole, unfiltered list.
        model.set_filter(QString(), QString());
        EXPECT_EQ(names(), c.expected);
        // Holds even when the row has moved. In Qt's item views an accepted move makes the source
        // of the drag remove its rows afterwards, which would take out the track just moved.
        EXPECT_FALSE(drop.isAccepted());
        // Put the list back in order for the next case.
        std::vector<int> order;
        // order[i] is the place where track i stands now. After 0 2 3 1 4 this gives {0, 3, 1, 2,
        // 4}, and reorder() fetches the rows from those places to restore 0 1 2 3 4.
        for (int i = 0; i < 5; ++i)
            order.push_back(int(names().indexOf(QString::number(i))));
        model.reorder(order);
        ASSERT_EQ(names(), unchanged);
    }
}

TEST_F(PlaylistViewTest, CopyDropMovesAndNeverDuplicates)
{
    fill(3);
    show();
    const auto data = row_drag("0");
    const QRect rect = view->visualRect(model.index(2));
    // Only copying is offered here, as when the user holds the copy key. The lower half of the
    // last row means the gap at the end of the list.
    QDropEvent drop(QPointF(rect.center().x(), rect.bottom() - 2), Qt::CopyAction, data.get(), Qt::LeftButton,
                    Qt::NoModifier);
    view->dropEvent(&drop);
    // Still three tracks, with 0 moved to the end. A real copy would have left 0 at the front and
    // added a fourth entry.
    EXPECT_EQ(names(), QStringList({"1", "2", "0"}));
}

}  // namespace
