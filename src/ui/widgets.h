// The custom widgets of the window and the logo picture.
//
// The widgets call no method of the window: a request leaves a widget as a
// signal without arguments, and a key a widget leaves to the window is ignored
// so that Qt hands it on. Colours come from the application style sheet by
// object name; a sheet set on one of these widgets carries sizes only.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QRectF>
#include <QSlider>
#include <QString>
#include <QTableView>
#include <QWidget>

#include <optional>
#include <vector>

class QPushButton;
class QTimer;

namespace widgets {

// The logo as a sharp picture of at most size x size logical pixels on the
// primary screen: "icon.png", else "icon.ico" from the program's folder,
// else the drawn play icon in the accent colour. Read anew on every call.
QPixmap logo_pixmap(int size = 132);
// The same, with the icon files looked up in `folder` and an explicit device
// pixel ratio (non-finite or non-positive ratios count as 1.0).
QPixmap logo_pixmap(int size, const QString &folder, double ratio);

// One sound bar along the bottom of the welcome screen: its rounded
// rectangle (both corner radii are half its width) and the alpha of its colour.
struct WelcomeBar
{
    QRectF rect;
    int alpha = 0;
};

// The bars of a welcome screen of w x h pixels at animation phase `phase`,
// left to right; none when w or h is below 10. In high contrast the bars are
// yellow and more opaque, otherwise they are in the accent colour.
std::vector<WelcomeBar> welcome_bars(int w, int h, double phase, bool high_contrast);

// n x factor rounded to the nearest whole number, an exact half going to the
// even neighbour: the sizes of the welcome screen at a TV scale.
int tv_px(int n, double factor);

}  // namespace widgets

// The start screen over the video area while nothing is loaded: painted
// wallpaper with moving sound bars, the logo, name, tagline, the two add
// buttons, a drag-and-drop hint and the version line.
class WelcomeScreen : public QWidget
{
    Q_OBJECT

public:
    explicit WelcomeScreen(QWidget *parent = nullptr);

    // Plain black with yellow bars and no glow when on.
    void set_high_contrast(bool on);
    bool high_contrast() const { return _high_contrast; }
    // Enlarges logo, texts and buttons by `factor` (1.0 = normal size; below
    // 1.0 counts as 1.0; changes under 0.01 are ignored).
    void set_tv_scale(double factor);
    double tv_scale() const { return _tv; }

    // Read-only views for the window's layout code and for tests.
    double phase() const { return _phase; }
    bool animating() const;
    QLabel *logo_label() const { return _logo; }
    QLabel *title_label() const { return _title; }
    QLabel *tagline_label() const { return _tagline; }
    QLabel *hint_label() const { return _hint; }
    QLabel *version_label() const { return _version; }

    QPushButton *btn_files = nullptr;
    QPushButton *btn_folder = nullptr;

signals:
    void add_files_requested();
    void add_folder_requested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    // One animation step; repaints only the band where the bars stand.
    void _tick();

private:
    // Drops the logo, then the version line, then the hint until the column
    // fits the height; brings them back when it fits again.
    void _fit_to_height();

    bool _high_contrast = false;
    double _phase = 0.0;  // grows by 0.05 per tick, never wrapped
    double _tv = 1.0;
    QTimer *_timer = nullptr;
    QLabel *_logo = nullptr;
    QLabel *_title = nullptr;
    QLabel *_tagline = nullptr;
    QLabel *_hint = nullptr;
    QLabel *_version = nullptr;
};

// The title of what plays at the top of the screen in fullscreen: a frameless
// tool window that never takes the focus and lets every mouse event through.
// Its users elide the text and place it; the pill only draws.
class FullscreenTitlePill : public QWidget
{
    Q_OBJECT

public:
    // Pixel size of the text; the window measures its elided title with it.
    static constexpr int FONT_PX = 18;

    explicit FullscreenTitlePill(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return _text; }

    // Read at every paint: white on black with a yellow border when on.
    bool high_contrast = false;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
};

// A yes/no question with two big buttons. No is the default button and has
// the focus, so Enter never confirms by accident. Application-modal and on
// top; asks the system to bring it to the front each time it is shown.
class CustomConfirmDialog : public QDialog
{
    Q_OBJECT

public:
    CustomConfirmDialog(QWidget *parent, const QString &title, const QString &message,
                        const QString &yes_text = QStringLiteral("Yes"),
                        const QString &no_text = QStringLiteral("No"));

    QPushButton *btn_yes = nullptr;
    QPushButton *btn_no = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};

// A one-line label for texts that may be longer than the room it gets (the
// window's status line): a text that does not fit ends in "…" where it is
// cut, and its tool tip then gives the whole text. text() is always the whole
// text, so screen readers read all of it.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    // The text as it is drawn at the present width.
    QString shown_text() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// The window's slider: a left press away from the handle jumps there and then
// carries on as a grab of the handle (valueChanged, sliderPressed,
// sliderMoved..., sliderReleased). Can draw chapter ticks and amber A-B ticks.
class ClickSeekSlider : public QSlider
{
    Q_OBJECT

public:
    // The two ends of an A-B loop as fractions 0..1 of the length.
    struct AbMarks
    {
        std::optional<double> a;
        std::optional<double> b;
        bool operator==(const AbMarks &) const = default;
    };

    using QSlider::QSlider;

    // Chapter starts and A-B ends as fractions 0..1 of the length; repaints
    // only when they differ from those shown.
    void set_marks(const std::vector<double> &fractions, const AbMarks &ab = {});
    const std::vector<double> &marks() const { return _marks; }
    const AbMarks &ab_marks() const { return _ab; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void paint_marks();

    std::vector<double> _marks;
    AbMarks _ab;
};

// The playlist on screen: a one-column table over the playlist model with one
// fixed row height, so that hundreds of thousands of rows fill and scroll as
// fast as a few. Enter, Delete and Shift+Delete leave as signals; Space, Left
// and Right without Ctrl or Shift go on to the window; Home and End go to the
// first and last row; file drags pass through to the window; a row dragged
// inside the list is moved by the model, one row at a time and only while no
// filter is active. A row the program makes current (setCurrentIndex) is the
// only selected row, whatever keys are held at that moment: only the user's
// own clicks and keys extend or toggle the selection.
class PlaylistView : public QTableView
{
    Q_OBJECT

public:
    // Pixels added to one line of the font to give the height of every row.
    static constexpr int ROW_PADDING = 16;

    explicit PlaylistView(QWidget *parent = nullptr);

    // Sets the height of all rows from the current font.
    void update_row_height();
    bool row_update_pending() const { return _row_update_pending; }

    void setModel(QAbstractItemModel *model) override;
    // Lays the rows out again. When rows were only added below the last row
    // on screen since the last layout, the rows on screen stay as they are
    // and only the scroll bar follows: a long list that streams in is not
    // painted again at every turn.
    void doItemsLayout() override;
    void reset() override;

    // Shows the row that now plays: scrolls to it, and makes it the current
    // and only selected row while no row is selected or only `was`, the view
    // row that played before (-1 for none). Any other choice is the user's,
    // for Enter, Delete and Shift+Delete, and stays as it is.
    void show_playing(const QModelIndex &playing, int was);

signals:
    void play_requested();
    void remove_requested();
    void delete_requested();

protected:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void _deferred_row_height();
    // A drag of file links that did not start here: the window's to take.
    bool passes_through(const QDropEvent *event) const;

    bool _row_update_pending = false;
    // What changed since the last layout: nothing, only rows added below the
    // screen, or anything else.
    enum class Changed { Nothing, RowsBelow, More };
    Changed _changed = Changed::Nothing;
};
