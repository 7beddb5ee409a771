// Time from a 10,000-item listing's arrival to the first painted frame of the files list,
// and the cost of painting frames while scrolling through all of it. Prints figures; the
// target is under 100 ms to the first frame.

#include "screens/file_list.h"
#include "theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QList<DriveItem> listing(int n) {
    static const char* exts[] = {"pdf", "png", "txt", "zip", "mp4", "xlsx", "cpp", "md"};
    QList<DriveItem> items;
    items.reserve(n);
    const QDateTime when = QDateTime::currentDateTime().addDays(-3);
    for (int i = 0; i < n; ++i) {
        DriveItem it;
        it.isFolder = i < n / 10;
        it.name = it.isFolder ? QStringLiteral("Folder %1").arg(i, 5, 10, QChar(u'0'))
                              : QStringLiteral("Document number %1 with a longer name.%2")
                                    .arg(i)
                                    .arg(exts[i % 8]);
        it.key = it.isFolder ? it.name + u'/' : it.name;
        it.path = it.key;
        it.size = 1000LL * (i + 1);
        it.modified = when.addSecs(i);
        items << it;
    }
    return items;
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

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::install();
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;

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

    std::vector<double> firstFrame;
    for (int round = 0; round < 5; ++round) {
        const QList<DriveItem> items = listing(n);
        model->setItems({});
        QApplication::processEvents();
        const int before = probe.paints;
        QElapsedTimer t;
        t.start();
        model->setItems(items); // the listing arrives
        while (probe.paints == before)
            QApplication::processEvents();
        firstFrame.push_back(t.nsecsElapsed() / 1e6);
    }

    // Scrolling: one frame per step of 3 rows, top to bottom.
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

    std::printf("items                          %d\n", n);
    std::printf(
        "listing to first frame, median %.2f ms (min %.2f, max %.2f; 5 runs; target < 100 ms)\n",
        median(firstFrame), *std::min_element(firstFrame.begin(), firstFrame.end()),
        *std::max_element(firstFrame.begin(), firstFrame.end()));
    const auto worst = std::max_element(frames.begin(), frames.end());
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    std::printf("scroll through all rows        %zu frames in %.0f ms; median %.2f ms, 99th "
                "percentile %.2f ms,"
                " worst %.2f ms (frame %td)\n",
                frames.size(), scrollMs, median(frames), sorted[sorted.size() * 99 / 100], *worst,
                worst - frames.begin());
    return 0;
}
