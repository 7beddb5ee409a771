// Memory of the signed-in app while it waits in the tray; figures only.
// Signs in through the real sign-in window as a new user does, opens a folder of 1,000 items,
// closes the window to the tray and reads the resident memory (RSS, and PSS where readable)
// at each step: of the app's own process and of its helper processes (the sign-in program
// and its web engine's), the stand-in service left out. The last figure, 10 s after the trim that follows hiding,
// is the one to keep under 80 MiB; it is printed beside the figure before hiding.
// With --restored the session comes from the credential store instead, as when the app
// starts with the system already signed in, and the web engine is never started; that
// needs a keyring (run it under scripts/test-session).
// With --uploads N the window is shown again on the Transfers tab, N small files go up
// through the app's queue, and the idle figure is read once more after hiding: it should
// come back to the one before the batch.
// Usage (a display is needed, the sign-in window is real):
//   xvfb-run -a build/bench/app/bench_idle_memory [--items N] [--idle SECONDS] [--restored]
//                                                 [--uploads N]

#include "app_driver.h"
#include "devservice.h"
#include "nav/home_nav.h"
#include "screens/files/files_screen.h"
#include "screens/home/home_screen.h"
#include "screens/login_screen.h"
#include "net/config.h"
#include "service/session_store.h"
#include "shell/app_main.h"
#include "shell/desktop_shell.h"
#include "transfers/upload_queue.h"
#include "transfers/desktop_transfer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

struct Memory {
    double rssMiB = 0;
    double pssMiB = -1; // -1: not readable
};

// "Key:   1234 kB" from a /proc file, in MiB; -1 when absent.
double procField(const QString& file, const QByteArray& key) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith(key + ':')) continue;
        const QList<QByteArray> parts = line.mid(key.size() + 1).simplified().split(' ');
        return parts.value(0).toDouble() / 1024.0;
    }
    return -1;
}

Memory memoryOf(qint64 pid) {
    const QString base = u"/proc/%1/"_s.arg(pid);
    return {procField(base + u"status"_s, "VmRSS"),
            procField(base + u"smaps_rollup"_s, "Pss")};
}

QByteArray comm(qint64 pid) {
    QFile f(u"/proc/%1/comm"_s.arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

qint64 parentOf(qint64 pid) {
    QFile f(u"/proc/%1/stat"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = f.readAll();
    // The name in parentheses may hold spaces: the fields after it are plain.
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return rest.value(1).toLongLong();
}

QSet<qint64> g_seen;

bool running(qint64 pid) {
    QFile f(u"/proc/%1/stat"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray stat = f.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

// Every process below ours except the stand-in service and what it started, and every one
// seen there before that still runs elsewhere (a helper left behind by its parent).
QList<qint64> helpers() {
    QList<qint64> all;
    for (const QString& name : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (ok) all << pid;
    }
    const qint64 self = QCoreApplication::applicationPid();
    QList<qint64> found;
    for (qint64 pid : all) {
        for (qint64 p = parentOf(pid); p > 1; p = parentOf(p)) {
            if (comm(p).startsWith("pelloria-devser")) break;
            if (p == self) {
                if (!comm(pid).startsWith("pelloria-devser")) found << pid;
                break;
            }
        }
    }
    for (qint64 pid : std::as_const(g_seen))
        if (!found.contains(pid) && running(pid)) found << pid;
    for (qint64 pid : std::as_const(found)) g_seen.insert(pid);
    return found;
}

// The helper's role as the web engine names it ("--type=zygote"), else its name.
QString role(qint64 pid) {
    QFile f(u"/proc/%1/cmdline"_s.arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& arg : f.readAll().split('\0'))
        if (arg.startsWith("--type=")) return QString::fromLatin1(arg.mid(7));
    return QString::fromLatin1(comm(pid));
}

void report(const char* step, const Memory& own) {
    double rss = 0, pss = 0;
    bool pssReadable = own.pssMiB >= 0;
    const QList<qint64> others = helpers();
    QStringList roles;
    for (qint64 pid : others) {
        roles << role(pid);
        const Memory m = memoryOf(pid);
        rss += m.rssMiB;
        if (m.pssMiB < 0) pssReadable = false;
        pss += m.pssMiB;
    }
    std::printf("%-34s app RSS %7.1f MiB  PSS %7.1f MiB | helpers %2lld: RSS %7.1f MiB  PSS %7.1f MiB %s\n",
                step, own.rssMiB, own.pssMiB, static_cast<long long>(others.size()), rss,
                pssReadable ? pss : -1.0, qPrintable(roles.join(u' ')));
    std::fflush(stdout);
}

// The resident memory of our own process by what is mapped, largest first: what the idle
// figure is made of.
void printLargestMappings(int count) {
    QFile f(u"/proc/self/smaps"_s);
    if (!f.open(QIODevice::ReadOnly)) return;
    QHash<QString, double> byName;
    QString current;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts.at(0).contains('-') && !parts.at(0).endsWith(':')) {
            current = parts.size() >= 6 ? QString::fromUtf8(parts.at(5)) : u"[anonymous]"_s;
        } else if (parts.value(0) == "Rss:") {
            byName[current] += parts.value(1).toDouble() / 1024.0;
        }
    }
    QList<std::pair<double, QString>> sorted;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) sorted.append({it.value(), it.key()});
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    for (int i = 0; i < count && i < sorted.size(); ++i)
        std::printf("    %7.1f MiB  %s\n", sorted.at(i).first, qPrintable(sorted.at(i).second));
}

Memory report(const char* step) {
    const Memory own = memoryOf(QCoreApplication::applicationPid());
    report(step, own);
    return own;
}

bool signInThroughPage(QWidget* window) {
    auto* login = driver::waitFor<LoginScreen>(window);
    if (!login || !QTest::qWaitFor([&] { return login->signInProcess() && login->signInProcess()->hasLoaded(); },
                                   30000)) {
        std::fprintf(stderr, "no sign-in window\n");
        return false;
    }
    QTest::qWait(1500);
    report("sign-in window open");
    if (!driver::submitSignInForm(login, u"alice@pelloria.test"_s,
                                  u"alice-demo"_s) ||
        !driver::waitFor<HomeScreen>(window, {}, 30000)) {
        std::fprintf(stderr, "sign-in failed\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    driver::useSignInProgram();
    QApplication::setOrganizationName(u"Pelloria"_s);
    QApplication::setApplicationName(u"PelloriaBench"_s);
    const QStringList args = QApplication::arguments();
    const auto option = [&](const QString& name, int fallback) {
        const int i = args.indexOf(name);
        return i > 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
    };
    const int items = option(u"--items"_s, 1000);
    const int idleSeconds = option(u"--idle"_s, 10);
    const bool restored = args.contains(u"--restored"_s);
    const int uploads = option(u"--uploads"_s, 0);

    DevService service;
    if (!service.start({u"--demo"_s})) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }
    for (int i = 0; i < items; ++i)
        service.putFile(u"alice@pelloria.test"_s,
                        u"Thousand/photo-%1.jpg"_s.arg(i, 4, 10, QChar(u'0')),
                        QByteArray(64, 'x'));

    std::printf("signed-in app memory, %d-item folder, %d s idle after the trim, %s\n", items,
                idleSeconds, restored ? "session restored at start" : "signed in through the web page");
    report("bare Qt process (reference)");

    // The tray lets closing hide; without a tray host on the display closing would quit.
    DesktopShell::_setTrayAvailable([] { return true; });
    const QStringList startArgs{u"--origin"_s, service.origin(),
                                u"--ca-file"_s, service.caFile()};
    if (restored) {
        (void)config::applyStartupOptions(config::parseStartupOptions(startArgs));
        if (!QCoro::waitFor(session_store::write(service.signIn(u"alice@pelloria.test"_s)))) {
            std::fprintf(stderr, "no credential store: run under scripts/test-session\n");
            return 1;
        }
    }
    QWidget window;
    window.setGeometry(10, 10, 1180, 780);
    const QString error = app::startUp(&window, startArgs);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (restored) {
        if (!driver::waitFor<HomeScreen>(&window, {}, 30000)) {
            std::fprintf(stderr, "the stored session was not restored\n");
            return 1;
        }
    } else if (!signInThroughPage(&window)) {
        return 1;
    }
    QTest::qWait(3000);
    report(restored ? "signed in (restored)" : "signed in, sign-in window closed");

    auto* files = driver::waitFor<FilesScreen>(&window);
    if (!files) return 1;
    files->_open(u"Thousand/"_s);
    if (!QTest::qWaitFor([&] { return !files->loading() && files->items().size() == items; }, 30000)) {
        std::fprintf(stderr, "the folder did not open\n");
        return 1;
    }
    QTest::qWait(1000);
    const Memory before = report("folder open, before hiding");

    window.close(); // to the tray
    if (!DesktopShell::instance()->hidden()) {
        std::fprintf(stderr, "closing did not hide the window\n");
        return 1;
    }
    QTest::qWaitFor([] { return DesktopShell::instance()->trims() > 0; }, 10000);
    QTest::qWait(idleSeconds * 1000);
    const Memory after = report("hidden, after trim and idle");
    std::printf("idle RSS %.1f MiB (before hiding %.1f MiB, target < 80 MiB); largest parts:\n",
                after.rssMiB, before.rssMiB);
    printLargestMappings(10);

    if (uploads > 0) {
        QTemporaryDir folder;
        const QString top = folder.filePath(u"Batch"_s);
        QDir().mkpath(top);
        for (int i = 0; i < uploads; ++i) {
            QFile f(u"%1/f%2.bin"_s.arg(top).arg(i, 5, 10, QChar(u'0')));
            if (!f.open(QIODevice::WriteOnly)) return 1;
            f.write(QByteArray(4096 + (i * 7919) % (60 * 1024), char('a' + i % 26)));
        }
        DesktopShell::instance()->_open();
        HomeNav::tab().set(2); // Transfers: the screen follows the batch as a user would // Transfers: the screen follows the batch as a user would
        QElapsedTimer clock;
        clock.start();
        const int queued = QCoro::waitFor(Desktop::enqueueDirectory(top, QString(), std::nullopt));
        // Woken by each upload's end: a polling wait would hold the event loop, and with it
        // every upload, for its sleep between looks.
        QEventLoop batch;
        QObject::connect(Desktop::_uploadEnds(), &ObservableNotifier::changed, &batch, [&] {
            if (Desktop::visible().isEmpty()) batch.quit();
        });
        if (!Desktop::visible().isEmpty()) batch.exec();
        const double seconds = clock.elapsed() / 1000.0;
        report("batch uploaded, window shown");
        window.close();
        QTest::qWait(500);
        QTest::qWaitFor([] { return DesktopShell::instance()->trims() > 1; }, 10000);
        QTest::qWait(idleSeconds * 1000);
        const Memory again = report("hidden again, after trim and idle");
        std::printf("%d uploads in %.1f s; idle RSS after the batch %.1f MiB (before it %.1f MiB)\n",
                    queued, seconds, again.rssMiB, after.rssMiB);
    }
    service.stop();
    std::fflush(stdout);
    // The web engine's teardown at exit says nothing about idle memory.
    std::_Exit(0);
}
