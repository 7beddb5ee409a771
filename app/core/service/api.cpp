/*
 * Sends the app's requests to the drive service and turns the JSON answers into records. An
 * operation builds a path and perhaps a body, and _send makes the request and waits for it. _call
 * passes the reply to _answer, which yields the object of a successful one or throws ApiException,
 * and a _read function picks the fields out; list and search hand on the raw reply instead.
 * Requests share one access manager and one response timeout. useProxy puts a new manager in the
 * shared slot, and a request under way holds on to the one it started with.
 */
#include "service/api.h"
#include "service/drive_move.h"

#include "safe_address.h"

#include "net/config.h"
#include "net/http.h"
#include "service/json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;
namespace jr = json_read;

namespace {

// http::finish gets this as its header limit, so a long body is not cut off by it.
std::chrono::milliseconds g_responseTimeout{30'000};

std::shared_ptr<QNetworkAccessManager> makeClient() {
    // deleteLater: the last holder may drop it from inside one of its replies' signals.
    return std::shared_ptr<QNetworkAccessManager>(http::newManager(),
                                                  [](QNetworkAccessManager* m) { m->deleteLater(); });
}

std::shared_ptr<QNetworkAccessManager>& clientSlot() {
    static std::shared_ptr<QNetworkAccessManager> client;
    return client;
}

// A waiting coroutine can resume from inside the reply's finished signal, so the reply must not be
// destroyed on the spot; deleteLater leaves that to the event loop.
struct ReplyDeleter {
    void operator()(QNetworkReply* r) const { r->deleteLater(); }
};

} // namespace

// ---------------------------------------------------------------- records

QString DriveItem::parent() const {
    // Gives the folder part with its trailing slash, ready for a name to be appended: /docs/2024/
    // gives docs/, and an item at the top gives an empty string.
    QString p = path;
    if (p.startsWith(u'/')) p.remove(0, 1);
    if (p.endsWith(u'/')) p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    return slash < 0 ? QString() : p.left(slash + 1);
}

// A folder's key ends in a slash, which is dropped first, or the name would come out empty:
// docs/2024/ gives 2024. A key without a slash is returned whole.
QString DriveItem::nameFromKey(QString key) {
    if (key.endsWith(u'/')) key.chop(1);
    return key.mid(key.lastIndexOf(u'/') + 1);
}

// The key is read first because it stands in for what is missing: its last part for an absent or
// empty name, unless nameRequired is set, and the whole key for a path that is not a string.
DriveItem DriveItem::fromJson(const QJsonObject& o, bool nameRequired) {
    DriveItem item;
    item.key = jr::requiredText(o, "key"_L1);
    if (nameRequired) {
        item.name = jr::requiredText(o, "name"_L1);
    } else {
        const QJsonValue name = o.value("name"_L1);
        item.name = name.isString() && !name.toString().isEmpty() ? name.toString() : nameFromKey(item.key);
    }
    item.size = jr::integer(o, "size"_L1);
    item.modified = jr::date(o, "lastModified"_L1);
    item.isFolder = jr::exactlyTrue(o, "isFolder"_L1);
    const QJsonValue path = o.value("path"_L1);
    item.path = path.isString() ? path.toString() : item.key;
    return item;
}

// Orders folders before files, each by lower-cased name in code unit order, so a10 comes before
// a2. No item may move until the keys are sorted, because the index in each key refers to the
// original positions.
void DriveItem::sort(QList<DriveItem>& items) {
    // Folders can hold 100,000 items: the sort moves small keys rather than items, and the
    // items are then permuted in place. Names are compared lower-cased: plain ASCII ones as
    // they stand, lowering each letter as it is read, anything else lowered once by
    // QString::toLower. Names in one folder often share a long start ("IMG_2024",
    // "Invoice "): each key carries the 8 code units after the start that all names of its
    // kind share, so that most comparisons decide within the keys instead of reading two
    // names from all over memory.
    struct Key {
        // Four code units to a word, the first in the highest bits, so that comparing the words as
        // numbers compares the units in order.
        std::uint64_t head[2];
        const char16_t* name;
        std::uint32_t length;
        std::uint32_t index;
        bool folder;
        bool asciiAsItStands;
        [[nodiscard]] char16_t unit(size_t at) const {
            const char16_t u = name[at];
            return asciiAsItStands && u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
        }
    };
    std::vector<QString> lowered; // of the names that are not plain ASCII
    std::vector<Key> keys;
    keys.reserve(static_cast<size_t>(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const DriveItem& item = items[i];
        const QString& name = item.name;
        const bool ascii = std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x80; });
        const QString* text = &name;
        if (!ascii) {
            lowered.push_back(name.toLower());
            text = &lowered.back(); // its characters stay put when the vector grows
        }
        keys.push_back({{0, 0}, reinterpret_cast<const char16_t*>(text->constData()), std::uint32_t(text->size()),
                        std::uint32_t(i), item.isFolder, ascii});
    }
    // The start shared by all folders, and by all files.
    size_t shared[2] = {0, 0};
    // Index 1 stands for folders, 0 for files. The first key of a kind is the yardstick for the
    // rest, and the shared length can only shrink: img_1, img_22, img_3 give 5, then 4, then 4.
    const Key* first[2] = {nullptr, nullptr};
    for (const Key& key : keys) {
        const int kind = key.folder ? 1 : 0;
        if (!first[kind]) {
            first[kind] = &key;
            shared[kind] = key.length;
            continue;
        }
        size_t same = 0;
        const size_t limit = std::min<size_t>(shared[kind], key.length);
        while (same < limit && key.unit(same) == first[kind]->unit(same)) ++same;
        shared[kind] = same;
    }
    for (Key& key : keys) {
        // Code units past the end count as 0, below any character a name can hold.
        for (size_t u = 0; u < 8; ++u) {
            // With img_ shared, img_22 puts its two digits at bits 48 and 32 of head[0] and leaves
            // the rest 0. img_2 has 0 where the second digit would be, so it sorts first.
            const size_t at = shared[key.folder ? 1 : 0] + u;
            const std::uint64_t unit = at < key.length ? key.unit(at) : 0;
            key.head[u / 4] |= unit << (48 - 16 * (u % 4));
        }
    }
    // The index breaks ties, so equal names keep the service's order.
    std::sort(keys.begin(), keys.end(), [&shared](const Key& a, const Key& b) {
        if (a.folder != b.folder) return a.folder;
        if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
        const size_t end = std::min(a.length, b.length);
        for (size_t at = shared[a.folder ? 1 : 0]; at < end; ++at) {
            const char16_t x = a.unit(at), y = b.unit(at);
            if (x != y) return x < y;
        }
        return a.length != b.length ? a.length < b.length : a.index < b.index;
    });
    // Position i takes the item at keys[i].index: follow each cycle of that permutation once.
    std::vector<qsizetype> from(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) from[i] = keys[i].index;
    for (qsizetype start = 0; start < qsizetype(from.size()); ++start) {
        if (from[start] == start) continue;
        // Lifting one item out leaves a gap that each step fills from its source, which moves the
        // gap on. With from = 2, 0, 1 the gap goes from 0 to 2 to 1, and A, B, C end as C, A, B.
        DriveItem held = std::move(items[start]);
        qsizetype at = start;
        while (from[at] != start) {
            const qsizetype next = from[at];
            items[at] = std::move(items[next]);
            // Marks the position as done, so the outer loop does not enter this cycle again.
            from[at] = at;
            at = next;
        }
        items[at] = std::move(held);
        from[at] = at;
    }
}

// A missing filename or status falls back to a text, while error is stored as anyAsText returns
// it, absence included.
PendingImport PendingImport::fromJson(const QJsonObject& o) {
    PendingImport p;
    p.filename = jr::anyAsText(o, "filename"_L1).value_or(u"Link"_s);
    p.status = jr::anyAsText(o, "status"_L1).value_or(QString());
    p.error = jr::anyAsText(o, "error"_L1);
    p.downloaded = jr::integer(o, "downloaded"_L1);
    p.total = jr::integer(o, "total"_L1);
    return p;
}

// ---------------------------------------------------------------- envelope

Api Api::asOwner(const QString& owner) const {
    // Works on a copy, so this object keeps its own owner. list and createFolder put the owner in
    // their requests, as does downloadUrl when it asks the service itself.
    Api copy = *this;
    copy.ownerId = owner;
    return copy;
}

QList<std::pair<QByteArray, QByteArray>> Api::_headers(const std::optional<QString>& cookie) {
    QList<std::pair<QByteArray, QByteArray>> h{
        {"User-Agent", config::userAgent()},
        {"Accept", "application/json"},
        {"Origin", config::serviceOrigin().toUtf8()},
    };
    if (cookie) h.append({"Cookie", cookie->toUtf8()});
    return h;
}

std::shared_ptr<QNetworkAccessManager> Api::_client() {
    auto& slot = clientSlot();
    if (!slot) slot = makeClient();
    return slot;
}

std::pair<QString, quint16> Api::_proxyAddress(const QString& proxy) {
    const auto refuse = [&]() -> std::pair<QString, quint16> {
        throw PelloriaError(u"The proxy address must be host:port or [IPv6 address]:port: %1"_s.arg(proxy));
    };
    // The last colon, so that those inside a bracketed IPv6 address stay with the host: [::1]:8080
    // splits into [::1] and 8080.
    const qsizetype colon = proxy.lastIndexOf(u':');
    if (colon < 0) return refuse();
    QString host = proxy.left(colon);
    const QString portText = proxy.mid(colon + 1);
    // Checked before toInt, which would also take a sign or surrounding spaces; five digits cannot
    // overflow an int.
    if (portText.isEmpty() || portText.size() > 5
        || !std::all_of(portText.begin(), portText.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return refuse();
    const int port = portText.toInt();
    if (port < 1 || port > 65535) return refuse();
    if (host.startsWith(u'[')) {
        if (!host.endsWith(u']')) return refuse();
        host = host.mid(1, host.size() - 2);
        const QHostAddress address(host);
        if (address.protocol() != QAbstractSocket::IPv6Protocol) return refuse();
        return {host, quint16(port)};
    }
    // A name or an IPv4 address: letters, digits, '-', '.' and '_' only; an IPv6 address
    // must come in brackets, or its last group would be taken for the port.
    const bool plain = !host.isEmpty() && std::all_of(host.begin(), host.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'-' || c == u'.' || c == u'_';
    });
    if (!plain) return refuse();
    return {host, quint16(port)};
}

void Api::useProxy(const std::optional<QString>& proxy) {
    std::optional<std::pair<QString, quint16>> address;
    if (proxy) address = _proxyAddress(*proxy); // before anything changes
    // A new manager, not a changed one: requests under way finish on the old one, and none of its
    // open connections is reused for the new setting.
    auto client = makeClient();
    // Without an address the manager gets no proxy of its own and is left to the application-wide
    // proxy factory.
    if (address) client->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, address->first, address->second));
    clientSlot() = std::move(client);
    config::setTransferProxy(proxy);
}

std::chrono::milliseconds Api::responseTimeout() { return g_responseTimeout; }
void Api::setResponseTimeoutForTesting(std::chrono::milliseconds timeout) { g_responseTimeout = timeout; }

// The arguments are taken by value so that they live in the coroutine's frame past the first wait,
// when the caller's temporaries may be gone.
QCoro::Task<QJsonObject> Api::_call(QString method, QString path, std::optional<QJsonObject> body) const {
    const RawAnswer answer = co_await _send(std::move(method), std::move(path), std::move(body));
    co_return _answer(answer.status, answer.contentType, answer.body);
}

QCoro::Task<Api::RawAnswer> Api::_send(QString method, QString path, std::optional<QJsonObject> body) const {
    // Everything the request needs is taken now, before the first wait.
    const QUrl url = QUrl::fromEncoded((config::serviceOrigin() + path).toUtf8(), QUrl::StrictMode);
    QNetworkRequest request(url);
    for (const auto& [name, value] : _headers(cookie)) request.setRawHeader(name, value);
    // The session and the Origin header belong to the service's origin alone: Qt carries
    // the raw headers along a redirect, so one to any other origin is not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QByteArray payload;
    if (body) {
        request.setRawHeader("Content-Type", "application/json");
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    // Declared before the reply, so it is released after it, and held through the wait: destroying
    // a manager also destroys the replies it owns.
    const std::shared_ptr<QNetworkAccessManager> client = _client();
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        client->sendCustomRequest(request, method.toLatin1(), payload));

    co_await http::finish(reply.get(), g_responseTimeout);
    co_return RawAnswer{http::status(reply.get()), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                        http::readBody(reply.get())};
}

// An unknown charset, broken JSON and a top-level array all give an empty object, so a failed
// request still gets its message from the status. The text goes back to UTF-8 because that is what
// fromJson reads.
QJsonObject Api::_decode(const QByteArray& contentType, const QByteArray& body) {
    if (const auto text = http::decodeBody(contentType, body)) {
        const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
        if (doc.isObject()) return doc.object();
    }
    return {};
}

QJsonObject Api::_answer(int status, const QByteArray& contentType, const QByteArray& body) {
    const QJsonObject object = _decode(contentType, body);
    if (status >= 200 && status <= 299) return object;

    const QJsonValue error = object.value("error"_L1);
    QString message;
    if (error.isString()) message = error.toString();
    else if (!jr::isAbsent(error)) message = jr::anyAsText(object, "error"_L1).value_or(QString());
    // A blank "error" says nothing: the refusal still needs words the user can read.
    if (message.trimmed().isEmpty() && status >= 300 && status <= 399)
        message = u"The service sent this request to another address, which was not followed (%1)"_s.arg(status);
    // A redirect has its text by now, so this covers the other statuses: 500 with a blank error
    // gives "Request failed (500)".
    if (message.trimmed().isEmpty())
        message = status == 401 || status == 403 ? u"Please sign in again."_s
                                                 : u"Request failed (%1)"_s.arg(status);
    throw ApiException(status, message);
}

// ---------------------------------------------------------------- encodings

QString Api::_query(const QString& text) {
    // The space is spared and then turned into '+'; a real plus has already become %2B, so the two
    // stay apart: "a b+c" gives a+b%2Bc.
    QByteArray enc = QUrl::toPercentEncoding(text, " ");
    enc.replace(' ', '+');
    return QString::fromLatin1(enc);
}

QString Api::_component(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'()"));
}

QString Api::_seg(const QString& key) {
    // Each part is encoded alone, so slashes remain separators: "a b/c?.txt" gives a%20b/c%3F.txt.
    QStringList parts = key.split(u'/');
    for (QString& p : parts) p = _component(p);
    return parts.join(u'/');
}

QString Api::_importName(const QString& url, const QString& name) {
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty()) return trimmed;
    // Tolerant: addresses pasted from a browser's address bar often carry spaces or marks
    // that strict parsing refuses, and the file is still worth a real name.
    const QUrl parsed(url, QUrl::TolerantMode);
    if (parsed.isValid()) {
        // Split while still encoded, so that %2F inside a segment does not count as a separator;
        // only the last segment is then decoded: /files/my%20report.pdf gives "my report.pdf".
        const QStringList segments = parsed.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
        if (!segments.isEmpty()) {
            const QString decoded = QUrl::fromPercentEncoding(segments.last().toUtf8());
            if (!decoded.isEmpty()) return decoded;
        }
    }
    return u"imported-file"_s;
}

// ---------------------------------------------------------------- drive operations

QCoro::Task<QList<DriveItem>> Api::list(QString prefix) const {
    QString path = u"/api/files?prefix="_s + _query(prefix);
    if (ownerId) path += u"&owner_id="_s + _query(*ownerId);
    const RawAnswer answer = co_await _send(u"GET"_s, path);
    co_return _listAnswer(answer.status, answer.contentType, answer.body);
}

// A listing may lack names, which then come from the keys, and it is sorted here.
QList<DriveItem> Api::_readList(const QJsonObject& answer) {
    QList<DriveItem> items = _readItems(answer, false);
    DriveItem::sort(items);
    return items;
}

QCoro::Task<QList<DriveItem>> Api::search(QString query) const {
    const RawAnswer answer = co_await _send(u"GET"_s, u"/api/files/search?q="_s + _query(query));
    co_return _searchAnswer(answer.status, answer.contentType, answer.body);
}

// A search result must carry its names, and the order of the service is kept.
QList<DriveItem> Api::_readSearch(const QJsonObject& answer) {
    return _readItems(answer, true);
}

QString Api::_notAnItem() { return u"Unexpected answer: a listed item is not an object"_s; }

QList<DriveItem> Api::_readItems(const QJsonObject& answer, bool nameRequired) {
    QList<DriveItem> items;
    const QJsonArray data = jr::array(answer, "data"_L1);
    items.reserve(data.size());
    for (const QJsonValue& v : data) {
        // One bad entry refuses the whole answer, so the caller does not get a list with items
        // silently left out.
        if (!v.isObject()) throw TypeError(_notAnItem());
        items << DriveItem::fromJson(v.toObject(), nameRequired);
    }
    return items;
}

QCoro::Task<QJsonObject> Api::createFolder(QString parent, QString name) const {
    // parent brings its own trailing slash, or is empty at the top: docs/ and new give docs/new/.
    QJsonObject body{{"path"_L1, parent + name + u'/'},
                     {"base_path"_L1, parent.isEmpty() ? u"/"_s : parent}};
    if (ownerId) body.insert("owner_id"_L1, *ownerId);
    co_return co_await _call(u"POST"_s, u"/api/folders"_s, body);
}

QCoro::Task<QJsonObject> Api::rename(DriveItem item, QString newName) const {
    // The destination comes from the item's path, the source is its key. Renaming docs/old/ to new
    // gives docs/new/, with the closing slash added back for folders only.
    QString dest = item.parent() + newName;
    if (item.isFolder) dest += u'/';
    const QJsonObject body{{"sourceKey"_L1, item.key}, {"destPath"_L1, dest}};
    co_return co_await _call(u"PATCH"_s, u"/api/files"_s, body);
}

QCoro::Task<QJsonObject> Api::move(DriveItem item, QString folder) const {
    const QJsonObject body{{"sourceKey"_L1, item.key},
                           {"destPath"_L1, drive_move::destination(item, folder)}};
    co_return co_await _call(u"PATCH"_s, u"/api/files"_s, body);
}

QCoro::Task<QJsonObject> Api::trash(DriveItem item) const {
    // A folder is named by its key as a prefix in the body, a file by its key in the address.
    if (item.isFolder) {
        const QJsonObject body{{"action"_L1, u"trash-folder"_s}, {"prefix"_L1, item.key}};
        co_return co_await _call(u"POST"_s, u"/api/trash"_s, body);
    }
    const QJsonObject body{{"action"_L1, u"trash"_s}};
    co_return co_await _call(u"POST"_s, u"/api/trash/"_s + _seg(item.key), body);
}

QCoro::Task<int> Api::trashMany(QList<DriveItem> items) const {
    // This copy lives in the coroutine's frame, so the later requests do not depend on the
    // original object outliving the first wait.
    const Api self = *this;
    QStringList files;
    QList<DriveItem> folders;
    for (const DriveItem& item : items) {
        if (item.isFolder) folders << item;
        else files << item.key;
    }
    int failed = 0;
    constexpr qsizetype batchSize = 100;
    for (qsizetype start = 0; start < files.size(); start += batchSize) {
        // 250 files go as batches of 100, 100 and 50; a batch that throws adds its full size to
        // failed, and the next one is still sent.
        const QStringList batch = files.mid(start, batchSize);
        const QJsonObject body{{"action"_L1, u"bulk-trash"_s},
                               {"fileIds"_L1, QJsonArray::fromStringList(batch)}};
        try {
            co_await self._call(u"POST"_s, u"/api/trash"_s, body);
        } catch (const std::exception&) {
            failed += static_cast<int>(batch.size());
        }
    }
    for (const DriveItem& folder : folders) {
        // Folders go one by one, and a failure counts as one whatever the folder holds.
        const QJsonObject body{{"action"_L1, u"trash-folder"_s}, {"prefix"_L1, folder.key}};
        try {
            co_await self._call(u"POST"_s, u"/api/trash"_s, body);
        } catch (const std::exception&) {
            ++failed;
        }
    }
    co_return failed;
}

QCoro::Task<void> Api::importUrl(QString url, QString folder, QString name) const {
    // folder is put straight before the name, so it must end in a slash unless it is empty.
    const QJsonObject body{{"url"_L1, url}, {"path"_L1, folder + _importName(url, name)}};
    co_await _call(u"POST"_s, u"/api/files/import-url"_s, body);
}

QCoro::Task<QList<PendingImport>> Api::pendingImports() const {
    const QJsonObject answer = co_await _call(u"GET"_s, u"/api/files/imports/pending"_s);
    co_return _readImports(answer);
}

QList<PendingImport> Api::_readImports(const QJsonObject& answer) {
    QList<PendingImport> out;
    for (const QJsonValue& v : jr::array(answer, "imports"_L1)) {
        if (!v.isObject()) throw TypeError(u"Unexpected answer: an import is not an object"_s);
        out << PendingImport::fromJson(v.toObject());
    }
    return out;
}

QCoro::Task<Usage> Api::usage() const {
    const QJsonObject answer = co_await _call(u"GET"_s, u"/api/usage"_s);
    co_return _readUsage(answer);
}

Usage Api::_readUsage(const QJsonObject& answer) {
    const QJsonObject data = jr::requiredObject(answer, "data"_L1);
    const QJsonObject storage = jr::requiredObject(data, "storage"_L1);
    // Bandwidth does not reach the result: its two values are read and dropped, so those calls
    // matter only if they throw.
    const QJsonObject bandwidth = jr::requiredObject(data, "bandwidth"_L1);
    (void)jr::optionalInteger(bandwidth.value("used"_L1), "used"_L1);
    (void)jr::optionalInteger(bandwidth.value("quota"_L1), "quota"_L1);
    return Usage{jr::integer(storage, "used"_L1), jr::integer(storage, "quota"_L1)};
}

QCoro::Task<std::optional<Account>> Api::account() const {
    const QJsonObject answer = co_await _call(u"GET"_s, u"/api/auth/get-session"_s);
    co_return _readAccount(answer);
}

std::optional<Account> Api::_readAccount(const QJsonObject& answer) {
    const QJsonValue user = answer.value("user"_L1);
    // No user is an ordinary answer and gives nullopt, while a user that is present but not an
    // object is an error. A missing name or email becomes an empty text.
    if (jr::isAbsent(user)) return std::nullopt;
    if (!user.isObject()) throw TypeError(u"Unexpected answer: \"user\" is not an object"_s);
    const QJsonObject u = user.toObject();
    return Account{jr::anyAsText(u, "name"_L1).value_or(QString()),
                   jr::anyAsText(u, "email"_L1).value_or(QString())};
}

QCoro::Task<QString> Api::downloadUrl(QString key) const {
    if (_addressSource) {
        // Copied to a local so that the callable lives as long as the wait, even if this object
        // does not.
        const auto source = _addressSource;
        co_return co_await source(std::move(key));
    }
    QJsonObject body{{"fileId"_L1, key}};
    if (ownerId) body.insert("owner_id"_L1, *ownerId);
    const QJsonObject answer = co_await _call(u"POST"_s, u"/api/download"_s, body);
    co_return _readDownloadUrl(answer);
}

QString Api::_readDownloadUrl(const QJsonObject& answer) {
    // The result of the check below is dropped, so it can act only by throwing; the address
    // returned is the service's text unchanged.
    const QString url = jr::requiredText(jr::requiredObject(answer, "data"_L1), "url"_L1);
    (void)safe_address::checked(url);
    return url;
}

QCoro::Task<void> Api::signOut() const {
    try {
        // An empty object, not an absent body, so {} is sent as JSON. This object's own cookie is
        // left as it is.
        const QJsonObject empty;
        co_await _call(u"POST"_s, u"/api/auth/sign-out"_s, empty);
    } catch (const std::exception&) {
        // Signing out locally must not depend on the service being reachable.
    }
}
