/*
 * Answers the screens' engine calls from two sources. Transfer and session calls are passed to
 * Desktop, and their status is built directly from the queue's records. Backup, WhatsApp and
 * notification calls go over a method channel, and the status maps they return are read as JSON,
 * with TypeError for an answer of the wrong shape. Both routes fill the same EngineStatus and
 * parse state text with the same function, so screens can treat the results alike. The one piece
 * of state held here is the update progress, which installUpdate hands to Desktop and callers
 * reach through updateProgress.
 */
#include "engine.h"

#include "desktop/installer.h"
#include "errors.h"
#include "service/session.h"
#include "transfers/upload_limit.h"
#include "transfers/upload_queue.h"
#include "transfers/upload_store.h"
#include "transfers/desktop_transfer.h"
#include "service/json_read.h"
#include "method_channel.h"

#include <QJsonArray>
#include <QJsonValue>

using namespace Qt::StringLiterals;
namespace jr = json_read;

namespace {

// Zero and negative times count as "never" and give none, so a stored 0 doesn't show up as a date
// in 1970; 1000 gives one second after the epoch, in local time.
std::optional<QDateTime> fromMillis(const QJsonObject& m, QLatin1StringView key) {
    const auto ms = jr::optionalInteger(m.value(key), key);
    if (!ms || *ms < 1) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms).toLocalTime();
}

// A status map that must be there; the channel answered null or something else.
QJsonObject requiredMap(const QVariant& v, const char* method) {
    if (!v.isValid() || v.isNull())
        throw TypeError(u"The engine gave no status for %1"_s.arg(QLatin1StringView(method)));
    // A variant map converts to a JSON object and passes; a list, text or number converts to
    // another kind of value and is refused below.
    const QJsonValue j = QJsonValue::fromVariant(v);
    if (!j.isObject()) throw TypeError(u"The engine gave no status for %1"_s.arg(QLatin1StringView(method)));
    return j.toObject();
}

// For calls that may answer without a status: null becomes an empty object, while an answer that
// is there but isn't a map still throws through requiredMap.
QJsonObject optionalMap(const QVariant& v, const char* method) {
    if (!v.isValid() || v.isNull()) return {};
    return requiredMap(v, method);
}

// Each call makes a new channel. In `co_await channel().invokeMethod(...)` the temporary lives
// until the whole expression ends, so it is still there when the answer arrives.
MethodChannel channel() { return MethodChannel(QString::fromLatin1(Engine::channelName)); }

} // namespace

// The match is exact and case-sensitive, so "running" gives Other. Empty text is tested first
// because it would otherwise fall through to Other as well.
UploadState parseUploadState(QStringView state) {
    if (state.isEmpty()) return UploadState::None;
    if (state == "ENQUEUED"_L1) return UploadState::Enqueued;
    if (state == "RUNNING"_L1) return UploadState::Running;
    if (state == "BLOCKED"_L1) return UploadState::Blocked;
    if (state == "SUCCEEDED"_L1) return UploadState::Succeeded;
    if (state == "FAILED"_L1) return UploadState::Failed;
    if (state == "PAUSED"_L1) return UploadState::Paused;
    return UploadState::Other;
}

Transfer Transfer::fromMap(const QJsonObject& m) {
    Transfer t;
    // "id" may be any value; only text and numbers make a key.
    const QJsonValue id = m.value("id"_L1);
    // Seventeen significant digits are enough to tell any two doubles apart, so different numeric
    // ids never share a key; 42 becomes "42". A boolean, list or object leaves the id empty.
    if (id.isString())
        t.id = id.toString();
    else if (id.isDouble())
        t.id = QString::number(id.toDouble(), 'g', 17);
    t.name = jr::text(m, "name"_L1, u"Upload"_s);
    t.state = jr::text(m, "state"_L1);
    t.phase = parseUploadState(t.state);
    // The clamp works on 64 bits before the cast to int. In the other order 4294967297 would wrap
    // to 1 instead of ending at 100.
    t.pct = static_cast<int>(std::clamp<qint64>(jr::integer(m, "pct"_L1), 0, 100));
    t.size = std::max<qint64>(0, jr::integer(m, "size"_L1));
    t.sent = std::max<qint64>(0, jr::integer(m, "sent"_L1));
    t.speed = std::max<qint64>(0, jr::integer(m, "speed"_L1));
    // Set only when the map holds a number, so that an unknown time stays none and can't be
    // mistaken for zero seconds left.
    if (m.value("left"_L1).isDouble()) t.left = std::max<qint64>(0, jr::integer(m, "left"_L1));
    t.error = jr::text(m, "error"_L1);
    return t;
}

// Here and in EngineStatus::fromMap, the reader follows the flag's default in the struct:
// exactlyTrue for flags that start false, notExactlyFalse for flags that start true. Keep the pair
// in step when a default changes.
WhatsAppStatus WhatsAppStatus::fromMap(const QJsonObject& m) {
    WhatsAppStatus w;
    w.enabled = jr::exactlyTrue(m, "enabled"_L1);
    w.includeMedia = jr::notExactlyFalse(m, "includeMedia"_L1);
    w.lastChatBackup = fromMillis(m, "lastChatBackup"_L1);
    w.lastScan = fromMillis(m, "lastScan"_L1);
    w.mediaFiles = jr::integer(m, "mediaFiles"_L1);
    const QJsonValue problem = m.value("problem"_L1);
    // Left as none when the member is absent, which keeps "no problem reported" distinct from a
    // problem with empty text.
    if (!jr::isAbsent(problem)) w.problem = jr::text(m, "problem"_L1);
    return w;
}

EngineStatus EngineStatus::fromMap(const QJsonObject& m) {
    EngineStatus s;
    s.platform = jr::text(m, "platform"_L1);
    s.backupEnabled = jr::exactlyTrue(m, "backupEnabled"_L1);
    s.wifiOnly = jr::notExactlyFalse(m, "wifiOnly"_L1);
    s.uploadLimit = jr::integer(m, "uploadLimit"_L1);
    s.folder = jr::text(m, "folder"_L1, u"PhoneStorage"_s);
    s.monthSubfolders = jr::notExactlyFalse(m, "monthSubfolders"_L1);
    s.includeVideos = jr::notExactlyFalse(m, "includeVideos"_L1);
    const QJsonObject notify = jr::object(m, "notify"_L1);
    // Only these three keys are read, the same ones the struct starts with, so the map holds
    // exactly these entries whatever else "notify" contains.
    for (const char* key : {"backup", "complete", "failed"})
        s.notify[QString::fromLatin1(key)] = jr::notExactlyFalse(notify, QLatin1StringView(key));
    s.notificationsAllowed = jr::notExactlyFalse(m, "notificationsAllowed"_L1);
    s.backedUp = jr::integer(m, "backedUp"_L1);
    for (const QJsonValue& v : jr::array(m, "transfers"_L1)) {
        // One bad entry rejects the whole status; the list is never returned with rows silently
        // dropped.
        if (!v.isObject()) throw TypeError(u"Unexpected status: a transfer is not an object"_s);
        s.transfers << Transfer::fromMap(v.toObject());
    }
    s.whatsApp = WhatsAppStatus::fromMap(jr::object(m, "whatsApp"_L1));
    (void)jr::text(m, "defaultFolder"_L1);
    // Checked for its type but not stored: an absent value or a boolean passes, while 1 or "yes"
    // raises TypeError.
    const QJsonValue photoAccess = m.value("photoAccess"_L1);
    if (!jr::isAbsent(photoAccess) && !photoAccess.isBool())
        throw TypeError(u"Unexpected status: \"photoAccess\" is not a boolean"_s);
    return s;
}

// Chosen when compiling. These names must stay among those isDesktopPlatform accepts.
QString Engine::_platformName() {
#if defined(Q_OS_WIN)
    return u"windows"_s;
#elif defined(Q_OS_MACOS)
    return u"macos"_s;
#else
    return u"linux"_s;
#endif
}

bool Engine::isDesktopPlatform(const QString& platform) {
    return platform == "windows"_L1 || platform == "linux"_L1 || platform == "macos"_L1;
}

// The same status EngineStatus::fromMap reads from the map of platform, upload limit and
// visible rows (Desktop::_visibleRows), built straight from the queue's records: the screens
// in this process poll it every two seconds, and a round trip through JSON for every
// listed upload would cost more than the rows themselves.
EngineStatus Engine::_desktopStatus() {
    // Members not assigned below, such as the backup switches, folder and WhatsApp status, keep
    // their struct defaults.
    EngineStatus s;
    s.platform = _platformName();
    s.uploadLimit = Desktop::uploadLimit();
    // Finished uploads too: they stay listed until "Clear finished".
    const QList<std::shared_ptr<DesktopTransfer>> records = Desktop::transfers();
    s.transfers.reserve(records.size());
    for (const auto& r : records) {
        Transfer t;
        t.id = r->id;
        t.name = r->name;
        t.state = r->state;
        t.phase = parseUploadState(r->state);
        t.pct = std::clamp(r->pct, 0, 100);
        t.size = r->size;
        t.sent = r->sent;
        t.speed = qint64(r->meter.speed);
        // Only a running upload gets an estimate, made from the bytes still to send: with size
        // 1000 and sent 400 the meter is asked about 600. In any other state the time left stays
        // none.
        if (r->state == "RUNNING"_L1) t.left = r->meter.left(r->size - r->sent);
        // An error held by a record in any other state isn't passed on, so only failed rows carry
        // one.
        if (r->state == "FAILED"_L1) t.error = r->error;
        s.transfers << std::move(t);
    }
    return s;
}

QCoro::Task<EngineStatus> Engine::status() { co_return _desktopStatus(); }

QCoro::Task<EngineStatus> Engine::setSettings(QJsonObject settings) {
    // "uploadLimit" is the one setting read here; other keys are ignored. A missing key gives an
    // invalid variant and 2.5 gives a double, so neither passes the type test. The value is
    // clamped to the int range before the cast: 3000000000 is set as 2147483647, where a bare cast
    // would make it negative.
    const QVariant limit = settings.value("uploadLimit"_L1).toVariant();
    // Only a whole number is a limit; a fraction or text leaves the limit as it is.
    if (limit.typeId() == QMetaType::LongLong || limit.typeId() == QMetaType::Int)
        if (!Desktop::uploadLimit.set(static_cast<int>(std::clamp<qlonglong>(limit.toLongLong(), INT_MIN, INT_MAX))))
            throw PelloriaError(u"Couldn't save the upload limit"_s);
    co_return _desktopStatus();
}

QCoro::Task<std::optional<QString>> Engine::syncSession() { return Desktop::syncSession(); }
QCoro::Task<void> Engine::signOut() {
    // The next user must not continue this one's uploads.
    Desktop::forgetStoredUploads();
    co_await Desktop::signOut();
}
QCoro::Task<std::optional<QString>> Engine::initialLink() { co_return std::nullopt; }
QCoro::Task<std::optional<QString>> Engine::proxy() { co_return std::nullopt; }
QCoro::Task<bool> Engine::openLinksInApp() { co_return false; }
// Desktop gets a reference to the shared progress value. It is a static, so it outlives the
// returned task.
QCoro::Task<void> Engine::installUpdate(QString url, std::optional<QString> sha256) {
    return Desktop::installUpdate(std::move(url), updateProgress(), std::move(sha256));
}
QCoro::Task<int> Engine::pickAndUpload(QString folder, std::optional<QString> owner,
                                       std::shared_ptr<UploadConflicts> conflicts) {
    return Desktop::pickAndUpload(std::move(folder), std::move(owner), std::move(conflicts));
}
QCoro::Task<int> Engine::pickFolderAndUpload(QString folder, std::optional<QString> owner,
                                             std::shared_ptr<UploadConflicts> conflicts) {
    return Desktop::pickFolderAndUpload(std::move(folder), std::move(owner), std::move(conflicts));
}
void Engine::cancelAll() { Desktop::cancelAll(); }
bool Engine::cancel(const QString& id) { return Desktop::cancel(id); }
bool Engine::retry(const QString& id) { return Desktop::retry(id); }
void Engine::pauseAll() { Desktop::pauseAll(); }
void Engine::resumeAll() { Desktop::resumeAll(); }
void Engine::clearFinished() { Desktop::clearFinished(); }
std::pair<int, qint64> Engine::unfinishedUploads() {
    const Desktop::UploadLoss loss = Desktop::unfinishedUploads();
    return {loss.files, loss.bytes};
}

QCoro::Task<void> Engine::openNotificationSettings() {
    co_await channel().invokeMethod(u"openNotificationSettings"_s);
}

QCoro::Task<EngineStatus> Engine::whatsAppNow() {
    const QVariant answer = co_await channel().invokeMethod(u"whatsAppNow"_s);
    co_return EngineStatus::fromMap(requiredMap(answer, "whatsAppNow"));
}

// A refusal comes back as text beside the status rather than as an exception. Unlike whatsAppNow,
// whose answer is itself the status, this answer nests it under "status", and a missing one isn't
// replaced by defaults.
QCoro::Task<std::pair<std::optional<QString>, EngineStatus>> Engine::enableWhatsApp() {
    const QVariant answer = co_await channel().invokeMethod(u"enableWhatsApp"_s);
    const QJsonObject m = requiredMap(answer, "enableWhatsApp");
    std::optional<QString> error;
    if (!jr::isAbsent(m.value("error"_L1))) error = jr::text(m, "error"_L1);
    co_return std::pair{error, EngineStatus::fromMap(jr::requiredObject(m, "status"_L1))};
}

QCoro::Task<EngineStatus> Engine::disableWhatsApp() {
    const QVariant answer = co_await channel().invokeMethod(u"disableWhatsApp"_s);
    co_return EngineStatus::fromMap(requiredMap(answer, "disableWhatsApp"));
}

QCoro::Task<EngineStatus> Engine::enableBackup(bool includeExisting, bool wifiOnly) {
    const QVariantMap args{{u"wifiOnly"_s, wifiOnly}, {u"includeExisting"_s, includeExisting}};
    const QVariant answer = co_await channel().invokeMethod(u"enableBackup"_s, args);
    co_return EngineStatus::fromMap(optionalMap(answer, "enableBackup"));
}

QCoro::Task<EngineStatus> Engine::disableBackup() {
    const QVariant answer = co_await channel().invokeMethod(u"disableBackup"_s);
    co_return EngineStatus::fromMap(optionalMap(answer, "disableBackup"));
}

// A channel error is recognised by its dynamic type, and its code stands in only when it has no
// message at all; an empty message is returned empty.
QString Engine::reason(const std::exception& error) {
    QString text;
    if (const auto* channelError = dynamic_cast<const ChannelException*>(&error))
        text = channelError->channelMessage.value_or(channelError->code);
    else
        text = QString::fromUtf8(error.what());
    // Text of exactly 120 characters stays whole; 121 become the first 120 plus the ellipsis.
    if (text.size() > 120) text = text.left(120) + QChar(0x2026);
    return text;
}

// Rethrowing is how the type behind the pointer is recovered. The pointer must hold an exception,
// since rethrowing a null one is undefined. Anything not derived from std::exception has no text
// to read and gets the general sentence.
QString Engine::reason(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return reason(e);
    } catch (...) {
        return u"Something went wrong"_s;
    }
}

// Created on the first call and shared by the whole process, so every caller observes the same
// download.
Observable<std::optional<int>>& Engine::updateProgress() {
    static Observable<std::optional<int>> progress;
    return progress;
}
