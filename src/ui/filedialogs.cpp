#include "ui/filedialogs.h"

#include "core/media.h"

#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QMimeDatabase>
#include <QScreen>
#include <QScrollBar>
#include <QSize>
#include <QTreeView>

#include <algorithm>

namespace {

// The detail columns of Qt's own dialog, as its file model numbers them.
constexpr int SIZE_COLUMN = 1;
constexpr int TYPE_COLUMN = 2;
constexpr int DATE_COLUMN = 3;
// A type text wider than this many average characters is left to be cut.
constexpr int TYPE_CHARS_MAX = 24;

// The width of the widest of `texts` in `fm`.
int widest(const QFontMetrics &fm, const QStringList &texts)
{
    int width = 0;
    for (const QString &text : texts)
        width = std::max(width, fm.horizontalAdvance(text));
    return width;
}

// The width each detail column needs for the texts the file model writes in
// it: sizes and dates in the system's form, and the type names of folders and
// of the files the program lists.
int wanted_width(const QHeaderView &header, const QFontMetrics &fm, int column)
{
    const QLocale locale = QLocale::system();
    QStringList texts;
    if (column == SIZE_COLUMN) {
        texts << locale.formattedDataSize(qint64(1023.99 * 1024 * 1024 * 1024));
    } else if (column == TYPE_COLUMN) {
        const QMimeDatabase types;
        texts << types.mimeTypeForName(QStringLiteral("inode/directory")).comment();
        const auto add = [&](QStringView ext) {
            const QString name = QStringLiteral("x") + ext.toString();
            texts << types.mimeTypeForFile(name, QMimeDatabase::MatchExtension).comment();
        };
        for (const QStringView ext : media::SUPPORTED_EXTENSIONS)
            add(ext);
        for (const QStringView ext : media::PLAYLIST_EXTENSIONS)
            add(ext);
    } else if (column == DATE_COLUMN) {
        // Two-digit days and hours, in every month's name.
        for (int month = 1; month <= 12; ++month)
            texts << locale.toString(QDateTime(QDate(2000, month, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
    }
    int text = widest(fm, texts);
    if (column == TYPE_COLUMN)
        text = std::min(text, TYPE_CHARS_MAX * fm.averageCharWidth());
    // The cell's margins and a little air on either side.
    return std::max(header.sectionSizeHint(column), text + 2 * fm.averageCharWidth());
}

// Widens the detail columns of Qt's own dialog once it has its style and
// font, and the dialog with them, so that every column shows whole. The
// column widths that Qt's dialog starts with are measured in the font it has
// before the window's style sheet reaches it.
class ColumnFit : public QObject
{
public:
    explicit ColumnFit(QFileDialog *dialog) : QObject(dialog), _dialog(dialog) { dialog->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _dialog && event->type() == QEvent::Show) {
            fit();
            _dialog->removeEventFilter(this);
        }
        return false;
    }

private:
    void fit()
    {
        auto *tree = _dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        if (!tree)
            return;  // the desktop's own dialog
        QHeaderView *header = tree->header();
        const QFontMetrics fm(tree->font());
        // The last column stretches over what the others leave; it needs its
        // room as much as they do.
        int needed = 0;
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            int width = header->sectionSize(column);
            if (column == SIZE_COLUMN || column == TYPE_COLUMN || column == DATE_COLUMN) {
                const int wanted = wanted_width(*header, fm, column);
                width = header->stretchLastSection() && column == header->count() - 1 ? wanted
                                                                                       : std::max(width, wanted);
                header->resizeSection(column, width);
            }
            needed += width;
        }
        // A folder of many files brings the scroll bar, which takes its width from the columns.
        if (const QScrollBar *bar = tree->verticalScrollBar(); bar && !bar->isVisible())
            needed += bar->sizeHint().width();
        const int shortfall = needed - tree->viewport()->width();
        if (shortfall <= 0)
            return;
        const QSize size = _dialog->size();
        QSize room = size + QSize(shortfall, 0);
        room.setHeight(std::max(size.height(), room.width() * 3 / 5));  // more rows in the wider list
        if (const QScreen *screen = _dialog->screen())
            room = room.boundedTo(screen->availableGeometry().size() * 9 / 10);
        // Before the dialog places itself over its window, so it is placed
        // at this size.
        _dialog->resize(room.expandedTo(size));
    }

    QFileDialog *_dialog;
};

QStringList run(QWidget *parent, const QString &caption, const QString &start, const QString &filter,
                QFileDialog::FileMode mode, QFileDialog::AcceptMode accept)
{
    QFileDialog dialog(parent, caption, start, filter);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(accept);
    dialog.setOption(QFileDialog::ReadOnly);
    if (mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    new ColumnFit(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

}  // namespace

namespace filedialogs {

QStringList open_files(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    return run(parent, caption, folder, filter, QFileDialog::ExistingFiles, QFileDialog::AcceptOpen);
}

QString open_file(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    return run(parent, caption, folder, filter, QFileDialog::ExistingFile, QFileDialog::AcceptOpen).value(0);
}

QString save_file(QWidget *parent, const QString &caption, const QString &suggested, const QString &filter)
{
    return run(parent, caption, suggested, filter, QFileDialog::AnyFile, QFileDialog::AcceptSave).value(0);
}

QString open_folder(QWidget *parent, const QString &caption)
{
    return run(parent, caption, QString(), QString(), QFileDialog::Directory, QFileDialog::AcceptOpen).value(0);
}

}  // namespace filedialogs
