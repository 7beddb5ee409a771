#pragma once

#include "transfers/speed_meter.h"

#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// How far a multipart upload got on the upload host: enough to continue it later (after a
// restart) by sending only the parts the host has not confirmed. Valid only for the local
// file as it was when the upload began (its size and modification time).
struct MultipartProgress {
    QString base;     // scheme://authority of the upload host
    QString uploadId; // the upload host's id of this multipart upload
    qint64 size = 0;
    qint64 modifiedMs = 0; // of the local file, milliseconds since the epoch
    qint64 partSize = 0;
    qint64 startedMs = 0; // when the upload began (the host keeps it 24 hours)
    QMap<qint64, QString> tags; // confirmed parts: number -> tag
    // This run has seen the host answer for it (made it, or listed its parts); one read
    // from the store that could not be checked yet survives a failed attempt.
    bool checked = false;
};

// One upload of the desktop queue. Records are shared between the queue and the coroutine
// that uploads them, so that a record dropped from the queue (cancel, pruning) stays valid
// for the upload that still holds it until that upload notices and ends.
struct DesktopTransfer {
    QString id;
    QString name;
    QString remotePath;
    QString file; // local path of the file to read
    QString state = QStringLiteral("ENQUEUED");
    int pct = 0;
    qint64 sent = 0;
    bool finished = false;
    bool cancelled = false;
    // Held by "Pause all": the upload stops at its next check and keeps its multipart upload
    // (the parts the host confirmed), so that resuming sends only the others.
    bool paused = false;
    // Resumed while its stopped upload was still winding down: queued again once it has.
    bool resumeAfterStop = false;
    qint64 size = 0; // of the file, as the current attempt reads it
    SpeedMeter meter; // of `sent`
    // The last failure was on the network (unreachable, cut off, timed out), not a refusal.
    bool networkFailure = false;
    std::optional<QString> owner;
    QString error; // why a failed upload failed, in the words of the refusal or the network
    std::function<void(QString)> onDone;
    // Its retries ran out on passing failures (not a refusal): it stays in the store so that
    // a later run continues it.
    bool gaveUp = false;
    // The multipart upload this record continues or is running, if any.
    std::optional<MultipartProgress> multipart;
    // Kept by the upload store: the entry this record is stored under (0: none yet) in which
    // of the stores this process opened, and whether a change of it waits to be written.
    quint64 storeKey = 0;
    quint64 storeGeneration = 0;
    bool storeDirty = false;
};

// The queue's rules for a stored file (state, progress, onDone, pruning); called by the
// upload protocol, kept with the queue whose list it prunes.
void desktopUploadSucceeded(const std::shared_ptr<DesktopTransfer>& record);

// This record may have changed what the upload store keeps of it (queued, failed, stored,
// cancelled, parts confirmed): the change is written once the event loop runs again, in time
// proportional to this record alone.
void desktopUploadStoreTouched(const std::shared_ptr<DesktopTransfer>& record);
// Whether the record is still in the queue's list (cancelling all clears failed ones out).
[[nodiscard]] bool desktopUploadListed(const DesktopTransfer& record);
