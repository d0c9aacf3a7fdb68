// The control bar's wide, compact and narrow layouts: what the control row
// needs in each, the choice for the width it gets, and the sizes and places
// each layout gives its parts.
#include "ui/mainwindow.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

// The fixed parts of the row's need at scale 1: the two side boxes with the
// room around them, in the wide and the compact layout.
constexpr int WIDE_FIXED = 494;
constexpr int COMPACT_FIXED = 320;
// The side boxes' widths at scale 1; the right box never gets less than its
// three buttons need while the bar floats in fullscreen.
constexpr int SIDE_WIDE = 175;
constexpr int SIDE_SMALL = 130;
constexpr int VOLUME_NARROW = 150;
constexpr int RIGHT_THREE = 148;
// The transport buttons' minimum widths: Previous, Play, Next.
constexpr int TRANSPORT_WIDE[] = {104, 140, 104};
constexpr int TRANSPORT_ICONS[] = {48, 64, 48};

}  // namespace

void MediaWindow::_measure_bar()
{
    const int s = controls_layout->spacing();
    const QPushButton *const buttons[] = {previous_button, play_button, next_button};
    const QStringList before = {previous_button->text(), play_button->text(), next_button->text()};

    // The widest texts each button can carry, then none; the texts are put
    // back within this call, so nothing is painted with the borrowed ones.
    previous_button->setText(QStringLiteral("Prev"));
    play_button->setText(QStringLiteral("Pause"));
    next_button->setText(QStringLiteral("Next"));
    int wide_transport = 0;
    for (const QPushButton *button : buttons)
        wide_transport += std::max(button->minimumSizeHint().width(), button->sizeHint().width());
    for (QPushButton *button : {previous_button, play_button, next_button})
        button->setText(QString());
    const double k = _fs_scale;
    int icon_transport = 0;
    int narrow_transport = 0;  // no button narrower than the narrow layout makes it
    for (int i = 0; i < 3; ++i) {
        icon_transport += buttons[i]->sizeHint().width();
        narrow_transport += std::max(buttons[i]->sizeHint().width(), ui::bar_px(TRANSPORT_ICONS[i], k));
    }
    previous_button->setText(before.at(0));
    play_button->setText(before.at(1));
    next_button->setText(before.at(2));

    const int tools = tools_box->sizeHint().width();
    _bar_widths = std::map<QString, int>{
        {QLatin1String(ui::BAR_WIDE), ui::bar_px(WIDE_FIXED, k) + wide_transport + tools + 8 * s},
        {QLatin1String(ui::BAR_COMPACT), ui::bar_px(COMPACT_FIXED, k) + icon_transport + tools + 8 * s},
    };

    // The narrowest the host may get is what the narrow layout needs: its
    // row with the right box as wide as fullscreen makes it, and the tools
    // under it. The window's minimum size follows from it.
    const int narrow_row = ui::bar_px(VOLUME_NARROW, k) + narrow_transport + ui::bar_px(RIGHT_THREE, k) + 4 * s;
    controls_host->setMinimumWidth(std::max(narrow_row, tools));
}

void MediaWindow::_update_bar_mode()
{
    if (_closing)
        return;
    if (!_bar_widths) {
        _measure_bar();
        // What the list buttons need changes with the same fonts and borders.
        if (_fs_scale <= 1.0)
            _update_panel_min_width();
    }
    const QString mode = ui::choose_bar_mode(controls_host->width(), _bar_widths->at(QLatin1String(ui::BAR_WIDE)),
                                             _bar_widths->at(QLatin1String(ui::BAR_COMPACT)), _bar_mode);
    if (mode != _bar_mode)
        _apply_bar_mode(mode);
}

void MediaWindow::_apply_bar_mode(const QString &mode)
{
    _bar_mode = mode;
    const double k = _fs_scale;
    const bool wide = mode == QLatin1String(ui::BAR_WIDE);
    const bool narrow = mode == QLatin1String(ui::BAR_NARROW);

    const int side = ui::bar_px(wide ? SIDE_WIDE : SIDE_SMALL, k);
    volume_box->setFixedWidth(narrow ? ui::bar_px(VOLUME_NARROW, k) : side);
    const int three = ui::bar_px(RIGHT_THREE, k);
    const int right = narrow ? three : side;
    right_box->setFixedWidth(_is_fullscreen ? std::max(right, three) : right);

    QPushButton *const transport[] = {previous_button, play_button, next_button};
    for (int i = 0; i < 3; ++i)
        transport[i]->setMinimumWidth(ui::bar_px(wide ? TRANSPORT_WIDE[i] : TRANSPORT_ICONS[i], k));
    previous_button->setText(wide ? QStringLiteral("Prev") : QString());
    next_button->setText(wide ? QStringLiteral("Next") : QString());
    // The play button's text follows the new layout, its state stays.
    _set_play_ui(play_button->accessibleName() == QLatin1String("Pause"));

    const bool in_row2 = tools_row_layout->indexOf(tools_box) >= 0;
    if (narrow && !in_row2) {
        controls_layout->removeWidget(tools_box);
        tools_row_layout->insertWidget(1, tools_box);  // between the two stretches: centred
        tools_row->show();
    } else if (!narrow && in_row2) {
        tools_row_layout->removeWidget(tools_box);
        controls_layout->insertWidget(controls_layout->indexOf(next_button) + 1, tools_box);
        tools_row->hide();
    }

    // A bar floating over fullscreen video is placed again with its new size.
    if (control_panel_widget->parentWidget() == this)
        QTimer::singleShot(0, this, &MediaWindow::_layout_overlay);
}
