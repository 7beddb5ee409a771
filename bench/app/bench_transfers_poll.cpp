// What one poll of the Transfers tab costs with thousands of uploads listed; figures only.
// The uploads wait in the real queue (their address requests held by the stand-in service),
// and the tab is shown and selected. For 1,000, 5,000 and 10,000 listed uploads it prints:
// the poll that first shows them, a poll in which one upload's progress moved (what a poll
// of a busy queue mostly is), and beside them the engine status snapshot alone, which is
// what the screen is handed: the screen's own share is the difference.
// Usage (a display or QT_QPA_PLATFORM=offscreen): bench_transfers_poll [N...]

#if __has_include("screens/transfers/transfers_screen.h")
#include "screens/transfers/transfers_screen.h"
#else
#include "screens/transfers_screen.h"
#endif
#include "devservice.h"
#include "engine.h"
#include "service/session.h"
#include "transfers/upload_queue.h"
#include "transfers/desktop_transfer.h"
#if __has_include("ui/theme.h")
#include "ui/theme.h"
#else
#include "theme.h"
#endif

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One poll to the screen painted: the status, the rows, the list's layout and a paint of
// what is in sight.
double pollMs(TransfersScreen& screen) {
    QElapsedTimer clock;
    clock.start();
    screen._poll();
    QCoreApplication::processEvents(); // the list's delayed layout
    screen.repaint();
    return double(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(QString::fromLocal8Bit(argv[i]).toInt());
    if (counts.empty()) counts = {1000, 5000, 10000};
    std::sort(counts.begin(), counts.end());

    DevService service;
    if (!service.start()) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }
    theme::install();
    service.createAccount(u"bench@pelloria.test"_s, u"pw-123456"_s);
    const QString cookie = service.signIn(u"bench@pelloria.test"_s);
    Desktop::_setCookie(cookie);
    // Every upload waits for its address: two run (held), the rest stay queued.
    service.fault(QJsonObject{{"path", "/api/files"}, {"method", "POST"}, {"action", "delay"},
                              {"delayMs", 600000}, {"count", 0}});

    QTemporaryDir folder;
    TransfersScreen::setPollInterval(3600 * 1000); // polls only when the bench asks
    TransfersScreen screen(Api(cookie), true);
    screen.resize(600, 800);
    screen.show();
    if (!QTest::qWaitForWindowExposed(&screen)) return 1;

    std::printf("%8s  %14s  %16s  %18s\n", "uploads", "first poll ms", "progress poll ms",
                "status alone ms");
    int listed = 0;
    for (const int n : counts) {
        QStringList files;
        for (int i = listed; i < n; ++i) {
            const QString path = folder.filePath(u"u%1.bin"_s.arg(i, 5, 10, QChar(u'0')));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly)) return 1;
            f.write("x");
            files << path;
        }
        Desktop::enqueueFiles(files, {});
        listed = n;
        const double first = pollMs(screen);

        std::vector<double> progress;
        std::vector<double> status;
        const auto running = Desktop::visible().first();
        for (int round = 0; round < 15; ++round) {
            running->pct = (running->pct + 1) % 100;
            progress.push_back(pollMs(screen));
            QElapsedTimer clock;
            clock.start();
            const EngineStatus s = Engine::_desktopStatus();
            status.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (s.transfers.size() != n) {
                std::fprintf(stderr, "the status lists %lld uploads, not %d\n",
                             qlonglong(s.transfers.size()), n);
                return 1;
            }
        }
        std::printf("%8d  %14.1f  %16.2f  %18.2f\n", n, first, median(progress), median(status));
        std::fflush(stdout);
    }
    Desktop::cancelAll();
    service.stop();
    std::fflush(stdout);
    std::_Exit(0);
}
