// The main window: one class whose methods live in mainwindow_*.cpp by concern.
#pragma once

#include <QMainWindow>

class MediaWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MediaWindow(double running_scale = 1.0, QWidget *parent = nullptr);

    double running_scale = 1.0;
};
