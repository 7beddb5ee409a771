#pragma once

#include "observable.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

class UploadConflicts;

// Where an upload stands, read once from the state text of a status row so that screens
// compare values instead of spellings. A state this client does not know stays `Other`,
// its text kept beside it for display.
enum class UploadState { None, Enqueued, Running, Blocked, Succeeded, Failed, Paused, Other };
// "" gives None, "ENQUEUED" Enqueued, "RUNNING" Running, "BLOCKED" Blocked, "SUCCEEDED"
// Succeeded, "FAILED" Failed, "PAUSED" Paused; any other text Other.
[[nodiscard]] UploadState parseUploadState(QStringView state);

// One row of the transfers list.
struct Transfer {
    // The row's key in the queue, stable while the upload is listed (a number becomes its
    // decimal text); empty when the status gave none.
    QString id;
    QString name = QStringLiteral("Upload");
    QString state;
    UploadState phase = UploadState::None; // `state`, parsed
    int pct = 0;
    // The desktop queue's own members: the file's size and the bytes confirmed, the smoothed
    // speed in bytes per second and the seconds left once known, and why it failed.
    qint64 size = 0;
    qint64 sent = 0;
    qint64 speed = 0;
    std::optional<qint64> left;
    QString error;
    [[nodiscard]] static Transfer fromMap(const QJsonObject& m);
    [[nodiscard]] bool operator==(const Transfer&) const = default;
};

// The phone engine's WhatsApp backup status; a desktop status carries its defaults.
struct WhatsAppStatus {
    bool enabled = false;
    bool includeMedia = true;
    std::optional<QDateTime> lastChatBackup;
    std::optional<QDateTime> lastScan;
    qint64 mediaFiles = 0;
    std::optional<QString> problem;
    [[nodiscard]] static WhatsAppStatus fromMap(const QJsonObject& m);
};

// The status snapshot the transfers and settings screens show.
struct EngineStatus {
    QString platform;
    bool backupEnabled = false;
    bool wifiOnly = true;
    qint64 uploadLimit = 0;
    QString folder = QStringLiteral("PhoneStorage");
    bool monthSubfolders = true;
    bool includeVideos = true;
    QMap<QString, bool> notify{{QStringLiteral("backup"), true},
                               {QStringLiteral("complete"), true},
                               {QStringLiteral("failed"), true}};
    bool notificationsAllowed = true;
    qint64 backedUp = 0;
    QList<Transfer> transfers;
    WhatsAppStatus whatsApp;

    // Raises TypeError for a member of the wrong type.
    [[nodiscard]] static EngineStatus fromMap(const QJsonObject& m);
};

// The one door from screens to the transfer engine and the platform's background
// features. On the desktop every operation is answered by Desktop; the phone-only ones go
// through the "org.pelloria/engine" channel, which has no native side here.
class Engine {
public:
    Engine() = delete;

    static QCoro::Task<EngineStatus> status();
    static QCoro::Task<EngineStatus> setSettings(QJsonObject settings);
    static QCoro::Task<std::optional<QString>> syncSession();
    static QCoro::Task<void> signOut();
    static QCoro::Task<std::optional<QString>> initialLink();
    static QCoro::Task<std::optional<QString>> proxy();
    static QCoro::Task<bool> openLinksInApp();
    // The installer at `url`, checked against `sha256` when the version file gave one.
    static QCoro::Task<void> installUpdate(QString url, std::optional<QString> sha256 = std::nullopt);
    // With `conflicts`, files whose names the folder holds are settled by it first.
    static QCoro::Task<int> pickAndUpload(QString folder, std::optional<QString> owner = std::nullopt,
                                          std::shared_ptr<UploadConflicts> conflicts = nullptr);
    static QCoro::Task<int> pickFolderAndUpload(QString folder,
                                                std::optional<QString> owner = std::nullopt,
                                                std::shared_ptr<UploadConflicts> conflicts = nullptr);
    static void cancelAll();
    // One upload by its status row's id: cancel it, or try a failed one again.
    static bool cancel(const QString& id);
    static bool retry(const QString& id);
    // Every upload: pause the waiting and running ones, resume the paused ones.
    static void pauseAll();
    static void resumeAll();
    // Takes the finished uploads off the status.
    static void clearFinished();
    // What cancelling all would lose: how many files are not stored yet, and their bytes.
    [[nodiscard]] static std::pair<int, qint64> unfinishedUploads();

    // --- phone features, over the method channel ---
    static QCoro::Task<void> openNotificationSettings();
    static QCoro::Task<EngineStatus> whatsAppNow();
    static QCoro::Task<std::pair<std::optional<QString>, EngineStatus>> enableWhatsApp();
    static QCoro::Task<EngineStatus> disableWhatsApp();
    static QCoro::Task<EngineStatus> enableBackup(bool includeExisting, bool wifiOnly);
    static QCoro::Task<EngineStatus> disableBackup();

    // The short text of an error: a channel error's message (or its code), any other
    // error's text; cut to 120 characters plus "…".
    [[nodiscard]] static QString reason(const std::exception& error);
    [[nodiscard]] static QString reason(std::exception_ptr error);

    // Progress of the self-update download, none when idle.
    [[nodiscard]] static Observable<std::optional<int>>& updateProgress();

    [[nodiscard]] static EngineStatus _desktopStatus();
    // The running desktop system as the status names it: "windows", "linux" or "macos".
    [[nodiscard]] static QString _platformName();
    // Screens treat every desktop system the way the status treats "windows".
    [[nodiscard]] static bool isDesktopPlatform(const QString& platform);

    static constexpr const char* channelName = "org.pelloria/engine";
};
