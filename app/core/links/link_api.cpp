/*
 * Turns one public link's id and password into requests, and the answers into items, folders and
 * download addresses. For JSON, `_u` builds the address, `_get` fetches it and unwraps "data", and
 * a static reader turns that into values. `_address` makes its own request, because there the
 * answer is a redirect rather than JSON. Refusals leave as ApiException through the awaited task.
 * The link sits behind a shared pointer, so a password set later reaches the requests built after
 * it.
 */
#include "links/link_api.h"

#include "safe_address.h"
#include "net/config.h"
#include "net/http.h"
#include "service/json_read.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

using namespace Qt::StringLiterals;
namespace jr = json_read;

namespace {

// A coroutine may resume while the reply is still emitting a signal, so the event loop deletes it
// afterwards.
struct ReplyDeleter {
    void operator()(QNetworkReply* r) const { r->deleteLater(); }
};

QString openFailure(int status) {
    return u"This link can't be opened (%1)"_s.arg(status);
}

} // namespace

LinkApi::LinkApi(QString id, bool isFolder)
    : m_link(std::make_shared<Link>(Link{std::move(id), isFolder, std::nullopt})) {
    // The lambda holds the link and not `this`: it stays valid after this object is gone, and it
    // reads the password anew on each call.
    std::shared_ptr<const Link> link = m_link;
    _addressSource = [link](QString itemId) { return _address(link, std::move(itemId)); };
}

QNetworkAccessManager* LinkApi::_client() {
    static QNetworkAccessManager* client = http::newManager(); // replies may outlive callers
    return client;
}

// Each name and value is encoded before joining, so that '&' and '=' keep their meaning as
// separators. "/sf/ab/list" with path=docs and password=x becomes the origin followed by
// "/sf/ab/list?path=docs&password=x".
QString LinkApi::_u(const QString& path, const QList<std::pair<QString, QString>>& query) {
    QString url = config::serviceOrigin() + path;
    QStringList pairs;
    for (const auto& [name, value] : query) pairs << _query(name) + u'=' + _query(value);
    if (!pairs.isEmpty()) url += u'?' + pairs.join(u'&');
    return url;
}

QCoro::Task<QJsonObject> LinkApi::_get(QString url) {
    QNetworkRequest request(QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode));
    request.setRawHeader("User-Agent", config::userAgent());
    request.setRawHeader("Accept", "application/json");
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(_client()->get(request));
    co_await http::finish(reply.get());
    const int status = http::status(reply.get());
    const QJsonObject answer =
        _decode(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll());
    // From 300 up the body is used only for its error text.
    if (status < 300) co_return jr::object(answer, "data"_L1);
    throw _refusal(status, answer);
}

ApiException LinkApi::_refusal(int status, const QJsonObject& answer) {
    const QJsonValue error = answer.value("error"_L1);
    // A blank "error" says nothing: the user still needs words, as for the drive's refusals.
    if (error.isString() && !error.toString().trimmed().isEmpty())
        return ApiException(status, error.toString());
    return ApiException(status, openFailure(status));
}

DriveItem LinkApi::_readFileInfo(const QString& id, const QJsonObject& data) {
    DriveItem item;
    item.key = id;
    item.path = id;
    item.name = jr::anyAsText(data, "name"_L1).value_or(u"File"_s);
    item.size = jr::integer(data, "size"_L1);
    item.modified = jr::date(data, "modified"_L1);
    item.isFolder = false;
    return item;
}

// One listed entry that is not an object fails the whole folder, so a caller never gets a partial
// list.
LinkFolder LinkApi::_readFolder(const QJsonObject& data) {
    LinkFolder folder;
    folder.name = jr::anyAsText(data, "name"_L1).value_or(u"Shared folder"_s);
    for (const QJsonValue& v : jr::array(data, "items"_L1)) {
        if (!v.isObject()) throw TypeError(u"Unexpected answer: a listed item is not an object"_s);
        const QJsonObject o = v.toObject();
        DriveItem item;
        item.isFolder = jr::exactlyTrue(o, "isFolder"_L1);
        // Folders are keyed by path and files by id. The key has to be set before `path`, which
        // falls back to it: a file with id "7" and no path gets "7" for both.
        item.key = jr::anyAsText(o, item.isFolder ? "path"_L1 : "id"_L1).value_or(QString());
        item.name = jr::anyAsText(o, "name"_L1).value_or(QString());
        item.size = jr::integer(o, "size"_L1);
        item.modified = jr::date(o, "modified"_L1);
        item.path = jr::anyAsText(o, "path"_L1).value_or(item.key);
        folder.items << std::move(item);
    }
    DriveItem::sort(folder.items);
    return folder;
}

QCoro::Task<DriveItem> LinkApi::fileInfo() const {
    // Copied before the await. After it only locals are used, so the LinkApi need not outlive the
    // request.
    const QString id = m_link->id;
    const QJsonObject data = co_await _get(_u(u"/s/"_s + _component(id) + u"/info"_s));
    co_return _readFileInfo(id, data);
}

QCoro::Task<LinkFolder> LinkApi::listFolder(QString path) const {
    QList<std::pair<QString, QString>> query;
    if (!path.isEmpty()) query.append({u"path"_s, path});
    if (m_link->password) query.append({u"password"_s, *m_link->password});
    const QJsonObject data = co_await _get(_u(u"/sf/"_s + _component(m_link->id) + u"/list"_s, query));
    co_return _readFolder(data);
}

QCoro::Task<QString> LinkApi::downloadUrl(QString itemId) const {
    return _address(m_link, std::move(itemId));
}

// Static, with the link passed by value: the coroutine's frame keeps the link alive even if each
// LinkApi that shared it is destroyed meanwhile.
QCoro::Task<QString> LinkApi::_address(std::shared_ptr<const Link> link, QString itemId) {
    QString url;
    if (link->isFolder) {
        QList<std::pair<QString, QString>> query;
        if (link->password) query.append({u"password"_s, *link->password});
        // Encoded as one path segment: an id can never step out of the link's path.
        url = _u(u"/sf/"_s + _component(link->id) + u"/dl/"_s + _component(itemId), query);
    } else {
        url = _u(u"/s/"_s + _component(link->id));
    }
    QNetworkRequest request(QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode));
    request.setRawHeader("User-Agent", config::userAgent());
    // The redirect is itself the answer. Followed automatically, it would fetch the content here
    // and the address would be lost.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(_client()->get(request));
    co_await http::finish(reply.get());
    (void)reply->readAll();
    co_return _readRedirect(http::status(reply.get()), reply->rawHeader("Location"));
}

// A relative Location is resolved against the origin's root, so "/f/1" becomes the origin followed
// by "/f/1", while an absolute one keeps its own host. A 3xx without a Location, or a 200, ends in
// the general text with its status number.
QString LinkApi::_readRedirect(int status, const QByteArray& location) {
    if (status >= 300 && status <= 399 && !location.isEmpty()) {
        const QUrl base(config::serviceOrigin() + u'/');
        const QString address = base.resolved(QUrl::fromEncoded(location)).toString(QUrl::FullyEncoded);
        (void)safe_address::checked(address);
        return address;
    }
    if (status == 410) throw ApiException(status, u"This link has expired"_s);
    if (status == 403) throw ApiException(status, u"This link has been disabled"_s);
    throw ApiException(status, openFailure(status));
}
