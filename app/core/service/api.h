#pragma once

#include "errors.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// A refusal of the service: any answer outside 200-299. Its text form is the message
// alone, because screens show it as is.
class ApiException : public PelloriaError {
public:
    ApiException(int status, const QString& message) : PelloriaError(message), status(status) {}
    int status;
};

// One file or folder of a drive (also of a public link). Folder keys end with "/"; the
// root folder is the empty prefix.
struct DriveItem {
    QString key;
    QString name;
    qint64 size = 0;
    std::optional<QDateTime> modified;
    bool isFolder = false;
    QString path;

    // The folder part of `path`, ending with "/", or empty for an item at the root.
    [[nodiscard]] QString parent() const;
    // The last segment of a key, without a folder's trailing "/".
    [[nodiscard]] static QString nameFromKey(QString key);
    // Reads one element of a listing; `nameRequired` is the stricter rule of search hits.
    [[nodiscard]] static DriveItem fromJson(const QJsonObject& o, bool nameRequired = false);
    // Folders first, then by lower-cased name, code unit by code unit.
    static void sort(QList<DriveItem>& items);
    friend bool operator==(const DriveItem&, const DriveItem&) = default;
};

struct Usage {
    qint64 used = 0;
    qint64 quota = 0;
};

struct Account {
    QString name;
    QString email;
};

// An import from a web address that the service is still fetching.
struct PendingImport {
    QString filename = QStringLiteral("Link");
    QString status;
    std::optional<QString> error;
    qint64 downloaded = 0;
    qint64 total = 0;

    [[nodiscard]] static PendingImport fromJson(const QJsonObject& o);
};

// A public link to a file or folder of the user's drive.
struct ShareLink {
    QString id;
    QString url; // the public address: serviceOrigin + "/s/" or "/sf/" + the token
    std::optional<QDateTime> expiresAt;
    bool enabled = true;
    qint64 views = 0;
    bool hasPassword = false;

    // Whether the expiry is set and lies before `now` (the current time by default).
    [[nodiscard]] bool expired(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    [[nodiscard]] static ShareLink fromJson(const QJsonObject& o);
    // A link record names a folder when its "targetType" is "folder" (missing: a file).
    [[nodiscard]] static bool isFolderRecord(const QJsonObject& o);
    friend bool operator==(const ShareLink&, const ShareLink&) = default;
};

// One of the user's links with what the links list shows beside it.
struct NamedShareLink {
    ShareLink link;
    QString name;
    bool isFolder = false;
};

// A person given direct access to an item, as viewer or editor; `hasAccount` is false
// while the invitation waits for that address to sign up.
struct Collaborator {
    QString id;
    QString granteeEmail;
    QString role; // lower case
    bool hasAccount = false;

    [[nodiscard]] static Collaborator fromJson(const QJsonObject& o, const QString& defaultRole);
};

// An item of another user that was shared with the signed-in user.
struct SharedWithMe {
    bool isFolder = false;
    QString folderPath;
    QString fileId;
    QString fileName;
    QString ownerId;
    QString ownerName;
    QString ownerEmail;
    QString role = QStringLiteral("viewer");
    std::optional<QDateTime> createdAt;

    // The owner's name, or the e-mail address when there is no name.
    [[nodiscard]] QString owner() const;
    // The folder's last path segment ("Folder" when none), or the file's name ("File").
    [[nodiscard]] QString name() const;
    [[nodiscard]] static SharedWithMe fromJson(const QJsonObject& o);
};

// The authenticated client of the service's REST interface: a small value that carries
// the session cookie (and, for copies acting in another user's shared folder, the owner)
// and sends every request through one envelope, `_call`, which fixes headers, body,
// time-out, decoding and the error a refusal raises.
//
// Coroutines here copy what they need before their first wait, so an Api may be
// destroyed while one of its requests is still under way.
class Api {
public:
    explicit Api(std::optional<QString> cookie = std::nullopt) : cookie(std::move(cookie)) {}

    std::optional<QString> cookie;
    std::optional<QString> ownerId;

    // A copy of this client that acts in the drive of `ownerId`.
    [[nodiscard]] Api asOwner(const QString& owner) const;

    // The envelope. `method` is GET, POST, PATCH or DELETE; `path` starts with "/" and may
    // carry a query. A given body (an empty object counts) is sent as JSON.
    [[nodiscard]] QCoro::Task<QJsonObject> _call(QString method, QString path,
                                                 std::optional<QJsonObject> body = std::nullopt) const;

    // An answer as it came: `_call` without the reading, for answers read another way.
    struct RawAnswer {
        int status = 0;
        QByteArray contentType;
        QByteArray body;
    };
    [[nodiscard]] QCoro::Task<RawAnswer> _send(QString method, QString path,
                                               std::optional<QJsonObject> body = std::nullopt) const;

    // What an answer means, read without the network: the decoded object of a 2xx (an
    // empty one when the body is no JSON object), else ApiException with the service's text.
    [[nodiscard]] static QJsonObject _answer(int status, const QByteArray& contentType, const QByteArray& body);

    // A listing or search answer read straight from its bytes, as `_answer` followed by
    // `_readList` or `_readSearch` reads it, only faster: listings can run to megabytes.
    [[nodiscard]] static QList<DriveItem> _listAnswer(int status, const QByteArray& contentType, const QByteArray& body);
    [[nodiscard]] static QList<DriveItem> _searchAnswer(int status, const QByteArray& contentType,
                                                        const QByteArray& body);

    // The object of an answer's body, decoded as `_answer` does; empty when it is no object.
    [[nodiscard]] static QJsonObject _decode(const QByteArray& contentType, const QByteArray& body);

    // The standard header set, in order.
    [[nodiscard]] static QList<std::pair<QByteArray, QByteArray>>
    _headers(const std::optional<QString>& cookie);

    // Routes every later request through "host:port" (or "[IPv6]:port"), or back through
    // the default proxy choice for nullopt. Requests under way finish on the client they
    // started on. Raises PelloriaError for an address of another form, and then keeps the
    // client as it was: a proxy that was asked for is never quietly skipped.
    static void useProxy(const std::optional<QString>& proxy);
    // The host (without brackets) and port of a proxy address; PelloriaError when it is
    // not exactly "host:port" or "[IPv6]:port" with a port from 1 to 65535.
    [[nodiscard]] static std::pair<QString, quint16> _proxyAddress(const QString& proxy);
    [[nodiscard]] static std::shared_ptr<QNetworkAccessManager> _client();

    // How long a response may take to begin. Fixed at 30 s; tests shorten it.
    [[nodiscard]] static std::chrono::milliseconds responseTimeout();
    static void setResponseTimeoutForTesting(std::chrono::milliseconds timeout);

    // The version file of the self-update (service/release.cpp): its JSON object, or none
    // for any failure (a status other than 200, a time-out, a network error, a body that
    // is not an object). Sent without the session cookie.
    [[nodiscard]] static QCoro::Task<std::optional<QJsonObject>> latestRelease();
    // The whole wait for the version file: 15 s; tests shorten it.
    [[nodiscard]] static std::chrono::milliseconds latestReleaseTimeout();
    static void setLatestReleaseTimeoutForTesting(std::chrono::milliseconds timeout);

    // --- drive operations ---
    [[nodiscard]] QCoro::Task<QList<DriveItem>> list(QString prefix) const;
    [[nodiscard]] QCoro::Task<QList<DriveItem>> search(QString query) const;
    [[nodiscard]] QCoro::Task<QJsonObject> createFolder(QString parent, QString name) const;
    [[nodiscard]] QCoro::Task<QJsonObject> rename(DriveItem item, QString newName) const;
    // The rename request with a destination in `folder` ("" for the root, else ending with
    // "/"): the item keeps its name and leaves its folder.
    [[nodiscard]] QCoro::Task<QJsonObject> move(DriveItem item, QString folder) const;
    [[nodiscard]] QCoro::Task<QJsonObject> trash(DriveItem item) const;
    // Files in batches of 100, then folders one by one; the number of items that failed.
    // Never raises.
    [[nodiscard]] QCoro::Task<int> trashMany(QList<DriveItem> items) const;
    [[nodiscard]] QCoro::Task<void> importUrl(QString url, QString folder, QString name) const;
    [[nodiscard]] QCoro::Task<QList<PendingImport>> pendingImports() const;
    [[nodiscard]] QCoro::Task<Usage> usage() const;
    [[nodiscard]] QCoro::Task<std::optional<Account>> account() const;
    [[nodiscard]] QCoro::Task<QString> downloadUrl(QString key) const;
    // Tells the service the session ends; never raises.
    [[nodiscard]] QCoro::Task<void> signOut() const;

    // --- sharing (api_sharing.cpp) ---
    // The item's public links, in the service's order.
    [[nodiscard]] QCoro::Task<QList<ShareLink>> shareLinks(DriveItem item) const;
    // Every link of the user, with its display name and whether it is a folder link.
    [[nodiscard]] QCoro::Task<QList<NamedShareLink>> allShareLinks() const;
    // `expiresIn` in seconds, 0 for never; the password only counts for folders.
    [[nodiscard]] QCoro::Task<ShareLink>
    createShareLink(DriveItem item, qint64 expiresIn, std::optional<QString> password) const;
    [[nodiscard]] QCoro::Task<QJsonObject> deleteShareLink(QString id) const;
    [[nodiscard]] QCoro::Task<QList<Collaborator>> collaborators(DriveItem item) const;
    // Invites every address with `role` ("viewer" or "editor"); the collaborations made.
    [[nodiscard]] QCoro::Task<QList<Collaborator>> invite(DriveItem item, QStringList emails,
                                                          QString role) const;
    [[nodiscard]] QCoro::Task<QJsonObject> setCollaboratorRole(QString id, QString role) const;
    [[nodiscard]] QCoro::Task<QJsonObject> removeCollaborator(QString id) const;
    [[nodiscard]] QCoro::Task<QList<SharedWithMe>> sharedWithMe() const;
    // The key as link records name a folder: a trailing "/", no leading ones.
    [[nodiscard]] static QString _folderPath(const DriveItem& item);
    // --- readers of the drive operations' answers (TypeError for a member of a wrong type) ---
    [[nodiscard]] static QList<DriveItem> _readList(const QJsonObject& answer); // sorted
    [[nodiscard]] static QList<DriveItem> _readSearch(const QJsonObject& answer);
    // The "data" list as items, in the service's order; `nameRequired` for search hits.
    [[nodiscard]] static QList<DriveItem> _readItems(const QJsonObject& answer, bool nameRequired);
    // The message for a listed element that is not an object.
    [[nodiscard]] static QString _notAnItem();
    [[nodiscard]] static QList<PendingImport> _readImports(const QJsonObject& answer);
    [[nodiscard]] static Usage _readUsage(const QJsonObject& answer);
    [[nodiscard]] static std::optional<Account> _readAccount(const QJsonObject& answer);
    [[nodiscard]] static QString _readDownloadUrl(const QJsonObject& answer);
    // --- readers of the sharing answers ---
    // The links of `item` among all the user's links.
    [[nodiscard]] static QList<ShareLink> _readShareLinks(const QJsonObject& answer, const DriveItem& item);
    [[nodiscard]] static QList<NamedShareLink> _readAllShareLinks(const QJsonObject& answer);
    [[nodiscard]] static ShareLink _readCreatedShareLink(const QJsonObject& answer);
    // `defaultRole` for a record that names none (an invitation's answer: the role asked).
    [[nodiscard]] static QList<Collaborator> _readCollaborators(const QJsonObject& answer,
                                                                const QString& defaultRole);
    [[nodiscard]] static QList<SharedWithMe> _readSharedWithMe(const QJsonObject& answer);

    // --- encodings ---
    // Form encoding of a query component: unreserved bytes stay, space becomes "+".
    [[nodiscard]] static QString _query(const QString& text);
    // Percent-encoding of one path component (also keeps ! * ' ( )).
    [[nodiscard]] static QString _component(const QString& text);
    // Each "/"-separated segment of a key percent-encoded as a component.
    [[nodiscard]] static QString _seg(const QString& key);
    // The name an import takes when the user gave none.
    [[nodiscard]] static QString _importName(const QString& url, const QString& name);

protected:
    // Where download addresses come from for a client that does not reach them through the
    // drive (a public link's). Copies keep it, also when they are taken as a plain Api, so
    // the viewer and the downloads ask the link for addresses of the link's files.
    std::function<QCoro::Task<QString>(QString)> _addressSource;
};
