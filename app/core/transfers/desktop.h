#pragma once

#include "desktop/installer_trust.h"
#include "observable.h"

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
class UploadPicker;
struct DesktopTransfer;

// The desktop engine: the process-wide state behind the engine facade (session cookie,
// upload queue, upload speed limit, self-update). Static members only; each group's state
// lives in its own translation unit, named beside the group below.
class Desktop {
public:
    Desktop() = delete;

    // --- session (desktop_session.cpp) ---
    // Reads the stored session cookie and upload limit into the engine (start-up).
    static QCoro::Task<void> load();
    // The session cookie, or none.
    static QCoro::Task<std::optional<QString>> syncSession();
    static QCoro::Task<void> signOut();
    [[nodiscard]] static std::optional<QString> cookie();
    static void _setCookie(std::optional<QString> cookie);
    // The sign-in web view's cookie store, as the application reaches it: `read` lists the
    // cookies it holds for serviceOrigin (name, value) in the store's order; `clear`
    // deletes them all. Without it (no web engine in this process) syncSession keeps the
    // stored cookie and signOut has no web cookies to clear.
    struct WebCookies {
        std::function<QCoro::Task<QList<std::pair<QString, QString>>>()> read;
        std::function<QCoro::Task<void>()> clear;
    };
    static void setWebCookies(WebCookies access);

    // --- upload queue (desktop_queue.cpp; the upload protocol in desktop_upload.cpp) ---
    // Queues one record per file (in order) under `destination` (a drive key without a
    // trailing slash, empty for the root) and starts what can start. Returns files.size().
    static int enqueueFiles(QStringList files, QString destination,
                            std::function<void(QString)> onDone = {},
                            std::optional<QString> owner = std::nullopt);
    // Dropped paths: folders through enqueueDirectory, files alone, anything else skipped.
    static QCoro::Task<int> enqueuePaths(QStringList paths, QString destination);
    // A local folder with everything in it, keeping its structure; hidden entries skipped.
    static QCoro::Task<int> enqueueDirectory(QString directory, QString destination,
                                             std::optional<QString> owner);
    static QCoro::Task<int> pickAndUpload(QString folder, std::optional<QString> owner);
    static QCoro::Task<int> pickFolderAndUpload(QString folder, std::optional<QString> owner);
    // The dialogs behind the pick operations; none installed means they queue nothing.
    static void setUploadPicker(std::shared_ptr<UploadPicker> picker);
    static void cancelAll();
    // The records whose upload has not finished, in queue order.
    [[nodiscard]] static QList<std::shared_ptr<DesktopTransfer>> visible();
    // Every record still in the queue, finished ones included.
    [[nodiscard]] static QList<std::shared_ptr<DesktopTransfer>> transfers();
    // The record queued last, if it is still listed (constant time, unlike transfers()).
    [[nodiscard]] static std::shared_ptr<DesktopTransfer> _newestRecord();
    // The visible upload records as status rows {"id","name","state","pct"}, in order.
    [[nodiscard]] static QJsonArray _visibleRows();
    // Uploads in progress (started by the pump and not yet completed).
    [[nodiscard]] static int _runningCount();
    // Emits `changed` each time an upload has ended (whatever its outcome) and freed its slot,
    // so that a caller waiting for its uploads need not poll.
    [[nodiscard]] static const ObservableNotifier* _uploadEnds();
    // Told of every record as it is created (a caller that must follow its own uploads to
    // the end, even past pruning); an empty function stops it.
    static void _watchNewRecords(std::function<void(std::shared_ptr<DesktopTransfer>)> watcher);
    static void _pump();
    // The last piece of a path split at slashes and backslashes.
    [[nodiscard]] static QString _baseName(const QString& path);
    // Slashes, backslashes and U+0000..U+001F become "_", then trimmed; "file" if empty.
    [[nodiscard]] static QString safeName(const QString& name);
    [[nodiscard]] static QString _safe(const QString& name) { return safeName(name); }
    // Upload of one record, with its retries; sets the final state and never raises.
    static QCoro::Task<void> _upload(std::shared_ptr<DesktopTransfer> record);
    [[nodiscard]] static QCoro::Task<QString> _uploadUrl(QString key, QString contentType,
                                                         qint64 size, std::optional<QString> owner);
    [[nodiscard]] static QCoro::Task<void> _chunked(std::shared_ptr<DesktopTransfer> record,
                                                    QString contentType, qint64 size);
    [[nodiscard]] static QCoro::Task<QString> _put(QString address,
                                                   std::shared_ptr<DesktopTransfer> record,
                                                   qint64 offset, qint64 length,
                                                   std::optional<QString> contentType,
                                                   qint64 total);
    [[nodiscard]] static QCoro::Task<QJsonObject> _json(QString address, QJsonObject body,
                                                        bool auth = true);
    [[nodiscard]] static QCoro::Task<void> _ensureFolder(QString remotePath,
                                                         std::optional<QString> owner);
    // The content type for a file name, "application/octet-stream" when unknown.
    [[nodiscard]] static QString _mime(const QString& name);
    // The signed-in request headers, with the engine's cookie.
    [[nodiscard]] static QList<std::pair<QByteArray, QByteArray>> _auth();
    // The client of the upload host's JSON calls (init, complete) and of the upload address.
    // The PUTs go through the transfer layer (transfers/curl_client.h), whose connections
    // all uploads share.
    [[nodiscard]] static QNetworkAccessManager* _jsonClient();

    // --- uploads kept across runs (upload_store.cpp) ---
    // From now on the queue keeps its waiting and running uploads (not those with an onDone:
    // their owner finds them again) in the file `path`, and the uploads an earlier run left
    // there are read: restoreUploads() queues them, and a file queued again for the same
    // drive key adopts its earlier multipart upload.
    static void useUploadStore(QString path);
    // The store of the application: "uploads.json" in the application support folder.
    [[nodiscard]] static QString defaultUploadStore();
    // Queues the uploads an earlier run left (files that still exist), in their order, as
    // waiting. Returns how many; later calls find none.
    static int restoreUploads();
    // Whether a file queued again continues its earlier multipart upload (true) or starts
    // over, forgetting it.
    static void setResumeStoredUploads(bool resume);
    // Stops every upload at the end of the process without forgetting it: the store keeps
    // them for the next start.
    static void suspendAll();
    // Forgets the uploads earlier runs left (sign-out), then cancels all.
    static void forgetStoredUploads();
    // Writes the store now, if one is in use.
    static void saveUploadStore();
    // The entries of the store at `path` as the next start reads them, in queue order.
    [[nodiscard]] static QJsonArray _readUploadStore(const QString& path);
    // A running upload changed what the store keeps of it (a confirmed part, a failure): the
    // change is written once the event loop runs again.
    static void _uploadStoreChanged();
    // Takes over the stored multipart upload of a new record's file and drive key.
    static void _adoptStoredUpload(DesktopTransfer& record);

    // --- upload speed limit, KB/s, 0 = none (desktop_queue.cpp) ---
    [[nodiscard]] static int uploadLimit();
    static QCoro::Task<void> setUploadLimit(int kbps);
    // Reads the stored limit; part of load().
    static void _loadUploadLimit();
    // Sets the limit for this process only, leaving the stored preference alone.
    static void _useUploadLimit(int kbps);
    // Completes when `bytes` more may be sent under the limit, shared by every upload.
    static QCoro::Task<void> _throttle(qint64 bytes);
    // The same charge without the wait: how many microseconds the sender must hold `bytes`
    // back before sending them (0: send now). A sender that holds them must not charge again.
    [[nodiscard]] static qint64 _throttleCharge(qint64 bytes);
    // The choices of the speed picker, in order, and the label of any limit value.
    [[nodiscard]] static QList<int> uploadLimitChoices();
    [[nodiscard]] static QString uploadLimitLabel(int kbps);

    // --- downloads: the byte transfer and the file manager (downloads.cpp) ---
    // Saves the body of `address` under a free variant of `name` in the download folder and
    // returns the saved file's path. Raises DownloadCancelled once `isCancelled` says so.
    [[nodiscard]] static QCoro::Task<QString>
    download(QString address, QString name, std::function<bool()> isCancelled,
             std::function<void(qint64 received, qint64 total)> progress);
    // The same, continuing the ".part" of `resume` when it has one (Range and If-Range; an
    // answer with the whole file starts it over). An interrupted download keeps its ".part"
    // and `resume` for the next call; cancelling deletes it.
    [[nodiscard]] static QCoro::Task<QString>
    download(QString address, QString name, std::function<bool()> isCancelled,
             std::function<void(qint64 received, qint64 total)> progress,
             std::shared_ptr<struct DownloadResume> resume);
    // Shows the file selected in the system's file manager.
    static void reveal(QString path);

    // --- self-update (desktop/desktop_update.cpp) ---
    // Downloads the installer at `url`, which must lie on the service origin, into the
    // update folder with its percent (or -1 while the size is unknown) in `progress`;
    // checks `sha256` when given, the installer's signature against the pinned certificate
    // and that its own version record names a newer build than the running one, starts it
    // silently and ends the process. It returns only by raising. A file that fails a check
    // is deleted and never started.
    static QCoro::Task<void> installUpdate(QString url, Observable<std::optional<int>>& progress,
                                           std::optional<QString> sha256 = std::nullopt);
    // What installUpdate asks of the system; an empty member keeps the system's own.
    struct UpdateHooks {
        std::function<installer_trust::Report(const QString& path)> verify;
        std::function<bool(const QString& program, const QStringList& arguments)> start;
        std::function<void()> quit;
    };
    static void _setUpdateHooks(UpdateHooks hooks);
    // Where the installer is saved ("pelloria-update" in the temporary folder).
    [[nodiscard]] static QString updateFolder();
    static void _setUpdateFolder(QString folder);
    // The certificate an installer must be signed with: build settings, unless a test put
    // another in place (none goes back to the build's).
    [[nodiscard]] static installer_trust::Pin signerPin();
    static void _setSignerPin(std::optional<installer_trust::Pin> pin);
};
