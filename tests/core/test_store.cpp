#include "core/store.h"
#include "core/podbuffer.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

// Readable QStrings in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using store::Snapshot;
using store::PlaylistStore;

namespace {

std::string utf8(const QString &s)
{
    return s.toStdString();
}

std::vector<int> rows_of(std::initializer_list<int> rows)
{
    return std::vector<int>(rows);
}

// A store of the given paths, in order.
PlaylistStore store_of(const QStringList &paths, store::NormCase normcase = store::platform_normcase)
{
    PlaylistStore s(normcase);
    EXPECT_EQ(s.extend(paths), paths.size());
    return s;
}

// The kind code of every row.
std::vector<std::uint8_t> kinds_of(const PlaylistStore &s)
{
    std::vector<std::uint8_t> kinds;
    for (int row = 0; row < s.size(); ++row)
        kinds.push_back(s.kind_at(row));
    return kinds;
}

QStringList numbered(int n)
{
    QStringList paths;
    for (int i = 0; i < n; ++i)
        paths.append(QStringLiteral("/music/folder %1/track %2.flac").arg(i % 3).arg(i));
    return paths;
}

}  // namespace

// ---- Kinds -----------------------------------------------------------------------

TEST(StoreKinds, ByTheTextAfterTheLastDot)
{
    struct Case {
        const char16_t *path;
        int kind;
    };
    const Case cases[] = {
        {u"C:\\Music\\Song.MP3", store::KIND_AUDIO},
        {u"D:\\Films\\clip.mkv", store::KIND_VIDEO},
        {u"/music/album.cue", store::KIND_AUDIO},  // a cue sheet counts as audio
        {u"/docs/notes.txt", store::KIND_OTHER},
        {u"/music/no extension", store::KIND_OTHER},
        {u"C:\\my.videos\\clip", store::KIND_OTHER},  // the dot is in the folder name
        {u"/my.videos/clip", store::KIND_OTHER},
        {u"/dl/song.mp3.part", store::KIND_OTHER},
        {u".mp3", store::KIND_AUDIO},  // a name that is only an extension still counts
        {u"/music/.mp3", store::KIND_AUDIO},
        {u"/music/Song.FlAc", store::KIND_AUDIO},
        {u"/tv/show.dvr-ms", store::KIND_VIDEO},
        {u"/tv/show.DVR-MS", store::KIND_VIDEO},
        {u"/music/song.", store::KIND_OTHER},
        {u"mp3", store::KIND_AUDIO},  // no dot: the whole text is taken as the extension
        {u"/music/mp3", store::KIND_OTHER},
        {u"/films/clip.m\u212Av", store::KIND_VIDEO},  // the Kelvin sign lower-cases to "k"
        {u"/films/clip.mp\u00B3", store::KIND_OTHER},
        {u"/films/clip.webm", store::KIND_VIDEO},
        {u"/films/clip.webmx", store::KIND_OTHER},
        {u"/films/clip.abcdefghij", store::KIND_OTHER},
        {u"/music/\u00C4rger.wav", store::KIND_AUDIO},
        {u"", store::KIND_OTHER},
    };
    QStringList paths;
    for (const Case &c : cases) {
        const QString path = QString::fromUtf16(c.path);
        EXPECT_EQ(store::kind_of(path), c.kind) << utf8(path);
        paths.append(path);
    }
    // The store's kind codes agree with kind_of, whether a row was made from
    // its text, from its bytes or from an entry.
    PlaylistStore s;
    paths.removeDuplicates();
    ASSERT_EQ(s.extend(paths), paths.size());
    const auto kinds = kinds_of(s);
    ASSERT_EQ(kinds.size(), static_cast<std::size_t>(paths.size()));
    for (int i = 0; i < paths.size(); ++i)
        EXPECT_EQ(kinds[static_cast<std::size_t>(i)], store::kind_of(paths[i])) << utf8(paths[i]);
    store::BlockBuilder builder;
    for (const QString &path : paths) {
        builder.add(path);
        builder.add_bytes(path.toStdString());
    }
    std::vector<std::uint8_t> built;
    for (const store::BlockPtr &block : builder.finish()) {
        for (int i = 0; i < block->size(); ++i)
            built.push_back(block->kind(i));
    }
    ASSERT_EQ(built.size(), 2 * std::size_t(paths.size()));
    for (int i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(built[std::size_t(2 * i)], store::kind_of(paths[i])) << utf8(paths[i]);
        EXPECT_EQ(built[std::size_t(2 * i + 1)], store::kind_of(paths[i])) << utf8(paths[i]);
    }
}

TEST(StoreKinds, TypeFilterNames)
{
    EXPECT_EQ(store::kind_code(u"audio"), store::KIND_AUDIO);
    EXPECT_EQ(store::kind_code(u"video"), store::KIND_VIDEO);
    for (const char16_t *other : {u"Audio", u"VIDEO", u"", u"all", u"audio "})
        EXPECT_FALSE(store::kind_code(QStringView(other)).has_value());
}

TEST(StoreKinds, KeptInStepWithTheRows)
{
    PlaylistStore s;
    s.extend({"/a/1.mp3", "/a/2.mkv", "/a/3.txt"});
    EXPECT_EQ(kinds_of(s), (std::vector<std::uint8_t>{1, 2, 0}));
    s.extend({"/a/4.mp4", "/a/5.ogg"});
    EXPECT_EQ(kinds_of(s), (std::vector<std::uint8_t>{1, 2, 0, 2, 1}));
    s.extend({"/a/6.txt"});
    ASSERT_TRUE(s.move(5, 0));
    EXPECT_EQ(kinds_of(s), (std::vector<std::uint8_t>{0, 1, 2, 0, 2, 1}));
    ASSERT_TRUE(s.move(0, 4));
    EXPECT_EQ(kinds_of(s), (std::vector<std::uint8_t>{1, 2, 0, 2, 0, 1}));
    ASSERT_TRUE(s.remove_at(1).has_value());
    EXPECT_EQ(kinds_of(s), (std::vector<std::uint8_t>{1, 0, 2, 0, 1}));
    const std::vector<int> order{4, 3, 2, 1, 0};
    ASSERT_TRUE(s.reorder(order));
    EXPECT_EQ(kinds_of(s), (std::vector<std::uint8_t>{1, 0, 2, 0, 1}));
}

// ---- Entries -----------------------------------------------------------------------

TEST(StoreEntries, SearchTextIsFoldedNameAndFolder)
{
    using pathrules::Style;
    struct Case {
        const char16_t *path;
        Style style;
        const char *search;
    };
    const Case cases[] = {
        {u"C:\\Music\\Album\\Track 01.FLAC", Style::Windows, "track 01.flac\x1f" "album"},
        {u"C:/Music/Album/Track 01.FLAC", Style::Windows, "track 01.flac\x1f" "album"},
        {u"C:\\a.mp3", Style::Windows, "a.mp3\x1f"},  // drive root: empty folder name
        {u"\\\\server\\share\\a.mp3", Style::Windows, "a.mp3\x1f"},  // share root
        {u"/music/The Tinmakers/Copper Road.flac", Style::Posix, "copper road.flac\x1f" "the tinmakers"},
        {u"/a.mp3", Style::Posix, "a.mp3\x1f"},
        {u"a.mp3", Style::Posix, "a.mp3\x1f"},
        {u"/x/Stra\u00DFe/Gro\u00DF.mp3", Style::Posix, "gross.mp3\x1fstrasse"},
        {u"/x/y/\u1E9E.mp3", Style::Posix, "ss.mp3\x1fy"},  // capital sharp s
        {u"/deep/er/A\\B.mp3", Style::Posix, "a\\b.mp3\x1f" "er"},  // "\" is no separator here
    };
    for (const Case &c : cases) {
        const QString path = QString::fromUtf16(c.path);
        const store::PlaylistEntry e = store::make_entry(path, store::identity_normcase, c.style);
        EXPECT_EQ(e.path, path);
        EXPECT_EQ(e.search, std::string(c.search)) << utf8(path);
        EXPECT_EQ(e.key, store::key_of_text(path));
        EXPECT_NE(e.key, 0u);
    }
}

TEST(StoreEntries, KeysFollowTheNormalisation)
{
    const auto win = [](const char16_t *p) {
        return store::make_entry(QString::fromUtf16(p), store::windows_normcase).key;
    };
    EXPECT_EQ(win(u"C:\\Music\\a.mp3"), win(u"c:/music/A.MP3"));
    EXPECT_NE(win(u"C:\\One\\a.mp3"), win(u"C:\\Two\\a.mp3"));
    EXPECT_EQ(win(u"C:\\\u00C4\\b.mp3"), win(u"c:/\u00E4/B.mp3"));
    // This platform's own rule keeps letter case apart.
    EXPECT_NE(store::make_entry("/m/a.mp3", store::identity_normcase).key,
              store::make_entry("/m/A.mp3", store::identity_normcase).key);
}

// ---- Adding and duplicates -------------------------------------------------------------

TEST(StoreAdding, DuplicatesByKey)
{
    PlaylistStore win(store::windows_normcase);
    EXPECT_EQ(win.extend({"C:\\Music\\a.mp3", "c:/music/A.MP3"}), 1);
    EXPECT_EQ(win.extend({"C:\\One\\a.mp3", "C:\\Two\\a.mp3"}), 2);
    EXPECT_EQ(win.size(), 3);
    EXPECT_TRUE(win.contains(u"C:/MUSIC/a.mp3"));
    EXPECT_EQ(win.path(0), "C:\\Music\\a.mp3");  // the path as found, not normalised

    PlaylistStore posix(store::identity_normcase);
    EXPECT_EQ(posix.extend({"/m/a.mp3", "/m/A.mp3", "/m/a.mp3"}), 2);
}

TEST(StoreAdding, NewEntriesOnlyReads)
{
    PlaylistStore s;
    s.extend({"/m/old.mp3"});
    const std::uint64_t version = s.version();
    std::vector<store::PlaylistEntry> batch{store::make_entry("/m/new.mp3"), store::make_entry("/m/old.mp3"),
                                            store::make_entry("/m/new.mp3"), store::make_entry("/m/other.mp3")};
    batch[2].search = "second copy";  // tells the two copies apart
    const std::vector<store::PlaylistEntry> fresh = s.new_entries(batch);
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[0], batch[0]);  // the first occurrence wins
    EXPECT_EQ(fresh[1].path, "/m/other.mp3");
    EXPECT_EQ(s.size(), 1);
    EXPECT_EQ(s.version(), version);

    EXPECT_EQ(s.commit(fresh), 1);
    EXPECT_EQ(s.version(), version + 1);
    EXPECT_EQ(s.commit({}), 3);  // an empty list: the row count, no new version
    EXPECT_EQ(s.version(), version + 1);
    EXPECT_EQ(s.extend({"/m/old.mp3", "/m/new.mp3"}), 0);
    EXPECT_EQ(s.version(), version + 1);
}

TEST(StoreAdding, PathsComeBackUnchanged)
{
    // Non-ASCII names, a name with a lone surrogate (possible on Windows) and an empty text.
    QString lone = QStringLiteral("/m/x");
    lone.append(QChar(0xD800));
    lone.append(QStringLiteral(".mp3"));
    QString trail = QStringLiteral("/m/y");
    trail.append(QChar(0xDFFF));
    const QStringList paths{QString::fromUtf16(u"/m/\u00E9t\u00E9 \U0001F600 \u4E2D.flac"), lone, trail,
                            QString(), QStringLiteral("/m/\\back\\slash.mp3")};
    PlaylistStore s;
    ASSERT_EQ(s.extend(paths), paths.size());
    EXPECT_EQ(s.paths(), paths);
    for (int i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(s.path(i), paths[i]);
        EXPECT_EQ(s.index_of(paths[i]), i);
        EXPECT_TRUE(s.contains(paths[i]));
    }
    EXPECT_EQ(s.path(-1), QString());
    EXPECT_EQ(s.path(99), QString());
    EXPECT_TRUE(s.search(99).empty());
}

TEST(StoreAdding, SnapshotKeepsThePathsOfItsMoment)
{
    QString lone = QStringLiteral("/m/x");
    lone.append(QChar(0xD800));
    const QStringList paths{QString::fromUtf16(u"/m/\u00E9t\u00E9 \U0001F600.flac"), lone, QString(),
                            QStringLiteral("/m/b.mp3")};
    PlaylistStore s;
    EXPECT_EQ(s.snapshot().size(), 0);
    ASSERT_EQ(s.extend(paths), paths.size());
    const Snapshot snap = s.snapshot();
    EXPECT_EQ(snap.version(), s.version());
    // Later changes of the store leave the snapshot as it was.
    ASSERT_TRUE(s.reorder(rows_of({3, 2, 1, 0})));
    s.extend({"/m/new.mp3"});
    ASSERT_EQ(snap.size(), paths.size());
    for (int i = 0; i < paths.size(); ++i)
        EXPECT_EQ(snap.path(i), paths[i]) << i;
    EXPECT_NE(snap.version(), s.version());
}

// ---- Lookups -----------------------------------------------------------------------

TEST(StoreLookups, IndexOfWithAndWithoutHint)
{
    PlaylistStore s = store_of({"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
    EXPECT_EQ(s.index_of(u"/m/b.mp3", 1), 1);
    EXPECT_EQ(s.index_of(u"/m/b.mp3", 0), 1);   // wrong hint: scans
    EXPECT_EQ(s.index_of(u"/m/b.mp3", 7), 1);   // hint out of range: scans
    EXPECT_EQ(s.index_of(u"/m/b.mp3", -5), 1);
    EXPECT_EQ(s.index_of(u"/m/d.mp3"), -1);
    EXPECT_EQ(s.index_of(u"/m/b.mp"), -1);      // a prefix is not the path

    PlaylistStore win = store_of({"C:\\M\\a.mp3"}, store::windows_normcase);
    EXPECT_EQ(win.index_of(u"c:/m/A.MP3"), -1);  // exact texts only
    EXPECT_TRUE(win.contains(u"c:/m/A.MP3"));
}

TEST(StoreLookups, IndexOfKey)
{
    // ASCII and non-ASCII paths under both rules give the same answer as key_of.
    for (const store::NormCase normcase : {store::identity_normcase, store::windows_normcase}) {
        const QStringList paths{"C:\\Music\\a.mp3", "C:/Music/B.mp3", QString::fromUtf16(u"C:\\M\u00FCsic\\\u00C4.mp3"),
                                "/m/plain.ogg", QString::fromUtf16(u"/m/\u0130stanbul.mp3")};
        PlaylistStore s = store_of(paths, normcase);
        for (int i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(s.index_of_key(s.key_of(paths[i])), i) << utf8(paths[i]);
            EXPECT_EQ(s.key_at(i), s.key_of(paths[i])) << utf8(paths[i]);
        }
        EXPECT_EQ(s.index_of_key(s.key_of(u"/m/absent.mp3")), -1);
        EXPECT_TRUE(s.contains_key(s.key_of(paths[2])));
        EXPECT_FALSE(s.contains_key(0));
    }
    PlaylistStore win = store_of({QString::fromUtf16(u"C:\\M\u00DCSIC\\\u00C4.MP3")}, store::windows_normcase);
    EXPECT_EQ(win.index_of_key(win.key_of(QString::fromUtf16(u"c:/m\u00FCsic/\u00E4.mp3"))), 0);
    EXPECT_EQ(win.key_at(0), win.key_of(QString::fromUtf16(u"c:/m\u00FCsic/\u00E4.mp3")));
}

TEST(StoreLookups, NameOf)
{
    EXPECT_EQ(PlaylistStore::name_of(u"/music/a b.mp3"), "a b.mp3");
    EXPECT_EQ(PlaylistStore::name_of(u"/music/"), "");
    EXPECT_EQ(PlaylistStore::name_of(u"song.mp3"), "song.mp3");
}

// ---- Removing, moving, reordering, clearing ----------------------------------------------

TEST(StoreChanges, RemoveRows)
{
    const QStringList paths = numbered(10);
    PlaylistStore s = store_of(paths);
    const std::uint64_t version = s.version();
    const std::vector<int> rows{5, 2, 2, 99, -1};
    EXPECT_EQ(s.remove_rows(rows), (QStringList{paths[2], paths[5]}));
    EXPECT_EQ(s.version(), version + 1);
    QStringList kept = paths;
    kept.removeAt(5);
    kept.removeAt(2);
    EXPECT_EQ(s.paths(), kept);
    EXPECT_FALSE(s.contains(paths[2]));
    EXPECT_TRUE(s.contains(paths[3]));
    for (int i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(s.search(i), store::make_entry(kept[i]).search);
        EXPECT_EQ(s.kind_at(i), store::kind_of(kept[i]));
    }

    const std::vector<int> outside{-3, 8, 1000};
    EXPECT_TRUE(s.remove_rows(outside).isEmpty());
    EXPECT_EQ(s.version(), version + 1);
    EXPECT_EQ(s.remove_rows(rows_of({7})), (QStringList{kept[7]}));  // one row: the one-row road
    EXPECT_EQ(s.version(), version + 2);
}

TEST(StoreChanges, RemoveAtChecksItsRow)
{
    PlaylistStore s = store_of({"/m/a.mp3", "/m/b.mp3"});
    const std::uint64_t version = s.version();
    EXPECT_FALSE(s.remove_at(2).has_value());
    EXPECT_FALSE(s.remove_at(-1).has_value());
    EXPECT_EQ(s.size(), 2);
    EXPECT_EQ(s.version(), version);
    EXPECT_EQ(s.remove_at(0), QString("/m/a.mp3"));
    EXPECT_EQ(s.version(), version + 1);
    EXPECT_EQ(s.paths(), QStringList{"/m/b.mp3"});
    EXPECT_FALSE(s.contains(u"/m/a.mp3"));
    EXPECT_EQ(s.extend({"/m/a.mp3"}), 1);  // gone, so it may come back
}

TEST(StoreChanges, Move)
{
    const QStringList abc{"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"};
    struct Case {
        int src, dst;
        QStringList result;
    };
    const Case cases[] = {
        {0, 2, {"/m/b.mp3", "/m/c.mp3", "/m/a.mp3"}},
        {2, 0, {"/m/c.mp3", "/m/a.mp3", "/m/b.mp3"}},
        {1, 2, {"/m/a.mp3", "/m/c.mp3", "/m/b.mp3"}},
        {1, 0, {"/m/b.mp3", "/m/a.mp3", "/m/c.mp3"}},
    };
    for (const Case &c : cases) {
        PlaylistStore s = store_of(abc);
        ASSERT_TRUE(s.move(c.src, c.dst));
        EXPECT_EQ(s.paths(), c.result);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(s.search(i), store::make_entry(c.result[i]).search);
        EXPECT_EQ(s.version(), 2u);
    }
    PlaylistStore s = store_of(abc);
    for (const auto &[src, dst] : {std::pair{1, 1}, {0, 3}, {-1, 0}, {3, 0}, {0, -1}})
        EXPECT_FALSE(s.move(src, dst));
    EXPECT_EQ(s.version(), 1u);
    EXPECT_EQ(s.paths(), abc);
}

TEST(StoreChanges, Reorder)
{
    PlaylistStore s = store_of({"/m/a.mp3", "/m/b.mp4", "/m/c.mp3"});
    const std::uint64_t version = s.version();
    for (const std::vector<int> &bad : {std::vector<int>{0, 0, 2}, {0, 1}, {0, 1, 2, 3}, {1, 2, 3}, {-1, 0, 1}}) {
        EXPECT_FALSE(s.reorder(bad));
        EXPECT_EQ(s.version(), version);
        EXPECT_EQ(s.paths(), (QStringList{"/m/a.mp3", "/m/b.mp4", "/m/c.mp3"}));
    }
    ASSERT_TRUE(s.reorder(rows_of({2, 0, 1})));
    EXPECT_EQ(s.paths(), (QStringList{"/m/c.mp3", "/m/a.mp3", "/m/b.mp4"}));
    EXPECT_EQ(s.search(2), "b.mp4\x1fm");
    EXPECT_EQ(s.version(), version + 1);
    EXPECT_EQ(s.filter_rows({"b"}), rows_of({2}));

    PlaylistStore empty;
    EXPECT_TRUE(empty.reorder({}));
    EXPECT_EQ(empty.version(), 1u);
}

TEST(StoreChanges, RowsLaidOutElsewhereAreTakenInOneStep)
{
    const QStringList abc{"/m/a.mp3", "/m/b.mp4", "/m/c.mp3"};
    PlaylistStore s = store_of(abc);
    EXPECT_EQ(s.filter_rows({}, QStringLiteral("video")), rows_of({1}));
    const Snapshot whole = s.snapshot();
    const std::vector<int> order = rows_of({2, 0, 1});

    // Only a permutation of the rows.
    for (const std::vector<int> &bad : {std::vector<int>{0, 0, 2}, {0, 1}, {0, 1, 2, 3}, {-1, 0, 1}})
        EXPECT_FALSE(whole.reordered(bad));

    // Made from an older version: refused, nothing changed.
    std::optional<store::ReorderedRows> rows = whole.reordered(order);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->order(), order);
    PlaylistStore changed = store_of(abc);
    changed.extend({"/m/d.mp3"});
    EXPECT_FALSE(changed.take_reordered(*rows));
    const std::uint64_t version = s.version();

    ASSERT_TRUE(s.take_reordered(*rows));
    EXPECT_EQ(s.version(), version + 1);
    EXPECT_EQ(s.paths(), (QStringList{"/m/c.mp3", "/m/a.mp3", "/m/b.mp4"}));
    EXPECT_EQ(s.search(2), "b.mp4\x1fm");
    EXPECT_EQ(s.filter_rows({"b"}), rows_of({2}));
    EXPECT_EQ(s.filter_rows({}, QStringLiteral("video")), rows_of({2}));
    EXPECT_EQ(s.index_of(QStringLiteral("/m/b.mp4")), 2);
    EXPECT_TRUE(s.contains(QStringLiteral("/m/a.mp3")));
    // Taken once: the same rows, now of an older version, are refused.
    EXPECT_FALSE(s.take_reordered(*rows));
    EXPECT_EQ(s.paths(), (QStringList{"/m/c.mp3", "/m/a.mp3", "/m/b.mp4"}));

    // The same as reorder gives, on a list of several blocks.
    PlaylistStore big = store_of(numbered(3000));
    PlaylistStore same = store_of(numbered(3000));
    EXPECT_EQ(big.filter_rows({}, QStringLiteral("audio")).size(), 3000u);
    std::vector<int> shuffled(3000);
    for (int i = 0; i < 3000; ++i)
        shuffled[std::size_t(i)] = (i * 7919) % 3000;
    std::optional<store::ReorderedRows> big_rows = big.snapshot().reordered(shuffled);
    ASSERT_TRUE(big_rows);
    ASSERT_TRUE(big.take_reordered(*big_rows));
    ASSERT_TRUE(same.reorder(shuffled));
    EXPECT_EQ(big.paths(), same.paths());
    for (int row = 0; row < 3000; row += 97)
        EXPECT_EQ(big.search(row), same.search(row)) << row;
    EXPECT_EQ(big.filter_rows({"1"}), same.filter_rows({"1"}));

    PlaylistStore empty;
    std::optional<store::ReorderedRows> none = empty.snapshot().reordered({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(empty.take_reordered(*none));
    EXPECT_TRUE(empty.empty());
}

TEST(StoreChanges, Clear)
{
    PlaylistStore s;
    s.clear();
    EXPECT_EQ(s.version(), 1u);
    s.extend({"/m/a.mp3"});
    s.clear();
    EXPECT_EQ(s.version(), 3u);
    EXPECT_EQ(s.size(), 0);
    EXPECT_FALSE(s);
    EXPECT_FALSE(s.contains(u"/m/a.mp3"));
    EXPECT_TRUE(s.paths().isEmpty());
    EXPECT_EQ(s.extend({"/m/a.mp3"}), 1);
    EXPECT_TRUE(s);
}

// ---- Search ------------------------------------------------------------------------

TEST(StoreSearch, SplitQuery)
{
    struct Case {
        const char16_t *text;
        QStringList words;
    };
    const Case cases[] = {
        {u"Foo  BAR", {"foo", "bar"}},
        {u"   ", {}},
        {u"", {}},
        {u"Stra\u00DFe", {"strasse"}},
        {u"a\x1f" "b\tc\u3000d\u00A0e\u2028f", {"a", "b", "c", "d", "e", "f"}},
        {u" tinmakers  copper ", {"tinmakers", "copper"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(store::split_query(QString::fromUtf16(c.text)), c.words);
    EXPECT_TRUE(store::split_query(QString()).isEmpty());
}

TEST(StoreSearch, IsRefinement)
{
    struct Case {
        QStringList old_words, new_words;
        bool refinement;
    };
    const Case cases[] = {
        {{"cop"}, {"copp"}, true},
        {{"cop"}, {"xcopx"}, true},
        {{"cop"}, {"cop"}, true},
        {{"copp"}, {"cop"}, false},
        {{"a", "b"}, {"a"}, false},
        {{"a", "b"}, {"b", "a"}, false},
        {{"copper", "road"}, {"copper"}, false},
        {{"copper"}, {"copper", "road"}, true},
        {{}, {"a"}, false},
        {{"a"}, {}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(store::is_refinement(c.old_words, c.new_words), c.refinement)
            << utf8(c.old_words.join(',')) << " -> " << utf8(c.new_words.join(','));
}

TEST(StoreSearch, FilterRows)
{
    PlaylistStore s = store_of({
        QStringLiteral("/music/The Tinmakers/Copper Road.flac"),  // 0
        QStringLiteral("/music/Other/Copper Song.mp3"),           // 1
        QStringLiteral("/music/flac rips/x.ogg"),                 // 2
        QString::fromUtf16(u"/music/Stra\u00DFenmusik/a.mp3"),    // 3
        QStringLiteral("/The Tinmakers/deeper/b.mkv"),            // 4: the band is not its own folder
        QStringLiteral("/video/clip.mp4"),                        // 5
        QStringLiteral("/notes/flac.txt"),                        // 6
    });
    const auto words = [](const char16_t *t) { return store::split_query(QString::fromUtf16(t)); };
    EXPECT_EQ(s.filter_rows(words(u"tinmakers copper")), rows_of({0}));
    EXPECT_EQ(s.filter_rows(words(u"COPPER tinmakers")), rows_of({0}));
    EXPECT_EQ(s.filter_rows(words(u"flac")), rows_of({0, 2, 6}));
    EXPECT_EQ(s.filter_rows(words(u"strasse")), rows_of({3}));
    EXPECT_EQ(s.filter_rows(words(u"STRA\u00DFE")), rows_of({3}));
    EXPECT_EQ(s.filter_rows(words(u"copper")), rows_of({0, 1}));
    EXPECT_TRUE(s.filter_rows(words(u"absent")).empty());
    EXPECT_TRUE(s.filter_rows(words(u"copper absent")).empty());
    EXPECT_EQ(s.filter_rows({}), rows_of({0, 1, 2, 3, 4, 5, 6}));
    // Kinds: rows of kind 0 are hidden by either type.
    EXPECT_EQ(s.filter_rows({}, u"video"), rows_of({4, 5}));
    EXPECT_EQ(s.filter_rows(words(u"flac"), u"audio"), rows_of({0, 2}));
    EXPECT_EQ(s.filter_rows(words(u"flac"), u"Audio"), rows_of({0, 2, 6}));  // not a type name
    // Within: only those rows, in their order; rows outside the list are skipped.
    const std::vector<int> within{6, 2, 1, 0, 99, -4};
    EXPECT_EQ(s.filter_rows(words(u"flac"), within), rows_of({6, 2, 0}));
    EXPECT_EQ(s.filter_rows({}, within), rows_of({6, 2, 1, 0}));
    EXPECT_EQ(s.filter_rows({}, within, u"audio"), rows_of({2, 1, 0}));
    EXPECT_TRUE(s.filter_rows(words(u"flac"), std::vector<int>{}).empty());
}

TEST(StoreSearch, NoMatchAcrossNameFolderOrRows)
{
    PlaylistStore s = store_of({"/x/ab.mp3", "/cd/ya.mp3", "/q/z.ogg"});
    // The texts are "ab.mp3<US>x", "ya.mp3<US>cd", "z.ogg<US>q".
    EXPECT_EQ(s.search(0), "ab.mp3\x1fx");
    const auto one = [](const char *word) { return QStringList{QString::fromUtf8(word)}; };
    EXPECT_TRUE(s.filter_rows(one("mp3x")).empty());   // name into folder
    EXPECT_TRUE(s.filter_rows(one("xya")).empty());    // one row into the next
    EXPECT_TRUE(s.filter_rows(one("cdz")).empty());
    EXPECT_EQ(s.filter_rows(one("ya")), rows_of({1}));
    EXPECT_EQ(s.filter_rows(one("x")), rows_of({0}));
    EXPECT_EQ(s.filter_rows(one("q")), rows_of({2}));  // the very end of the arena
    EXPECT_EQ(s.filter_rows(one("a")), rows_of({0, 1}));
}

TEST(StoreSearch, AsciiPathsAreSearchedInTheirLastTwoNamesInEitherCase)
{
    // Rows of ASCII paths are searched in the paths themselves: only the file
    // and folder names count, letters in either case, and no word runs from
    // one row into the next, also for names without any folder.
    const QStringList paths{"/Music/Upper Folder/Track ONE.mp3", "/music/upper folder/track two.MP3", "Bare.mp3",
                            "Next.ogg", "/Root.flac", "/a/b/Caf\u00E9.mp3"};
    for (const bool from_entries : {true, false}) {
        SCOPED_TRACE(from_entries ? "made from entries" : "made from bytes");
        PlaylistStore s;
        if (from_entries) {
            ASSERT_EQ(s.extend(paths), paths.size());
        } else {
            store::BlockBuilder builder;
            for (const QString &path : paths)
                builder.add_bytes(path.toStdString());
            ASSERT_EQ(s.append_blocks(builder.finish()), paths.size());
        }
        const auto rows = [&](const char *word) { return s.filter_rows(store::split_query(QString::fromUtf8(word))); };
        EXPECT_EQ(rows("track"), rows_of({0, 1}));
        EXPECT_EQ(rows("UPPER fold"), rows_of({0, 1}));
        EXPECT_TRUE(rows("music").empty());   // a higher folder
        EXPECT_TRUE(rows("mp3next").empty()); // one row into the next
        EXPECT_TRUE(rows("mp3b").empty());
        EXPECT_TRUE(rows("folder/track").empty());
        EXPECT_EQ(rows("bare"), rows_of({2}));
        EXPECT_EQ(rows("t.ogg"), rows_of({3}));
        EXPECT_EQ(rows("root"), rows_of({4}));
        EXPECT_EQ(rows("caf\u00E9"), rows_of({5}));  // a name that is not ASCII
        EXPECT_EQ(rows("b"), rows_of({2, 5}));        // "Bare.mp3", and the folder "b"
        EXPECT_EQ(s.search(0), "track one.mp3\x1fupper folder");
        EXPECT_EQ(s.search(4), "root.flac\x1f");
        for (int row = 0; row < s.size(); ++row)
            EXPECT_EQ(s.search(row), store::make_entry(paths[row]).search) << row;
        // Within a list of earlier matches too (the road a refined search takes).
        const std::vector<int> within{1, 0, 3};
        EXPECT_EQ(s.filter_rows({"one"}, within), rows_of({0}));
        EXPECT_TRUE(s.filter_rows({"music"}, within).empty());
    }
}

// Every operation against a plain model of the same list, with filters checked
// against a naive search after each step.
TEST(StoreSearch, RandomOperationsAgreeWithAPlainList)
{
    std::mt19937 random(1234);
    const QStringList names{"Alpha", "beta", "Gamma", "delta", "Stra\u00DFe", "ab", "ba", "a", "mix"};
    const QStringList exts{".mp3", ".mkv", ".txt", ".FLAC", ".mp4", ""};
    const auto pick = [&](const QStringList &from) { return from[static_cast<int>(random() % from.size())]; };
    const auto random_path = [&] {
        return QStringLiteral("/r/%1 %2/%3%4%5").arg(pick(names), pick(names), pick(names)).arg(random() % 50).arg(pick(exts));
    };

    PlaylistStore s;
    QStringList plain;
    for (int step = 0; step < 3000; ++step) {
        const int n = static_cast<int>(plain.size());
        switch (random() % 9) {
        case 0:
        case 1: {
            QStringList batch;
            for (unsigned i = random() % 6; i > 0; --i)
                batch.append(random_path());
            // Rows come as entries, or in blocks of a few rows built elsewhere,
            // so that the list is made of many blocks of every size.
            int added = 0;
            if (random() % 2 == 0) {
                added = s.extend(batch);
            } else {
                store::BlockBuilder builder(1 + static_cast<int>(random() % 3));
                for (const QString &p : batch)
                    builder.add(p);
                added = s.append_blocks(builder.finish());
            }
            int expected = 0;
            for (const QString &p : batch) {
                if (!plain.contains(p)) {
                    plain.append(p);
                    ++expected;
                }
            }
            ASSERT_EQ(added, expected);
            break;
        }
        case 2:
            if (n > 0) {
                const int row = static_cast<int>(random() % static_cast<unsigned>(n));
                ASSERT_EQ(s.remove_at(row), plain[row]);
                plain.removeAt(row);
            }
            break;
        case 3: {
            std::vector<int> rows;
            for (unsigned i = random() % 5; i > 0; --i)
                rows.push_back(static_cast<int>(random() % static_cast<unsigned>(n + 2)) - 1);
            std::vector<int> valid;
            for (const int r : rows)
                if (r >= 0 && r < n)
                    valid.push_back(r);
            std::sort(valid.begin(), valid.end());
            valid.erase(std::unique(valid.begin(), valid.end()), valid.end());
            QStringList expected;
            for (const int r : valid)
                expected.append(plain[r]);
            ASSERT_EQ(s.remove_rows(rows), expected);
            for (auto it = valid.rbegin(); it != valid.rend(); ++it)
                plain.removeAt(*it);
            break;
        }
        case 4:
            if (n > 1) {
                const int src = static_cast<int>(random() % static_cast<unsigned>(n));
                const int dst = static_cast<int>(random() % static_cast<unsigned>(n));
                ASSERT_EQ(s.move(src, dst), src != dst);
                if (src != dst)
                    plain.move(src, dst);
            }
            break;
        case 5: {
            std::vector<int> order(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                order[static_cast<std::size_t>(i)] = i;
            std::shuffle(order.begin(), order.end(), random);
            ASSERT_TRUE(s.reorder(order));
            QStringList next;
            for (const int r : order)
                next.append(plain[r]);
            plain = next;
            break;
        }
        case 6:
            if (random() % 20 == 0) {
                s.clear();
                plain.clear();
            }
            break;
        default:
            break;
        }
        ASSERT_EQ(s.size(), plain.size());
        if (step % 10 != 0)
            continue;
        ASSERT_EQ(s.paths(), plain);
        for (int i = 0; i < n && i < plain.size(); ++i) {
            ASSERT_EQ(s.kind_at(i), store::kind_of(plain[i]));
            ASSERT_EQ(s.search(i), store::make_entry(plain[i]).search);
            ASSERT_TRUE(s.contains(plain[i]));
        }
        const QStringList words = store::split_query(pick(names).left(2) + " " + pick(names).right(1));
        for (const QString &kind : {QString(), QStringLiteral("audio"), QStringLiteral("video")}) {
            std::vector<int> expected;
            for (int i = 0; i < plain.size(); ++i) {
                const QString name_folder =
                    QString::fromStdString(store::make_entry(plain[i]).search);
                bool all = std::all_of(words.begin(), words.end(),
                                       [&](const QString &w) { return name_folder.contains(w); });
                if (const auto code = store::kind_code(kind))
                    all = all && store::kind_of(plain[i]) == *code;
                if (all)
                    expected.push_back(i);
            }
            ASSERT_EQ(s.filter_rows(words, kind), expected) << utf8(words.join(' ')) << " step " << step;
        }
    }
}

// Names and words over a two-letter alphabet give many near misses; long names
// cross the 16- and 32-byte steps of the search. Every answer is checked
// against a plain substring test, for full passes and for passes over a few rows.
TEST(StoreSearch, SubstringSearchAgreesWithAPlainSearch)
{
    std::mt19937 random(7);
    const auto text = [&](unsigned length) {
        QString t;
        for (unsigned i = 0; i < length; ++i)
            t += QChar(random() % 2 ? u'a' : u'b');
        return t;
    };
    QStringList paths;
    for (int i = 0; i < 400; ++i)
        paths << QStringLiteral("/%1/%2.%3").arg(text(random() % 4), text(random() % 90)).arg(i);
    PlaylistStore s = store_of(paths);
    std::vector<int> every_third;
    for (int row = 0; row < s.size(); row += 3)
        every_third.push_back(row);
    for (int round = 0; round < 300; ++round) {
        const QString word = text(1 + random() % 12);
        std::vector<int> expected;
        std::vector<int> expected_third;
        for (int row = 0; row < s.size(); ++row) {
            if (s.search(row).find(word.toStdString()) != std::string_view::npos) {
                expected.push_back(row);
                if (row % 3 == 0)
                    expected_third.push_back(row);
            }
        }
        ASSERT_EQ(s.filter_rows({word}), expected) << utf8(word);
        ASSERT_EQ(s.filter_rows({word}, every_third), expected_third) << utf8(word);
    }
}

// A long list is searched in parts at once: the parts' answers join up in
// row order, with nothing lost or doubled where one part ends and the next
// begins, for passes over every row and over given rows in any order.
TEST(StoreSearch, ALongListSearchedInPartsAgreesWithAPlainSearch)
{
    std::mt19937 random(5);
    QStringList paths;
    const int rows = 200'000;
    for (int i = 0; i < rows; ++i)
        paths << QStringLiteral("/f%1/%2 %3.mp3").arg(i % 7).arg(i).arg(random() % 2 ? "ab" : "ba");
    PlaylistStore s = store_of(paths);
    ASSERT_EQ(s.size(), rows);
    std::vector<int> shuffled;  // three rows in four, in no order
    std::vector<int> every_other;
    for (int row = 0; row < rows; ++row) {
        if (row % 4 != 0)
            shuffled.push_back(row);
        if (row % 2 == 0)
            every_other.push_back(row);
    }
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (const char *word : {"ab", "b f3", "99", "7 a", "f6", "absent"}) {
        const QStringList words = store::split_query(QString::fromLatin1(word));
        const auto matches = [&](int row) {
            return std::all_of(words.begin(), words.end(), [&](const QString &w) {
                return s.search(row).find(w.toStdString()) != std::string_view::npos;
            });
        };
        std::vector<int> expected;
        for (int row = 0; row < rows; ++row) {
            if (matches(row))
                expected.push_back(row);
        }
        std::vector<int> expected_shuffled;
        std::copy_if(shuffled.begin(), shuffled.end(), std::back_inserter(expected_shuffled), matches);
        std::vector<int> expected_other;
        std::copy_if(every_other.begin(), every_other.end(), std::back_inserter(expected_other), matches);
        EXPECT_EQ(s.filter_rows(words), expected) << word;
        EXPECT_EQ(s.filter_rows(words, shuffled), expected_shuffled) << word;
        EXPECT_EQ(s.filter_rows(words, every_other), expected_other) << word;
    }
}

TEST(StoreAdding, AFullStoreTakesNoMore)
{
    // Room for 60 bytes of path text and 60 of search text; "/m/0.mp3" takes
    // 8 bytes of path text (and none of search text: an ASCII path is
    // searched in itself).
    PlaylistStore s(store::identity_normcase, 60);
    QStringList paths;
    for (int i = 0; i < 10; ++i)
        paths << QStringLiteral("/m/%1.mp3").arg(i);
    EXPECT_EQ(s.extend(paths), 7);
    EXPECT_EQ(s.size(), 7);
    EXPECT_EQ(s.paths(), paths.mid(0, 7));
    EXPECT_EQ(s.extend({"/m/x.mp3"}), 0);
    ASSERT_TRUE(s.remove_at(0).has_value());
    EXPECT_EQ(s.extend({"/m/x.mp3"}), 1);  // room again
    // A list handed to commit without new_entries stops at the limit as well.
    EXPECT_EQ(s.commit({store::make_entry("/m/y.mp3")}), 7);
    EXPECT_EQ(s.size(), 7);
    EXPECT_EQ(s.version(), 3u);
}

// The duplicate-key set under crowding: many keys with the same or neighbouring
// home slots, runs that wrap around the end of the table, and removals in every
// order, checked against std::set.
TEST(StoreKeys, SetAgreesWithStdSet)
{
    std::mt19937_64 random(3);
    for (int round = 0; round < 50; ++round) {
        store::detail::KeySet keys;
        std::set<store::Key> plain;
        for (int step = 0; step < 600; ++step) {
            // High bits from a narrow band at the top or the bottom: crowded homes and wrapping runs.
            const std::uint64_t band = random() % 2 ? 0xFFFFFFF0u + random() % 16 : random() % 16;
            const store::Key key = (band << 32) | (random() & 0xFFFFFFFFu) | 1u;
            if (random() % 3 == 0 && !plain.empty()) {
                auto it = plain.begin();
                std::advance(it, static_cast<long>(random() % plain.size()));
                ASSERT_TRUE(keys.erase(*it));
                plain.erase(it);
            } else {
                ASSERT_EQ(keys.insert(key), plain.insert(key).second);
            }
            ASSERT_EQ(keys.size(), plain.size());
            ASSERT_EQ(keys.contains(key), plain.count(key) == 1);
        }
        for (const store::Key key : plain)
            ASSERT_TRUE(keys.contains(key));
        EXPECT_FALSE(keys.contains(0));
        EXPECT_FALSE(keys.insert(0));
        EXPECT_FALSE(keys.erase(12345));
    }
}

// A large set grows into a larger table a few slots per insert: while keys
// move, every key is found in one table or the other, a repeated key is
// refused, a removal works, and the move ends before the next growth.
TEST(StoreKeys, GrowingIsSpreadOverTheInsertsThatFollow)
{
    std::mt19937_64 random(11);
    store::detail::KeySet keys;
    std::vector<store::Key> inserted;
    std::set<store::Key> removed;
    int growths = 0;
    std::size_t longest = 0;  // inserts during which one growth went on
    std::size_t current = 0;
    while (inserted.size() < 300'000) {
        // Now and then a key from a narrow band at the top: runs that wrap.
        const std::uint64_t high = inserted.size() % 50 == 0 ? 0xFFFFFFF0u + random() % 16 : random() >> 32;
        const store::Key key = (high << 32) | (random() & 0xFFFFFFFFu) | 1u;
        const bool was_growing = keys.growing();
        ASSERT_TRUE(keys.insert(key));
        inserted.push_back(key);
        if (keys.growing()) {
            if (!was_growing) {
                ++growths;
                current = 0;
                // Everything answers while the keys move, from both tables.
                for (std::size_t i = 0; i < inserted.size(); i += 7)
                    ASSERT_EQ(keys.contains(inserted[i]), !removed.count(inserted[i])) << i;
                // A key still in the old table, and one in the new, are refused again.
                const auto kept = std::find_if(inserted.begin(), inserted.end(),
                                               [&](store::Key k) { return !removed.count(k); });
                ASSERT_FALSE(keys.insert(*kept));
                ASSERT_FALSE(keys.insert(key));
            }
            longest = std::max(longest, ++current);
        }
        if (inserted.size() % 25'000 == 0) {
            // A removal, sometimes in the middle of a move (which it ends).
            const store::Key gone = inserted[random() % inserted.size()];
            ASSERT_EQ(keys.erase(gone), removed.insert(gone).second);
        }
        ASSERT_EQ(keys.size(), inserted.size() - removed.size());
    }
    for (const store::Key key : inserted)
        ASSERT_EQ(keys.contains(key), !removed.count(key));
    EXPECT_GT(growths, 10);
    // The last growths moved about 150,000 slots each, MOVE_STEP per insert.
    EXPECT_GT(longest, 1000u);
}

// A buffer that grows from a few values to many megabytes (past the size at
// which it moves into memory of its own, and on within it) keeps every value;
// a moved buffer takes its memory along and a released one starts again empty.
TEST(StoreBuffer, GrowingPastAnyLimitKeepsEveryValue)
{
    store::detail::PodBuffer<std::uint32_t> buffer;
    const std::uint32_t count = 3'000'000;  // 12 MB, grown step by step
    for (std::uint32_t i = 0; i < count; ++i)
        buffer.push_back(i * 2654435761u);
    ASSERT_EQ(buffer.size(), count);
    for (std::uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(buffer[i], i * 2654435761u) << i;

    store::detail::PodBuffer<std::uint32_t> moved(std::move(buffer));
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.data(), nullptr);
    ASSERT_EQ(moved.size(), count);
    EXPECT_EQ(moved[count - 1], (count - 1) * 2654435761u);
    moved.reserve(moved.capacity() * 2);  // grows within its own memory
    EXPECT_EQ(moved[count / 2], (count / 2) * 2654435761u);

    store::detail::PodBuffer<std::uint32_t> small;
    small.push_back(7);
    small = std::move(moved);  // the small buffer's memory goes, the large one's comes
    ASSERT_EQ(small.size(), count);
    EXPECT_EQ(small[1], 2654435761u);
    small.release();
    EXPECT_EQ(small.size(), 0u);
    small.push_back(9);
    EXPECT_EQ(small[0], 9u);
}
