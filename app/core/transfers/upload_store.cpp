#include "atomic_file.h"
#include "transfers/desktop.h"
#include "transfers/desktop_transfer.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

// The uploads that outlive the process: the queue's waiting and running records, written to
// one JSON file whenever the queue changes, read back at the next start. A multipart upload
// keeps its upload id and confirmed parts so that only the missing parts are sent again.
// Nothing secret is kept: no cookie and no upload address (the upload id alone lets the
// host's part and completion requests name the upload; the file is readable by its owner only).

using namespace Qt::StringLiterals;

namespace {

// The upload host ends an incomplete multipart upload 24 hours after it began.
constexpr qint64 kMultipartLifetimeMs = 24LL * 3600 * 1000;
constexpr int kFormat = 1;

struct StoredUpload {
    QString file; // absolute
    QString remotePath;
    std::optional<QString> owner;
    std::optional<MultipartProgress> multipart;
};

struct Store {
    QString path;
    QList<StoredUpload> leftovers; // of earlier runs, not queued again yet
    bool resume = true;
    bool saveQueued = false;
    bool frozen = false; // the process is ending: what is stored stays as it is
};

Store& store() {
    static Store s;
    return s;
}

QString absolute(const QString& file) {
    return QFileInfo(file).absoluteFilePath();
}

QJsonObject encode(const StoredUpload& u) {
    QJsonObject o{{"file"_L1, u.file}, {"remotePath"_L1, u.remotePath}};
    if (u.owner) o.insert("owner"_L1, *u.owner);
    if (u.multipart) {
        const MultipartProgress& m = *u.multipart;
        QJsonArray parts;
        for (auto it = m.tags.cbegin(); it != m.tags.cend(); ++it)
            parts << QJsonObject{{"n"_L1, it.key()}, {"etag"_L1, it.value()}};
        o.insert("multipart"_L1, QJsonObject{{"base"_L1, m.base},
                                             {"uploadId"_L1, m.uploadId},
                                             {"size"_L1, m.size},
                                             {"modifiedMs"_L1, m.modifiedMs},
                                             {"partSize"_L1, m.partSize},
                                             {"startedMs"_L1, m.startedMs},
                                             {"parts"_L1, parts}});
    }
    return o;
}

qint64 integer(const QJsonObject& o, QLatin1StringView key) {
    return qint64(o.value(key).toDouble(-1));
}

// A damaged entry is skipped; a damaged multipart member only loses the resumption.
std::optional<StoredUpload> decode(const QJsonObject& o) {
    StoredUpload u;
    u.file = o.value("file"_L1).toString();
    u.remotePath = o.value("remotePath"_L1).toString();
    if (u.file.isEmpty() || u.remotePath.isEmpty()) return std::nullopt;
    if (o.value("owner"_L1).isString()) u.owner = o.value("owner"_L1).toString();
    const QJsonObject m = o.value("multipart"_L1).toObject();
    MultipartProgress p;
    p.base = m.value("base"_L1).toString();
    p.uploadId = m.value("uploadId"_L1).toString();
    p.size = integer(m, "size"_L1);
    p.modifiedMs = integer(m, "modifiedMs"_L1);
    p.partSize = integer(m, "partSize"_L1);
    p.startedMs = integer(m, "startedMs"_L1);
    bool sound = !p.base.isEmpty() && !p.uploadId.isEmpty() && p.size > 0 && p.partSize > 0;
    for (const QJsonValue& v : m.value("parts"_L1).toArray()) {
        const qint64 n = integer(v.toObject(), "n"_L1);
        const QString tag = v.toObject().value("etag"_L1).toString();
        if (n < 1 || tag.isEmpty()) sound = false;
        p.tags.insert(n, tag);
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (sound && now - p.startedMs < kMultipartLifetimeMs) u.multipart = p;
    return u;
}

bool persisted(const DesktopTransfer& r) {
    return !r.finished && !r.cancelled && !r.onDone &&
           (r.state == "ENQUEUED"_L1 || r.state == "RUNNING"_L1 || r.gaveUp);
}

} // namespace

QString Desktop::defaultUploadStore() {
    return json_store::dataFile(u"uploads.json"_s);
}

void Desktop::useUploadStore(QString path) {
    Store& s = store();
    s.path = std::move(path);
    s.leftovers.clear();
    s.frozen = false;
    for (const QJsonValue& v : json_store::read(s.path, u"uploads"_s, kFormat))
        if (auto u = decode(v.toObject())) s.leftovers << std::move(*u);
}

void Desktop::setResumeStoredUploads(bool resume) {
    store().resume = resume;
}

int Desktop::restoreUploads() {
    const QList<StoredUpload> earlier = std::exchange(store().leftovers, {});
    int queued = 0;
    for (const StoredUpload& u : earlier) {
        if (!QFileInfo(u.file).isFile()) continue; // gone meanwhile: nothing to send
        // Put back so that queuing adopts it: the queue's own naming gives the same key.
        store().leftovers = {u};
        const qsizetype slash = u.remotePath.lastIndexOf(u'/');
        queued += enqueueFiles({u.file}, slash < 0 ? QString() : u.remotePath.left(slash), {},
                               u.owner);
    }
    store().leftovers.clear();
    _uploadStoreChanged();
    return queued;
}

void Desktop::_adoptStoredUpload(DesktopTransfer& record) {
    Store& s = store();
    if (s.leftovers.isEmpty()) return;
    const QString file = absolute(record.file);
    for (qsizetype i = 0; i < s.leftovers.size(); ++i) {
        const StoredUpload& u = s.leftovers.at(i);
        if (u.file != file || u.remotePath != record.remotePath || u.owner != record.owner)
            continue;
        if (s.resume) record.multipart = u.multipart;
        s.leftovers.removeAt(i);
        return;
    }
}

void Desktop::saveUploadStore() {
    Store& s = store();
    if (s.path.isEmpty() || s.frozen) return;
    QJsonArray uploads;
    for (const auto& r : transfers()) {
        if (!persisted(*r)) continue;
        uploads << encode(StoredUpload{absolute(r->file), r->remotePath, r->owner, r->multipart});
    }
    // Earlier runs' uploads not queued again: only a multipart upload is worth keeping.
    for (const StoredUpload& u : std::as_const(s.leftovers))
        if (u.multipart) uploads << encode(u);
    if (uploads.isEmpty() && !QFileInfo::exists(s.path)) return;
    // A store that cannot be written costs only the resumption after a restart.
    (void)json_store::write(s.path, u"uploads"_s, kFormat, uploads);
}

void Desktop::_uploadStoreChanged() {
    Store& s = store();
    if (s.path.isEmpty() || s.frozen) return;
    // Many changes in one turn of the event loop (a folder walk) make one write.
    json_store::saveSoon(s.saveQueued, [] { saveUploadStore(); });
}

void Desktop::suspendAll() {
    saveUploadStore();
    store().frozen = true;
    cancelAll();
}

void Desktop::forgetStoredUploads() {
    store().leftovers.clear();
    cancelAll();
    saveUploadStore();
}
