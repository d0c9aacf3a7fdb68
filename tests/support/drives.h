// A second drive for the Trash tests, and trash-cli to look into the Trash.
#pragma once

#include "support/testsupport.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

// A second drive mounted below `parent` at a folder named `name`, "my stick"
// unless told (the mount table writes the space as "\040"): an 8 MiB ext4
// image through a loop device ("ext4"), or a 4 MiB memory drive ("tmpfs").
// Needs root; `mounted` says whether it worked and `error` why not. Unmounted
// when it goes.
class Drive {
public:
    Drive(const QString &parent, const QString &type, const QString &name = QStringLiteral("my stick"));
    ~Drive();
    Drive(const Drive &) = delete;
    Drive &operator=(const Drive &) = delete;

    QString dir;
    bool mounted = false;
    QString error;
};

// The environment trash-cli and the program see: this home, no data home of
// its own (an empty XDG_DATA_HOME would mean "/" to trash-cli).
QProcessEnvironment home_env(const QString &home);

// What trash-list shows for files whose original path begins with `prefix`:
// one line each, the deletion time then the path.
QStringList trash_list(const QProcessEnvironment &env, const QString &prefix);

// Restores, with trash-restore, the one file trashed from `folder`.
ProgramRun trash_restore(const QProcessEnvironment &env, const QString &folder);

}  // namespace testsupport
