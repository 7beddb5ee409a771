// Auto-upload under a large drop; figures only.
// 1. 10,000 files (100 folders of 100) are copied at once into a watched auto-upload folder
//    by `cp -r`, as a drop from another disk would: the time from the copy's start until
//    every file is queued, with the copy's own time and the quiet period before the scan
//    beside it, and `find` walking the same tree as the reference for the scan's walk.
// 2. With those files backed up, nothing changes for 60 s: the CPU time (user + system) of
//    the process that watches them, beside the same process's CPU time over an equal time
//    before any folder was watched.
// With --upload it also waits until every file is uploaded and prints the time, the CPU
// time and the bytes the process wrote meanwhile (the uploads' records and the store).
// Usage: bench_folder_drop [--files N] [--idle SECONDS] [--upload]

#include "desktop/desktop_sync.h"
#include "devservice.h"
#include "service/session.h"
#include "transfers/upload_queue.h"
#include "transfers/desktop_transfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Bytes this process handed to write() so far.
qint64 bytesWritten() {
    QFile f(u"/proc/self/io"_s);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("wchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

// The event loop left to itself (a test wait would wake it every few milliseconds).
double idleCpu(int seconds) {
    const double start = cpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    return cpuSeconds() - start;
}

// Asked at most every 100 ms: the answer sorts the whole queue, and asking must not be
// what slows the scan down.
int queuedOrDone() {
    static QElapsedTimer last;
    static int answer = 0;
    if (!last.isValid() || last.elapsed() >= 100) {
        answer = int(DesktopSync::_inFlight().size()) + DesktopSync::uploadedCount();
        last.restart();
    }
    return answer;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(u"Pelloria"_s);
    QCoreApplication::setApplicationName(u"PelloriaBench"_s);
    const QStringList args = QCoreApplication::arguments();
    const auto option = [&](const QString& name, int fallback) {
        const int i = args.indexOf(name);
        return i > 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
    };
    const int files = option(u"--files"_s, 10000);
    const int idleSeconds = option(u"--idle"_s, 60);
    const int perFolder = 100;

    DevService service;
    if (!service.start()) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }
    service.createAccount(u"bench@pelloria.test"_s, u"bench-123456"_s);
    Desktop::_setCookie(service.signIn(u"bench@pelloria.test"_s));

    QTemporaryDir work;
    const QString staging = work.filePath(u"staging"_s);
    const QString watched = work.filePath(u"watched"_s);
    QDir().mkpath(watched);
    for (int i = 0; i < files; ++i) {
        const QString dir = u"%1/album-%2"_s.arg(staging).arg(i / perFolder, 3, 10, QChar(u'0'));
        if (i % perFolder == 0) QDir().mkpath(dir);
        QFile f(u"%1/IMG_%2.jpg"_s.arg(dir).arg(i, 5, 10, QChar(u'0')));
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(QByteArray(1024, 'j'));
    }

    std::printf("auto-upload, %d files dropped into a watched folder\n", files);
    const double before = idleCpu(idleSeconds);

    // The real quiet period and age rule.
    DesktopSync::_open(work.filePath(u"auto-upload.json"_s));
    DesktopSync::_run();
    QCoro::waitFor(DesktopSync::add(watched, u"Bench"_s, false));

    QElapsedTimer clock;
    clock.start();
    QProcess copy;
    copy.start(u"cp"_s, {u"-r"_s, staging, watched + u"/drop"_s});
    bool copied = false;
    qint64 copyMs = 0;
    QObject::connect(&copy, &QProcess::finished, [&] {
        copied = true;
        copyMs = clock.elapsed();
    });
    const bool queued = QTest::qWaitFor([&] { return copied && queuedOrDone() >= files; }, 300'000);
    const qint64 queuedMs = clock.elapsed();
    if (!queued) {
        std::fprintf(stderr, "only %d of %d files were queued\n", queuedOrDone(), files);
        return 1;
    }
    QElapsedTimer walk;
    walk.start();
    QProcess find;
    find.start(u"sh"_s, {u"-c"_s, u"find '%1' -type f | wc -l"_s.arg(watched)});
    find.waitForFinished(120'000);
    const qint64 findMs = walk.elapsed();
    std::printf("all %d queued after %lld ms (copy %lld ms, quiet period 8000 ms, after it %lld ms); "
                "find walks the tree in %lld ms\n",
                files, static_cast<long long>(queuedMs), static_cast<long long>(copyMs),
                static_cast<long long>(queuedMs - copyMs - 8000), static_cast<long long>(findMs));
    std::fflush(stdout);

    if (args.contains(u"--upload"_s)) {
        const double cpu = cpuSeconds();
        const qint64 written = bytesWritten();
        QElapsedTimer uploading;
        uploading.start();
        const bool all = QTest::qWaitFor([&] { return DesktopSync::uploadedCount() >= files; }, 1'800'000);
        std::printf("%s %d uploaded after %lld ms more: CPU %.1f s, %.1f MiB written by this process\n",
                    all ? "all" : "only", DesktopSync::uploadedCount(),
                    static_cast<long long>(uploading.elapsed()), cpuSeconds() - cpu,
                    double(bytesWritten() - written) / (1024.0 * 1024.0));
        std::fflush(stdout);
    }

    // Uploads are not what is measured here: the same tree is watched again from a fresh
    // start that counts the files in it as backed up, and then nothing changes.
    Desktop::cancelAll();
    QTest::qWait(2000);
    DesktopSync::_reset();
    DesktopSync::_open(work.filePath(u"auto-upload-2.json"_s));
    DesktopSync::_run();
    QCoro::waitFor(DesktopSync::add(watched, u"Bench"_s, false));
    QTest::qWait(2000);
    std::printf("watching %d directories\n", DesktopSync::_watchedDirectories());
    const double during = idleCpu(idleSeconds);
    std::printf("CPU over %d s idle: %.3f s watching %d files (%.3f s before any folder was watched)\n",
                idleSeconds, during, files, before);
    service.stop();
    return 0;
}
