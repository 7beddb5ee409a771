// How fast a long folder listing reaches the screen and scrolls; figures only.
// First frame: from the listing answer's bytes to the first painted frame of the files list
// (reading, sorting, model, paint), for 10,000 items (target < 100 ms) and 100,000 items
// (target < 150 ms). Then the cost of painting frames while scrolling through 10,000 rows.
// Then re-sorting 100,000 rows by each key and direction (target < 100 ms), beside a
// std::sort of the same names by precomputed QCollatorSortKeys.
// Last, the same scroll with pictures of the images in the list (thumbnail_figures.cpp).
// Usage: bench_file_list [N...]   (default: 10000 100000)

#include "screens/files/file_list_view.h"
#include "screens/files/list_header.h"
#include "thumbnail_figures.h"
#include "service/api.h"
#include "net/http.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCollator>
#include <QThread>
#include <QBuffer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QPaintEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The service's answer for a folder of n items, in the arbitrary order a service may use.
QByteArray listingAnswer(int n) {
    static const char* exts[] = {"pdf", "png", "txt", "zip", "mp4", "xlsx", "cpp", "md"};
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    const QDateTime when = QDateTime::currentDateTimeUtc().addDays(-3);
    QJsonArray data;
    for (int i : order) {
        const bool folder = i < n / 10;
        const QString name = folder ? u"Folder %1"_s.arg(i, 6, 10, QChar(u'0'))
                                    : u"Document number %1 with a longer name.%2"_s
                                          .arg(i)
                                          .arg(exts[i % 8]);
        data.append(QJsonObject{{u"key"_s, folder ? name + u'/' : name},
                                {u"name"_s, name},
                                {u"size"_s, folder ? 0 : 1000LL * (i + 1)},
                                {u"lastModified"_s, when.addSecs(i).toString(Qt::ISODateWithMs)},
                                {u"isFolder"_s, folder}});
    }
    // Read off a device as the client reads a reply, so the bytes sit in memory as they would.
    QByteArray json = QJsonDocument(QJsonObject{{u"data"_s, data}}).toJson(QJsonDocument::Compact);
    QBuffer reply(&json);
    reply.open(QIODevice::ReadOnly);
    return http::readBody(&reply);
}

// Counts the paints of the list's viewport.
class PaintProbe : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Stage {
    std::vector<double> total, read, show;
};

void printStage(int n, const Stage& st, int targetMs) {
    std::printf("%7d items  bytes to first frame, median %7.2f ms (min %.2f, max %.2f; %zu runs; "
                "target < %d ms)\n",
                n, median(st.total), *std::min_element(st.total.begin(), st.total.end()),
                *std::max_element(st.total.begin(), st.total.end()), st.total.size(), targetMs);
    std::printf("               of which reading and sorting %.2f ms, model and paint %.2f ms\n",
                median(st.read), median(st.show));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::install();
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 100000};

    QWidget window;
    window.resize(1180, 780);
    auto* col = new QVBoxLayout(&window);
    auto* model = new FileListModel(FileListModel::Kind::Files, &window);
    auto* view = new FileListView(model);
    col->addWidget(new ListHeader);
    col->addWidget(view, 1);
    window.show();
    QApplication::processEvents();
    PaintProbe probe;
    view->viewport()->installEventFilter(&probe);

    const QByteArray type = "application/json; charset=utf-8";
    for (int n : sizes) {
        const QByteArray bytes = listingAnswer(n);
        Stage st;
        for (int round = 0; round < 5; ++round) {
            model->setItems({});
            QApplication::processEvents();
            const int before = probe.paints;
            QElapsedTimer t;
            t.start();
            const QList<DriveItem> items = Api::_listAnswer(200, type, bytes);
            const double read = t.nsecsElapsed() / 1e6;
            model->setItems(items);
            while (probe.paints == before)
                QApplication::processEvents();
            const double total = t.nsecsElapsed() / 1e6;
            st.total.push_back(total);
            st.read.push_back(read);
            st.show.push_back(total - read);
        }
        printStage(n, st, n > 10000 ? 150 : 100);
    }

    // Scrolling: one frame per step of 3 rows, top to bottom, through the first size's rows.
    model->setItems(Api::_listAnswer(200, type, listingAnswer(sizes.front())));
    QApplication::processEvents();
    QScrollBar* bar = view->verticalScrollBar();
    std::vector<double> frames;
    QElapsedTimer total;
    total.start();
    for (int y = 0; y <= bar->maximum(); y += FileRowDelegate::rowHeight * 3) {
        const int before = probe.paints;
        QElapsedTimer t;
        t.start();
        bar->setValue(y);
        view->viewport()->repaint();
        while (probe.paints == before)
            QApplication::processEvents();
        frames.push_back(t.nsecsElapsed() / 1e6);
    }
    const double scrollMs = total.nsecsElapsed() / 1e6;

    // Re-sorting: the model's keys are read once per listing; each re-sort compares them.
    {
        const int n = 100000;
        QElapsedTimer t;
        const QList<DriveItem> items = Api::_listAnswer(200, type, listingAnswer(n));
        t.start();
        model->setItems(items);
        const double setMs = t.nsecsElapsed() / 1e6;
        QApplication::processEvents();
        std::vector<double> resorts;
        const file_sort::Choice choices[] = {{file_sort::Key::Size, Qt::DescendingOrder},
                                             {file_sort::Key::Modified, Qt::AscendingOrder},
                                             {file_sort::Key::Name, Qt::DescendingOrder},
                                             {file_sort::Key::Size, Qt::AscendingOrder},
                                             {file_sort::Key::Modified, Qt::DescendingOrder},
                                             {file_sort::Key::Name, Qt::AscendingOrder}};
        for (int round = 0; round < 3; ++round)
            for (const file_sort::Choice& c : choices) {
                t.restart();
                model->setSort(c);
                resorts.push_back(t.nsecsElapsed() / 1e6);
            }
        // The reference: names sorted by collation keys made beforehand, as a model
        // without ranks would sort on every click.
        QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<QCollatorSortKey> keys;
        keys.reserve(n);
        for (const DriveItem& i : items) keys.push_back(collator.sortKey(i.name));
        std::vector<double> refs;
        for (int round = 0; round < 5; ++round) {
            std::vector<int> rows(n);
            for (int i = 0; i < n; ++i) rows[i] = i;
            t.restart();
            std::sort(rows.begin(), rows.end(),
                      [&](int a, int b) { return keys[a].compare(keys[b]) < 0; });
            refs.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("%7d items  re-sort by name, size or date, median %.2f ms (max %.2f; %zu "
                    "runs; target < 100 ms)\n",
                    n, median(resorts), *std::max_element(resorts.begin(), resorts.end()),
                    resorts.size());
        std::printf("               reference: std::sort by precomputed QCollatorSortKey %.2f ms; "
                    "keys read once per listing in %.2f ms (with the model reset); nproc %d\n",
                    median(refs), setMs, QThread::idealThreadCount());
    }

    const auto worst = std::max_element(frames.begin(), frames.end());
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    std::printf("scroll through all rows        %zu frames in %.0f ms; median %.2f ms, 99th "
                "percentile %.2f ms,"
                " worst %.2f ms (frame %td)\n",
                frames.size(), scrollMs, median(frames), sorted[sorted.size() * 99 / 100], *worst,
                worst - frames.begin());
    printThumbnailFigures(view, model, sizes.front(), probe.paints);
    return 0;
}
