#include "transfers/downloads.h"

#include "atomic_file.h"
#include "opener.h"
#include "service/api.h"
#include "net/config.h"
#include "task_util.h"
#include "net/content_range.h"
#include "net/curl_client.h"
#include "file_writer.h"
#include "transfers/stored_transfers.h"
#include "transfers/timing.h"
#include "transfers/upload_queue.h"

#include <QCoroProcess>
#include <QJsonArray>
#include <QDir>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>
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
// A download whose connection fails, breaks off or stalls is tried again from where it
// stopped (at once after a round that brought bytes, else after the upload's growing waits)
// until this many rounds in a row brought no byte; and never more than this many rounds in
// all, so that a connection that keeps breaking ends too.
constexpr int kDownloadAttempts = 5;
constexpr int kDownloadRounds = 30;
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
    QString storePath;
    DownloadList stored; // of earlier runs, not back in the list yet
    bool saveQueued = false;
};

Manager& manager() {
    static Manager m;
    return m;
}

void launchDefault(const QUrl& url) {
    (void)opener::open(url);
}

// Deletes what an unfinished download holds: it will not continue.
void discardPart(DownloadTask& task) {
    if (!task.resume->target.isEmpty() && !Downloads::_inUse().contains(task.resume->target))
        QFile::remove(task.resume->target + u".part"_s);
    *task.resume = {};
}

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

ObservableNotifier& Downloads::_ends() {
    static ObservableNotifier ends;
    return ends;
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
    // Every state change is forced: the store follows them, progress alone is not stored.
    if (force && !m.storePath.isEmpty()) json_store::saveSoon(m.saveQueued, [] { save(); });
}

// ---------------------------------------------------------------- store

namespace {

constexpr int kStoreFormat = 1;

} // namespace



QString Downloads::defaultStore() {
    return json_store::dataFile(u"downloads.json"_s);
}

void Downloads::useStore(QString path) {
    Manager& m = manager();
    m.storePath = std::move(path);
    m.stored.clear();
    for (const QJsonValue& v : json_store::read(m.storePath, u"downloads"_s, kStoreFormat))
        if (auto t = decodeStoredDownload(v.toObject())) m.stored << t;
}

DownloadList Downloads::stored() {
    return manager().stored;
}

void Downloads::save() {
    Manager& m = manager();
    if (m.storePath.isEmpty()) return;
    QJsonArray out;
    for (const auto& t : list().value())
        if (t->group.isEmpty()) out << encodeStoredDownload(*t);
    for (const auto& t : std::as_const(m.stored))
        out << encodeStoredDownload(*t);
    if (out.isEmpty() && !QFileInfo::exists(m.storePath)) return;
    // A store that cannot be written costs only the list and the resumption after a restart.
    (void)json_store::write(m.storePath, u"downloads"_s, kStoreFormat, out);
}

void Downloads::resume(const std::shared_ptr<DownloadTask>& task, AddressSource addressSource) {
    Manager& m = manager();
    m.stored.removeAll(task);
    task->addressSource = std::move(addressSource);
    DownloadList next{task};
    next += list().value();
    list().publish(std::move(next));
    spawn(_run(task, {}));
}

void Downloads::restore(std::function<AddressSource(const QJsonObject& source)> resolve) {
    Manager& m = manager();
    const DownloadList earlier = std::exchange(m.stored, {});
    DownloadList next = list().value();
    next += earlier;
    list().publish(std::move(next));
    for (const auto& t : earlier) {
        // A paused one waits for "Resume all" with an address source to ask then.
        if (t->state == DownloadState::Paused) {
            if (resolve && !t->source.isEmpty()) t->addressSource = resolve(t->source);
            continue;
        }
        // Finished ones are only listed; so are those that did not end by being cut off.
        if (t->state == DownloadState::Done || t->cancelled) {
            t->cancelled = false;
            continue;
        }
        AddressSource source =
            resolve && !t->source.isEmpty() ? resolve(t->source) : AddressSource();
        if (!source) {
            t->error = u"Interrupted"_s;
            continue; // "Try again" has nothing to ask; "Remove from list" clears it
        }
        t->addressSource = std::move(source);
        spawn(_run(t, {}));
    }
    _bump(true);
}

void Downloads::start(UiContext context, QString name, AddressSource addressSource,
                      QJsonObject source) {
    auto task = std::make_shared<DownloadTask>();
    task->name = name;
    task->addressSource = std::move(addressSource);
    task->source = std::move(source);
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

void Downloads::addWaiting(const DownloadList& tasks) {
    if (tasks.isEmpty()) return;
    DownloadList next = tasks;
    next += list().value();
    list().publish(std::move(next));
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
    task->pausing = false;
    task->resume->keep = false;
    // A file a folder download runs is published with the rest of its folder's (see
    // folder_download.cpp): thousands of them would otherwise redraw the list for each.
    const bool alone = !std::exchange(task->quiet, false);
    _bump(alone);

    std::exception_ptr failure;
    bool cancelled = false;
    try {
        const QString address = co_await task->addressSource();
        // Built before the wait: temporaries inside a co_await expression are not safe
        // with this compiler.
        std::function<bool()> isCancelled = [task] { return task->cancelled || task->pausing; };
        auto kept = std::make_shared<QByteArray>(task->resume->validator);
        std::function<void(qint64, qint64)> progress = [task, kept, alone](qint64 received,
                                                                           qint64 total) {
            task->received = received;
            task->total = total;
            task->_sample();
            // The first answer named what the ".part" holds: keep it for a later run.
            const bool newValidator = task->resume->validator != *kept;
            *kept = task->resume->validator;
            _bump(newValidator && alone);
        };
        const QString path = co_await Desktop::download(
            address, task->name, std::move(isCancelled), std::move(progress), task->resume,
            task->folder);
        task->state = DownloadState::Done;
        task->path = path;
        // A taken name gave way to a free one ("name (1).ext"): show what is on disk.
        task->name = QFileInfo(path).fileName();
        task->total = task->received = QFileInfo(path).size();
        _bump(alone);
        emit _ends().changed();
        if (MessageArea* area = context ? context() : nullptr) {
            area->hideCurrent();
            area->showPersistent(u"Saved "_s + task->name, u"Show in folder"_s,
                                 [path] { opener::reveal(path); });
        }
        co_return;
    } catch (const DownloadCancelled&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (std::exchange(task->pausing, false) && !task->cancelled) {
        // What arrived stays in its ".part" for the range request of "Resume all".
        task->state = DownloadState::Paused;
        task->resume->keep = false;
    } else if (cancelled || task->cancelled) {
        task->state = DownloadState::Cancelled;
        discardPart(*task);
    } else {
        task->state = DownloadState::Failed;
        task->error = errorText(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const NetworkError&) {
            task->networkFailure = true;
        } catch (const DownloadCutOff&) {
            task->networkFailure = true;
        } catch (...) {
        }
    }
    _bump(alone);
    emit _ends().changed();
}

void Downloads::cancel(const std::shared_ptr<DownloadTask>& task) {
    task->cancelled = true;
    // A task still waiting for its turn has no run that would end it.
    if (task->state == DownloadState::Waiting) task->state = DownloadState::Cancelled;
    if (task->state == DownloadState::Paused) {
        // Nothing runs to notice it: cancelled here, with its ".part".
        task->state = DownloadState::Cancelled;
        discardPart(*task);
    }
    _bump(true);
}

void Downloads::pauseAll() {
    for (const auto& t : list().value()) {
        if (t->state != DownloadState::Waiting && t->state != DownloadState::Running) continue;
        if (t->cancelled) continue;
        if (t->state == DownloadState::Waiting) {
            // A folder's file waiting for its turn has no run that would stop: paused here.
            t->state = DownloadState::Paused;
            continue;
        }
        t->pausing = true;
        t->resume->keep = true;
    }
    _bump(true);
}

void Downloads::resumeAll() {
    for (const auto& t : list().value()) {
        if (t->state != DownloadState::Paused) continue;
        // A folder's file goes on when its folder download resumes, a few at a time.
        if (!t->group.isEmpty()) continue;
        if (!t->addressSource) {
            t->state = DownloadState::Failed;
            t->error = u"Interrupted"_s;
            continue;
        }
        spawn(_run(t, {}));
    }
    _bump(true);
}

bool Downloads::anyPaused() {
    for (const auto& t : list().value())
        if (t->state == DownloadState::Paused) return true;
    return false;
}

bool Downloads::anyActive() {
    for (const auto& t : list().value())
        if ((t->state == DownloadState::Waiting || t->state == DownloadState::Running) && !t->pausing)
            return true;
    return false;
}

void Downloads::retry(const std::shared_ptr<DownloadTask>& task) {
    if (task->state == DownloadState::Waiting || task->state == DownloadState::Running ||
        task->state == DownloadState::Paused)
        return;
    if (!task->addressSource) return; // left by an earlier run with nothing to ask again
    task->path.reset();
    spawn(_run(task, {}));
}

void Downloads::remove(const std::shared_ptr<DownloadTask>& task) {
    if (task->state == DownloadState::Waiting || task->state == DownloadState::Running ||
        task->state == DownloadState::Paused)
        return;
    discardPart(*task);
    DownloadList next = list().value();
    next.removeAll(task);
    list().publish(std::move(next));
}

void Downloads::clearFinished() {
    DownloadList next = list().value();
    next.removeIf([](const auto& t) {
        if (t->state == DownloadState::Waiting || t->state == DownloadState::Running ||
            t->state == DownloadState::Paused)
            return false;
        discardPart(*t);
        return true;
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

QString Downloads::localName(const QString& name, bool windowsRules) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : Desktop::safeName(name)) {
        const char16_t u = c.unicode();
        const bool bidi = u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
                          (u >= 0x2066 && u <= 0x2069);
        if (bidi) continue;
        if (windowsRules && QStringView(u"<>:\"|?*").contains(c)) out += u'_';
        else out += c;
    }
    out = out.trimmed();
    if (windowsRules) {
        while (!out.isEmpty() && (out.endsWith(u'.') || out.endsWith(u' '))) out.chop(1);
        // The device names stand for themselves with any extension and in any case.
        static const QRegularExpression device(u"^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])( *$| *\\.)"_s,
                                               QRegularExpression::CaseInsensitiveOption);
        if (device.match(out).hasMatch()) out.prepend(u'_');
    }
    if (out.isEmpty() || out.count(u'.') == out.size()) return u"file"_s;

    constexpr qsizetype kLimit = 255 - 5 - 6; // ".part" and " (999)"
    const auto bytes = [](QStringView s) { return s.toUtf8().size(); };
    if (bytes(out) <= kLimit) return out;
    const qsizetype dot = out.lastIndexOf(u'.');
    QString ext = dot >= 1 ? out.mid(dot) : QString();
    if (bytes(ext) > 32) ext.clear(); // no extension worth keeping at that length
    QString stem = ext.isEmpty() ? out : out.left(dot);
    const qsizetype room = kLimit - bytes(ext);
    // Whole characters only: a surrogate pair is never split.
    qsizetype used = 0, end = 0;
    while (end < stem.size()) {
        const qsizetype step = stem.at(end).isHighSurrogate() && end + 1 < stem.size() ? 2 : 1;
        const qsizetype size = bytes(QStringView(stem).mid(end, step));
        if (used + size > room) break;
        used += size;
        end += step;
    }
    stem.truncate(end);
    if (windowsRules)
        while (!stem.isEmpty() && (stem.endsWith(u'.') || stem.endsWith(u' '))) stem.chop(1);
    return (stem.isEmpty() ? u"file"_s : stem) + ext;
}

QString Downloads::_freeName(const QString& folder, const QString& name,
                             const QSet<QString>& inUse) {
    const QDir dir(folder);
    return freeVariant(name, [&](const QString& candidate) {
        const QString path = dir.filePath(candidate);
        return QFileInfo::exists(path) || inUse.contains(path);
    });
}

QString Downloads::freeVariant(const QString& name,
                               const std::function<bool(const QString&)>& taken) {
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot >= 1 ? name.left(dot) : name;
    const QString ext = dot >= 1 ? name.mid(dot) : QString();
    QString candidate = name;
    for (int k = 1; taken(candidate); ++k)
        candidate = u"%1 (%2)%3"_s.arg(stem).arg(k).arg(ext);
    return candidate;
}

// ---------------------------------------------------------------- byte transfer

QCoro::Task<QString> Desktop::download(QString address, QString name,
                                       std::function<bool()> isCancelled,
                                       std::function<void(qint64, qint64)> progress) {
    co_return co_await download(std::move(address), std::move(name), std::move(isCancelled),
                                std::move(progress), nullptr);
}

namespace {

// The validator a later range request may name in If-Range: a strong entity tag, else the
// last-modified date; empty when the answer carries neither (the download cannot continue).
QByteArray validatorOf(const CurlRequest& request) {
    const QByteArray tag = request.header("ETag").trimmed();
    if (!tag.isEmpty() && !tag.startsWith("W/")) return tag;
    return request.header("Last-Modified").trimmed();
}

} // namespace

QCoro::Task<QString> Desktop::download(QString address, QString name,
                                       std::function<bool()> isCancelled,
                                       std::function<void(qint64, qint64)> progress,
                                       std::shared_ptr<DownloadResume> resume,
                                       QString into) {
    const QString folder = into.isEmpty() ? Downloads::folder() : into;
    if (!QDir().mkpath(folder))
        throw FileSystemError(u"Can't create the folder %1"_s.arg(folder), folder);
    const TransferTiming timing = TransferTiming::current();

    // Continue the ".part" of an earlier run when it is still there and its answer named a
    // validator; otherwise start over under a free name.
    QString target;
    qint64 offset = 0;
    if (resume && !resume->target.isEmpty() && !Downloads::_inUse().contains(resume->target)) {
        const QFileInfo held(resume->target + u".part"_s);
        if (held.isFile() && !resume->validator.isEmpty() && !QFileInfo::exists(resume->target)) {
            target = resume->target;
            offset = held.size();
        } else {
            QFile::remove(resume->target + u".part"_s);
        }
    }
    // A caller without a resume of its own still gets this call's retries from where they
    // stopped; only what is left when it gives up is not kept for it.
    const bool callerResumes = resume != nullptr;
    if (!resume) resume = std::make_shared<DownloadResume>();
    if (target.isEmpty()) {
        target = QDir(folder).filePath(
            Downloads::_freeName(folder, Downloads::localName(name), Downloads::_inUse()));
        *resume = DownloadResume{target, {}};
    }
    const QString part = target + u".part"_s;
    // Held from here to the end: a download started meanwhile must not pick the same name
    // and write into the same ".part" file.
    Downloads::_inUse().insert(target);
    const auto release = qScopeGuard([target] { Downloads::_inUse().remove(target); });
    // Interrupted bytes can be continued when their answer named a validator.
    const auto canContinue = [&] { return !resume->validator.isEmpty(); };
    const auto forget = [&] {
        QFile::remove(part);
        *resume = {};
    };

    const auto writeFailed = [&] {
        return FileSystemError(u"Can't write %1"_s.arg(QDir::toNativeSeparators(part)), part);
    };

    bool restarted = false;   // a 416 started the held bytes over once
    int fruitless = 0;        // rounds in a row that ended early and brought no byte
    for (int round = 1;; ++round) {
        // Set by the sink, which may run on a transfer thread; progress is told from here.
        std::atomic<qint64> received = 0;
        std::atomic<qint64> total = 0; // the complete file's length, 0 when not announced
        std::atomic<bool> lengthKnown = false;
        qint64 fresh = 0; // body bytes this round brought
        // Bytes arrive in TLS records of 16 KiB; they are written to disk in larger pieces,
        // on the writer's own thread.
        BackgroundFileWriter out(part);
        QByteArray staging;
        const auto flush = [&] {
            if (!out.write(staging)) throw writeFailed();
        };
        // Opens the ".part" as the answer says: appended to for the asked range, replaced
        // by a whole file.
        const auto openFor = [&](const CurlRequest& request) {
            const int status = request.status();
            QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
            if (status == 206 && offset > 0) {
                const auto range = parseContentRange(request.header("Content-Range"));
                if (!range || range->first != offset || !range->total) {
                    resume->validator.clear(); // the held bytes cannot be trusted to continue
                    throw PelloriaError(u"The download address sent another part of the file"_s);
                }
                received = offset;
                total = *range->total;
                lengthKnown = true;
                mode |= QIODevice::Append;
            } else {
                received = 0;
                offset = 0;
                if (const auto announced = request.contentLength()) {
                    lengthKnown = true;
                    total = *announced;
                }
                mode |= QIODevice::Truncate;
            }
            resume->validator = validatorOf(request);
            if (!out.open(mode)) throw writeFailed();
        };

        CurlRequest request("GET", address);
        // The sink, the gate and the writer touch only this round's own state.
        request.setAnyThread(true);
        request.setHeader("User-Agent", config::userAgent());
        // The file's own bytes: a compressed transfer would not match the announced length.
        request.setHeader("Accept-Encoding", "identity");
        if (offset > 0) {
            request.setHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
            request.setHeader("If-Range", resume->validator);
        }
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        // Backpressure: bytes are taken only while the staging buffer has room or the writer
        // can queue it at once; otherwise receiving pauses until the writer frees a buffer.
        request.setReceiveGate([&](qint64 length) {
            return staging.size() + length <= kWriteChunk || staging.isEmpty() || !out.isOpen() ||
                   out.hasRoom();
        });
        CurlRequest* const self = &request;
        out.onRoom([self] {
            QMetaObject::invokeMethod(self, [self] { self->resumeReceive(); }, Qt::QueuedConnection);
        });
        // Declared after the request: it is unhooked before the request goes.
        const auto unhook = qScopeGuard([&out] { out.onRoom({}); });
        request.setSink([&](const char* data, qint64 length) -> bool {
            if (request.status() > 299) return false; // a refusal's body is not the file
            if (!out.isOpen()) {
                openFor(request);
                staging.reserve(kWriteChunk);
            }
            // Passed on before it would outgrow its room: a grown buffer would double the
            // memory of every buffer the writer recycles.
            if (staging.size() + length > kWriteChunk && !staging.isEmpty()) flush();
            staging.append(data, length);
            received += length;
            fresh += length;
            return true;
        });
        // Progress and the stall watch follow the bytes on this thread, as they arrive.
        qint64 seen = 0;
        QObject::connect(&request, &CurlRequest::activity, &request, [&] {
            if (isCancelled()) {
                request.abort(std::make_exception_ptr(DownloadCancelled()));
                return;
            }
            if (request.bytesReceived() == seen) return;
            seen = request.bytesReceived();
            sinceProgress.restart();
            progress(received, lengthKnown ? total.load() : 0);
        });
        // A quiet connection still obeys cancel, and one that brings nothing for longer than
        // the stall limit (while its bytes are not held back by the disk) is given up.
        bool stalled = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            if (isCancelled()) {
                request.abort(std::make_exception_ptr(DownloadCancelled()));
            } else if (request.isReceiveHeld()) {
                sinceProgress.restart();
            } else if (sinceProgress.elapsed() > timing.stallLimit.count() && !request.isFinished()) {
                stalled = true;
                CurlRequest::distrustConnections(QUrl(address).host());
                request.abort(std::make_exception_ptr(NetworkError(u"Download stalled"_s)));
            }
        });
        watch.start(std::min<milliseconds>(kCancelPoll, timing.stallTick));
        co_await request.run();
        watch.stop();
        out.onRoom({});

        const int status = request.status();
        // The held bytes lie beyond the file as it is now: start over from its beginning.
        if (status == 416 && offset > 0 && !restarted) {
            restarted = true;
            QFile::remove(part);
            offset = 0;
            resume->validator.clear();
            continue;
        }
        // Whether this round may be tried again: the connection failed or broke off, not a
        // refusal, a cancel or the local disk.
        bool passing = false;
        std::exception_ptr failure;
        try {
            try {
                request.rethrowFailure();
            } catch (const NetworkError&) {
                passing = true;
                // An answer of known length that broke off: the user is told it was cut off.
                if (status >= 200 && status <= 299 && (lengthKnown || request.contentLength()))
                    throw DownloadCutOff();
                throw;
            }
            if (status == 0) {
                passing = true;
                throw NetworkError(u"The download address did not answer"_s);
            }
            if (status > 299) throw ApiException(status, u"Download failed (%1)"_s.arg(status));
            if (!out.isOpen()) openFor(request); // an empty body
            flush();
            if (!out.close()) throw writeFailed();
            if (lengthKnown && total >= 1 && received != total) {
                passing = true;
                throw DownloadCutOff();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) break;

        if (out.isOpen()) {
            try {
                flush(); // what arrived is kept for the next try
            } catch (...) {
            }
            (void)out.close();
        }
        bool cancelled = false;
        try {
            std::rethrow_exception(failure);
        } catch (const DownloadCancelled&) {
            cancelled = true;
        } catch (...) {
        }
        if (cancelled) {
            // A pause keeps what arrived for a range request later; a cancel does not.
            if (!(callerResumes && resume->keep && canContinue())) forget();
            std::rethrow_exception(failure);
        }
        // Without a length, a connection that broke after the answer began is the only
        // sign that bytes are missing: that too is tried again.
        fruitless = fresh > 0 ? 0 : fruitless + 1;
        if (!passing || fruitless >= kDownloadAttempts || round >= kDownloadRounds) {
            if (!canContinue() || !callerResumes) forget();
            if (stalled) throw NetworkError(u"Download stalled"_s);
            std::rethrow_exception(failure);
        }
        // Try again from where it stopped: the next round asks for the rest with Range and
        // If-Range, or for the whole file when what is held cannot be continued.
        if (canContinue()) {
            offset = QFileInfo(part).size();
        } else {
            QFile::remove(part);
            offset = 0;
        }
        const QElapsedTimer waited = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        // A round that brought bytes is followed at once; fruitless ones wait their turn of
        // the growing waits.
        const milliseconds pause = fruitless == 0 ? milliseconds(0) : timing.retryWait(fruitless);
        while (waited.elapsed() < pause.count()) {
            if (isCancelled()) {
                if (!(callerResumes && resume->keep && canContinue())) forget();
                throw DownloadCancelled();
            }
            co_await timing::sleep(std::min(kCancelPoll, pause - milliseconds(waited.elapsed())));
        }
    }
    *resume = {};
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
        saved = QDir(folder).filePath(Downloads::_freeName(folder, Downloads::localName(name), Downloads::_inUse()));
    }
    co_return saved;
}
