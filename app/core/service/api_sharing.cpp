// Sharing: public links, collaborations and the items others shared with the user.
#include "service/api.h"

#include "net/config.h"
#include "service/json_read.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;
namespace jr = json_read;

namespace {

// The elements of an array of records, each of which must be an object.
QList<QJsonObject> records(const QJsonArray& array, const char* what) {
    // One element that isn't an object throws, so the whole list is given up rather than returned
    // with a gap.
    QList<QJsonObject> out;
    out.reserve(array.size());
    for (const QJsonValue& v : array) {
        if (!v.isObject())
            throw TypeError(u"Unexpected answer: %1 is not an object"_s.arg(QLatin1StringView(what)));
        out << v.toObject();
    }
    return out;
}

// A missing or null "data" reads as an empty list, so the callers then report no links; a "data"
// of another type raises TypeError.
QList<QJsonObject> linkRecords(const QJsonObject& answer) {
    return records(jr::array(answer, "data"_L1), "a link");
}

// The list sits one level deeper than for links. When "data" is missing, object() hands an empty
// object to array(), which in turn gives an empty list.
QList<QJsonObject> collaborationRecords(const QJsonObject& answer) {
    return records(jr::array(jr::object(answer, "data"_L1), "collaborations"_L1),
                   "a collaboration");
}

// The member under its snake-case name, else its camel-case name, as text.
std::optional<QString> either(const QJsonObject& o, QLatin1StringView snake,
                              QLatin1StringView camel) {
    // An empty text under the snake-case name still wins; only a missing or null member falls
    // through to the camel-case one.
    if (auto v = jr::anyAsText(o, snake)) return v;
    return jr::anyAsText(o, camel);
}

QString withTrailingSlash(QString key) {
    if (!key.endsWith(u'/')) key += u'/';
    return key;
}

// Trailing slashes go first, or a folder path would end in an empty segment: "a/b/" gives "b".
// Without any slash lastIndexOf is -1, so mid(0) returns the text whole.
QString lastSegment(QString path) {
    while (path.endsWith(u'/')) path.chop(1);
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

// ---------------------------------------------------------------- records

bool ShareLink::expired(const QDateTime& now) const {
    // A link without an expiry time never expires, and one that ends exactly at `now` still counts
    // as valid because the comparison is strict.
    return expiresAt && *expiresAt < now;
}

// A record without "targetType" counts as a file. The address, the filter in _readShareLinks and
// the flag in _readAllShareLinks all rest on this one test, so they can't disagree.
bool ShareLink::isFolderRecord(const QJsonObject& o) {
    return jr::anyAsText(o, "targetType"_L1).value_or(u"file"_s) == "folder"_L1;
}

ShareLink ShareLink::fromJson(const QJsonObject& o) {
    ShareLink l;
    l.id = jr::anyAsText(o, "id"_L1).value_or(QString());
    // The address is put together here from the token: "abc" becomes the service origin plus
    // "/sf/abc" for a folder and "/s/abc" for a file.
    l.url = config::serviceOrigin() + (isFolderRecord(o) ? u"/sf/"_s : u"/s/"_s) +
            jr::anyAsText(o, "token"_L1).value_or(QString());
    l.expiresAt = jr::date(o, "expiresAt"_L1);
    // Only an explicit false switches a link off, so a record without the member reads as enabled;
    // hasPassword goes the other way and needs an explicit true.
    l.enabled = jr::notExactlyFalse(o, "enabled"_L1);
    l.views = jr::integer(o, "views"_L1);
    l.hasPassword = jr::exactlyTrue(o, "hasPassword"_L1);
    return l;
}

Collaborator Collaborator::fromJson(const QJsonObject& o, const QString& defaultRole) {
    Collaborator c;
    c.id = jr::anyAsText(o, "id"_L1).value_or(QString());
    c.granteeEmail = either(o, "grantee_email"_L1, "granteeEmail"_L1).value_or(QString());
    // The default stands in only for a missing or null role; a role that isn't text raises
    // TypeError. Lower case makes "Editor" and "editor" the same role.
    c.role = jr::text(o, "role"_L1, defaultRole).toLower();
    // Only the presence of the id matters, and its value isn't kept: any value but null, under
    // either spelling, marks the grantee as having an account.
    QJsonValue grantee = o.value("grantee_id"_L1);
    if (jr::isAbsent(grantee)) grantee = o.value("granteeId"_L1);
    c.hasAccount = !jr::isAbsent(grantee);
    return c;
}

QString SharedWithMe::owner() const {
    return ownerName.isEmpty() ? ownerEmail : ownerName;
}

QString SharedWithMe::name() const {
    if (isFolder) {
        // "a/b/" shows as "b"; a path with no segment left, such as "" or "/", falls back to the
        // general word.
        const QString segment = lastSegment(folderPath);
        return segment.isEmpty() ? u"Folder"_s : segment;
    }
    return fileName.isEmpty() ? u"File"_s : fileName;
}

SharedWithMe SharedWithMe::fromJson(const QJsonObject& o) {
    SharedWithMe s;
    // An empty optional equals no text, so a record without a target type is taken as a file.
    s.isFolder = either(o, "target_type"_L1, "targetType"_L1) == u"folder"_s;
    s.folderPath = either(o, "folder_path"_L1, "folderPath"_L1).value_or(QString());
    s.fileId = either(o, "file_id"_L1, "fileId"_L1).value_or(QString());
    s.fileName = either(o, "file_name"_L1, "fileName"_L1).value_or(QString());
    s.ownerId = either(o, "owner_id"_L1, "ownerId"_L1).value_or(QString());
    s.ownerName = either(o, "owner_name"_L1, "ownerName"_L1).value_or(QString());
    s.ownerEmail = either(o, "owner_email"_L1, "ownerEmail"_L1).value_or(QString());
    // Unlike in Collaborator::fromJson, a role of another type is turned into text here instead of
    // raising TypeError.
    s.role = jr::anyAsText(o, "role"_L1).value_or(u"viewer"_s).toLower();
    // A date that is missing or can't be parsed leaves createdAt empty and doesn't cost the
    // record.
    const auto created = either(o, "created_at"_L1, "createdAt"_L1);
    s.createdAt = created ? jr::parseIsoDate(*created) : std::nullopt;
    return s;
}

// ---------------------------------------------------------------- operations

QString Api::_folderPath(const DriveItem& item) {
    // The slash is added at the end before those at the start are dropped, so an empty key becomes
    // "/" and then "" again, while "/a/b" becomes "a/b/".
    QString path = withTrailingSlash(item.key);
    while (path.startsWith(u'/')) path.remove(0, 1);
    return path;
}

// The request doesn't name the item: the answer is filtered afterwards. `item` is taken by value
// because the coroutine still needs it after the wait, when a caller's reference might be gone.
QCoro::Task<QList<ShareLink>> Api::shareLinks(DriveItem item) const {
    const QJsonObject answer = co_await _call(u"GET"_s, u"/api/share"_s);
    co_return _readShareLinks(answer, item);
}

QList<ShareLink> Api::_readShareLinks(const QJsonObject& answer, const DriveItem& item) {
    const QString folderPath = _folderPath(item);
    QList<ShareLink> out;
    for (const QJsonObject& o : linkRecords(answer)) {
        if (ShareLink::isFolderRecord(o) != item.isFolder) continue;
        // A folder is matched by its normalised path, a file by its exact key. A record that lacks
        // the member gives an empty optional and so matches nothing.
        const bool mine = item.isFolder ? jr::anyAsText(o, "folderPath"_L1) == folderPath
                                        : jr::anyAsText(o, "fileKey"_L1) == item.key;
        if (mine) out << ShareLink::fromJson(o);
    }
    return out;
}

QCoro::Task<QList<NamedShareLink>> Api::allShareLinks() const {
    const QJsonObject answer = co_await _call(u"GET"_s, u"/api/share"_s);
    co_return _readAllShareLinks(answer);
}

QList<NamedShareLink> Api::_readAllShareLinks(const QJsonObject& answer) {
    QList<NamedShareLink> out;
    for (const QJsonObject& o : linkRecords(answer)) {
        QString name = jr::anyAsText(o, "fileName"_L1).value_or(QString());
        // Without a file name the last segment of the folder path is shown, or that of the file
        // key when there is no path: "docs/a.txt" gives "a.txt".
        if (name.isEmpty()) {
            const auto path = jr::anyAsText(o, "folderPath"_L1);
            name = lastSegment(path ? *path : jr::anyAsText(o, "fileKey"_L1).value_or(QString()));
        }
        out << NamedShareLink{ShareLink::fromJson(o), name, ShareLink::isFolderRecord(o)};
    }
    return out;
}

QCoro::Task<ShareLink> Api::createShareLink(DriveItem item, qint64 expiresIn,
                                            std::optional<QString> password) const {
    QJsonObject body{{"targetType"_L1, item.isFolder ? u"folder"_s : u"file"_s}};
    if (item.isFolder) {
        body.insert("folderPath"_L1, item.key);
        body.insert("folderName"_L1, item.name);
        // An empty password counts as none and is left out of the body.
        if (password && !password->isEmpty()) body.insert("password"_L1, *password);
    } else {
        body.insert("fileKey"_L1, item.key);
        body.insert("fileName"_L1, item.name);
    }
    // Zero or a negative value means no expiry is asked for: the member is left out rather than
    // sent as 0.
    if (expiresIn > 0) body.insert("expiresIn"_L1, expiresIn);
    const QJsonObject answer = co_await _call(u"POST"_s, u"/api/share"_s, body);
    co_return _readCreatedShareLink(answer);
}

ShareLink Api::_readCreatedShareLink(const QJsonObject& answer) {
    // "data" is required here, since an answer without it would otherwise turn into a link with a
    // blank id and token.
    return ShareLink::fromJson(jr::requiredObject(answer, "data"_L1));
}

QCoro::Task<QJsonObject> Api::deleteShareLink(QString id) const {
    co_return co_await _call(u"DELETE"_s, u"/api/share?id="_s + _query(id));
}

QCoro::Task<QList<Collaborator>> Api::collaborators(DriveItem item) const {
    // Only a folder's path gets the closing slash, so "a/b" is asked for as "a/b/"; a file's key
    // is sent as its id. Both pass through _query before they join the address.
    const QString query =
        item.isFolder ? u"target_type=folder&folder_path="_s + _query(withTrailingSlash(item.key))
                      : u"target_type=file&file_id="_s + _query(item.key);
    const QJsonObject answer = co_await _call(u"GET"_s, u"/api/collaborations?"_s + query);
    co_return _readCollaborators(answer, u"viewer"_s);
}

QList<Collaborator> Api::_readCollaborators(const QJsonObject& answer, const QString& defaultRole) {
    QList<Collaborator> out;
    for (const QJsonObject& o : collaborationRecords(answer))
        out << Collaborator::fromJson(o, defaultRole);
    return out;
}

QCoro::Task<QList<Collaborator>> Api::invite(DriveItem item, QStringList emails,
                                             QString role) const {
    QJsonObject body{{"emails"_L1, QJsonArray::fromStringList(emails)},
                     {"target_type"_L1, item.isFolder ? u"folder"_s : u"file"_s},
                     {"role"_L1, role}};
    if (item.isFolder) {
        body.insert("folder_path"_L1, withTrailingSlash(item.key));
    } else {
        body.insert("file_id"_L1, item.key);
        body.insert("file_name"_L1, item.name);
    }
    const QJsonObject answer = co_await _call(u"POST"_s, u"/api/collaborations"_s, body);
    // When the answer leaves out a collaborator's role, the role just asked for stands in, where
    // collaborators() assumes "viewer".
    co_return _readCollaborators(answer, role);
}

QCoro::Task<QJsonObject> Api::setCollaboratorRole(QString id, QString role) const {
    const QJsonObject body{{"role"_L1, role}};
    co_return co_await _call(u"PATCH"_s, u"/api/collaborations/"_s + _component(id), body);
}

QCoro::Task<QJsonObject> Api::removeCollaborator(QString id) const {
    co_return co_await _call(u"DELETE"_s, u"/api/collaborations/"_s + _component(id));
}

QCoro::Task<QList<SharedWithMe>> Api::sharedWithMe() const {
    const QJsonObject answer =
        co_await _call(u"GET"_s, u"/api/collaborations?view=shared-with-me"_s);
    co_return _readSharedWithMe(answer);
}

QList<SharedWithMe> Api::_readSharedWithMe(const QJsonObject& answer) {
    QList<SharedWithMe> out;
    // The answer has the same nesting as the one for collaborators(), so the same reader serves
    // both and one malformed record fails the whole list.
    for (const QJsonObject& o : collaborationRecords(answer)) out << SharedWithMe::fromJson(o);
    return out;
}
