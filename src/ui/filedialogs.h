// The window's file dialogs: files to add, a folder to add, a playlist to open
// or save, a subtitle file.
//
// Every one of them only lists and picks: it is read-only, so Qt's own dialog
// (used on a desktop that offers none of its own) cannot delete, rename or
// make files and folders there; files leave only by the window's own road to
// the bin. Qt's own dialog also opens wide enough to show its detail columns
// whole. Each call runs the dialog modally and answers an empty result when it
// is cancelled.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace filedialogs {

// Existing files, in the folder `folder` (empty: the last one used).
QStringList open_files(QWidget *parent, const QString &caption, const QString &folder, const QString &filter);
// One existing file.
QString open_file(QWidget *parent, const QString &caption, const QString &folder, const QString &filter);
// A name to save as; `suggested` is a folder or a whole path with a name.
QString save_file(QWidget *parent, const QString &caption, const QString &suggested, const QString &filter);
// An existing folder.
QString open_folder(QWidget *parent, const QString &caption);

}  // namespace filedialogs
