#include "atomic_file.h"
#include "transfers/desktop.h"
#include "transfers/desktop_transfer.h"
#include "transfers/stored_transfers.h"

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

constexpr int kFormat = 1;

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
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QJsonValue& v : json_store::read(s.path, u"uploads"_s, kFormat))
        if (auto u = decodeStoredUpload(v.toObject(), now)) s.leftovers << std::move(*u);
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
        uploads << encodeStoredUpload(StoredUpload{absolute(r->file), r->remotePath, r->owner, r->multipart});
    }
    // Earlier runs' uploads not queued again: only a multipart upload is worth keeping.
    for (const StoredUpload& u : std::as_const(s.leftovers))
        if (u.multipart) uploads << encodeStoredUpload(u);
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
