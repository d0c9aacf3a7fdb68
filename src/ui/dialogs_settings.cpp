// The Settings window: its row kinds, its frame (scroll page, sections in
// order, bottom row, size) and the Look and size section. The Windows and
// Linux sections are in dialogs_system.cpp, the others in dialogs_sections.cpp.
//
// Every row takes its starting state before its change signal is connected,
// so building the window calls no method of the main window and saves nothing.
#include "ui/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace dialogs {

namespace {

// Passes a wheel turned over an unfocused drop-down on to the page, which
// scrolls: turning the wheel to read the page must not change a setting
// that happens to pass under the pointer.
class PageWheel : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Wheel && !static_cast<QWidget *>(watched)->hasFocus()) {
            event->ignore();  // the application hands it to the parents
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void _choose_only_when_focused(QComboBox *box)
{
    // Not Qt::WheelFocus: a wheel turned over the box must not focus it.
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(new PageWheel(box));
}

QCheckBox *_check_row(QVBoxLayout *lay, const QString &text, bool checked,
                      const std::function<void(bool)> &on_toggled, const QString &tooltip)
{
    auto *box = new QCheckBox(text);
    box->setChecked(checked);
    if (!tooltip.isEmpty())
        box->setToolTip(tooltip);
    QObject::connect(box, &QCheckBox::toggled, box, on_toggled);
    lay->addWidget(box);
    return box;
}

QComboBox *_choice_row(QVBoxLayout *lay, const QString &text, const QStringList &labels, int index,
                       const QString &accessible_name, const std::function<void(int)> &on_chosen, QWidget *extra)
{
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(text);
    auto *box = new QComboBox;
    _choose_only_when_focused(box);
    box->addItems(labels);
    box->setCurrentIndex(index);
    box->setAccessibleName(accessible_name);
    label->setBuddy(box);
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [box, on_chosen](int chosen) {
        if (chosen >= 0 && chosen < box->count())
            on_chosen(chosen);
    });
    row->addWidget(label);
    row->addWidget(box, 1);
    if (extra)
        row->addWidget(extra);
    lay->addLayout(row);
    return box;
}

QSize settings_window_size(const std::optional<QSize> &available, int page_hint_width)
{
    if (!available)
        return {600, 640};
    // Whole-number arithmetic: the shares are rounded down exactly.
    const qint64 wanted = std::max<qint64>(640, qint64(page_hint_width) + 48);
    const qint64 width = std::min<qint64>(wanted, qint64(available->width()) * 95 / 100);
    const qint64 height = std::min<qint64>(760, qint64(available->height()) * 92 / 100);
    return {int(width), int(height)};
}

}  // namespace dialogs

SettingsDialog::SettingsDialog(dialogs::WindowLink &win, bool is_linux)
    : QDialog(win.as_widget())
    , win(&win)
{
    setWindowTitle(QStringLiteral("ORVO settings"));

    auto *outer = new QVBoxLayout(this);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _page = new QWidget;
    _page->setObjectName(QStringLiteral("settingsPage"));
    auto *lay = new QVBoxLayout(_page);
    lay->setSpacing(8);
    scroll->setWidget(_page);
    outer->addWidget(scroll);
    // The scroll area follows the Tab key only within the page; coming back
    // from the bottom row (Shift+Tab) the control must come into view too.
    connect(qApp, &QApplication::focusChanged, this, [this, scroll](QWidget *, QWidget *now) {
        if (now && _page->isAncestorOf(now))
            scroll->ensureWidgetVisible(now);
    });

    _add_look_section(lay, is_linux);
    if (is_linux)
        _add_linux_section(lay, win);
    else
        _add_windows_section(lay, win);
    _add_playback_section(lay);
    _add_music_section(lay, is_linux);
    _add_subtitles_section(lay);
    _add_privacy_section(lay, is_linux);
    lay->addStretch(1);

    // The bottom row stays in view while the page scrolls.
    auto *bottom = new QHBoxLayout;
    auto *help = new QPushButton(QStringLiteral("Help"));
    connect(help, &QPushButton::clicked, this, [this] { this->win->show_help(); });
    auto *about = new QPushButton(QStringLiteral("About ORVO"));
    connect(about, &QPushButton::clicked, this, [this] { this->win->show_about(); });
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(help);
    bottom->addWidget(about);
    bottom->addStretch(1);
    bottom->addWidget(close);
    outer->addLayout(bottom);

    _fit_to_screen();
    hc->setFocus();
}

void SettingsDialog::_fit_to_screen()
{
    const QScreen *where = screen();
    const std::optional<QSize> available =
        where ? std::optional<QSize>(where->availableGeometry().size()) : std::nullopt;
    resize(dialogs::settings_window_size(available, _page->sizeHint().width()));
}

// ---- Look and size ----------------------------------------------------------------------------

void SettingsDialog::_add_look_section(QVBoxLayout *lay, bool is_linux)
{
    const settings::EffectiveSettings &s = win->window_settings();
    lay->addWidget(dialogs::_section(QStringLiteral("Look and size")));

    // The look in use, which a system contrast theme can turn on without the
    // saved choice.
    hc = dialogs::_check_row(lay, QStringLiteral("High contrast (black, white and yellow)"), win->high_contrast_in_use(),
                             [this](bool on) { win->set_high_contrast(on); });
    if (!is_linux) {
        follow_contrast = dialogs::_check_row(
            lay, QStringLiteral("Also turn it on when a Windows Contrast theme is on"), s.follow_system_contrast,
            [this](bool on) { win->set_follow_system_contrast(on); },
            QStringLiteral("Windows Settings > Accessibility > Contrast themes. ORVO then starts in high contrast "
                           "too.\nTurn this off to choose ORVO's look yourself."));
    }

    apply_scale = new QPushButton(QStringLiteral("Apply now (restarts ORVO)"));
    apply_scale->setToolTip(QStringLiteral("ORVO closes and opens again at the new size.\nThe playlist is not kept, "
                                           "unless \"Open the last playlist\" is on (Playback)."));
    connect(apply_scale, &QPushButton::clicked, this, [this] { _apply_scale_now(); });
    scale = dialogs::_choice_row(lay, QStringLiteral("Interface size:"), dialogs::choice_labels(settings::SCALE_CHOICES),
                                 _scale_index(s.ui_scale), QStringLiteral("Interface size"),
                                 [this](int index) { _scale_changed(index); }, apply_scale);

    // The setting always holds one of the rows' values (anything else is
    // read as "auto"); should one slip through, the first row shows.
    const QStringList large_values = dialogs::choice_values(settings::LARGE_BUTTON_CHOICES);
    large = dialogs::_choice_row(lay, QStringLiteral("TV size in fullscreen:"),
                                 dialogs::choice_labels(settings::LARGE_BUTTON_CHOICES),
                                 dialogs::choice_index(settings::LARGE_BUTTON_CHOICES, s.large_buttons),
                                 QStringLiteral("TV size in fullscreen"),
                                 [this, large_values](int index) { win->set_large_buttons(large_values.at(index)); });

    lay->addWidget(dialogs::_note(QStringLiteral(
        "Big text and buttons on a TV or large screen: the start screen, the controls and the playlist in "
        "fullscreen. Automatic makes them bigger only in fullscreen and only on a big screen, by the size the "
        "screen reports: a monitor of 32\" or less, or an ultrawide monitor, keeps normal sizes; a bigger screen "
        "(a TV) gets up to twice the size. Always big also does it on monitors; Never keeps the normal sizes. No "
        "restart needed.")));
    scale_note = dialogs::_note(QStringLiteral(
        "Automatic: the whole app at 150% on a TV (a screen over 32\", or one that reports only its shape, as TVs "
        "and AV receivers do), 100% on monitors and laptops. The size changes after ORVO restarts. Your playlist is "
        "not kept when it restarts, unless \"Open the last playlist\" is on (Playback)."));
    lay->addWidget(scale_note);
    lay->addWidget(dialogs::_line());
}

int SettingsDialog::_scale_index(std::optional<double> value)
{
    for (std::size_t i = 0; i < settings::SCALE_CHOICES.size(); ++i) {
        const std::optional<double> row = settings::SCALE_CHOICES[i].value;
        if (row == value || (row && value && std::abs(*row - *value) < 0.01))
            return int(i);
    }
    return 0;
}

void SettingsDialog::_scale_changed(int index)
{
    if (index < 0 || index >= int(settings::SCALE_CHOICES.size()))
        return;
    win->save_ui_scale(settings::SCALE_CHOICES[std::size_t(index)].value);
}

void SettingsDialog::_apply_scale_now()
{
    // The window may be deleted when it closes; the main window outlives it.
    dialogs::WindowLink *const main_window = win;
    accept();
    main_window->restart_for_new_size();
}
