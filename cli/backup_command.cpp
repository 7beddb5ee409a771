/*
 * Turns the command line into one SyncFolder, hands it to DesktopSync, then either scans once and
 * waits for the uploads or watches until a signal arrives. Arguments are checked first, so a bad
 * one throws UsageError before the engine is touched. The store is opened before the folder is
 * set, and the Reporter exists before scanning or watching starts, because it learns of uploads
 * only through the new-record hook. Signals reach the store through the event loop, not from the
 * handler itself.
 */
#include "cli.h"
#include "desktop/backup_rules.h"
#include "desktop/desktop_sync.h"
#include "service/session.h"
#include "transfers/upload_limit.h"
#include "transfers/upload_queue.h"
#include "transfers/desktop_transfer.h"
#include "transfers/timing.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

// `pelloria-cli backup`: the app's auto-upload engine without a window, for servers and
// scripts. It keeps its own store beside the app's, so the two never write one file.

namespace cli {

namespace {

// 128 plus SIGINT's number 2, the shell convention for a process ended by Ctrl+C; a termination
// request gives the same code here.
constexpr int kInterrupted = 130;

#ifdef Q_OS_UNIX
// Read end first, write end second: the handler writes a byte and the event loop wakes on it.
int g_signalPipe[2] = {-1, -1};
extern "C" void onSignal(int) {
    // A signal handler may call only async-signal-safe functions; write is one, while saving the
    // store or printing is not.
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
}
#else
volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void onSignal(int) {
    g_interrupted = 1;
}
#endif

// Ctrl+C (or a termination request) saves the store and ends the process at once; the
// uploads still running are not marked done, so the next run sends them again.
void installInterrupt() {
    // Runs from the event loop, never inside the handler, so it may allocate and write files.
    const auto stop = [] {
        (void)DesktopSync::_saveNow();
        err(u"Interrupted; what was uploaded is remembered."_s);
        std::fflush(stdout);
        std::fflush(stderr);
        // _Exit runs no destructors and flushes no stdio buffers, hence the two flushes before it.
        std::_Exit(kInterrupted);
    };
#ifdef Q_OS_UNIX
    // Without a pipe no handler is installed, and both signals keep their default effect.
    if (::pipe(g_signalPipe) != 0) return;
    ::fcntl(g_signalPipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(g_signalPipe[1], F_SETFD, FD_CLOEXEC);
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, stop);
#else
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [stop] {
        if (g_interrupted) stop();
    });
    poll->start(200);
#endif
    // Installed last, since a signal may arrive at once and the handler needs the pipe ready.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

bool ended(const DesktopTransfer& r) {
    return r.finished || r.state == "FAILED"_L1 || r.cancelled;
}

// Prints one line per upload as it ends; runs only while some are under way.
class Reporter {
public:
    // The timer and the hook both capture this, so the object must stay where it was built; each
    // new record restarts the timer if it was stopped.
    explicit Reporter(const SyncFolder& folder) : m_folder(folder) {
        m_timer.setInterval(250);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { report(); });
        Desktop::_watchNewRecords([this](std::shared_ptr<DesktopTransfer> r) {
            m_pending.append(std::move(r));
            if (!m_timer.isActive()) m_timer.start();
        });
    }
    // Replaces the hook that points at this object, which would otherwise dangle.
    ~Reporter() { Desktop::_watchNewRecords({}); }

    void report() {
        // The index advances only past running uploads, as removal moves the next one into its
        // place: for running, ended, ended it stays at 1 for both removals.
        for (qsizetype i = 0; i < m_pending.size();) {
            const auto& r = m_pending.at(i);
            if (!ended(*r)) {
                ++i;
                continue;
            }
            const QString rel = DesktopSync::_rel(m_folder, r->file).mid(1);
            if (r->state == "SUCCEEDED"_L1) {
                ++m_uploaded;
                out(u"uploaded  %1 -> /%2"_s.arg(rel, r->remotePath));
            } else {
                // Cancelled uploads land here too, as does any other end that is not SUCCEEDED.
                ++m_failed;
                err(u"failed    %1"_s.arg(rel));
            }
            // Must come after the last use of r, which refers to the list's own element.
            m_pending.removeAt(i);
            std::fflush(stdout); // a log or a pipe sees each file as it goes up
        }
        if (m_pending.isEmpty()) m_timer.stop();
    }
    // Becomes true only after report() has removed the last ended upload, so its line is already
    // printed and counted.
    [[nodiscard]] bool idle() const { return m_pending.isEmpty(); }
    [[nodiscard]] int uploaded() const { return m_uploaded; }
    [[nodiscard]] int failed() const { return m_failed; }

private:
    SyncFolder m_folder;
    QTimer m_timer;
    QList<std::shared_ptr<DesktopTransfer>> m_pending;
    int m_uploaded = 0;
    int m_failed = 0;
};

// The words are taken by value because the coroutine outlives the call's temporaries; ctx is a
// reference and must outlive the task.
QCoro::Task<int> backup(Context& ctx, QStringList raw) {
    const Args args(raw, {u"--to"_s, u"--limit"_s, u"--exclude-from"_s, u"--max-size"_s},
                    {u"--once"_s});
    const QStringList paths = args.expect(
        1, 1, "backup FOLDER [--to DEST] [--once] [--limit KBPS] [--exclude-from FILE] [--max-size MB]");
    const QFileInfo info(paths.first());
    if (!info.isDir()) throw UsageError(u"No such folder: %1"_s.arg(paths.first()));
    (void)ctx.api(); // a session is required
    const QString local = QDir::cleanPath(info.absoluteFilePath());
    QString remote = args.value(u"--to"_s).value_or(u"PC Backup/"_s +
                                                    Desktop::safeName(Desktop::_baseName(local)));
    // Drops leading, trailing and doubled slashes: "/a//b/" becomes "a/b".
    remote = QStringList(remote.split(u'/', Qt::SkipEmptyParts)).join(u'/');
    bool ok = false;
    // A missing option reads as "0", so ok is false only for text that is not a whole number or
    // does not fit an int.
    const int limit = args.value(u"--limit"_s).value_or(u"0"_s).toInt(&ok);
    if (!ok || limit < 0)
        throw UsageError(u"--limit takes a whole number of KB/s, 0 for no limit"_s);
    // The panel's rules: patterns one a line, and a size above which files stay at home.
    QStringList exclude;
    if (const std::optional<QString> from = args.value(u"--exclude-from"_s)) {
        QFile patterns(*from);
        if (!patterns.open(QIODevice::ReadOnly))
            throw UsageError(u"Can't read %1"_s.arg(*from));
        exclude = BackupExclusions::parse(QString::fromUtf8(patterns.readAll()));
    }
    // Converted to bytes when the folder is built: 5 becomes 5242880.
    const qint64 maxMegabytes = args.value(u"--max-size"_s).value_or(u"0"_s).toLongLong(&ok);
    if (!ok || maxMegabytes < 0)
        throw UsageError(u"--max-size takes a whole number of MB, 0 for any size"_s);
    Desktop::uploadLimit.setForRun(limit);
    Desktop::_setCookie(ctx.cookie);

    const QString store = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                          u"/auto-upload-cli.json"_s;
    DesktopSync::_open(store);
    // This run backs up this one folder; keys remembered for other folders stay stored.
    const SyncFolder folder{local, remote, false, exclude, maxMegabytes * 1024 * 1024};
    DesktopSync::_setFolders({folder});
    // Saving before any upload shows early whether the store can be written; a failure only warns
    // and the run goes on.
    if (!DesktopSync::_saveNow())
        err(u"Can't write %1; uploads of this run will not be remembered."_s.arg(store));
    installInterrupt();
    Reporter reporter(folder);

    if (args.flag(u"--once"_s)) {
        co_await DesktopSync::scan(folder);
        // Sleeping gives the event loop its turn, without which neither the uploads nor the
        // reporter's timer would advance.
        while (!reporter.idle())
            co_await timing::sleep(std::chrono::milliseconds(100));
        reporter.report();
        for (const BackupEntry& e : DesktopSync::pending())
            if (e.state == BackupEntry::State::TooLarge)
                err(u"skipped   %1: %2"_s.arg(DesktopSync::_rel(folder, e.path).mid(1), e.reason));
        (void)DesktopSync::_saveNow();
        out(u"%1 uploaded, %2 failed, %3 backed up in all"_s.arg(reporter.uploaded())
                .arg(reporter.failed())
                .arg(DesktopSync::uploadedCount()));
        // Files skipped for their size are listed but do not change the exit code; one failed
        // upload does.
        co_return reporter.failed() == 0 ? Ok : Refused;
    }

    err(u"Watching %1 (Ctrl+C to stop)"_s.arg(QDir::toNativeSeparators(local)));
    DesktopSync::_run();
    // Never returning keeps the folder and reporter in the coroutine frame alive while the engine
    // runs.
    for (;;)
        co_await timing::sleep(std::chrono::hours(1));
}

} // namespace

// The usage text is a separate copy of the one passed to expect(), so an option change belongs in
// both.
void registerBackupCommand(Registry& r) {
    r.insert(u"backup"_s,
             {backup, u"backup FOLDER [--to DEST] [--once] [--limit KBPS] [--exclude-from FILE] "
                      "[--max-size MB]  upload new files of a folder (keeps watching without "
                      "--once), leaving out the patterns of FILE and files above MB"_s});
}

} // namespace cli
