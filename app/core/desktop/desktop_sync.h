#pragma once

#include "observable.h"
#include "transfers/upload_conflicts.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

struct DesktopTransfer;

// A file of an auto-upload folder that is not backed up yet: queued, failed, or kept back
// by its folder's size limit. What the settings panel lists, with the reason.
struct BackupEntry {
    enum class State { Waiting, Uploading, Failed, TooLarge };
    QString key;    // the file key (DesktopSync::fileKey)
    QString folder; // the folder's `local`
    QString path;   // the local file
    State state = State::Waiting;
    qint64 size = 0; // known for a file too large
    QString reason; // why it failed, or the limit it is over; empty while waiting
    int pct = 0;    // while uploading

    [[nodiscard]] bool canRetry() const { return state == State::Failed; }
};

// One auto-upload folder: a local folder and the drive folder its new files go to.
struct SyncFolder {
    QString local;  // as chosen, without trailing slashes or backslashes
    QString remote; // drive folder key, without leading or trailing slashes
    // Held by the user: neither scanned nor uploaded until resumed.
    bool paused = false;
    // What stays at home, as BackupExclusions patterns (one per entry).
    QStringList exclude{};
    // Files larger than this many bytes stay at home and are listed as too large; 0: any size.
    qint64 maxBytes = 0;

    // Only what differs from a plain folder is written, so that a store of plain folders
    // reads the same in every version.
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const SyncFolder&, const SyncFolder&) = default;
};

// Backup of local folders: keeps the list of auto-upload folders, watches them, scans them
// after a quiet period and every ten minutes, and queues every file it has not uploaded
// before. What was uploaded is remembered by file key in a small JSON store, so an edited
// file is never uploaded twice; a renamed one is new. Static members only: one per process.
class DesktopSync {
public:
    DesktopSync() = delete;

    // Loads the store from the application support folder, starts the watches, the
    // periodic rescan and a first scan of every folder.
    static QCoro::Task<void> start();

    [[nodiscard]] static QList<SyncFolder> folders();
    // Raised by one whenever the folder list, the uploaded count or a scan's result changes.
    [[nodiscard]] static const Observable<int>& changes();
    [[nodiscard]] static int uploadedCount();
    // Set when a folder could not be watched whole because the system's limit of watches
    // was reached; empty otherwise. Those folders are covered by the periodic rescan only.
    [[nodiscard]] static QString watchNotice();

    // What a scan does with a file whose name its drive folder already holds (a file put
    // there from elsewhere, or backed up before this store began): kept beside it as
    // "name (1)" unless the user chose otherwise, so that a camera that starts its numbers
    // over never costs an earlier photo. Kept in the preferences.
    [[nodiscard]] static ConflictChoice onConflict();
    static void setOnConflict(ConflictChoice choice);

    // Backup held for every folder at once (the tray's "Pause backup"), on top of each
    // folder's own hold. Kept in the store. Holding takes the files still waiting out of the
    // upload queue (an upload already running ends as it would); resuming scans again.
    [[nodiscard]] static bool paused();
    static void setPaused(bool paused);
    static void setFolderPaused(const QString& local, bool paused);
    // Whether `folder` is held, by itself or by the hold on all.
    [[nodiscard]] static bool isHeld(const SyncFolder& folder);
    // A folder's exclusions and size limit. They apply from the next scan, which starts at
    // once; files still waiting that they now keep back leave the queue. Nothing on the
    // drive is touched.
    static void setFolderRules(const QString& local, QStringList exclude, qint64 maxBytes);

    // The files waiting, failed or too large, in queue order (too large ones last).
    [[nodiscard]] static QList<BackupEntry> pending();
    // Sends a failed file again (now, unless its folder is held); all of them for retryAll.
    static void retry(const QString& key);
    static void retryAll();

    static QCoro::Task<void> add(QString local, QString remote, bool uploadExisting);
    static QCoro::Task<void> remove(SyncFolder folder);
    static QCoro::Task<void> scan(SyncFolder folder);
    static QCoro::Task<void> scanAll();

    // Start with the system (the Run value on Windows, the autostart entry elsewhere);
    // the answer is what is really there.
    static QCoro::Task<bool> startsWithWindows();
    static QCoro::Task<void> setStartWithWindows(bool on);

    // --- the pieces, for the command line and the tests ---
    // The key a file is remembered by. On case-insensitive file systems (Windows) folder
    // and relative path are lower-cased, so that a store written there stays readable; on
    // case-sensitive ones the case is kept: Photo.jpg and photo.jpg are two files.
    [[nodiscard]] static QString fileKey(const SyncFolder& folder, const QString& path);
    [[nodiscard]] static QString _rel(const SyncFolder& folder, const QString& path);
    [[nodiscard]] static QString _remoteFolder(const SyncFolder& folder, const QString& path);
    [[nodiscard]] static bool _caseSensitive();
    // The backup walk's name rules: directories never entered, files never uploaded.
    [[nodiscard]] static bool _skipDirectory(const QString& name);
    [[nodiscard]] static bool _skipFile(const QString& name);
    // Every candidate file of a folder, depth first.
    [[nodiscard]] static QList<QFileInfo> _files(const QString& local);
    // Reads `storeFile` (missing or damaged: whatever could be read) and makes it the file
    // every save writes; starts nothing.
    static void _open(const QString& storeFile);
    // Starts the watches, the periodic rescan and a scan of all folders without waiting.
    static void _run();
    static void _setFolders(QList<SyncFolder> folders);
    static QCoro::Task<void> _save();
    // Writes the store now; false on failure (the data stays in memory).
    [[nodiscard]] static bool _saveNow();
    // Counts a key as uploaded and makes that last: one line appended to the store's
    // journal, and the store written whole every few hundred keys. False when neither
    // could be written (the key stays known in memory).
    [[nodiscard]] static bool _rememberDone(const QString& key);
    [[nodiscard]] static QString _storeFile();
    [[nodiscard]] static QStringList _doneKeys();
    // Counts a key as uploaded, as a finished upload does (without saving).
    static void _remember(const QString& key);
    // The records of the files queued and not yet uploaded, in queue order.
    [[nodiscard]] static std::vector<std::shared_ptr<DesktopTransfer>> _inFlight();
    // Shorter waits for tests: the quiet period after a change, the age a file must have,
    // the rescan period.
    static void _setTiming(std::chrono::milliseconds debounce, std::chrono::seconds minAge,
                           std::chrono::seconds rescan);
    // Forgets everything: folders, keys, watches, timers and the store file.
    static void _reset();
    // How many directories are watched now, over all folders.
    [[nodiscard]] static int _watchedDirectories();
};
