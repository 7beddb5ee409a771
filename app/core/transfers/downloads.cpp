#include "transfers/downloads.h"

#include "service/api.h"
#include "service/config.h"
#include "task_util.h"
#include "transfers/curl_client.h"
#include "transfers/desktop.h"
#include "transfers/timing.h"

#include <QCoroProcess>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <cmath>

#if defined(Q_OS_WIN)
#include "pelloria_win32.h"
#endif

// The download manager and the byte transfer behind it.

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace {

// Bytes gathered before each write to disk: a download never sits in memory whole.
constexpr qint64 kWriteChunk = 1024 * 1024;
// How often a quiet download looks at its cancel flag.
constexpr milliseconds kCancelPoll{250};
constexpr qint64 kPublishEveryMs = 250;
constexpr qint64 kSampleEveryMs = 500;

qint64 monotonicMs() {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock.elapsed();
}

struct Manager {
    Observable<DownloadList> list;
    std::optional<qint64> lastBump; // none: long ago
    QString folder;
    std::function<void(QUrl)> launcher;
    QSet<QString> inUse;
};

Manager& manager() {
    static Manager m;
    return m;
}

void launchDefault(const QUrl& url) {
#if defined(Q_OS_WIN)
    QProcess::startDetached(u"explorer.exe"_s, {QDir::toNativeSeparators(url.toLocalFile())});
#elif defined(Q_OS_MACOS)
    QProcess::startDetached(u"open"_s, {url.toLocalFile()});
#else
    QProcess::startDetached(u"xdg-open"_s, {url.toLocalFile()});
#endif
}

#if !defined(Q_OS_WIN)
// The freedesktop file manager interface selects the file; without one, open its folder.
QCoro::Task<void> revealOnDesktop(QString path) {
    // dbus-send splits array items at commas: keep them out of the address.
    QString uri = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
    uri.replace(u',', "%2C"_L1);
    QProcess dbus;
    dbus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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
    const bool finished = co_await qCoro(dbus).waitForFinished(milliseconds(5000));
    if (finished && dbus.exitStatus() == QProcess::NormalExit && dbus.exitCode() == 0) co_return;
    if (!finished) dbus.kill();
    QProcess::startDetached(u"xdg-open"_s, {QFileInfo(path).absolutePath()});
}
#endif

} // namespace

// ---------------------------------------------------------------- task

std::optional<double> DownloadTask::fraction() const {
    if (total < 1) return std::nullopt;
    return std::clamp(double(received) / double(total), 0.0, 1.0);
}

std::optional<qint64> DownloadTask::left() const {
    if (samples <= 1 || speed <= 1 || received >= total) return std::nullopt;
    return qint64(std::ceil(double(total - received) / speed));
}

void DownloadTask::_sample(qint64 nowMs) {
    if (!lastSampleTime) {
        if (received > 0) {
            lastSampleTime = nowMs;
            lastSampleBytes = received;
        }
        return;
    }
    const qint64 elapsed = nowMs - *lastSampleTime;
    if (elapsed < kSampleEveryMs) return;
    const double instant = double(received - lastSampleBytes) * 1000.0 / double(elapsed);
    speed = speed == 0 ? instant : speed * 0.6 + instant * 0.4;
    ++samples;
    lastSampleBytes = received;
    lastSampleTime = nowMs;
}

void DownloadTask::_sample() {
    _sample(monotonicMs());
}

// ---------------------------------------------------------------- manager

Observable<DownloadList>& Downloads::list() {
    return manager().list;
}

QString Downloads::folder() {
    Manager& m = manager();
    if (!m.folder.isEmpty()) return m.folder;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty()) return QDir(downloads).filePath(u"Pelloria"_s);
    return QDir(QDir::tempPath()).filePath(u"Downloads/Pelloria"_s);
}

void Downloads::setFolder(QString folder) {
    manager().folder = std::move(folder);
}

void Downloads::setLauncher(std::function<void(QUrl)> launcher) {
    manager().launcher = std::move(launcher);
}

QSet<QString>& Downloads::_inUse() {
    return manager().inUse;
}

void Downloads::_bump(bool force) {
    Manager& m = manager();
    const qint64 now = monotonicMs();
    if (!force && m.lastBump && now - *m.lastBump < kPublishEveryMs) return;
    m.lastBump = now;
    m.list.publish(DownloadList(m.list.value()));
}

void Downloads::start(UiContext context, QString name, AddressSource addressSource) {
    auto task = std::make_shared<DownloadTask>();
    task->name = name;
    task->addressSource = std::move(addressSource);
    DownloadList next{task};
    next += list().value();
    list().publish(std::move(next));
    if (MessageArea* area = context ? context() : nullptr) {
        area->hideCurrent();
        area->showPersistent(u"Downloading "_s + name, u"View"_s, [context] {
            if (MessageArea* a = context()) a->showTransfers();
        });
    }
    spawn(_run(task, std::move(context)));
}

QCoro::Task<void> Downloads::_run(std::shared_ptr<DownloadTask> task, UiContext context) {
    task->state = DownloadState::Running;
    task->error.reset();
    task->networkFailure = false;
    task->received = 0;
    task->speed = 0;
    task->samples = 0;
    task->lastSampleBytes = 0;
    task->lastSampleTime.reset();
    task->cancelled = false;
    _bump(true);

    std::exception_ptr failure;
    bool cancelled = false;
    try {
        const QString address = co_await task->addressSource();
        // Built before the wait: temporaries inside a co_await expression are not safe
        // with this compiler.
        std::function<bool()> isCancelled = [task] { return task->cancelled; };
        std::function<void(qint64, qint64)> progress = [task](qint64 received, qint64 total) {
            task->received = received;
            task->total = total;
            task->_sample();
            _bump();
        };
        const QString path = co_await Desktop::download(address, task->name, std::move(isCancelled),
                                                        std::move(progress));
        task->state = DownloadState::Done;
        task->path = path;
        task->total = task->received = QFileInfo(path).size();
        _bump(true);
        if (MessageArea* area = context ? context() : nullptr) {
            area->hideCurrent();
            area->showPersistent(u"Saved "_s + task->name, u"Show in folder"_s,
                                 [path] { Desktop::reveal(path); });
        }
        co_return;
    } catch (const DownloadCancelled&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (cancelled || task->cancelled) {
        task->state = DownloadState::Cancelled;
    } else {
        task->state = DownloadState::Failed;
        task->error = errorText(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const NetworkError&) {
            task->networkFailure = true;
        } catch (...) {
        }
    }
    _bump(true);
}

void Downloads::cancel(const std::shared_ptr<DownloadTask>& task) {
    task->cancelled = true;
    _bump(true);
}

void Downloads::retry(const std::shared_ptr<DownloadTask>& task) {
    if (task->state == DownloadState::Waiting || task->state == DownloadState::Running) return;
    task->path.reset();
    spawn(_run(task, {}));
}

void Downloads::remove(const std::shared_ptr<DownloadTask>& task) {
    if (task->state == DownloadState::Waiting || task->state == DownloadState::Running) return;
    DownloadList next = list().value();
    next.removeAll(task);
    list().publish(std::move(next));
}

void Downloads::clearFinished() {
    DownloadList next = list().value();
    next.removeIf([](const auto& t) {
        return t->state != DownloadState::Waiting && t->state != DownloadState::Running;
    });
    list().publish(std::move(next));
}

void Downloads::open(const std::shared_ptr<DownloadTask>& task) {
    if (!task->path) return;
    const QUrl url = QUrl::fromLocalFile(*task->path);
    if (manager().launcher)
        manager().launcher(url);
    else
        launchDefault(url);
}

QString Downloads::_freeName(const QString& folder, const QString& name,
                             const QSet<QString>& inUse) {
    const QDir dir(folder);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot >= 1 ? name.left(dot) : name;
    const QString ext = dot >= 1 ? name.mid(dot) : QString();
    const auto taken = [&](const QString& candidate) {
        const QString path = dir.filePath(candidate);
        return QFileInfo::exists(path) || inUse.contains(path);
    };
    QString candidate = name;
    for (int k = 1; taken(candidate); ++k)
        candidate = u"%1 (%2)%3"_s.arg(stem).arg(k).arg(ext);
    return candidate;
}

// ---------------------------------------------------------------- byte transfer

QCoro::Task<QString> Desktop::download(QString address, QString name,
                                       std::function<bool()> isCancelled,
                                       std::function<void(qint64, qint64)> progress) {
    const QString folder = Downloads::folder();
    if (!QDir().mkpath(folder))
        throw FileSystemError(u"Can't create the folder %1"_s.arg(folder), folder);
    const QString target =
        QDir(folder).filePath(Downloads::_freeName(folder, safeName(name), Downloads::_inUse()));
    const QString part = target + u".part"_s;
    // Held from here to the end: a download started meanwhile must not pick the same name
    // and write into the same ".part" file.
    Downloads::_inUse().insert(target);
    const auto release = qScopeGuard([target] { Downloads::_inUse().remove(target); });

    qint64 received = 0;
    qint64 total = 0; // announced length, 0 when none
    bool lengthKnown = false;
    QFile out(part);
    // Bytes arrive in TLS records of 16 KiB; they are written to disk in larger pieces.
    QByteArray staging;
    const auto writeFailed = [&] {
        return FileSystemError(u"Can't write %1"_s.arg(QDir::toNativeSeparators(part)), part);
    };
    const auto flush = [&] {
        if (staging.isEmpty()) return;
        if (out.write(staging) != staging.size()) throw writeFailed();
        staging.resize(0);
    };

    CurlRequest request("GET", address);
    request.setHeader("User-Agent", config::userAgent());
    // The file's own bytes: a compressed transfer would not match the announced length.
    request.setHeader("Accept-Encoding", "identity");
    request.setSink([&](const char* data, qint64 length) -> bool {
        if (request.status() > 299) return false; // a refusal's body is not the file
        if (isCancelled()) throw DownloadCancelled();
        if (!out.isOpen()) {
            if (const auto announced = request.contentLength()) {
                lengthKnown = true;
                total = *announced;
            }
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
                throw writeFailed();
            staging.reserve(kWriteChunk);
        }
        staging.append(data, length);
        if (staging.size() >= kWriteChunk) flush();
        received += length;
        progress(received, lengthKnown ? total : 0);
        return true;
    });
    // A quiet connection still obeys cancel.
    QTimer cancelPoll;
    QObject::connect(&cancelPoll, &QTimer::timeout, &cancelPoll, [&] {
        if (isCancelled()) request.abort(std::make_exception_ptr(DownloadCancelled()));
    });
    cancelPoll.start(kCancelPoll);
    co_await request.run();
    cancelPoll.stop();

    const int status = request.status();
    bool cutOff = false; // the connection broke after the response began
    try {
        try {
            request.rethrowFailure();
        } catch (const NetworkError&) {
            if (status == 0) throw;
            cutOff = true;
        }
        if (status == 0) throw NetworkError(u"The download address did not answer"_s);
        if (status > 299) throw ApiException(status, u"Download failed (%1)"_s.arg(status));
        if (!out.isOpen()) {
            // An empty body: the file is empty.
            if (const auto announced = request.contentLength()) {
                lengthKnown = true;
                total = *announced;
            }
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw writeFailed();
        }
        flush();
        out.close();
        if (out.error() != QFileDevice::NoError) throw writeFailed();
    } catch (...) {
        if (out.isOpen()) out.close();
        QFile::remove(part);
        throw;
    }

    const bool complete = lengthKnown && total >= 1 ? received == total : true;
    if (!complete) {
        QFile::remove(part);
        throw FileSystemError(u"Download was cut off"_s);
    }
    // Without a length, a connection that broke is the only sign that bytes are missing.
    if (cutOff) {
        QFile::remove(part);
        request.rethrowFailure();
    }
#if defined(Q_OS_WIN)
    // As a browser marks its downloads: opening a downloaded program goes through the
    // system's checks for files from the Internet. The mark moves with the rename.
    (void)pelloria::win32::markOfTheWeb(QDir::toNativeSeparators(part).toStdWString(),
                                        address.toStdString());
#endif
    // Another program may have taken the name while the bytes came: a complete download is
    // never thrown away for that, it takes the next free name instead.
    QString saved = target;
    for (int attempt = 1; !QFile::rename(part, saved); ++attempt) {
        if (attempt > 8 || !QFileInfo::exists(saved)) {
            QFile::remove(part);
            throw FileSystemError(u"Can't save %1"_s.arg(QDir::toNativeSeparators(saved)), saved);
        }
        saved = QDir(folder).filePath(Downloads::_freeName(folder, safeName(name), Downloads::_inUse()));
    }
    co_return saved;
}

void Desktop::reveal(QString path) {
#if defined(Q_OS_WIN)
    QProcess::startDetached(u"explorer.exe"_s, {u"/select,"_s, QDir::toNativeSeparators(path)});
#else
    spawn(revealOnDesktop(std::move(path)));
#endif
}
