/*
 * Presents the playlist store to Qt views as a flat list, optionally narrowed by search words and
 * a type. Without a filter a view row and a source row are the same number; with one, an ascending
 * list of source rows translates between the two. Edits announce themselves to the views, change
 * the store, and renumber the playing row and the shown rows before the closing signal, because
 * views read the model again at that point. Dragging carries source row numbers as text and ends
 * in a single-row move, which works only while no filter is set.
 */
#include "ui/playlist_model.h"

#include "core/media.h"
#include "core/text.h"

#include <QMimeData>
#include <QThreadPool>

#include <algorithm>
#include <limits>
#include <memory>

namespace playlist_model {

// Writes the rows ascending and without repeats: {7, -1, 3, 7} becomes "3,7". Negative rows, which
// source_row gives for an index it cannot place, are left out.
QByteArray row_payload(std::vector<int> source_rows)
{
    std::sort(source_rows.begin(), source_rows.end());
    source_rows.erase(std::unique(source_rows.begin(), source_rows.end()), source_rows.end());
    QByteArray out;
    for (const int row : source_rows) {
        if (row < 0)
            continue;
        // Asks whether something was written, not whether this is the first row, so a skipped
        // negative row leaves no leading comma.
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(row);
    }
    return out;
}

// Tells bad text from no rows: "3,7," gives {3, 7}, an empty payload gives an empty list, and
// "3,x" gives nothing at all. Only the form is checked here; whether a row exists is for the
// caller to test.
std::optional<std::vector<long long>> read_row_payload(const QByteArray &payload)
{
    std::vector<long long> rows;
    for (const QByteArray &piece : payload.split(',')) {
        // Must come before fromLatin1, which takes high bytes too and turns 0xA0, for one, into a
        // no-break space.
        for (const char c : piece) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return std::nullopt;  // not ASCII
        }
        // A whole number: optional sign, decimal digits, white space around it.
        const QString latin = QString::fromLatin1(piece);
        const QStringView number = text::strip(latin);
        if (number.isEmpty()) {
            if (piece.isEmpty())
                continue;  // an empty piece, as after a trailing ","
            return std::nullopt;
        }
        bool ok = false;
        const long long row = number.toLongLong(&ok, 10);
        const QChar first = number.front();
        // A number too large for long long fails through ok. The sign is allowed only with a digit
        // right behind it, so "-4" is read here and left to the range check in dropMimeData.
        if (!ok || !(first.isDigit() || ((first == u'-' || first == u'+') && number.size() > 1 && number[1].isDigit())))
            return std::nullopt;
        rows.push_back(row);
    }
    return rows;
}

}  // namespace playlist_model

namespace {

// An unknown type becomes no type, so asking for one lifts the type filter instead of hiding every
// row.
std::optional<QString> kind_name(const QString &kind)
{
    if (store::kind_code(kind))
        return kind;
    return std::nullopt;
}

// Position of the first entry not less than value.
std::size_t lower_bound_of(const std::vector<int> &rows, int value)
{
    return static_cast<std::size_t>(std::lower_bound(rows.begin(), rows.end(), value) - rows.begin());
}

}  // namespace

// A store that is passed in is only borrowed and has to outlive the model; with null the model
// makes and owns one. _store reads _own_store, so _own_store has to be initialised first.
PlaylistModel::PlaylistModel(store::PlaylistStore *store, QObject *parent)
    : QAbstractListModel(parent),
      _own_store(store ? nullptr : std::make_unique<store::PlaylistStore>()),
      _store(store ? store : _own_store.get()),
      _accent(QStringLiteral("#19c8e6"))
{
    // Only the weight is set: the view fills in everything else from its own
    // font (QFont::resolve), so the playing row keeps the view's size and face.
    _bold.setBold(true);
}

PlaylistModel::~PlaylistModel() = default;

// ---- Qt model --------------------------------------------------------------------

int PlaylistModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children; Qt asks with a valid parent to find that out.
    if (parent.isValid())
        return 0;
    return _rows ? static_cast<int>(_rows->size()) : _store->size();
}

QVariant PlaylistModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int s = source_row(index.row());
    if (s < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const QString path = _store->path(s);
        QString name = store::PlaylistStore::name_of(path);
        // Only the drawn name goes through screen_text; assistive tools get the name as stored.
        if (role == Qt::DisplayRole)
            name = media::screen_text(name);
        if (_queued) {
            // Places count from 1: the first in the queue shows "[next]", the third "[next 3]",
            // and 0 or less adds nothing.
            const int place = _queued(path);
            if (place == 1)
                name.prepend(QStringLiteral("[next]  "));
            else if (place > 1)
                name.prepend(QStringLiteral("[next %1]  ").arg(place));
        }
        // Bold type and colour say nothing to a screen reader, so the playing row says it in
        // words. Added last, it stands ahead of the queue mark.
        if (role == Qt::AccessibleTextRole && s == _current)
            name.prepend(QStringLiteral("Playing: "));
        return name;
    }
    case Qt::ToolTipRole:
        return media::screen_text(_store->path(s));
    case playlist_model::PathRole:
        return _store->path(s);
    case playlist_model::SourceRowRole:
        return s;
    case Qt::FontRole:
        return s == _current ? QVariant(_bold) : QVariant();
    case Qt::ForegroundRole:
        return s == _current ? QVariant(_accent) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags PlaylistModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the space around the rows. Only that space takes drops, so a
    // row lands between others and not on one. Under a filter both drag and drop are off, since a
    // gap between shown rows has no single place in the full list.
    if (!index.isValid())
        return _rows ? Qt::NoItemFlags : Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!_rows)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

bool PlaylistModel::moveRows(const QModelIndex &source_parent, int source_row, int count,
                             const QModelIndex &destination_parent, int destination_child)
{
    if (count != 1 || source_parent.isValid() || destination_parent.isValid())
        return false;
    // Qt names the row to insert before, counted while the moved row is still in place. Moving row
    // 2 before row 5 therefore ends at row 4. move_source checks the source row and refuses
    // everything under a filter.
    int dst = destination_child > source_row ? destination_child - 1 : destination_child;
    dst = std::max(0, std::min(dst, _store->size() - 1));
    return move_source(source_row, dst);
}

Qt::DropActions PlaylistModel::supportedDropActions() const
{
    // A copy drop is accepted as well but still moves the row, as dropMimeData does not look at
    // the action.
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions PlaylistModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

QStringList PlaylistModel::mimeTypes() const
{
    return {QString::fromLatin1(playlist_model::ROW_MIME)};
}

QMimeData *PlaylistModel::mimeData(const QModelIndexList &indexes) const
{
    // Source rows are sent, not view rows, because the drop side reads them as places in the
    // store.
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(indexes.size()));
    for (const QModelIndex &index : indexes) {
        if (index.isValid())
            rows.push_back(source_row(index.row()));
    }
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(playlist_model::ROW_MIME), playlist_model::row_payload(std::move(rows)));
    return mime;
}

bool PlaylistModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int, const QModelIndex &) const
{
    return !_rows && data && data->hasFormat(QString::fromLatin1(playlist_model::ROW_MIME));
}

bool PlaylistModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                 const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const auto rows = playlist_model::read_row_payload(data->data(QString::fromLatin1(playlist_model::ROW_MIME)));
    if (!rows || rows->size() != 1)
        return false;  // a drag of several rows moves nothing
    // Kept as long long until it is checked, so a huge number in the payload cannot wrap into a
    // valid row.
    const long long src = rows->front();
    const int n = _store->size();
    if (src < 0 || src >= n)
        return false;  // the list changed during the drag
    // A row of 0 or more is a gap between rows; -1 means on the parent row if there is one,
    // otherwise past the end.
    const long long target = row >= 0 ? row : (parent.isValid() ? parent.row() : n);
    // Taking the row out first moves later gaps up by one. With five rows, dragging row 1 to gap 4
    // ends at 3, and dropping it on the empty space gives 5, then 4.
    long long dst = target > src ? target - 1 : target;
    dst = std::max(0LL, std::min(dst, static_cast<long long>(n - 1)));
    move_source(static_cast<int>(src), static_cast<int>(dst));
    // False although the row has moved: a view told that a move drop was accepted goes on to
    // remove the dragged rows itself.
    return false;
}

// ---- Rows ------------------------------------------------------------------------

int PlaylistModel::source_row(int view_row) const
{
    // Gives -1 for a row outside the view, which callers test for before they touch the store.
    if (view_row < 0 || view_row >= rowCount())
        return -1;
    return _rows ? (*_rows)[static_cast<std::size_t>(view_row)] : view_row;
}

int PlaylistModel::view_row(int source_row) const
{
    if (!_rows)
        return source_row >= 0 && source_row < _store->size() ? source_row : -1;
    // The shown rows are ascending, so a binary search finds the place. A row the filter hides
    // gives -1.
    const std::size_t v = lower_bound_of(*_rows, source_row);
    return v < _rows->size() && (*_rows)[v] == source_row ? static_cast<int>(v) : -1;
}

std::optional<QString> PlaylistModel::path_at_view(int view_row) const
{
    const int s = source_row(view_row);
    if (s < 0)
        return std::nullopt;
    return _store->path(s);
}

// ---- Playing row and repaints -------------------------------------------------------

void PlaylistModel::emit_row(int source_row)
{
    // A row that is hidden or absent needs no repaint, so callers may pass -1 freely.
    const int v = source_row >= 0 ? view_row(source_row) : -1;
    if (v >= 0) {
        const QModelIndex i = index(v, 0);
        emit dataChanged(i, i);
    }
}

void PlaylistModel::set_current(int source_row)
{
    const int old = _current;
    _current = source_row;
    // Both rows are repainted, as the old one has to lose its bold type and colour. The new value
    // is stored first, because data compares against it.
    if (old != source_row) {
        emit_row(old);
        emit_row(source_row);
    }
}

void PlaylistModel::set_accent(const QColor &color)
{
    _accent = color;
    emit_row(_current);
}

void PlaylistModel::refresh_all()
{
    // Redraws without a reset, so selection and scroll position stay. An empty list has no last
    // index to name, hence the test.
    const int n = rowCount();
    if (n > 0)
        emit dataChanged(index(0, 0), index(n - 1, 0));
}

void PlaylistModel::refresh_path(const QString &path)
{
    const int s = _store->index_of(path);
    if (s >= 0)
        emit_row(s);
}

// ---- Content ---------------------------------------------------------------------

namespace {

// The entries' texts are in the store now. Freeing thousands of small blocks,
// made on other threads, takes a while: a pool thread does it.
void free_in_background(std::vector<store::PlaylistEntry> spent)
{
    // A small batch is freed right here, when the parameter goes out of scope.
    if (spent.size() < 256)
        return;
    // Shared, so that copying the task copies a pointer and not the entries. The explicit clear
    // frees them on the pool thread even if this function's own pointer is the last to go.
    auto held = std::make_shared<std::vector<store::PlaylistEntry>>(std::move(spent));
    QThreadPool::globalInstance()->start([held] { held->clear(); });
}

}  // namespace

int PlaylistModel::append_entries(std::vector<store::PlaylistEntry> entries)
{
    // Sorted out before any signal, because beginInsertRows needs the exact count and must not be
    // called for nothing.
    std::vector<store::PlaylistEntry> fresh = _store->new_entries(std::move(entries));
    if (fresh.empty())
        return 0;
    // Read before the commit: this is the row the first new entry will get.
    const int start = _store->size();
    const int k = static_cast<int>(fresh.size());
    if (!_rows) {
        beginInsertRows(QModelIndex(), start, start + k - 1);
        _store->commit(fresh);
        endInsertRows();
        free_in_background(std::move(fresh));
        return k;
    }
    // Under a filter the new rows are stored first, unseen; then only they are tested.
    _store->commit(fresh);
    free_in_background(std::move(fresh));
    show_appended(start, k);
    return k;
}

int PlaylistModel::append_rows(store::RowBatch batch)
{
    // The same steps as append_entries, for a batch in the store's own row form.
    const store::RowBatch fresh = _store->claim_rows(std::move(batch));
    if (fresh.empty())
        return 0;
    const int start = _store->size();
    const int k = fresh.rows();
    if (!_rows) {
        beginInsertRows(QModelIndex(), start, start + k - 1);
        _store->commit_rows(fresh);
        endInsertRows();
        return k;
    }
    // No signal is needed around this commit: under a filter rowCount looks at _rows, which has
    // not changed yet.
    _store->commit_rows(fresh);
    show_appended(start, k);
    return k;
}

// Needs a filter to be set and the k rows from start on to be in the store already. With start 10
// and k 3 it tests rows 10, 11 and 12 and shows those that match.
void PlaylistModel::show_appended(int start, int k)
{
    std::vector<int> added(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i)
        added[static_cast<std::size_t>(i)] = start + i;
    const std::vector<int> shown = _store->filter_rows(_words, added, _kind.value_or(QString()));
    if (!shown.empty()) {
        // New source rows are higher than all the shown ones, so adding them at the end keeps the
        // list ascending for the binary searches.
        const int first = static_cast<int>(_rows->size());
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(shown.size()) - 1);
        _rows->insert(_rows->end(), shown.begin(), shown.end());
        endInsertRows();
    }
}

void PlaylistModel::shift_current_after_remove(int source_row)
{
    // With row 5 playing, removing row 2 makes it 4, and removing row 5 itself leaves no playing
    // row.
    if (_current == source_row)
        _current = -1;
    else if (_current > source_row)
        --_current;
}

std::optional<QString> PlaylistModel::remove_source(int source_row)
{
    if (source_row < 0 || source_row >= _store->size())
        return std::nullopt;
    if (!_rows) {
        beginRemoveRows(QModelIndex(), source_row, source_row);
        std::optional<QString> path = _store->remove_at(source_row);
        shift_current_after_remove(source_row);
        endRemoveRows();
        return path;
    }
    std::vector<int> &rows = *_rows;
    // If the row is hidden, v is the first shown row after it, which is where the renumbering has
    // to start. From {1, 4, 6}, removing 4 leaves {1, 5}; removing the hidden 3 leaves {1, 3, 5}.
    const std::size_t v = lower_bound_of(rows, source_row);
    const bool visible = v < rows.size() && rows[v] == source_row;
    if (visible) {
        beginRemoveRows(QModelIndex(), static_cast<int>(v), static_cast<int>(v));
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(v));
    }
    std::optional<QString> path = _store->remove_at(source_row);
    // The shown rows after the removed one now sit one source row lower.
    for (std::size_t i = v; i < rows.size(); ++i)
        --rows[i];
    shift_current_after_remove(source_row);
    // Paired with the begin call above; a hidden row announced nothing, so there is nothing to
    // close.
    if (visible)
        endRemoveRows();
    return path;
}

QStringList PlaylistModel::remove_sources(std::span<const int> source_rows)
{
    QStringList paths;
    remove_sources(source_rows, &paths);
    return paths;
}

int PlaylistModel::remove_sources(std::span<const int> source_rows, QStringList *paths)
{
    // What follows relies on these rows being ascending, without repeats and inside the list.
    const std::vector<int> rows = _store->valid_rows(source_rows);
    if (rows.empty())
        return 0;
    if (rows.size() == 1) {
        std::optional<QString> path = remove_source(rows.front());
        if (path && paths)
            paths->append(*std::move(path));
        return path ? 1 : 0;
    }
    // Lowers the playing row by the number of removed rows before it: with rows 1 and 3 gone, 5
    // becomes 3. It works on old row numbers, so it may run after the store has changed.
    const auto shift_current = [&] {
        if (_current < 0)
            return;
        const std::size_t below = lower_bound_of(rows, _current);
        if (below < rows.size() && rows[below] == _current)
            _current = -1;
        else
            _current -= static_cast<int>(below);
    };
    // One run of rows without a filter: the view drops those rows only.
    const int first = rows.front();
    const int last = rows.back();
    // Distinct ascending rows form a run when their span equals their count: {4, 5, 6} spans 3 and
    // is one, {4, 6} spans 3 with only 2 rows and is not.
    if (!_rows && last - first + 1 == static_cast<int>(rows.size())) {
        beginRemoveRows(QModelIndex(), first, last);
        const int removed = _store->drop_rows(rows, paths);
        shift_current();
        endRemoveRows();
        return removed;
    }

    // Scattered rows, or several under a filter, go in one reset rather than a signal for each
    // piece. The price is that views lose their selection.
    beginResetModel();
    const int removed = _store->drop_rows(rows, paths);
    shift_current();
    if (_rows) {
        // One pass: both lists are ascending.
        std::size_t kept = 0;
        std::size_t below = 0;
        // The variable below counts the removed rows before r. Removing {1, 3} from shown {0, 1,
        // 4} keeps 0, drops 1 and turns 4 into 2. Writing in place works because kept does not get
        // ahead of the row being read.
        for (const int r : *_rows) {
            while (below < rows.size() && rows[below] < r)
                ++below;
            if (below < rows.size() && rows[below] == r)
                continue;
            (*_rows)[kept++] = r - static_cast<int>(below);
        }
        _rows->resize(kept);
    }
    endResetModel();
    return removed;
}

void PlaylistModel::clear()
{
    beginResetModel();
    _store->clear();
    // The filter outlives the clearing. An empty list, unlike no list, keeps it in force, so rows
    // added later are still tested by show_appended.
    if (!_words.isEmpty() || _kind)
        _rows.emplace();
    else
        _rows.reset();
    _current = -1;
    endResetModel();
}

// ---- Search and type filter -------------------------------------------------------

int PlaylistModel::set_filter(const QString &text)
{
    // Keeps the type that is set; the form with two arguments replaces it.
    return apply_filter(store::split_query(text), _kind);
}

int PlaylistModel::set_filter(const QString &text, const QString &kind)
{
    return apply_filter(store::split_query(text), kind_name(kind));
}

int PlaylistModel::set_kind(const QString &kind)
{
    // Passes the present words along, so only the type changes.
    return set_filter(_words.join(u' '), kind);
}

int PlaylistModel::apply_filter(const QStringList &words, const std::optional<QString> &kind)
{
    // Stays -1 when no rows had to be tested; otherwise it holds how many the last pass looked at.
    _last_pass_rows = -1;
    if (words == _words && kind == _kind)
        return rowCount();  // only case or white space changed: nothing to do

    // More letters or more words, or a type added to the same words: only the
    // current matches can match.
    std::optional<std::span<const int>> within;
    // The span points into _rows, so _rows must stay as it is until the filter pass has finished.
    if (_rows && kind == _kind && store::is_refinement(_words, words))
        within = *_rows;
    else if (_rows && !_kind && kind && words == _words)
        within = *_rows;

    // Left without a value when there are neither words nor a type, which means every row is
    // shown. A filter that matches nothing gives an empty list instead.
    std::optional<std::vector<int>> rows;
    if (!words.isEmpty() || kind) {
        const QString kind_text = kind.value_or(QString());
        rows = within ? _store->filter_rows(words, *within, kind_text) : _store->filter_rows(words, kind_text);
        _last_pass_rows = within ? static_cast<int>(within->size()) : _store->size();
    }
    // The pass is done by now, so the reset covers only the swap of words, type and rows, which
    // have to change together.
    beginResetModel();
    _words = words;
    _kind = kind;
    _rows = std::move(rows);
    endResetModel();
    return rowCount();
}

// ---- Order ------------------------------------------------------------------------

bool PlaylistModel::move_source(int src, int dst)
{
    const int n = _store->size();
    // A move under a filter is refused, as is one that would change nothing.
    if (_rows || src < 0 || src >= n || dst < 0 || dst >= n || src == dst)
        return false;
    // Here dst is the final row, while Qt wants the row to insert before. Moving 1 down to 3 is
    // announced as before row 4; a move up needs no change.
    if (!beginMoveRows(QModelIndex(), src, src, QModelIndex(), dst > src ? dst + 1 : dst))
        return false;
    _store->move(src, dst);
    // Rows between the two places shift by one towards the gap. With row 2 playing, moving 0 to 3
    // makes it 1, and moving 4 to 1 makes it 3.
    if (_current == src)
        _current = dst;
    else if (_current > src && _current <= dst)
        --_current;
    else if (_current >= dst && _current < src)
        ++_current;
    endMoveRows();
    return true;
}

bool PlaylistModel::take_reordered(store::ReorderedRows &rows)
{
    // An order worked out for another version of the list is turned down, since its row numbers
    // may mean other files by now.
    if (rows.version() != _store->version() || rows.order().size() != static_cast<std::size_t>(_store->size()))
        return false;
    _put_in_order(rows.order(), [&] { _store->take_reordered(rows); });
    return true;
}

bool PlaylistModel::reorder(std::span<const int> order, std::optional<std::uint64_t> expected_version)
{
    // Lets a caller that computed the order earlier have it refused if the list has changed since;
    // without a version only the order itself is checked.
    if (expected_version && *expected_version != _store->version())
        return false;
    // Checked before the reset begins, so that a bad order changes nothing at all.
    if (!store::is_permutation_of_rows(order, _store->size()))
        return false;
    _put_in_order(order, [&] { _store->reorder(order); });
    return true;
}

void PlaylistModel::_put_in_order(std::span<const int> order, const std::function<void()> &change)
{
    // Noted before the change; with no playing row, _current is left alone.
    const bool playing = _current >= 0 && _current < _store->size();
    beginResetModel();
    change();
    // The order lists old rows by new position, so the playing row moves to where its old number
    // stands: with {2, 0, 1}, row 0 becomes row 1.
    if (playing)
        _current = static_cast<int>(std::find(order.begin(), order.end(), _current) - order.begin());
    // The old source numbers no longer fit, so the whole list is tested again with the same words
    // and type.
    if (_rows)
        _rows = _store->filter_rows(_words, _kind.value_or(QString()));
    endResetModel();
}
