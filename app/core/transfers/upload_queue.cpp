#include "transfers/upload_queue.h"
#include "transfers/desktop_transfer.h"
#include "transfers/upload_store.h"
#include "task_util.h"
#include "transfers/timing.h"
#include "transfers/transfer_errors.h"
#include "transfers/upload_conflicts.h"
#include "transfers/upload_picker.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <algorithm>
#include <deque>
#include <list>
#include <vector>

// The upload queue: records, the pump that keeps at most two uploads running, folder walks,
// cancel.

using namespace Qt::StringLiterals;

namespace {

constexpr int kConcurrentUploads = 2;
// Finished uploads stay listed until "Clear finished", the newest this many of them: a batch
// of thousands of files keeps a bounded list.
constexpr qsizetype kKeepFinished = 200;

using Record = std::shared_ptr<DesktopTransfer>;

// Every operation here costs time in proportion to the records it changes, not to the length
// of the queue: a folder of ten thousand files is queued, started, finished and pruned in
// linear time. The records are kept in queue order in a linked list (any one leaves it in
// constant time), with the waiting ones in a line of their own and the finished ones still
// listed beside it, oldest first, so that neither the pump nor the pruning walks the queue.
// A record is in the waiting line only while its state is "ENQUEUED".
struct Queue {
    std::list<Record> transfers;
    QHash<const DesktopTransfer*, std::list<Record>::iterator> where;
    std::deque<Record> waiting;   // queued in order; some may be cancelled or started since
    std::deque<Record> finished; // listed in `transfers` and finished, oldest first
    std::vector<Record> running;  // started by the pump and not yet completed
    quint64 sequence = 0;
    std::shared_ptr<UploadPicker> picker;
    std::function<void(Record)> watcher;
};

Queue& queue() {
    static Queue q;
    return q;
}

void unlist(Queue& q, const DesktopTransfer* r) {
    const auto it = q.where.find(r);
    if (it == q.where.end()) return;
    q.transfers.erase(*it);
    q.where.erase(it);
}

ObservableNotifier& uploadEnds() {
    static ObservableNotifier notifier;
    return notifier;
}

Desktop::UploadArrivals& arrivals() {
    static Desktop::UploadArrivals notifier;
    return notifier;
}

// Runs one upload in a slot of the pump and frees the slot whatever the outcome.
QCoro::Task<void> runSlot(Record record) {
    try {
        co_await Desktop::_upload(record);
    } catch (...) {
        // _upload keeps its failures on the record; nothing may leave the event loop.
    }
    Queue& q = queue();
    if (const auto it = std::find(q.running.begin(), q.running.end(), record);
        it != q.running.end())
        q.running.erase(it);
    const bool ended = record->state == "SUCCEEDED"_L1 || record->state == "FAILED"_L1;
    if (ended) record->paused = false;
    if (std::exchange(record->resumeAfterStop, false) && !ended && !record->cancelled &&
        q.where.contains(record.get())) {
        // Resumed while it was stopping: it takes its place at the head of the line.
        record->paused = false;
        record->state = u"ENQUEUED"_s;
        q.waiting.push_front(record);
    }
    desktopUploadStoreTouched(record);
    Desktop::_pump();
    emit uploadEnds().changed();
}

// Appends one record that uploads `file` as `name` into `destination`.
void queueOne(const QString& file, const QString& destination, const QString& name,
              const std::function<void(QString)>& onDone, const std::optional<QString>& owner) {
    Queue& q = queue();
    auto record = std::make_shared<DesktopTransfer>();
    record->id = u"d%1"_s.arg(++q.sequence);
    record->name = name;
    record->remotePath = destination.isEmpty() ? name : destination + u'/' + name;
    record->file = file;
    record->owner = owner;
    record->onDone = onDone;
    if (!onDone) Desktop::_adoptStoredUpload(*record);
    q.where.insert(record.get(), q.transfers.insert(q.transfers.end(), record));
    // One left paused by an earlier run waits for "Resume all".
    if (!record->paused) q.waiting.push_back(record);
    desktopUploadStoreTouched(record);
    if (q.watcher) q.watcher(record);
}

} // namespace

// ---------------------------------------------------------------- names

QString Desktop::_baseName(const QString& path) {
    const QStringList pieces = QString(path).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last();
}

QString Desktop::safeName(const QString& name) {
    QString out = name;
    for (QChar& c : out) {
        if (c == u'/' || c == u'\\' || c.unicode() <= 0x1F) c = u'_';
    }
    out = out.trimmed();
    return out.isEmpty() ? u"file"_s : out;
}

// ---------------------------------------------------------------- queue

int Desktop::enqueueFiles(QStringList files, QString destination,
                          std::function<void(QString)> onDone, std::optional<QString> owner) {
    for (const QString& file : files)
        queueOne(file, destination, safeName(_baseName(file)), onDone, owner);
    _pump();
    return int(files.size());
}

void Desktop::_enqueueAs(const QString& file, const QString& destination, const QString& name,
                         std::function<void(QString)> onDone, std::optional<QString> owner) {
    queueOne(file, destination, name, onDone, owner);
    _pump();
}

QCoro::Task<int> Desktop::enqueueChecked(QStringList files, QString destination,
                                         std::shared_ptr<UploadConflicts> conflicts,
                                         std::optional<QString> owner) {
    if (!conflicts) co_return enqueueFiles(std::move(files), std::move(destination), {}, owner);
    int queued = 0;
    for (const QString& file : files) {
        const std::optional<QString> name =
            co_await conflicts->resolve(destination, safeName(_baseName(file)));
        if (!name) continue;
        queueOne(file, destination, *name, {}, owner);
        ++queued;
        // Started at once, as enqueueFiles does: the next clash may wait on the user.
        _pump();
    }
    co_return queued;
}

QCoro::Task<int> Desktop::enqueueDirectory(QString directory, QString destination,
                                           std::optional<QString> owner,
                                           std::shared_ptr<UploadConflicts> conflicts) {
    const QString topName = safeName(_baseName(directory));
    const QString top = destination.isEmpty() ? topName : destination + u'/' + topName;

    // Depth first with an explicit stack; each entry carries its drive folder. Hidden
    // sub-folders are not entered at all: every file below them would be skipped anyway.
    struct Pending {
        QString local;
        QString remote;
    };
    std::vector<Pending> stack{{directory, top}};
    int queued = 0;
    int sinceYield = 0;
    while (!stack.empty()) {
        const Pending dir = std::move(stack.back());
        stack.pop_back();
        const QFileInfo dirInfo(dir.local);
        if (!dirInfo.isDir() || !dirInfo.isReadable() || !dirInfo.isExecutable())
            throw FileSystemError(
                u"Can't read the folder %1"_s.arg(QDir::toNativeSeparators(dir.local)), dir.local);
        const QFileInfoList entries = QDir(dir.local).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QFileInfo& entry : entries) {
            if (entry.isSymLink()) continue; // links are never followed nor uploaded
            if (entry.isDir()) {
                const QString piece = safeName(entry.fileName());
                if (!piece.startsWith(u'.'))
                    stack.push_back({entry.filePath(), dir.remote + u'/' + piece});
            } else if (entry.isFile() && !entry.fileName().startsWith(u'.')) {
                QStringList one{entry.filePath()};
                if (conflicts)
                    queued += co_await enqueueChecked(std::move(one), dir.remote, conflicts, owner);
                else
                    queued += enqueueFiles(std::move(one), dir.remote, {}, owner);
            }
            // Large trees: let the event loop (and the uploads just queued) breathe.
            if (++sinceYield >= 256) {
                sinceYield = 0;
                co_await timing::yieldToLoop();
            }
        }
    }
    co_return queued;
}

QCoro::Task<int> Desktop::enqueuePaths(QStringList paths, QString destination,
                                       std::shared_ptr<UploadConflicts> conflicts) {
    int total = 0;
    if (conflicts && paths.size() == 1 && !QFileInfo(paths.first()).isDir())
        conflicts->setBatchSize(1);
    for (const QString& path : paths) {
        const QFileInfo info(path); // follows links: a link to a folder counts as a folder
        const std::optional<QString> noOwner;
        if (info.isDir()) {
            total += co_await enqueueDirectory(path, destination, noOwner, conflicts);
        } else if (info.isFile()) {
            QStringList one{path};
            total += co_await enqueueChecked(std::move(one), destination, conflicts, noOwner);
        }
    }
    co_return total;
}

void Desktop::setUploadPicker(std::shared_ptr<UploadPicker> picker) {
    queue().picker = std::move(picker);
}

QCoro::Task<int> Desktop::pickAndUpload(QString folder, std::optional<QString> owner,
                                        std::shared_ptr<UploadConflicts> conflicts) {
    const std::shared_ptr<UploadPicker> picker = queue().picker;
    if (!picker) co_return 0;
    const QStringList files = co_await picker->pickFiles();
    if (files.isEmpty()) co_return 0;
    if (conflicts) conflicts->setBatchSize(files.size());
    co_return co_await enqueueChecked(files, folder, std::move(conflicts), owner);
}

QCoro::Task<int> Desktop::pickFolderAndUpload(QString folder, std::optional<QString> owner,
                                              std::shared_ptr<UploadConflicts> conflicts) {
    const std::shared_ptr<UploadPicker> picker = queue().picker;
    if (!picker) co_return 0;
    const std::optional<QString> chosen = co_await picker->pickFolder();
    if (!chosen) co_return 0;
    co_return co_await enqueueDirectory(*chosen, folder, owner, std::move(conflicts));
}

void Desktop::_pump() {
    Queue& q = queue();
    while (int(q.running.size()) < kConcurrentUploads) {
        // Records leave the line when they start; cancelled ones are dropped on the way.
        while (!q.waiting.empty() &&
               (q.waiting.front()->state != "ENQUEUED"_L1 || q.waiting.front()->cancelled))
            q.waiting.pop_front();
        if (q.waiting.empty()) return;
        const Record record = std::move(q.waiting.front());
        q.waiting.pop_front();
        // Never two uploads of one record at once.
        if (std::find(q.running.begin(), q.running.end(), record) != q.running.end()) continue;
        q.running.push_back(record);
        record->state = u"RUNNING"_s;
        spawn(runSlot(record));
    }
}

void Desktop::cancelAll() {
    Queue& q = queue();
    for (auto it = q.transfers.begin(); it != q.transfers.end();) {
        const Record& r = *it;
        if (!r->finished && r->state != "FAILED"_L1) r->cancelled = true;
        r->resumeAfterStop = false;
        desktopUploadStoreTouched(r);
        if ((r->state != "ENQUEUED"_L1 && r->state != "RUNNING"_L1) || r->cancelled) {
            q.where.remove(r.get());
            it = q.transfers.erase(it);
        } else {
            ++it;
        }
    }
    q.waiting.clear();
    q.finished.clear();
}

std::shared_ptr<DesktopTransfer> Desktop::_find(const QString& id) {
    for (const Record& r : queue().transfers)
        if (r->id == id) return r;
    return nullptr;
}

bool Desktop::cancel(const QString& id) {
    Queue& q = queue();
    const Record r = _find(id);
    if (!r) return false;
    if (!r->finished) r->cancelled = true;
    r->resumeAfterStop = false;
    unlist(q, r.get());
    if (const auto it = std::find(q.finished.begin(), q.finished.end(), r); it != q.finished.end())
        q.finished.erase(it);
    desktopUploadStoreTouched(r);
    return true;
}

bool Desktop::retry(const QString& id) {
    Queue& q = queue();
    const Record r = _find(id);
    if (!r || r->state != "FAILED"_L1 || r->cancelled) return false;
    r->state = u"ENQUEUED"_s;
    r->error.clear();
    r->gaveUp = false;
    r->networkFailure = false;
    r->sent = 0;
    r->meter.reset();
    q.waiting.push_back(r);
    desktopUploadStoreTouched(r);
    _pump();
    return true;
}

void Desktop::pauseAll() {
    Queue& q = queue();
    for (const Record& r : q.transfers) {
        if (r->cancelled || (r->state != "ENQUEUED"_L1 && r->state != "RUNNING"_L1)) continue;
        r->paused = true;
        r->resumeAfterStop = false;
        r->state = u"PAUSED"_s;
        r->meter.reset();
        desktopUploadStoreTouched(r);
    }
    // Every record that waited is paused now; running ones stop at their next check.
    q.waiting.clear();
}

void Desktop::resumeAll() {
    Queue& q = queue();
    std::vector<Record> again;
    for (const Record& r : q.transfers) {
        if (r->cancelled || r->state != "PAUSED"_L1) continue;
        r->state = u"ENQUEUED"_s;
        if (std::find(q.running.begin(), q.running.end(), r) != q.running.end()) {
            r->resumeAfterStop = true; // still stopping: stays paused until it has
        } else {
            r->paused = false;
            again.push_back(r);
        }
        desktopUploadStoreTouched(r);
    }
    // They were queued before anything waiting now.
    q.waiting.insert(q.waiting.begin(), again.begin(), again.end());
    _pump();
}

bool Desktop::anyPaused() {
    for (const Record& r : queue().transfers)
        if (!r->cancelled && r->state == "PAUSED"_L1) return true;
    return false;
}

bool Desktop::anyActive() {
    for (const Record& r : queue().transfers)
        if (!r->cancelled && (r->state == "ENQUEUED"_L1 || r->state == "RUNNING"_L1)) return true;
    return false;
}

void Desktop::clearFinished() {
    Queue& q = queue();
    for (const Record& r : q.finished)
        unlist(q, r.get());
    q.finished.clear();
}

Desktop::UploadLoss Desktop::unfinishedUploads() {
    UploadLoss loss;
    for (const Record& r : queue().transfers) {
        if (r->finished || r->cancelled) continue;
        ++loss.files;
        loss.bytes += r->size > 0 ? r->size : std::max<qint64>(0, QFileInfo(r->file).size());
    }
    return loss;
}

QList<std::shared_ptr<DesktopTransfer>> Desktop::visible() {
    QList<std::shared_ptr<DesktopTransfer>> out;
    for (const auto& r : queue().transfers)
        if (!r->finished) out << r;
    return out;
}

QList<std::shared_ptr<DesktopTransfer>> Desktop::transfers() {
    const auto& list = queue().transfers;
    return QList<std::shared_ptr<DesktopTransfer>>(list.cbegin(), list.cend());
}

std::shared_ptr<DesktopTransfer> Desktop::_newestRecord() {
    const auto& list = queue().transfers;
    return list.empty() ? nullptr : list.back();
}

QJsonArray Desktop::_visibleRows() {
    QJsonArray rows;
    for (const auto& r : queue().transfers) {
        if (r->finished) continue;
        QJsonObject row{{"id"_L1, r->id},        {"name"_L1, r->name},
                        {"state"_L1, r->state},  {"pct"_L1, r->pct},
                        {"size"_L1, r->size},    {"sent"_L1, r->sent},
                        {"speed"_L1, qint64(r->meter.speed)}};
        if (const auto left = r->meter.left(r->size - r->sent)) row.insert("left"_L1, *left);
        if (r->state == "FAILED"_L1 && !r->error.isEmpty()) row.insert("error"_L1, r->error);
        rows << row;
    }
    return rows;
}

const ObservableNotifier* Desktop::_uploadEnds() {
    return &uploadEnds();
}

const Desktop::UploadArrivals* Desktop::uploadArrivals() {
    return &arrivals();
}

int Desktop::_runningCount() {
    return int(queue().running.size());
}

void Desktop::_watchNewRecords(std::function<void(std::shared_ptr<DesktopTransfer>)> watcher) {
    queue().watcher = std::move(watcher);
}

bool Desktop::_withdraw(const std::shared_ptr<DesktopTransfer>& record) {
    if (!record || record->finished || record->state == "RUNNING"_L1) return false;
    // The pump drops cancelled records from its line; unlisted, no screen shows it.
    record->cancelled = true;
    desktopUploadStoreTouched(record);
    unlist(queue(), record.get());
    return true;
}

bool desktopUploadListed(const DesktopTransfer& record) {
    return queue().where.contains(&record);
}

// The running uploads changed what the store keeps of them (a confirmed part, a failure).
void Desktop::_uploadStoreChanged() {
    for (const Record& r : queue().running)
        desktopUploadStoreTouched(r);
}

// Called by the upload when a record's file is stored: the queue's rules for a success.
void desktopUploadSucceeded(const std::shared_ptr<DesktopTransfer>& record) {
    record->state = u"SUCCEEDED"_s;
    record->finished = true;
    record->pct = 100;
    record->multipart.reset();
    desktopUploadStoreTouched(record);
    if (record->onDone) {
        try {
            record->onDone(record->file);
        } catch (...) {
            // The upload succeeded; a failing listener must not turn it into a failure.
        }
    }
    const qsizetype slash = record->remotePath.lastIndexOf(u'/');
    emit arrivals().stored(slash < 0 ? QString() : record->remotePath.left(slash),
                           record->owner.value_or(QString()));
    Queue& q = queue();
    // A record cancelled meanwhile is no longer listed; the oldest finished ones give way.
    if (q.where.contains(record.get())) q.finished.push_back(record);
    while (qsizetype(q.finished.size()) > kKeepFinished) {
        unlist(q, q.finished.front().get());
        q.finished.pop_front();
    }
}
