// The public side of links: anyone with a link's address opens its file or folder without
// an account. Nothing here reads a session; what a request may reach is decided by the
// link alone, and a folder link never reaches outside its folder or its owner's drive.
#include "service.h"

#include <QJsonArray>
#include <map>

using http::q;

namespace {

// Wrong passwords a link takes within one window before it refuses every password until
// the window has passed: enough for typing mistakes, far too few for guessing.
constexpr int kMaxWrongPasswords = 5;
constexpr std::int64_t kAttemptWindowMs = 60'000;

bool isToken(const std::string& text) {
    return !text.empty() && text.size() <= 64 &&
           text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                  "0123456789_-") == std::string::npos;
}

} // namespace

void Service::routePublicLink(Ctx& c) {
    const std::string& method = c.req.method;
    if (method != "GET" && method != "HEAD") fail(405, "Method not allowed");
    const auto parts = http::splitPath(c.rawPath);
    const bool folder = parts[0] == "sf";
    if (parts.size() < 2 || !isToken(parts[1])) fail(404, "This link does not exist.");
    const Link link = openLink(parts[1], folder);
    if (!folder) {
        if (parts.size() == 2) return linkFileDownload(c, link);
        if (parts.size() == 3 && parts[2] == "info") return linkFileInfo(c, link);
    } else {
        if (parts.size() == 3 && parts[2] == "list") return linkFolderList(c, link);
        if (parts.size() == 4 && parts[2] == "dl") return linkFolderDownload(c, link, parts[3]);
    }
    fail(404, "Not found");
}

Link Service::openLink(const std::string& token, bool folder) {
    const auto link = m_store.linkByToken(token);
    if (!link || (link->targetType == "folder") != folder) fail(404, "This link does not exist.");
    // The owner's switch comes first: a disabled link says so even after its expiry.
    if (!link->enabled) fail(403, "This link has been disabled");
    if (link->expired(m_store.nowMs())) fail(410, "This link has expired");
    return *link;
}

void Service::checkLinkPassword(Ctx& c, const Link& link) {
    if (!link.hasPassword) return;
    if (!c.req.has_param("password") || c.req.get_param_value("password").empty())
        fail(401, "This folder is password protected.");
    const std::int64_t now = m_store.nowMs();
    {
        std::lock_guard lock(m_attemptsMutex);
        auto it = m_attempts.find(link.id);
        if (it != m_attempts.end() && now - it->second.windowStartMs >= kAttemptWindowMs)
            m_attempts.erase(it);
        else if (it != m_attempts.end() && it->second.wrong >= kMaxWrongPasswords) {
            const std::int64_t wait = (it->second.windowStartMs + kAttemptWindowMs - now + 999) / 1000;
            c.res.set_header("Retry-After", std::to_string(std::max<std::int64_t>(wait, 1)));
            fail(429, "Too many wrong passwords. Try again in a minute.");
        }
    }
    // The digest is checked outside the lock: it is slow on purpose.
    const bool right = m_store.checkLinkPassword(link.id, c.req.get_param_value("password"));
    std::lock_guard lock(m_attemptsMutex);
    if (right) {
        m_attempts.erase(link.id);
        return;
    }
    auto& attempts = m_attempts[link.id];
    if (attempts.wrong == 0) attempts.windowStartMs = now;
    ++attempts.wrong;
    fail(401, "Wrong password.");
}

std::string Service::signedAddress(const Item& item) const {
    const std::int64_t expires = m_store.nowMs() / 1000 + m_options.downloadTtlSeconds;
    // Relative: the address lives on the same origin as the link.
    return "/dl/" + item.id + "?exp=" + std::to_string(expires) +
           "&sig=" + signDownload(item.id, expires);
}

void Service::linkFileInfo(Ctx& c, const Link& link) {
    const auto item = m_store.item(link.ownerId, link.fileKey);
    if (!item || item->isFolder) fail(404, "This file is no longer available.");
    m_store.countLinkView(link.id);
    http::sendJson(c.res, 200,
                   QJsonObject{{QStringLiteral("data"),
                                QJsonObject{{QStringLiteral("name"), q(http::baseName(item->key))},
                                            {QStringLiteral("size"), double(item->size)},
                                            {QStringLiteral("modified"), q(http::isoTime(item->modifiedMs))},
                                            {QStringLiteral("contentType"), q(item->contentType)}}}});
}

void Service::linkFileDownload(Ctx& c, const Link& link) {
    const auto item = m_store.item(link.ownerId, link.fileKey);
    if (!item || item->isFolder) fail(404, "This file is no longer available.");
    if (c.req.get_param_value("web") == "1") {
        // The link's web page: what a browser shows for the address.
        m_store.countLinkView(link.id);
        const std::string name = http::htmlEscape(http::baseName(item->key));
        return http::sendHtml(
            c.res, 200,
            "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + name +
                " · Pelloria</title></head><body><h1>" + name + "</h1><p>" +
                std::to_string(item->size) + " bytes, shared with a link.</p><p><a href=\"/s/" +
                link.token + "\">Download</a></p></body></html>\n");
    }
    c.res.set_redirect(signedAddress(*item), 302);
}

void Service::linkFolderList(Ctx& c, const Link& link) {
    checkLinkPassword(c, link);
    // The sub path is checked like any folder key ("..", "." and empty segments are
    // refused), so that the prefix below can only name a folder inside the shared one.
    const std::string sub = http::folderPrefix(c.req.get_param_value("path"), "path");
    if (!m_store.folderExists(link.ownerId, link.folderPath))
        fail(404, "This folder is no longer available.");
    const std::string prefix = link.folderPath + sub;
    if (!sub.empty() && !m_store.folderExists(link.ownerId, prefix))
        fail(404, "This folder does not exist.");

    std::map<std::string, std::int64_t> folders; // path inside the link -> newest change
    QJsonArray files;
    for (const Item& item : m_store.itemsUnder(link.ownerId, prefix)) {
        const std::string rest = item.key.substr(prefix.size());
        if (rest.empty()) continue;
        const std::size_t slash = rest.find('/');
        if (slash == std::string::npos) {
            files.append(QJsonObject{{QStringLiteral("id"), q(item.id)},
                                     {QStringLiteral("name"), q(rest)},
                                     {QStringLiteral("size"), double(item.size)},
                                     {QStringLiteral("modified"), q(http::isoTime(item.modifiedMs))},
                                     {QStringLiteral("isFolder"), false},
                                     {QStringLiteral("path"), q(sub + rest)}});
            continue;
        }
        auto& newest = folders[sub + rest.substr(0, slash + 1)];
        newest = std::max(newest, item.modifiedMs);
    }
    QJsonArray items;
    for (const auto& [path, modified] : folders)
        items.append(QJsonObject{{QStringLiteral("name"), q(http::baseName(path))},
                                 {QStringLiteral("size"), 0},
                                 {QStringLiteral("modified"), q(http::isoTime(modified))},
                                 {QStringLiteral("isFolder"), true},
                                 {QStringLiteral("path"), q(path)}});
    for (const auto& file : files)
        items.append(file);
    // Opening the link counts, browsing inside it does not.
    if (sub.empty()) m_store.countLinkView(link.id);
    const std::string name = link.name.empty() ? http::baseName(link.folderPath) : link.name;
    http::sendJson(c.res, 200,
                   QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("name"), q(name)},
                                                                    {QStringLiteral("path"), q(sub)},
                                                                    {QStringLiteral("items"), items}}}});
}

void Service::linkFolderDownload(Ctx& c, const Link& link, const std::string& itemId) {
    checkLinkPassword(c, link);
    // Only a file of the link's owner inside the shared folder; anything else is answered
    // as missing, so the link tells nothing about the rest of the service.
    const auto item = http::isHexId(itemId) ? m_store.itemById(itemId) : std::nullopt;
    if (!item || item->isFolder || item->ownerId != link.ownerId ||
        !item->key.starts_with(link.folderPath))
        fail(404, "This file does not exist.");
    c.res.set_redirect(signedAddress(*item), 302);
}
