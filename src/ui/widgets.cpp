#include "ui/widgets.h"

#include "core/logsetup.h"
#include "core/numbers.h"
#include "core/orvo.h"
#include "core/paths.h"
#include "platform/foreground.h"
#include "ui/theme.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QRadialGradient>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace widgets {

namespace {

constexpr int MAX_LOGO_DEVICE_PX = 8192;
constexpr const char *LOGO_FILES[] = {"icon.png", "icon.ico"};

// The first of `candidates` that is a readable picture, scaled to fit
// size x size logical pixels at `ratio`; else the drawn play icon.
QPixmap logo_from(int size, const QStringList &candidates, double ratio)
{
    if (size < 1)
        return {};
    if (!std::isfinite(ratio) || ratio <= 0.0)
        ratio = 1.0;
    const double device = size * ratio;
    if (device >= 1.0 && device <= MAX_LOGO_DEVICE_PX) {
        const int side = int(device);  // the whole part
        for (const QString &path : candidates) {
            if (!QFileInfo::exists(path))
                continue;
            QPixmap source;
            if (!source.load(path) || source.isNull())
                continue;
            QPixmap scaled = source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            scaled.setDevicePixelRatio(ratio);
            return scaled;
        }
    }
    return theme::make_icon(QStringLiteral("play"), QString::fromLatin1(theme::ACCENT), size).pixmap(size, size);
}

}  // namespace

QPixmap logo_pixmap(int size)
{
    QStringList candidates;
    for (const char *name : LOGO_FILES)
        candidates << paths::get_resource_path(QString::fromLatin1(name));
    return logo_from(size, candidates, theme::primary_screen_ratio());
}

QPixmap logo_pixmap(int size, const QString &folder, double ratio)
{
    const QDir dir(folder);
    QStringList candidates;
    for (const char *name : LOGO_FILES)
        candidates << dir.filePath(QString::fromLatin1(name));
    return logo_from(size, candidates, ratio);
}

std::vector<WelcomeBar> welcome_bars(int w, int h, double phase, bool high_contrast)
{
    std::vector<WelcomeBar> bars;
    if (w < 10 || h < 10)
        return bars;
    const int n = std::max(24, w / 16);
    const double slot = double(w) / n;
    const double bar_w = 0.55 * slot;
    const double base_y = 0.95 * h;
    const double max_h = 0.16 * h;
    bars.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / (n - 1);
        // sin(pi) is a hair above zero in doubles; never let rounding go below it.
        const double env = std::pow(std::max(0.0, std::sin(std::numbers::pi * t)), 1.4);
        const double wave = std::abs(std::sin(1.3 * phase + 0.42 * i) * std::sin(0.7 * phase + 0.17 * i));
        const double bh = std::max(3.0, max_h * env * (0.22 + 0.78 * wave));
        const int alpha = high_contrast ? int(90 + 120 * env) : int(28 + 62 * env);
        const double x = (i + 0.5) * slot - bar_w / 2;
        bars.push_back({QRectF(x, base_y - bh, bar_w, bh), alpha});
    }
    return bars;
}

int tv_px(int n, double factor)
{
    return numbers::round_to_int_clamped(n * factor, 0, 1 << 20, n);
}

}  // namespace widgets

// ---------------------------------------------------------------------------
// WelcomeScreen

namespace {

constexpr int WELCOME_TICK_MS = 66;
constexpr double WELCOME_PHASE_STEP = 0.05;
constexpr int WELCOME_LOGO_PX = 120;
// The window passes factors up to 3; larger ones would only make the sizes
// absurd, so they stop here.
constexpr double WELCOME_MAX_TV = 16.0;

// Colours of the welcome screen's own painting; the accent is theme::ACCENT.
constexpr const char WELCOME_TOP[] = "#0b1b26";
constexpr const char WELCOME_MIDDLE[] = "#070c11";
constexpr const char WELCOME_BOTTOM[] = "#030406";
constexpr int WELCOME_GLOW_ALPHA = 64;
const QColor HC_BAR_COLOUR(255, 255, 0);

constexpr const char WELCOME_TAGLINE[] = "Press play on anything.";
constexpr const char WELCOME_HINT[] = "or drag and drop files and folders here   |   F1 for help";

QLabel *welcome_label(const QString &text, const char *object_name, bool word_wrap, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    if (object_name)
        label->setObjectName(QString::fromLatin1(object_name));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(word_wrap);
    return label;
}

}  // namespace

WelcomeScreen::WelcomeScreen(QWidget *parent) : QWidget(parent)
{
    _timer = new QTimer(this);
    _timer->setInterval(WELCOME_TICK_MS);
    connect(_timer, &QTimer::timeout, this, &WelcomeScreen::_tick);

    auto *column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    column->setContentsMargins(24, 24, 24, 90);
    column->setSpacing(10);

    _logo = new QLabel(this);
    _logo->setPixmap(widgets::logo_pixmap(WELCOME_LOGO_PX));
    _logo->setAlignment(Qt::AlignCenter);
    _logo->setAccessibleName(QStringLiteral("ORVO logo"));
    column->addWidget(_logo);

    _title = welcome_label(QString::fromUtf8(orvo::APP_TITLE), "welcomeTitle", true, this);
    column->addWidget(_title);
    _tagline = welcome_label(QString::fromLatin1(WELCOME_TAGLINE), "welcomeTagline", false, this);
    column->addWidget(_tagline);
    column->addSpacing(14);

    auto make_button = [this](const char *text, const char *object_name, const char *accessible,
                              const char *tooltip) {
        auto *button = new QPushButton(QString::fromLatin1(text), this);
        button->setObjectName(QString::fromLatin1(object_name));
        button->setAccessibleName(QString::fromLatin1(accessible));
        button->setToolTip(QString::fromLatin1(tooltip));
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    btn_files = make_button("Add Files", "welcomePrimary", "Add files", "Choose songs or videos to play  (Ctrl+O)");
    btn_folder = make_button("Add Folder", "welcomeSecondary", "Add folder",
                             "Play everything in a folder  (Ctrl+Shift+O)");
    connect(btn_files, &QPushButton::clicked, this, [this] { emit add_files_requested(); });
    connect(btn_folder, &QPushButton::clicked, this, [this] { emit add_folder_requested(); });
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(14);
    buttons->addStretch(1);
    buttons->addWidget(btn_files);
    buttons->addWidget(btn_folder);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addSpacing(6);

    _hint = welcome_label(QString::fromLatin1(WELCOME_HINT), "welcomeHint", true, this);
    column->addWidget(_hint);
    _version = welcome_label(QStringLiteral("Version ") + QString::fromLatin1(orvo::VERSION), "welcomeHint",
                             false, this);
    column->addWidget(_version);
}

void WelcomeScreen::set_high_contrast(bool on)
{
    _high_contrast = on;
    update();
}

bool WelcomeScreen::animating() const
{
    return _timer->isActive();
}

void WelcomeScreen::set_tv_scale(double factor)
{
    double f = std::isfinite(factor) ? std::max(1.0, factor) : 1.0;
    f = std::min(f, WELCOME_MAX_TV);
    if (std::abs(f - _tv) < 0.01)
        return;
    _tv = f;
    QWidget *const texts[] = {btn_files, btn_folder, _title, _tagline, _hint, _version};
    if (f == 1.0) {
        for (QWidget *widget : texts)
            widget->setStyleSheet(QString());
        _logo->setPixmap(widgets::logo_pixmap(WELCOME_LOGO_PX));
        btn_files->setMinimumSize(0, 0);
        btn_folder->setMinimumSize(0, 0);
    } else {
        auto px = [f](int n) { return widgets::tv_px(n, f); };
        const QString button_sheet = QStringLiteral("font-size: %1px; padding: %2px %3px; border-radius: %4px;")
                                         .arg(px(16))
                                         .arg(px(13))
                                         .arg(px(32))
                                         .arg(px(10));
        auto font_sheet = [](int size) { return QStringLiteral("font-size: %1px;").arg(size); };
        for (QPushButton *button : {btn_files, btn_folder}) {
            button->setStyleSheet(button_sheet);
            button->setMinimumSize(px(150), px(52));
        }
        _title->setStyleSheet(font_sheet(px(30)));
        _tagline->setStyleSheet(font_sheet(px(16)));
        _hint->setStyleSheet(font_sheet(px(13)));
        _version->setStyleSheet(font_sheet(px(13)));
        _logo->setPixmap(widgets::logo_pixmap(px(WELCOME_LOGO_PX)));
    }
    layout()->activate();
    _fit_to_height();
}

void WelcomeScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _fit_to_height();
}

void WelcomeScreen::showEvent(QShowEvent *event)
{
    _fit_to_height();
    _timer->start();
    QWidget::showEvent(event);
}

void WelcomeScreen::hideEvent(QHideEvent *event)
{
    _timer->stop();
    QWidget::hideEvent(event);
}

void WelcomeScreen::_fit_to_height()
{
    QLabel *const extras[] = {_logo, _version, _hint};  // in the order they are dropped
    for (QLabel *extra : extras)
        extra->setVisible(true);
    for (QLabel *extra : extras) {
        layout()->activate();
        if (layout()->totalMinimumSize().height() <= height())
            return;
        extra->setVisible(false);
    }
}

void WelcomeScreen::_tick()
{
    const QWidget *top = window();
    if (top && top->isMinimized())
        return;
    _phase += WELCOME_PHASE_STEP;
    const int h = height();
    update(0, int(0.6 * h), width(), int(0.4 * h) + 2);
}

void WelcomeScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    if (w < 10 || h < 10)
        return;
    const QColor accent(QString::fromLatin1(theme::ACCENT));
    if (_high_contrast) {
        painter.fillRect(rect(), QColor(Qt::black));
    } else {
        QLinearGradient wallpaper(0, 0, 0, h);
        wallpaper.setColorAt(0.0, QColor(QString::fromLatin1(WELCOME_TOP)));
        wallpaper.setColorAt(0.55, QColor(QString::fromLatin1(WELCOME_MIDDLE)));
        wallpaper.setColorAt(1.0, QColor(QString::fromLatin1(WELCOME_BOTTOM)));
        painter.fillRect(rect(), wallpaper);
        QRadialGradient glow(QPointF(0.5 * w, 0.34 * h), 0.55 * std::max(w, h));
        QColor centre = accent;
        centre.setAlpha(WELCOME_GLOW_ALPHA);
        QColor edge = accent;
        edge.setAlpha(0);
        glow.setColorAt(0.0, centre);
        glow.setColorAt(1.0, edge);
        painter.fillRect(rect(), glow);
    }
    try {
        painter.setPen(Qt::NoPen);
        QColor bar_colour = _high_contrast ? HC_BAR_COLOUR : accent;
        for (const widgets::WelcomeBar &bar : widgets::welcome_bars(w, h, _phase, _high_contrast)) {
            bar_colour.setAlpha(bar.alpha);
            painter.setBrush(bar_colour);
            const double radius = bar.rect.width() / 2;
            painter.drawRoundedRect(bar.rect, radius, radius);
        }
    } catch (...) {
        logsetup::write(logsetup::Level::Debug, QStringLiteral("Welcome bars not drawn"),
                        logsetup::error_report(std::current_exception()));
    }
}

// ---------------------------------------------------------------------------
// FullscreenTitlePill

FullscreenTitlePill::FullscreenTitlePill(QWidget *parent) : QWidget(parent)
{
    // Tool-tip windows stay on top anyway; naming it here keeps Qt's X11
    // backend from making the native window again when it is first shown,
    // which would lose the empty input region and catch the pointer.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                   Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void FullscreenTitlePill::setText(const QString &text)
{
    _text = text;
    update();
}

void FullscreenTitlePill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = outline.height() / 2;
    if (high_contrast) {
        painter.setPen(QPen(QColor(QString::fromLatin1(theme::ACCENT_HC)), 2));
        painter.setBrush(QColor(0, 0, 0, 245));
    } else {
        painter.setPen(QPen(QColor(255, 255, 255, 45), 1));
        painter.setBrush(QColor(18, 18, 18, 225));
    }
    painter.drawRoundedRect(outline, radius, radius);
    QFont text_font = font();
    text_font.setPixelSize(FONT_PX);
    painter.setFont(text_font);
    painter.setPen(QColor(Qt::white));
    painter.drawText(rect(), Qt::AlignCenter, _text);
}

// ---------------------------------------------------------------------------
// CustomConfirmDialog

namespace {

constexpr int CONFIRM_MIN_WIDTH = 420;

}  // namespace

CustomConfirmDialog::CustomConfirmDialog(QWidget *parent, const QString &title, const QString &message,
                                         const QString &yes_text, const QString &no_text)
    : QDialog(parent)
{
    setWindowTitle(title);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    setMinimumWidth(CONFIRM_MIN_WIDTH);

    auto *column = new QVBoxLayout(this);
    column->setSizeConstraint(QLayout::SetMinimumSize);

    auto *label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setText(message);
    label->setObjectName(QStringLiteral("dialogMessage"));
    label->setWordWrap(true);
    label->setMinimumWidth(380);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(label);

    auto *buttons = new QHBoxLayout;
    btn_yes = new QPushButton(yes_text, this);
    btn_no = new QPushButton(no_text, this);
    btn_yes->setObjectName(QStringLiteral("dialogButton"));
    btn_no->setObjectName(QStringLiteral("dialogButton"));
    connect(btn_yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_no, &QPushButton::clicked, this, &QDialog::reject);
    btn_no->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(btn_yes);
    buttons->addWidget(btn_no);
    buttons->addStretch();
    column->addLayout(buttons);

    // The layout's minimum-size constraint replaces the dialog's own minimum
    // width and does not see that the message needs more lines when narrow:
    // hold the column at least 420 px wide, and the message at the height its
    // wrapped text needs at that width (any wider needs less).
    ensurePolished();
    const QMargins margins = column->contentsMargins();
    const int narrowest = CONFIRM_MIN_WIDTH - margins.left() - margins.right();
    column->addStrut(narrowest);
    label->setMinimumHeight(label->heightForWidth(std::max(narrowest, label->minimumWidth())));

    btn_no->setFocus();
}

void CustomConfirmDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A refusal by the system is silent; only a missing call is worth a line.
    if (foreground::bring_to_front(quintptr(winId())) == foreground::Result::Unavailable)
        logsetup::write(logsetup::Level::Debug, QStringLiteral("SetForegroundWindow failed"),
                        QStringLiteral("no foreground call on this system\n"));
}

// ---------------------------------------------------------------------------
// ClickSeekSlider

namespace {

constexpr const char AB_TICK_COLOUR[] = "#FFB300";

// The x of a tick at fraction f; none when it would not land anywhere near
// the widget (a fraction that is not a number, or far out of 0..1).
std::optional<int> tick_x(int x0, int span, double f, int width)
{
    const double x = x0 + span * f;
    if (!std::isfinite(x) || x < -width || x > 2.0 * width)
        return std::nullopt;
    return int(x);  // truncated, as the handle's own position is
}

}  // namespace

// ---- Elided label -------------------------------------------------------------------

QString ElidedLabel::shown_text() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

bool ElidedLabel::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip || !toolTip().isEmpty())
        return QLabel::event(event);
    // Asked for when the pointer rests: the width is the one on the screen now.
    if (shown_text() == text()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
    }
    return true;
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    style()->drawItemText(&painter, contentsRect(), int(QStyle::visualAlignment(layoutDirection(), alignment())),
                          palette(), isEnabled(), shown_text(), foregroundRole());
}

void ClickSeekSlider::set_marks(const std::vector<double> &fractions, const AbMarks &ab)
{
    if (fractions == _marks && ab == _ab)
        return;
    _marks = fractions;
    _ab = ab;
    update();
}

void ClickSeekSlider::mousePressEvent(QMouseEvent *event)
{
    std::unique_ptr<QMouseEvent> replacement;
    if (event->button() == Qt::LeftButton && maximum() > minimum()) {
        try {
            QStyleOptionSlider option;
            initStyleOption(&option);
            const QPoint press = event->position().toPoint();
            QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
            if (!handle.contains(press)) {
                const QRect groove =
                    style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
                const bool horizontal = orientation() == Qt::Horizontal;
                const int handle_len = horizontal ? handle.width() : handle.height();
                const int span = std::max(1, (horizontal ? groove.width() : groove.height()) - handle_len);
                const int along = horizontal ? press.x() - groove.left() : press.y() - groove.top();
                const int pos = std::clamp(along - handle_len / 2, 0, span);
                setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), pos, span, option.upsideDown));
                initStyleOption(&option);  // the handle has moved
                handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
                if (!handle.contains(press))
                    replacement = std::make_unique<QMouseEvent>(
                        event->type(), QRectF(handle).center(), event->globalPosition(), event->button(),
                        event->buttons(), event->modifiers(), event->pointingDevice());
            }
        } catch (...) {
            logsetup::error(QStringLiteral("Slider click failed"), logsetup::error_report(std::current_exception()));
        }
    }
    if (replacement) {
        // Now on the handle: the standard handling grabs it at its centre.
        QSlider::mousePressEvent(replacement.get());
        event->setAccepted(replacement->isAccepted());
    } else {
        QSlider::mousePressEvent(event);
    }
}

void ClickSeekSlider::paintEvent(QPaintEvent *event)
{
    QSlider::paintEvent(event);
    if (_marks.empty() && _ab == AbMarks{})
        return;
    try {
        paint_marks();
    } catch (...) {
        logsetup::write(logsetup::Level::Debug, QStringLiteral("Slider marks not drawn"),
                        logsetup::error_report(std::current_exception()));
    }
}

void ClickSeekSlider::paint_marks()
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int x0 = groove.left() + handle.width() / 2;
    const int span = std::max(1, groove.width() - handle.width());
    const int mid = groove.center().y();
    const int h = std::max(6, groove.height() + 4);

    QPainter painter(this);
    painter.setPen(QPen(palette().color(foregroundRole()), 2));
    for (double f : _marks)
        if (const auto x = tick_x(x0, span, f, width()))
            painter.drawLine(*x, mid - h / 2, *x, mid + h / 2);
    painter.setPen(QPen(QColor(QString::fromLatin1(AB_TICK_COLOUR)), 3));
    for (const std::optional<double> &end : {_ab.a, _ab.b})
        if (end)
            if (const auto x = tick_x(x0, span, *end, width()))
                painter.drawLine(*x, mid - h, *x, mid + h);
}

// ---------------------------------------------------------------------------
// PlaylistView

PlaylistView::PlaylistView(QWidget *parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("playlistView"));
    setShowGrid(false);
    setCornerButtonEnabled(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideMiddle);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    update_row_height();
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragDropOverwriteMode(false);
    setDefaultDropAction(Qt::MoveAction);
    setAccessibleName(QStringLiteral("Playlist"));
    setAccessibleDescription(QStringLiteral(
        "Enter plays the selected track. Delete removes it from the list. Shift or Control with a click or the "
        "arrow keys selects several. The menu key opens more choices."));
}

void PlaylistView::setModel(QAbstractItemModel *model)
{
    _changed = Changed::More;
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QTableView::setModel(model);
    if (!model)
        return;
    // Every change but an addition of rows needs the rows on screen painted anew.
    const auto changed = [this] { _changed = Changed::More; };
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, changed);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, changed);
    connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this, changed);
    connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this, changed);
    connect(model, &QAbstractItemModel::columnsAboutToBeMoved, this, changed);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, changed);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, changed);
}

void PlaylistView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    // The row at the foot of the screen, laid out before the new rows came.
    const int last_shown = rowAt(viewport()->height() - 1);
    if (parent.isValid() || last_shown < 0 || start <= last_shown)
        _changed = Changed::More;
    else if (_changed == Changed::Nothing)
        _changed = Changed::RowsBelow;
    QTableView::rowsInserted(parent, start, end);
}

void PlaylistView::doItemsLayout()
{
    if (std::exchange(_changed, Changed::Nothing) == Changed::RowsBelow) {
        updateGeometries();  // the scroll bar's range; the rows on screen are as they were
        return;
    }
    QTableView::doItemsLayout();
}

void PlaylistView::reset()
{
    _changed = Changed::More;
    QTableView::reset();
}

void PlaylistView::update_row_height()
{
    const int h = fontMetrics().height() + ROW_PADDING;
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(h);
}

void PlaylistView::changeEvent(QEvent *event)
{
    _changed = Changed::More;
    QTableView::changeEvent(event);
    const bool restyled = event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange;
    if (restyled && !_row_update_pending) {
        // Font and style changes come in bursts; one update once the new font
        // is in effect is enough.
        _row_update_pending = true;
        QTimer::singleShot(0, this, [this] { _deferred_row_height(); });
    }
}

void PlaylistView::_deferred_row_height()
{
    _row_update_pending = false;
    update_row_height();
}

void PlaylistView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        emit play_requested();
        event->accept();
        return;
    }
    if (key == Qt::Key_Delete) {
        if (modifiers & Qt::ShiftModifier)
            emit delete_requested();
        else
            emit remove_requested();
        event->accept();
        return;
    }
    const bool transport_key = key == Qt::Key_Space || key == Qt::Key_Left || key == Qt::Key_Right;
    if (transport_key && !(modifiers & (Qt::ControlModifier | Qt::ShiftModifier))) {
        event->ignore();  // the window plays, pauses and seeks with these
        return;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex PlaylistView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // A table's Home and End go to the first and last column of the row; the
    // list has one column, so they go to its first and last row, as with Ctrl.
    if (action == MoveHome || action == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
}

QItemSelectionModel::SelectionFlags PlaylistView::selectionCommand(const QModelIndex &index,
                                                                   const QEvent *event) const
{
    // Without an event the program is moving the current row; the toolkit
    // would read the keys held at that moment and add the row to the
    // selection under Ctrl, or a range under Shift.
    if (!event && index.isValid() && selectionMode() == ExtendedSelection)
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return QTableView::selectionCommand(index, event);
}

void PlaylistView::show_playing(const QModelIndex &playing, int was)
{
    if (!playing.isValid())
        return;
    bool follows = true;
    if (const QItemSelectionModel *chosen = selectionModel()) {
        // By ranges: a selection of the whole list is one range.
        for (const QItemSelectionRange &range : chosen->selection()) {
            if (range.top() != was || range.bottom() != was) {
                follows = false;
                break;
            }
        }
    }
    if (follows)
        setCurrentIndex(playing);
    scrollTo(playing);
}

bool PlaylistView::passes_through(const QDropEvent *event) const
{
    const QMimeData *data = event->mimeData();
    return data && data->hasUrls() && event->source() != this;
}

void PlaylistView::dragEnterEvent(QDragEnterEvent *event)
{
    if (passes_through(event)) {
        event->ignore();
        return;
    }
    QTableView::dragEnterEvent(event);
}

void PlaylistView::dragMoveEvent(QDragMoveEvent *event)
{
    if (passes_through(event)) {
        event->ignore();
        return;
    }
    QTableView::dragMoveEvent(event);
}

void PlaylistView::dropEvent(QDropEvent *event)
{
    if (passes_through(event)) {
        event->ignore();
        return;
    }
    // A row drop is handed to the model alone, which moves the one dragged row
    // (and refuses several rows or a filtered list). The item views' own
    // handling of a drag inside a view would move every selected row itself
    // with moveRow and, once a drop counts as a move, remove the dragged rows
    // at the source; neither may happen here, so the drop never reaches it.
    QAbstractItemModel *const list = model();
    const QPoint pos = event->position().toPoint();
    if (list && (list->supportedDropActions() & event->dropAction())) {
        // Rows take no drop on themselves: the drop goes into the gap above a
        // row when in its upper half and below it otherwise; below the last
        // row it goes to the end (row -1 with the root as parent).
        int row = -1;
        int column = -1;
        const QModelIndex index = indexAt(pos);
        if (index.isValid() && visualRect(index).contains(pos)) {
            const QRect rect = visualRect(index);
            row = pos.y() < rect.center().y() ? index.row() : index.row() + 1;
            column = index.column();
        }
        const QMimeData *data = event->mimeData();
        if (list->canDropMimeData(data, event->dropAction(), row, column, rootIndex()) &&
            list->dropMimeData(data, event->dropAction(), row, column, rootIndex())) {
            // Whatever the model did is the whole effect: a drag from here
            // must not end as a move, or the rows would be removed after it.
            if (event->source() == this)
                event->setDropAction(Qt::CopyAction);
            event->accept();
        }
    }
    stopAutoScroll();
    setState(QAbstractItemView::NoState);
    viewport()->update();
}

