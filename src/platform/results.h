// Results the platform modules share: how a delete ended, and how a change
// to the desktop's registration ended. Windows and Linux answer with the
// same values, so the window's questions and reports are the same on both.
#pragma once

#include <QString>

enum class DeleteResult {
    Ok,         // the file is gone (to the Recycle Bin or Trash, or for good)
    Cancelled,  // the user or the system called it off; the file is where it was
    Failed,     // nothing was deleted or moved
};

// "ok", "cancelled" or "failed": the word the log and the tests use.
inline QString delete_result_text(DeleteResult result)
{
    switch (result) {
    case DeleteResult::Ok:
        return QStringLiteral("ok");
    case DeleteResult::Cancelled:
        return QStringLiteral("cancelled");
    case DeleteResult::Failed:
        break;
    }
    return QStringLiteral("failed");
}

// What a registration, desktop-entry or shortcut change answers; the message
// is empty on success.
struct SystemChangeResult {
    bool ok = false;
    QString message;

    bool operator==(const SystemChangeResult &) const = default;
};
