#pragma once

#include "observable.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class UploadConflicts;
class UploadPicker;
struct DesktopTransfer;

// The upload queue of the desktop engine: the records, the pump that keeps at most two
// uploads running, folder walks and cancel (upload_queue.cpp), and the upload protocol each
// record goes through (desktop_upload.cpp). `Desktop` is one process-wide engine whose
// groups each sit in the subsystem they belong to; this one is the transfer layer's.
namespace Desktop {

// Queues one record per file (in order) under `destination` (a drive key without a
// trailing slash, empty for the root) and starts what can start. Returns files.size().
int enqueueFiles(QStringList files, QString destination, std::function<void(QString)> onDone = {},
                 std::optional<QString> owner = std::nullopt);
// As enqueueFiles, each file first settled by `conflicts` (the name it goes up under, or
// left out); returns how many were queued.
QCoro::Task<int> enqueueChecked(QStringList files, QString destination,
                                std::shared_ptr<UploadConflicts> conflicts,
                                std::optional<QString> owner = std::nullopt);
// Queues `file` to go up as `name` into `destination` (a name already settled), then
// starts what can start.
void _enqueueAs(const QString& file, const QString& destination, const QString& name,
                std::function<void(QString)> onDone = {},
                std::optional<QString> owner = std::nullopt);
// Dropped paths: folders through enqueueDirectory, files alone, anything else skipped.
// With `conflicts`, every file is settled by it before it is queued (as below).
QCoro::Task<int> enqueuePaths(QStringList paths, QString destination,
                              std::shared_ptr<UploadConflicts> conflicts = nullptr);
// A local folder with everything in it, keeping its structure; hidden entries skipped.
QCoro::Task<int> enqueueDirectory(QString directory, QString destination,
                                  std::optional<QString> owner,
                                  std::shared_ptr<UploadConflicts> conflicts = nullptr);
QCoro::Task<int> pickAndUpload(QString folder, std::optional<QString> owner,
                               std::shared_ptr<UploadConflicts> conflicts = nullptr);
QCoro::Task<int> pickFolderAndUpload(QString folder, std::optional<QString> owner,
                                     std::shared_ptr<UploadConflicts> conflicts = nullptr);
// The dialogs behind the pick operations; none installed means they queue nothing.
void setUploadPicker(std::shared_ptr<UploadPicker> picker);
void cancelAll();
// Takes a record that has not started, or that failed, out of the queue for good, as if it
// had never been queued (its onDone never runs); a caller that holds files back (a paused
// backup) re-queues them later. False for a running or finished record.
bool _withdraw(const std::shared_ptr<DesktopTransfer>& record);
// One upload by its id: a waiting, paused or failed one leaves the list at once, a running
// one is stopped at its next check (nothing of it is stored). False when no such upload.
bool cancel(const QString& id);
// A failed upload by its id starts over at the end of the line, with its multipart upload
// (if any) continued. False when it is not a failed upload.
bool retry(const QString& id);
// Stops every waiting and running upload without forgetting it: its state becomes
// "PAUSED" (kept by the upload store across a restart) and a multipart upload keeps the
// parts the host confirmed.
void pauseAll();
// Queues every paused upload again, in its place in the queue's order.
void resumeAll();
// Whether any upload is paused, and whether any waits or runs.
[[nodiscard]] bool anyPaused();
[[nodiscard]] bool anyActive();
// Takes the finished uploads off the list (the newest 200 stay listed until then).
void clearFinished();
// What cancelling every upload would lose: the files not stored yet and their size.
struct UploadLoss {
    int files = 0;
    qint64 bytes = 0;
};
[[nodiscard]] UploadLoss unfinishedUploads();
// The listed upload of this id, or null.
[[nodiscard]] std::shared_ptr<DesktopTransfer> _find(const QString& id);
// The records whose upload has not finished, in queue order.
[[nodiscard]] QList<std::shared_ptr<DesktopTransfer>> visible();
// Every record still in the queue, finished ones included.
[[nodiscard]] QList<std::shared_ptr<DesktopTransfer>> transfers();
// The record queued last, if it is still listed (constant time, unlike transfers()).
[[nodiscard]] std::shared_ptr<DesktopTransfer> _newestRecord();
// The visible upload records as status rows {"id","name","state","pct"}, in order, with
// "size", "sent", "speed" (bytes per second), "left" (seconds, when known) and "error" (of a
// failed one).
[[nodiscard]] QJsonArray _visibleRows();
// Uploads in progress (started by the pump and not yet completed).
[[nodiscard]] int _runningCount();
// Emits `changed` each time an upload has ended (whatever its outcome) and freed its slot,
// so that a caller waiting for its uploads need not poll.
[[nodiscard]] const ObservableNotifier* _uploadEnds();
// Tells of each file the queue has stored, whatever queued it (the app's pickers, a drop,
// auto-upload), so that a screen showing the folder it went into can list it.
class UploadArrivals : public QObject {
    Q_OBJECT
signals:
    // `folder`: the drive folder the file went into, without a trailing slash, empty for
    // the root; `owner`: the drive's owner when it is another user's shared folder, else
    // empty (plain strings, so that the signal can cross threads).
    void stored(const QString& folder, const QString& owner);
};
[[nodiscard]] const UploadArrivals* uploadArrivals();
// Told of every record as it is created (a caller that must follow its own uploads to
// the end, even past pruning); an empty function stops it.
void _watchNewRecords(std::function<void(std::shared_ptr<DesktopTransfer>)> watcher);
void _pump();
// The last piece of a path split at slashes and backslashes.
[[nodiscard]] QString _baseName(const QString& path);
// Slashes, backslashes and U+0000..U+001F become "_", then trimmed; "file" if empty.
[[nodiscard]] QString safeName(const QString& name);
[[nodiscard]] inline QString _safe(const QString& name) { return safeName(name); }

// Upload of one record, with its retries; sets the final state and never raises.
QCoro::Task<void> _upload(std::shared_ptr<DesktopTransfer> record);
[[nodiscard]] QCoro::Task<QString> _uploadUrl(QString key, QString contentType, qint64 size,
                                              std::optional<QString> owner);
[[nodiscard]] QCoro::Task<void> _chunked(std::shared_ptr<DesktopTransfer> record,
                                         QString contentType, qint64 size);
[[nodiscard]] QCoro::Task<QString> _put(QString address, std::shared_ptr<DesktopTransfer> record,
                                        qint64 offset, qint64 length,
                                        std::optional<QString> contentType, qint64 total);
[[nodiscard]] QCoro::Task<QJsonObject> _json(QString address, QJsonObject body, bool auth = true);
[[nodiscard]] QCoro::Task<void> _ensureFolder(QString remotePath, std::optional<QString> owner);
// The content type for a file name, "application/octet-stream" when unknown.
[[nodiscard]] QString _mime(const QString& name);
// The signed-in request headers, with the engine's cookie.
[[nodiscard]] QList<std::pair<QByteArray, QByteArray>> _auth();
// The client of the upload host's JSON calls (init, complete) and of the upload address.
// The PUTs go through the transfer layer (transfers/curl_client.h), whose connections
// all uploads share.
[[nodiscard]] QNetworkAccessManager* _jsonClient();

} // namespace Desktop
