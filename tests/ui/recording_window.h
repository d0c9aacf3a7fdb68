// A main window for the dialogs' tests: a plain widget with settings of its
// own that writes down every call a dialog makes of it.
#pragma once

#include "ui/dialogs.h"

#include <QStringList>
#include <QWidget>

class RecordingWindow : public QWidget, public dialogs::WindowLink
{
public:
    // What the dialogs read; a test sets it before it builds a dialog.
    settings::EffectiveSettings values;
    // Every call in order, e.g. "show_help".
    QStringList calls;

    QWidget *as_widget() override { return this; }
    const settings::EffectiveSettings &window_settings() const override { return values; }
    void show_help() override { calls << QStringLiteral("show_help"); }
    void show_about() override { calls << QStringLiteral("show_about"); }
};
