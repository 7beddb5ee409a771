// The owner's side of public links: making, listing, switching off and deleting them.
#include "service.h"

#include <QJsonArray>

using http::q;
using http::s;

namespace {

// Applies to folder links, as file links take no password. The refusal text in shareLinks spells
// out the number, so change both together.
constexpr std::size_t kMinPasswordLength = 6;
// Ten years: longer lifetimes are as good as none and would only risk overflows.
constexpr std::int64_t kMaxExpiresInSeconds = 10LL * 365 * 24 * 3600;

// Counts code points, not bytes: six Cyrillic letters take 12 bytes in UTF-8 but count as 6.
std::size_t characters(const std::string& utf8) {
    return static_cast<std::size_t>(q(utf8).toUcs4().size());
}

} // namespace

// Builds the one JSON form that listing, switching and creating all answer with. A password shows
// only as the `hasPassword` flag, and a link without an expiry has null in "expiresAt".
QJsonObject Service::linkJson(const Link& link) const {
    const bool folder = link.targetType == "folder";
    QJsonObject o{
        {QStringLiteral("id"), q(link.id)},
        {QStringLiteral("token"), q(link.token)},
        {QStringLiteral("url"), q(m_origin + (folder ? "/sf/" : "/s/") + link.token)},
        {QStringLiteral("targetType"), q(link.targetType)},
        {QStringLiteral("expiresAt"),
         link.expiresMs ? QJsonValue(q(http::isoTime(*link.expiresMs))) : QJsonValue()},
        {QStringLiteral("enabled"), link.enabled},
        {QStringLiteral("views"), double(link.views)},
        {QStringLiteral("hasPassword"), link.hasPassword},
        {QStringLiteral("createdAt"), q(http::isoTime(link.createdMs))}};
    if (folder) {
        // The target's members differ by type, so a reader has to look at "targetType" first.
        o.insert(QStringLiteral("folderPath"), q(link.folderPath));
        o.insert(QStringLiteral("folderName"), q(link.name));
    } else {
        o.insert(QStringLiteral("fileKey"), q(link.fileKey));
        o.insert(QStringLiteral("fileName"), q(link.name));
    }
    return o;
}

// Answers all methods of the links address. GET, HEAD and DELETE finish before the body is read,
// since they need none; PATCH and POST share the parsing below them.
void Service::shareLinks(Ctx& c) {
    const Account caller = requireSession(c);
    const std::string& method = c.req.method;
    // Shared by DELETE and PATCH so that both refuse in the same order: 400 without an id, 404 for
    // an unknown link, 403 for someone else's.
    auto ownLink = [&](const std::string& id) {
        if (id.empty()) fail(400, "\"id\" is required");
        const auto link = m_store.link(id);
        if (!link) fail(404, "This link does not exist.");
        if (link->ownerId != caller.id) fail(403, "Only the owner of a link can change it.");
        return *link;
    };

    if (method == "GET" || method == "HEAD") {
        QJsonArray data;
        for (const Link& link : m_store.links(caller.id))
            data.append(linkJson(link));
        return http::sendJson(c.res, 200, QJsonObject{{QStringLiteral("data"), data}});
    }
    if (method == "DELETE") {
        // A missing parameter comes back as an empty string, which ownLink turns into the 400.
        const Link link = ownLink(c.req.get_param_value("id"));
        m_store.deleteLink(link.id);
        return http::sendJson(c.res, 200, QJsonObject{{QStringLiteral("success"), true}});
    }
    const QJsonObject o = http::parseObject(c.body.read());
    if (method == "PATCH") {
        const Link link = ownLink(http::requireString(o, "id"));
        const QJsonValue enabled = o.value(QStringLiteral("enabled"));
        // A missing member is refused here too; it is not read as false.
        if (!enabled.isBool()) fail(400, "\"enabled\" must be true or false");
        m_store.setLinkEnabled(link.id, enabled.toBool());
        return http::sendJson(c.res, 200,
                              QJsonObject{{QStringLiteral("data"), linkJson(*m_store.link(link.id))}});
    }
    if (method != "POST") fail(405, "Method not allowed");

    // Links are made by the owner only, for items of the caller's own drive.
    Link link;
    link.ownerId = caller.id;
    link.targetType = http::optString(o, "targetType").value_or("file");
    std::optional<std::string> password = http::optString(o, "password");
    // An empty password means none. This has to come before the type checks, or a file link sent
    // with "password": "" would be refused.
    if (password && password->empty()) password.reset();
    if (link.targetType == "folder") {
        link.folderPath = http::folderPrefix(http::requireString(o, "folderPath"), "folderPath");
        // folderPrefix has already turned both "" and "/" into "", so this one test covers the
        // root.
        if (link.folderPath.empty()) fail(400, "The root folder cannot be shared by link.");
        if (!m_store.folderExists(caller.id, link.folderPath))
            fail(404, "This folder does not exist.");
        link.name = http::optString(o, "folderName").value_or("");
        // An empty name is treated like a missing one: the folder "a/b/" is then called "b".
        if (link.name.empty()) link.name = http::baseName(link.folderPath);
        if (password && characters(*password) < kMinPasswordLength)
            fail(400, "A link password needs at least 6 characters.");
    } else if (link.targetType == "file") {
        link.fileKey = http::requireString(o, "fileKey");
        http::checkKey(link.fileKey, false, "fileKey");
        const auto item = m_store.item(caller.id, link.fileKey);
        // The store's items include folders, so finding one is not enough for a file link.
        if (!item || item->isFolder) fail(404, "This file does not exist.");
        link.name = http::optString(o, "fileName").value_or("");
        if (link.name.empty()) link.name = http::baseName(link.fileKey);
        if (password) fail(400, "Only folder links can have a password.");
    } else {
        fail(400, "\"targetType\" must be folder or file");
    }
    // A missing value and 0 both leave `expiresMs` unset, and the link does not expire.
    if (const auto expiresIn = http::optInteger(o, "expiresIn")) {
        if (*expiresIn < 0 || *expiresIn > kMaxExpiresInSeconds)
            fail(400, "\"expiresIn\" must be a number of seconds up to ten years");
        // Seconds become milliseconds: 3600 adds 3,600,000 to the current time. The range check
        // comes first and keeps the product at 315,360,000,000 or less, well within 64 bits.
        if (*expiresIn > 0) link.expiresMs = m_store.nowMs() + *expiresIn * 1000;
    }
    // The password travels beside the link, not in it. The reply uses the returned link, because
    // id and token are not set here.
    const Link created = m_store.createLink(link, password);
    http::sendJson(c.res, 200, QJsonObject{{QStringLiteral("data"), linkJson(created)}});
}
