/*
 * Starts outside programs to show a URL or a file, and turns a failure into a text on one
 * process-wide observable. On Linux and similar systems open() returns while the handler is still
 * starting, and the process's signals deliver the verdict later; on Windows and macOS the start is
 * detached, so only the start itself can be judged. reveal() calls Explorer on Windows; elsewhere
 * it runs a coroutine that asks the file manager over D-Bus and falls back to open() on the parent
 * folder.
 */
#include "opener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <QDir>
#include <QUrl>

#include <QCoroProcess>

#include "task_util.h"

using namespace Qt::StringLiterals;

namespace opener {

namespace {

// A handler that is still running after this long has handed the page over (some keep
// running as long as the browser they started); its exit says nothing about the opening.
constexpr qint64 kVerdictMs = 10'000;

// Returned by reference so that _setProgram() can write it; while it is empty, open() picks the
// platform's own handler.
QString& program() {
    static QString p;
    return p;
}

// The folder test looks at the disk, so a local path that does not exist gets the last text.
QString failureText(const QUrl& url) {
    if (!url.isLocalFile()) return u"Couldn't start a web browser to open the page."_s;
    const QFileInfo info(url.toLocalFile());
    if (info.isDir()) return u"Couldn't start a file manager to show %1."_s.arg(info.fileName());
    return u"Couldn't start a program to open %1."_s.arg(info.fileName());
}

#if !defined(Q_OS_WIN)
// The freedesktop file manager interface selects the file; without one, open its folder.
QCoro::Task<void> revealOnDesktop(QString path) {
    // dbus-send splits array items at commas: keep them out of the address.
    QString uri = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
    // A file named "a,b.txt" is sent as "a%2Cb.txt", which still names the same file once decoded.
    uri.replace(u',', "%2C"_L1);
    QProcess dbus;
    dbus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With --print-reply dbus-send waits for the answer, so its exit code tells whether the call
    // succeeded and not just that it was sent.
    const QStringList args{u"--session"_s,
                           u"--print-reply"_s,
                           u"--dest=org.freedesktop.FileManager1"_s,
                           u"--type=method_call"_s,
                           u"/org/freedesktop/FileManager1"_s,
                           u"org.freedesktop.FileManager1.ShowItems"_s,
                           u"array:string:"_s + uri,
                           u"string:"_s};
    dbus.setStandardOutputFile(QProcess::nullDevice());
    dbus.start(u"dbus-send"_s, args);
    // Suspends this coroutine and leaves the event loop running; after five seconds without an
    // exit the result is false.
    const bool finished = co_await qCoro(dbus).waitForFinished(std::chrono::milliseconds(5000));
    if (finished && dbus.exitStatus() == QProcess::NormalExit && dbus.exitCode() == 0) co_return;
    // `dbus` lives in the coroutine's frame and is destroyed with it, so a call that is still
    // waiting is ended first.
    if (!finished) dbus.kill();
    (void)opener::open(QUrl::fromLocalFile(QFileInfo(path).absolutePath()),
                       u"Couldn't start a file manager to show %1."_s.arg(QFileInfo(path).fileName()));
}
#endif

} // namespace

Observable<QString>& failures() {
    static Observable<QString> value;
    return value;
}

void _setProgram(QString p) {
    program() = std::move(p);
}

bool open(const QUrl& url, QString whatFailed) {
    if (whatFailed.isEmpty()) whatFailed = failureText(url);
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The application owns the process because it outlives this call; both signal handlers below
    // delete it earlier, once its outcome is known.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(program().isEmpty() ? u"xdg-open"_s : program());
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Only a failed start is handled here, because finished() is not emitted for it. A crash
    // raises both signals and is left to the other handler, which keeps it from being published
    // twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, whatFailed](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        failures().publish(whatFailed);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, whatFailed, clock](int code, QProcess::ExitStatus status) {
                         // Exit code 3 after 200 ms is published; the same code after 12,000 ms is
                         // not.
                         if ((status != QProcess::NormalExit || code != 0) && clock->elapsed() < kVerdictMs)
                             failures().publish(whatFailed);
                         process->deleteLater();
                     });
    // Started after both connections are made, since a failure can be signalled from inside
    // start().
    process->start();
    // A failed start reaches the user through failures(), not through this result.
    return true;
#else
    // Only whether the system's opener could be started is known here.
#if defined(Q_OS_WIN)
    const QString opener = u"explorer.exe"_s;
    const QString target = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile())
                                             : url.toString(QUrl::FullyEncoded);
#else
    const QString opener = u"open"_s;
    const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
#endif
    if (QProcess::startDetached(program().isEmpty() ? opener : program(), {target})) return true;
    failures().publish(whatFailed);
    return false;
#endif
}

void reveal(QString path) {
#if defined(Q_OS_WIN)
    if (!QProcess::startDetached(u"explorer.exe"_s, {u"/select,"_s, QDir::toNativeSeparators(path)}))
        failures().publish(u"Couldn't start a file manager to show %1."_s.arg(QFileInfo(path).fileName()));
#else
    // The path is moved into the coroutine's own parameter, so it stays valid after reveal()
    // returns.
    spawn(revealOnDesktop(std::move(path)));
#endif
}

} // namespace opener
