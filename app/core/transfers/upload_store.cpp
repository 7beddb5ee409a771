#include "atomic_file.h"
#include "transfers/upload_queue.h"
#include "transfers/upload_store.h"
#include "transfers/desktop_transfer.h"
#include "transfers/stored_transfers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

// The uploads that outlive the process: the queue's waiting and running records, read back
// at the next start. A multipart upload keeps its upload id and confirmed parts so that only
// the missing parts are sent again. Nothing secret is kept: no cookie and no upload address
// (the upload id alone lets the host's part and completion requests name the upload; the
// files are readable by their owner only).
//
// A queue of thousands of files changes thousands of times, so a change costs a line appended
// to a journal beside the store ("put" an entry, "del" one), never a rewrite of every entry;
// the store is written whole when the journal has grown past the entries it describes, and
// on an explicit save. Reading takes the store, then replays the journal over it. A store
// written before the journal existed is the same file without it and reads the same way.

using namespace Qt::StringLiterals;

namespace {

constexpr int kFormat = 1;
// The journal is folded into the store once it holds more lines than this and twice the
// entries kept: each line is copied a bounded number of times, however long the queue.
constexpr qsizetype kJournalFloor = 1000;
// Appended lines reach the disk (fsync) at most this long after they were written: a sync per
// change would cost more than the upload of a small file. A crash of the process loses
// nothing; a power cut at most the last second, which costs only the resumption.
constexpr int kSyncDelayMs = 1000;

struct Store {
    QString path;
    quint64 generation = 0; // raised by every useUploadStore: keys of another store mean nothing
    bool resume = true;
    bool flushQueued = false;
    bool syncQueued = false;
    bool frozen = false; // the process is ending: what is stored stays as it is
    // What the files hold now, by entry key (its order is the queue's order), as each
    // entry's compact JSON.
    std::map<quint64, QByteArray> entries;
    quint64 lastKey = 0;
    // Earlier runs' uploads not queued again yet, and where to find them by file.
    std::map<quint64, StoredUpload> leftovers;
    QHash<QString, QList<quint64>> leftoverIndex;
    // Leftovers without a multipart upload are not worth keeping past this run's first write.
    bool dropPlainLeftovers = false;
    std::vector<std::shared_ptr<DesktopTransfer>> dirty;
    std::unique_ptr<QFile> journal;
    qsizetype journalLines = 0;
    bool journalNeedsNewline = false; // its last line was cut off (a crash mid-write)
};

Store& store() {
    static Store s;
    return s;
}

QString journalPath(const QString& path) {
    return path + u".journal"_s;
}

QString absolute(const QString& file) {
    return QFileInfo(file).absoluteFilePath();
}

QString identity(const QString& file, const QString& remotePath,
                 const std::optional<QString>& owner) {
    return file + QChar(0) + remotePath + QChar(0) + (owner ? u"1"_s + *owner : u"0"_s);
}

// The stored record, with the key of its entry.
QJsonObject encode(const StoredUpload& u, quint64 key) {
    QJsonObject o = encodeStoredUpload(u);
    o.insert("k"_L1, double(key));
    return o;
}

QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool persisted(const DesktopTransfer& r) {
    return !r.finished && !r.cancelled && !r.onDone && desktopUploadListed(r) &&
           (r.state == "ENQUEUED"_L1 || r.state == "RUNNING"_L1 || r.state == "PAUSED"_L1 ||
            r.gaveUp);
}

// Reads one stored entry (from the store or a journal line) into the leftovers.
void keep(Store& s, const QJsonObject& o, quint64 fallbackKey) {
    const double k = o.value("k"_L1).toDouble(0);
    const quint64 key = k >= 1 ? quint64(k) : fallbackKey;
    s.lastKey = std::max(s.lastKey, key);
    s.leftovers.erase(key);
    s.entries.erase(key);
    auto u = decodeStoredUpload(o, QDateTime::currentMSecsSinceEpoch());
    if (!u) return;
    s.entries[key] = compact(encode(*u, key));
    s.leftovers[key] = std::move(*u);
}

void drop(Store& s, quint64 key) {
    s.entries.erase(key);
    s.leftovers.erase(key);
}

void closeJournal(Store& s) {
    if (s.journal) s.journal->close();
    s.journal.reset();
}

// Writes every entry into the store and empties the journal. False when the store could not
// be written: the journal then stays as it is and still describes the store.
bool writeWhole(Store& s) {
    if (s.entries.empty() && !QFileInfo::exists(s.path) &&
        !QFileInfo::exists(journalPath(s.path)))
        return true;
    // The entries are kept as their JSON text: joined as they are, never parsed again.
    QByteArray data = "{\"format\":" + QByteArray::number(kFormat) + ",\"uploads\":[";
    bool first = true;
    for (const auto& [key, line] : s.entries) {
        if (!first) data += ',';
        data += line;
        first = false;
    }
    data += "]}";
    QDir().mkpath(QFileInfo(s.path).absolutePath());
    if (!atomic_file::write(s.path, data, true)) return false;
    closeJournal(s);
    QFile::remove(journalPath(s.path));
    s.journalLines = 0;
    s.journalNeedsNewline = false;
    return true;
}

void syncJournal() {
    Store& s = store();
    s.syncQueued = false;
    if (s.journal && s.journal->isOpen()) (void)atomic_file::sync(*s.journal);
}

void queueSync(Store& s) {
    if (s.syncQueued) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return syncJournal();
    s.syncQueued = true;
    QTimer::singleShot(kSyncDelayMs, app, [] { syncJournal(); });
}

// Appends lines to the journal; false when it could not (the store is then written whole).
bool append(Store& s, const QByteArray& lines, qsizetype count) {
    if (!s.journal) {
        if (!atomic_file::makePrivateFolder(QFileInfo(s.path).absolutePath())) return false;
        auto file = std::make_unique<QFile>(journalPath(s.path));
        const bool created = !file->exists();
        // Names files, drive keys and multipart upload ids of the user: readable by the owner
        // only, from the first byte.
        if (!atomic_file::openPrivate(*file, QIODevice::WriteOnly | QIODevice::Append)) return false;
        // A new journal's name is on disk only once its folder is.
        if (created) atomic_file::syncDirectory(s.path);
        s.journal = std::move(file);
    }
    QByteArray data = lines;
    // A line cut off by a crash would otherwise swallow the first one written after it.
    if (s.journalNeedsNewline) data.prepend('\n');
    if (s.journal->write(data) != data.size() || !s.journal->flush()) {
        closeJournal(s);
        return false;
    }
    s.journalNeedsNewline = false;
    s.journalLines += count;
    queueSync(s);
    return true;
}

// Writes what changed since the last flush: one journal line per entry added, replaced or
// removed.
void flush(bool whole) {
    Store& s = store();
    s.flushQueued = false;
    std::vector<std::shared_ptr<DesktopTransfer>> dirty = std::exchange(s.dirty, {});
    if (s.path.isEmpty() || s.frozen) {
        for (const auto& r : dirty)
            r->storeDirty = false;
        return;
    }
    QByteArray lines;
    qsizetype count = 0;
    const auto put = [&](quint64 key, QByteArray entry) {
        auto [it, added] = s.entries.try_emplace(key);
        if (!added && it->second == entry) return;
        lines += "{\"put\":" + entry + "}\n";
        it->second = std::move(entry);
        ++count;
    };
    const auto del = [&](quint64 key) {
        if (s.entries.erase(key) == 0) return;
        lines += "{\"del\":" + QByteArray::number(key) + "}\n";
        ++count;
    };
    if (s.dropPlainLeftovers) {
        s.dropPlainLeftovers = false;
        for (const auto& [key, u] : s.leftovers)
            if (!u.multipart) del(key);
    }
    for (const auto& r : dirty) {
        r->storeDirty = false;
        if (r->storeGeneration != s.generation) {
            r->storeGeneration = s.generation;
            r->storeKey = 0;
        }
        if (persisted(*r)) {
            if (r->storeKey == 0) r->storeKey = ++s.lastKey;
            put(r->storeKey,
                compact(encode(StoredUpload{absolute(r->file), r->remotePath, r->owner,
                                            r->multipart, r->state == "PAUSED"_L1},
                               r->storeKey)));
        } else if (r->storeKey != 0) {
            del(r->storeKey);
        }
    }
    const qsizetype limit = std::max<qsizetype>(kJournalFloor, 2 * qsizetype(s.entries.size()));
    if (whole || s.journalLines + count > limit) {
        if (writeWhole(s)) return;
    }
    if (count == 0) return;
    // A store that cannot be written costs only the resumption after a restart.
    if (!append(s, lines, count)) (void)writeWhole(s);
}

// Reads the store, then replays the journal over it.
void readStore(Store& s) {
    quint64 index = 0;
    for (const QJsonValue& v : json_store::read(s.path, u"uploads"_s, kFormat))
        keep(s, v.toObject(), ++index);
    QFile journal(journalPath(s.path));
    if (journal.open(QIODevice::ReadOnly)) {
        const QByteArray data = journal.readAll();
        s.journalNeedsNewline = !data.isEmpty() && !data.endsWith('\n');
        for (const QByteArray& line : data.split('\n')) {
            if (line.isEmpty()) continue;
            ++s.journalLines;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (const QJsonValue put = o.value("put"_L1); put.isObject())
                keep(s, put.toObject(), ++index);
            else if (const double del = o.value("del"_L1).toDouble(0); del >= 1)
                drop(s, quint64(del));
        }
    }
}

} // namespace

void desktopUploadStoreTouched(const std::shared_ptr<DesktopTransfer>& record) {
    Store& s = store();
    if (s.path.isEmpty() || s.frozen || !record) return;
    if (!record->storeDirty) {
        record->storeDirty = true;
        s.dirty.push_back(record);
    }
    // Many changes in one turn of the event loop (a folder walk) make one write.
    json_store::saveSoon(s.flushQueued, [] { flush(false); });
}

QString Desktop::defaultUploadStore() {
    return json_store::dataFile(u"uploads.json"_s);
}

void Desktop::useUploadStore(QString path) {
    Store& s = store();
    closeJournal(s);
    for (const auto& r : s.dirty)
        r->storeDirty = false;
    const bool resume = s.resume;
    const quint64 generation = s.generation + 1;
    s = Store{};
    s.resume = resume;
    s.generation = generation;
    s.path = std::move(path);
    if (s.path.isEmpty()) return;

    readStore(s);
    for (const auto& [key, u] : s.leftovers) {
        s.leftoverIndex[identity(u.file, u.remotePath, u.owner)] << key;
        if (!u.multipart) s.dropPlainLeftovers = true;
    }
}

QJsonArray Desktop::_readUploadStore(const QString& path) {
    Store s;
    s.path = path;
    readStore(s);
    QJsonArray out;
    for (const auto& [key, line] : s.entries)
        out << QJsonDocument::fromJson(line).object();
    return out;
}

void Desktop::setResumeStoredUploads(bool resume) {
    store().resume = resume;
}

int Desktop::restoreUploads() {
    Store& s = store();
    std::vector<StoredUpload> earlier;
    for (const auto& [key, u] : s.leftovers)
        earlier.push_back(u);
    int queued = 0;
    for (const StoredUpload& u : earlier) {
        // A file gone meanwhile has nothing to send; the next write drops its entry.
        if (!QFileInfo(u.file).isFile()) continue;
        // Queuing adopts the entry: the queue's own naming gives the same drive key.
        const qsizetype slash = u.remotePath.lastIndexOf(u'/');
        queued += enqueueFiles({u.file}, slash < 0 ? QString() : u.remotePath.left(slash), {},
                               u.owner);
    }
    // What was not queued again is not kept either.
    if (!s.path.isEmpty() && !s.frozen) {
        QByteArray lines;
        qsizetype count = 0;
        for (const auto& [key, u] : s.leftovers) {
            if (s.entries.erase(key) == 0) continue;
            lines += "{\"del\":" + QByteArray::number(key) + "}\n";
            ++count;
        }
        if (count > 0 && !append(s, lines, count)) (void)writeWhole(s);
    }
    s.leftovers.clear();
    s.leftoverIndex.clear();
    s.dropPlainLeftovers = false;
    return queued;
}

void Desktop::_adoptStoredUpload(DesktopTransfer& record) {
    Store& s = store();
    if (s.leftovers.empty()) return;
    const auto found =
        s.leftoverIndex.find(identity(absolute(record.file), record.remotePath, record.owner));
    if (found == s.leftoverIndex.end()) return;
    const quint64 key = found->takeFirst();
    if (found->isEmpty()) s.leftoverIndex.erase(found);
    const auto u = s.leftovers.find(key);
    if (u == s.leftovers.end()) return;
    if (s.resume) record.multipart = u->second.multipart;
    if (u->second.paused) {
        record.paused = true;
        record.state = u"PAUSED"_s;
    }
    // The record takes the entry's place: its first write replaces it.
    record.storeKey = key;
    record.storeGeneration = s.generation;
    s.leftovers.erase(u);
}

void Desktop::saveUploadStore() {
    flush(true);
}

void Desktop::suspendAll() {
    saveUploadStore();
    store().frozen = true;
    cancelAll();
}

void Desktop::forgetStoredUploads() {
    Store& s = store();
    for (const auto& [key, u] : s.leftovers)
        s.entries.erase(key);
    s.leftovers.clear();
    s.leftoverIndex.clear();
    s.dropPlainLeftovers = false;
    cancelAll();
    saveUploadStore();
}
