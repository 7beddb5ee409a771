#include "desktop/autostart.h"

#include "desktop/desktop_sync.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <functional>
#include <memory>

#ifdef Q_OS_WIN
#include "pelloria_win32.h"
#endif

using namespace Qt::StringLiterals;

namespace autostart {

namespace {

// A value of the entry, read as the freedesktop format stores it ("Key=Value" lines of
// the [Desktop Entry] group).
QString entryValue(const QString& text, const QString& key) {
    // Keys count only inside [Desktop Entry]; any other group header switches matching off again.
    // The first match wins, and the split is at the first '=', so a value may itself contain '='.
    bool inGroup = false;
    for (const QString& raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == "[Desktop Entry]"_L1;
            continue;
        }
        if (!inGroup) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed() == key) return line.mid(eq + 1).trimmed();
    }
    return {};
}

} // namespace

QString entryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/autostart/pelloria.desktop"_s;
}

// Example: /opt/a$b becomes "/opt/a\\$b" --hidden. Reading the string level leaves \$, and reading
// the quoted argument leaves $. A single backslash needs four for the same reason.
QString execLine(const QString& program) {
    // Inside a quoted argument ", `, $ and \ take a backslash; the string level of the
    // file format doubles every backslash again, and % is the field-code sign.
    QString quoted;
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$') {
            quoted += u"\\\\"_s;
            quoted += c;
        } else if (c == u'\\') {
            quoted += u"\\\\\\\\"_s;
        } else if (c == u'%') {
            quoted += u"%%"_s;
        } else if (c == u'\n' || c == u'\r') {
            // The entry is read line by line, so a raw line break would cut the Exec value short.
            quoted += u' ';
        } else {
            quoted += c;
        }
    }
    return u"\""_s + quoted + u"\" --hidden"_s;
}

QString entryText(const QString& program) {
    return u"[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pelloria\n"
           "Comment=Keeps auto-upload running in the tray\n"
           "Exec="_s +
           execLine(program) +
           u"\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n"_s;
}

bool enabled() {
#ifdef Q_OS_WIN
    return pelloria::win32::startsWithWindows();
#else
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QString text = QString::fromUtf8(file.readAll());
    // The desktop's own settings switch an entry off through these keys.
    if (entryValue(text, u"Hidden"_s).compare("true"_L1, Qt::CaseInsensitive) == 0) return false;
    if (entryValue(text, u"X-GNOME-Autostart-enabled"_s).compare("false"_L1, Qt::CaseInsensitive) ==
        0)
        return false;
    return !entryValue(text, u"Exec"_s).isEmpty();
#endif
}

bool setEnabled(bool on, const QString& program) {
#ifdef Q_OS_WIN
    pelloria::win32::setStartWithWindows(on, QDir::toNativeSeparators(program).toStdWString());
    return pelloria::win32::startsWithWindows() == on;
#else
    const QString path = entryPath();
    if (!on) return !QFileInfo::exists(path) || QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(entryText(program).toUtf8());
    return file.commit();
#endif
}

} // namespace autostart

namespace {

// Runs `work` on a pool thread; the future finishes on the caller's side when it is done.
// The system's "reg" may take seconds (up to its limit of 15), and the UI keeps drawing.
QFuture<bool> offUiThread(std::function<bool()> work) {
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    return done;
}

} // namespace

// The futures are made outside the co_await expressions: g++ 12 may destroy a temporary
// with captures twice when it is built inside one.
QCoro::Task<bool> DesktopSync::startsWithWindows() {
    const QFuture<bool> done = offUiThread([] { return autostart::enabled(); });
    co_return co_await done;
}

QCoro::Task<void> DesktopSync::setStartWithWindows(bool on) {
    const QString program = QCoreApplication::applicationFilePath();
    const QFuture<bool> done = offUiThread([on, program] { return autostart::setEnabled(on, program); });
    (void)co_await done;
}
