// The list model through which the playlist view shows the one PlaylistStore.
//
// No object per row: the view asks only for the rows it draws, and every answer
// is made from the store when it is asked for. The model adds the search and
// type filter (the source rows shown while one is active), the playing row, the
// "Play next" marks and one-row moves and drags. Every change of the playlist
// goes through here so that the view gets the right notifications: one row or
// one block by row notifications, many scattered rows (several removed, a
// filter change, a new order, clearing) by one model reset.
//
// Two numberings: a source row is a row of the store; a view row is a row of
// what the view shows (the same number without a filter; under a filter the
// position among the matches, which stay in playlist order).
#pragma once

#include "core/store.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <optional>
#include <span>
#include <vector>

namespace playlist_model {

// Item-data roles besides Qt's own.
inline constexpr int PathRole = Qt::UserRole;           // the path as stored
inline constexpr int SourceRowRole = Qt::UserRole + 1;  // the source row (int)

// The one format of a row drag inside the list: the dragged source rows as
// ASCII decimal numbers in ascending order joined by ",".
inline constexpr char ROW_MIME[] = "application/x-orvo-playlist-rows";

// The drag payload of some source rows (negative ones are left out).
QByteArray row_payload(std::vector<int> source_rows);
// The rows of a payload; no value when it is not ASCII or holds a piece that is
// not a whole number. Empty pieces are skipped.
std::optional<std::vector<long long>> read_row_payload(const QByteArray &payload);

}  // namespace playlist_model

class PlaylistModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // The "Play next" lookup: a path's 1-based place in the queue, 0 when not queued.
    using QueuePosition = std::function<int(const QString &path)>;

    // Shows `store` (which must outlive the model), or a store of its own when none is given.
    explicit PlaylistModel(store::PlaylistStore *store = nullptr, QObject *parent = nullptr);
    ~PlaylistModel() override;

    store::PlaylistStore &store() { return *_store; }
    const store::PlaylistStore &store() const { return *_store; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Qt's move request: one top-level row only; destination is insert-before.
    bool moveRows(const QModelIndex &source_parent, int source_row, int count,
                  const QModelIndex &destination_parent, int destination_child) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    // Moves the one dragged row to the drop position; always answers false, as
    // the move is the whole effect of the drop.
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

    // ---- Rows ----
    int source_row(int view_row) const;  // -1 when view_row is not shown
    int view_row(int source_row) const;  // -1 when source_row is not shown
    std::optional<QString> path_at_view(int view_row) const;

    // ---- Playing row and repaints ----
    int current() const { return _current; }
    // Makes source_row the playing row (-1: none); any value is stored.
    void set_current(int source_row);
    void set_accent(const QColor &color);
    void refresh_all();
    void refresh_path(const QString &path);
    // The "Play next" lookup drawn as marks in front of names (none: no marks).
    void set_queued(QueuePosition queued) { _queued = std::move(queued); }

    // ---- Content ----
    // Adds the entries not in the list yet (made by store::make_entry); returns
    // how many were added, also those a filter hides.
    int append_entries(std::vector<store::PlaylistEntry> entries);
    // The same with rows built on another thread: the blocks are taken as
    // they are, and the view hears of them once.
    int append_rows(store::RowBatch batch);
    // Removes one row; no value when source_row is out of range.
    std::optional<QString> remove_source(int source_row);
    // Removes several rows at once; their paths in playlist order.
    QStringList remove_sources(std::span<const int> source_rows);
    // The same, telling how many went, their paths only when `paths` is given.
    // One run of rows is one removal for the view; scattered rows reset it.
    int remove_sources(std::span<const int> source_rows, QStringList *paths);
    // Empties the list; an active filter stays on.
    void clear();

    // ---- Search and type filter ----
    // Shows the rows whose name or folder name holds every word of `text`; the
    // type filter stays as it is. Returns the number of rows shown.
    int set_filter(const QString &text);
    // The same with a type: "audio" or "video"; any other value means All.
    int set_filter(const QString &text, const QString &kind);
    // Changes only the type filter.
    int set_kind(const QString &kind);
    bool filtered() const { return _rows.has_value(); }
    // The source rows shown while a filter is on, in order (a copy).
    std::vector<int> shown_rows() const { return _rows.value_or(std::vector<int>()); }
    std::optional<QString> kind() const { return _kind; }
    QStringList query_words() const { return _words; }
    // Rows the last set_filter or set_kind tested: the whole list for a full
    // pass, the earlier matches for a narrower search; -1 when no pass ran.
    int last_pass_rows() const { return _last_pass_rows; }

    // ---- Order ----
    // Moves one source row so that it stands at source row dst afterwards.
    // Refused while a filter is active.
    bool move_source(int src, int dst);
    // Row i becomes old row order[i]. Refused, with nothing changed and nothing
    // sent, when the store's version is not expected_version (when given) or
    // when order is not a permutation of the rows.
    bool reorder(std::span<const int> order, std::optional<std::uint64_t> expected_version = std::nullopt);
    // The same with the new order laid out on another thread: the GUI thread's
    // part does not grow with the rows (see PlaylistStore::take_reordered).
    // Refused like reorder when the store changed since the copy they came from.
    bool take_reordered(store::ReorderedRows &rows);

private:
    int apply_filter(const QStringList &words, const std::optional<QString> &kind);
    // Tells the view of the k rows just appended from source row `start` on
    // (under a filter, of those among them that it shows).
    void show_appended(int start, int k);
    // Puts the rows in `order` by `change` of the store, within one reset: the
    // playing row follows its file, and a search runs again.
    void _put_in_order(std::span<const int> order, const std::function<void()> &change);
    void emit_row(int source_row);
    void shift_current_after_remove(int source_row);

    std::unique_ptr<store::PlaylistStore> _own_store;
    store::PlaylistStore *_store;
    // Source rows shown while a filter is active (ascending); no value: no filter.
    std::optional<std::vector<int>> _rows;
    QStringList _words;           // case-folded search words; empty: no search
    std::optional<QString> _kind;  // "audio", "video" or none (All)
    int _last_pass_rows = -1;
    int _current = -1;
    QueuePosition _queued;
    QFont _bold;  // bold, and nothing else of its own
    QColor _accent;
};
