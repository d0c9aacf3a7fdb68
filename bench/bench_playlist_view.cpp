// The playlist view filling up: 500,000 rows added in chunks of 5,000, one
// chunk per turn of the event loop as the window adds them, with the view
// shown and laid out after each. The time per chunk must not grow with the
// rows already there: the last chunk is compared with the first. Then a
// scroll to the end of the full list. Offscreen figures: the real program's
// window is judged by bench_load, on X.
#include "benchutil.h"
#include "ui/playlist_model.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <vector>

namespace {

constexpr int TOTAL_ROWS = 500000;
constexpr int CHUNK_ROWS = 5000;

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Paths of a music collection: artist and album folders, numbered tracks.
std::vector<std::vector<store::PlaylistEntry>> make_chunks()
{
    std::vector<std::vector<store::PlaylistEntry>> chunks;
    for (int first = 0; first < TOTAL_ROWS; first += CHUNK_ROWS) {
        std::vector<store::PlaylistEntry> chunk;
        chunk.reserve(CHUNK_ROWS);
        for (int i = first; i < first + CHUNK_ROWS; ++i)
            chunk.push_back(store::make_entry(QStringLiteral("/music/Artist %1/Album %2/%3 - Track title number %4.flac")
                                                  .arg(i / 1000)
                                                  .arg(i / 12)
                                                  .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                                                  .arg(i)));
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

// The mean of a few chunk times, to steady the comparison.
double mean(const std::vector<double> &times, std::size_t from, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i)
        sum += times[i];
    return sum / double(count);
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    app.setStyleSheet(theme::stylesheet(false));

    auto chunks = make_chunks();

    PlaylistModel model;
    PlaylistView view;
    view.setModel(&model);
    view.resize(420, 800);
    view.show();
    QCoreApplication::processEvents();

    std::vector<double> times;
    for (auto &chunk : chunks) {
        const auto start = std::chrono::steady_clock::now();
        model.append_entries(std::move(chunk));
        QCoreApplication::processEvents();  // lay out and paint, as the next turn of the loop would
        times.push_back(since(start));
    }
    if (model.rowCount() != TOTAL_ROWS) {
        std::fprintf(stderr, "expected %d rows, have %d\n", TOTAL_ROWS, model.rowCount());
        return 1;
    }

    std::printf("chunks of %d rows (offscreen): first %.6f s, last %.6f s, ratio %.2f\n", CHUNK_ROWS, times.front(),
                times.back(), times.back() / times.front());
    benchutil::report("append 5000 rows at 495000 vs at 0 (offscreen, mean of 5 chunks)",
                      mean(times, times.size() - 5, 5), mean(times, 0, 5));
    std::printf("slowest chunk %.6f s, all %zu chunks %.3f s\n", *std::max_element(times.begin(), times.end()),
                times.size(), mean(times, 0, times.size()) * double(times.size()));

    const auto scroll_start = std::chrono::steady_clock::now();
    view.scrollToBottom();
    QCoreApplication::processEvents();
    const double scroll = since(scroll_start);
    const bool at_end = view.verticalScrollBar()->value() == view.verticalScrollBar()->maximum();
    std::printf("scroll to the end of %d rows (offscreen): %.6f s%s\n", TOTAL_ROWS, scroll,
                at_end ? "" : " (not at the end!)");
    std::printf("peak memory %.1f MB\n", double(benchutil::peak_rss_bytes()) / 1e6);
    return at_end ? 0 : 1;
}
