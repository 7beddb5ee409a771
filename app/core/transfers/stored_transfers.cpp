/*
 * Converts queued uploads and downloads to JSON records and back. The encoders leave optional
 * members out when unset, and the decoders read an absent or mistyped member as a default, then
 * decide whether what remains is usable. An upload's multipart progress is accepted or dropped as
 * a whole, judged against the caller's clock. A download's stored state decides which members are
 * read and whether the task comes back done, paused, cancelled or failed.
 */
#include "transfers/stored_transfers.h"

#include "service/json_read.h"

#include <QJsonArray>
#include <QJsonValue>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A whole number of the store; `fallback` when it is absent, not a number, or outside 64
// bits (a cast would be undefined there).
qint64 integer(const QJsonObject& o, QLatin1StringView key, qint64 fallback) {
    const QJsonValue v = o.value(key);
    if (!v.isDouble()) return fallback;
    // The value passes through a double, so whole numbers are sure to be exact only up to 2^53.
    return json_read::wholeNumber(v.toDouble()).value_or(fallback);
}

} // namespace

QJsonObject encodeStoredUpload(const StoredUpload& u) {
    QJsonObject o{{"file"_L1, u.file}, {"remotePath"_L1, u.remotePath}};
    if (u.owner) o.insert("owner"_L1, *u.owner);
    if (u.paused) o.insert("paused"_L1, true);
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

std::optional<StoredUpload> decodeStoredUpload(const QJsonObject& o, qint64 nowMs) {
    StoredUpload u;
    u.file = o.value("file"_L1).toString();
    u.remotePath = o.value("remotePath"_L1).toString();
    // toString() gives an empty string for an absent or non-string member, so this one test covers
    // those cases too.
    if (u.file.isEmpty() || u.remotePath.isEmpty()) return std::nullopt;
    if (o.value("owner"_L1).isString()) u.owner = o.value("owner"_L1).toString();
    u.paused = o.value("paused"_L1).toBool(false);
    const QJsonObject m = o.value("multipart"_L1).toObject();
    MultipartProgress p;
    p.base = m.value("base"_L1).toString();
    p.uploadId = m.value("uploadId"_L1).toString();
    p.size = integer(m, "size"_L1, -1);
    p.modifiedMs = integer(m, "modifiedMs"_L1, -1);
    p.partSize = integer(m, "partSize"_L1, -1);
    // A missing start becomes -1, which the age test below rejects for any present-day clock. With
    // a lifetime of 86400000 ms, a start exactly that long ago is dropped and one a millisecond
    // later is kept.
    p.startedMs = integer(m, "startedMs"_L1, -1);
    // Without a multipart member the reads above yield empty strings and -1, so this is false and
    // the upload returns without progress. modifiedMs is not tested, so -1 can pass through.
    bool sound = !p.base.isEmpty() && !p.uploadId.isEmpty() && p.size > 0 && p.partSize > 0;
    for (const QJsonValue& v : m.value("parts"_L1).toArray()) {
        const qint64 n = integer(v.toObject(), "n"_L1, -1);
        const QString tag = v.toObject().value("etag"_L1).toString();
        // One bad part discards the whole progress, since p is copied into u only while this flag
        // holds; the upload itself is still returned.
        if (n < 1 || tag.isEmpty()) sound = false;
        p.tags.insert(n, tag);
    }
    // Compared without subtracting the stored time, which could overflow; a start in the
    // future is no start (the upload could never be judged too old).
    if (sound && p.startedMs <= nowMs && p.startedMs > nowMs - kMultipartLifetimeMs)
        u.multipart = p;
    return u;
}

// decodeStoredDownload() compares against these same words, so changing one here alone makes
// stored records with it read as failed.
QString downloadStateName(DownloadState s) {
    switch (s) {
    case DownloadState::Waiting:
        return u"waiting"_s;
    case DownloadState::Running:
        return u"running"_s;
    case DownloadState::Done:
        return u"done"_s;
    case DownloadState::Failed:
        return u"failed"_s;
    case DownloadState::Cancelled:
        return u"cancelled"_s;
    case DownloadState::Paused:
        return u"paused"_s;
    }
    return {};
}

QJsonObject encodeStoredDownload(const DownloadTask& t) {
    QJsonObject o{{"name"_L1, t.name},
                  {"state"_L1, downloadStateName(t.state)},
                  {"received"_L1, t.received},
                  {"total"_L1, t.total},
                  {"source"_L1, t.source}};
    if (t.path) o.insert("path"_L1, *t.path);
    if (t.error) o.insert("error"_L1, *t.error);
    // The validator is stored only along with a target; without one it is dropped.
    if (!t.resume->target.isEmpty()) {
        o.insert("target"_L1, t.resume->target);
        o.insert("validator"_L1, QString::fromLatin1(t.resume->validator));
    }
    return o;
}

std::shared_ptr<DownloadTask> decodeStoredDownload(const QJsonObject& o) {
    auto t = std::make_shared<DownloadTask>();
    t->name = o.value("name"_L1).toString();
    if (t->name.isEmpty()) return nullptr;
    const QString state = o.value("state"_L1).toString();
    t->source = o.value("source"_L1).toObject();
    // Counts of bytes: never negative, whatever the file says.
    t->received = std::max<qint64>(0, integer(o, "received"_L1, 0));
    t->total = std::max<qint64>(0, integer(o, "total"_L1, 0));
    if (o.value("error"_L1).isString()) t->error = o.value("error"_L1).toString();
    if (state == "done"_L1) {
        t->state = DownloadState::Done;
        if (o.value("path"_L1).isString()) t->path = o.value("path"_L1).toString();
    } else if (state == "paused"_L1) {
        // Stays paused, with its ".part", until "Resume all".
        t->state = DownloadState::Paused;
        t->resume->target = o.value("target"_L1).toString();
        t->resume->validator = o.value("validator"_L1).toString().toLatin1();
    } else {
        // Whatever it was doing, it is not doing it now. One cut off by the end of the
        // process, or holding a ".part", continues when restored; the others stay as they were.
        t->state = state == "cancelled"_L1 ? DownloadState::Cancelled : DownloadState::Failed;
        t->resume->target = o.value("target"_L1).toString();
        t->resume->validator = o.value("validator"_L1).toString().toLatin1();
        // The flag is separate from the state: "running" comes back Failed with the flag clear,
        // "failed" without a target comes back Failed with it set, and "failed" with a target has
        // it clear. An unknown word is treated like "failed".
        t->cancelled = !(state == "running"_L1 || state == "waiting"_L1 ||
                         (t->state == DownloadState::Failed && !t->resume->target.isEmpty()));
    }
    return t;
}
