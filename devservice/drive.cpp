// The drive requests of the REST interface: listing, search, folders, rename, trash,
// usage, download and upload addresses, collaborations.
#include "crypto.h"
#include "service.h"

#include <QJsonArray>
#include <algorithm>
#include <map>
#include <set>

using http::q;
using http::s;

namespace {

// Sizes go out as doubles because JSON numbers in Qt are doubles; whole numbers stay exact up to
// 2^53. A folder reports size 0 whatever is passed in. `key` and `path` carry the same text.
QJsonObject itemJson(const std::string& key, bool folder, std::int64_t size,
                     std::int64_t modifiedMs) {
    return QJsonObject{{QStringLiteral("key"), q(key)},
                       {QStringLiteral("name"), q(http::baseName(key))},
                       {QStringLiteral("size"), double(folder ? 0 : size)},
                       {QStringLiteral("lastModified"), q(http::isoTime(modifiedMs))},
                       {QStringLiteral("isFolder"), folder},
                       {QStringLiteral("path"), q(key)}};
}

// Every member goes out under its snake-case name and again in camel case: clients read
// either spelling.
QJsonObject collabJson(const Collaboration& c) {
    QJsonObject o;
    auto both = [&o](const char* snake, const char* camel, const QJsonValue& value) {
        o.insert(QLatin1String(snake), value);
        if (camel) o.insert(QLatin1String(camel), value);
    };
    o.insert(QStringLiteral("id"), q(c.id));
    both("owner_id", "ownerId", q(c.ownerId));
    both("grantee_email", "granteeEmail", q(c.granteeEmail));
    // Without a grantee id the member is still sent, as JSON null, so clients find the same set of
    // members in each entry.
    both("grantee_id", "granteeId", c.granteeId ? QJsonValue(q(*c.granteeId)) : QJsonValue());
    both("target_type", "targetType", q(c.targetType));
    both("folder_path", "folderPath", q(c.folderPath));
    both("file_id", "fileId", q(c.fileId));
    both("file_name", "fileName", q(c.fileName));
    o.insert(QStringLiteral("role"), q(c.role));
    both("created_at", "createdAt", q(http::isoTime(c.createdMs)));
    return o;
}

// A plain check of an e-mail address: one "@", something before it, a dot in the domain
// with letters after it, no spaces or control characters.
bool looksLikeEmail(const std::string& email) {
    if (email.empty() || email.size() > 254) return false;
    const std::size_t at = email.find('@');
    if (at == 0 || at == std::string::npos || email.find('@', at + 1) != std::string::npos)
        return false;
    // The loop uses unsigned char so that bytes of UTF-8 letters, which are above 0x7f, pass
    // instead of counting as negative and being refused. The brackets and separators are kept out
    // because they belong to address lists, not to one address.
    for (unsigned char ch : email)
        if (ch <= 0x20 || ch == 0x7f || ch == '<' || ch == '>' || ch == ',' || ch == ';')
            return false;
    const std::string domain = email.substr(at + 1);
    const std::size_t dot = domain.rfind('.');
    // The difference counts the last dot itself, so at least two characters must follow it: "b.co"
    // gives 4 - 1 = 3 and passes, "b.c" gives 2 and fails. The test dot > 0 refuses a domain that
    // starts with its only dot.
    return dot != std::string::npos && dot > 0 && domain.size() - dot > 2;
}

// Goes through QString so that letters outside ASCII are lowered as well, which a byte-wise
// tolower would not do.
std::string lower(const QString& text) {
    return s(text.toLower());
}

} // namespace

// Decides whose drive a request works on and returns that account's id. A missing or empty owner,
// or the caller's own id, means the caller's drive and needs no further check. For another drive
// the right depends on the key and on `edit`, so handlers call this for the keys they touch before
// they use the owner's id.
std::string Service::driveOf(const Account& caller, const std::optional<std::string>& ownerId,
                             const std::string& key, bool edit) {
    if (!ownerId || ownerId->empty() || *ownerId == caller.id) return caller.id;
    // An unknown owner and a refused one get the same answer, so the reply does not tell whether
    // the account exists.
    if (!m_store.accountById(*ownerId) || !m_store.mayAccess(caller, *ownerId, key, edit))
        fail(403,
             edit ? "You may not change this folder." : "You do not have access to this folder.");
    return *ownerId;
}

// Complements driveOf, which answers whether the caller may edit at a key. Handlers call this
// after it, and just for drives that are not the caller's own.
void Service::keepSharedFolder(const Account& caller, const std::string& owner,
                               const std::string& key) {
    // An editor works inside the shared folder; the folder itself stays where its owner
    // put it.
    if (m_store.isSharedFolder(caller, owner, key))
        fail(403, "Only the owner can move or rename the shared folder itself.");
}

// The store keeps flat keys, and this makes one level of a tree from them. With the prefix
// "Documents/", the key "Documents/Reports/2024/summary.txt" leaves "Reports/2024/summary.txt", so
// it adds the folder "Documents/Reports/" and no file.
void Service::listFiles(Ctx& c) {
    const Account caller = requireSession(c);
    const std::string prefix = http::folderPrefix(c.req.get_param_value("prefix"), "prefix");
    const std::optional<std::string> ownerParam =
        c.req.has_param("owner_id") ? std::optional(c.req.get_param_value("owner_id"))
                                    : std::nullopt;
    const std::string owner = driveOf(caller, ownerParam, prefix, false);
    const auto items = m_store.itemsUnder(owner, prefix);

    struct Folder {
        std::int64_t modifiedMs = 0;
    };
    // Many keys can lead to the same folder; the map keeps one entry for each and sorts them by
    // key.
    std::map<std::string, Folder> folders;
    QJsonArray files;
    for (const auto& item : items) {
        // Relies on itemsUnder returning keys that start with the prefix.
        const std::string rest = item.key.substr(prefix.size());
        if (rest.empty()) continue; // the folder itself
        const std::size_t slash = rest.find('/');
        if (slash == std::string::npos) {
            files.append(itemJson(item.key, false, item.size, item.modifiedMs));
            continue;
        }
        auto& folder = folders[prefix + rest.substr(0, slash + 1)];
        // A folder shows the newest time found beneath it at any depth, including that of its own
        // record if it has one.
        folder.modifiedMs = std::max(folder.modifiedMs, item.modifiedMs);
    }
    QJsonArray data;
    // Folders come first in the reply, then files in the order the store gave them.
    for (const auto& [key, folder] : folders)
        data.append(itemJson(key, true, 0, folder.modifiedMs));
    for (const auto& file : files)
        data.append(file);
    http::sendJson(
        c.res, 200,
        QJsonObject{{QStringLiteral("data"), data}, {QStringLiteral("prefix"), q(prefix)}});
}

// Looks through the caller's own drive, not through folders shared by others. The text is compared
// with the last part of each name, without regard to case, and an empty search text gives an empty
// list rather than everything.
void Service::search(Ctx& c) {
    const Account caller = requireSession(c);
    const std::string needle = lower(q(c.req.get_param_value("q")).trimmed());
    QJsonArray data;
    if (!needle.empty()) {
        std::set<std::string> seenFolders;
        // Folders and files count together towards this limit. Once it is reached the remaining
        // items add nothing, and the reply has no sign that it was cut.
        constexpr qsizetype kLimit = 500;
        for (const auto& item : m_store.itemsUnder(caller.id, "")) {
            // Folders implied by the key count as well as explicit ones.
            std::size_t slash = 0;
            while ((slash = item.key.find('/', slash)) != std::string::npos &&
                   data.size() < kLimit) {
                // The increment does two things: the folder keeps its trailing slash, and the next
                // find starts behind it. "a/b/c.txt" yields "a/" and then "a/b/".
                const std::string folder = item.key.substr(0, ++slash);
                // The insert comes first so that a folder is tested once, whether it matches or
                // not. Its time is that of the first item that named it, not the newest one as in
                // listFiles.
                if (seenFolders.insert(folder).second &&
                    lower(q(http::baseName(folder))).find(needle) != std::string::npos)
                    data.append(itemJson(folder, true, 0, item.modifiedMs));
            }
            // Explicit folders are left out here because their trailing slash has already brought
            // them through the loop above.
            if (!item.isFolder && data.size() < kLimit &&
                lower(q(http::baseName(item.key))).find(needle) != std::string::npos)
                data.append(itemJson(item.key, false, item.size, item.modifiedMs));
        }
    }
    http::sendJson(c.res, 200, QJsonObject{{QStringLiteral("data"), data}});
}

void Service::createFolder(Ctx& c) {
    const Account caller = requireSession(c);
    const QJsonObject o = http::parseObject(c.body.read());
    const std::string path = http::requireString(o, "path");
    const std::string folder = http::folderPrefix(path, "path");
    // folderPrefix turns both "" and "/" into an empty prefix, so this refuses the root as well as
    // a missing name.
    if (folder.empty()) fail(400, "Enter a name for the folder.");
    // `path` is the full path, not one relative to `base_path`; the base only limits where it may
    // lie. With the base "Docs/", "Docs/New" passes, while "Docs" and "Other/New" are refused. A
    // base of "/" becomes empty, and then any folder passes.
    if (const auto base = http::optString(o, "base_path")) {
        const std::string basePrefix = http::folderPrefix(*base, "base_path");
        if (!folder.starts_with(basePrefix) || folder == basePrefix)
            fail(400, "The new folder must be inside the folder it is made in.");
    }
    const std::string owner = driveOf(caller, http::optString(o, "owner_id"), folder, true);
    // A file and a folder may not share a name. The key of the file is the folder's without its
    // slash, so "Docs/" is checked against "Docs"; uploadAddress makes the opposite check.
    const std::string asFile = folder.substr(0, folder.size() - 1);
    if (m_store.item(owner, asFile)) fail(409, "A file with this name exists.");
    const bool created = m_store.createFolder(owner, folder);
    http::sendJson(
        c.res, 200,
        QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("path"), q(folder)},
                                                         {QStringLiteral("created"), created}}}});
}

// Renaming and moving are the same operation, since both members are full keys. The trailing slash
// of the source decides between folder and file, and checkKey then holds the destination to the
// same form.
void Service::rename(Ctx& c) {
    const Account caller = requireSession(c);
    const QJsonObject o = http::parseObject(c.body.read());
    const std::string source = http::requireString(o, "sourceKey");
    const std::string dest = http::requireString(o, "destPath");
    const bool folder = !source.empty() && source.back() == '/';
    http::checkKey(source, folder, "sourceKey");
    http::checkKey(dest, folder, "destPath");
    const std::string owner = driveOf(caller, http::optString(o, "owner_id"), source, true);
    // In someone else's drive the right to edit is needed at both ends; checking the source alone
    // would let an editor move things to places that were not shared.
    if (owner != caller.id) {
        (void)driveOf(caller, http::optString(o, "owner_id"), dest, true);
        keepSharedFolder(caller, owner, source);
    }
    // Comes before the lookups, so equal keys give 409 even if the source does not exist.
    if (source == dest) fail(409, "An item with this name exists.");
    if (folder) {
        if (!m_store.folderExists(owner, source)) fail(404, "This folder does not exist.");
        // Both keys end with a slash, which keeps the comparison to whole names: "A/" to "A/B/" is
        // refused, "A/" to "AB/" is not.
        if (dest.starts_with(source)) fail(400, "A folder cannot be moved into itself.");
        // The new name must be free as a folder and as a file, hence the second lookup without the
        // slash.
        if (m_store.folderExists(owner, dest) ||
            m_store.item(owner, dest.substr(0, dest.size() - 1)))
            fail(409, "An item with this name exists.");
    } else {
        const auto item = m_store.item(owner, source);
        if (!item || item->isFolder) fail(404, "This file does not exist.");
        if (m_store.item(owner, dest) || m_store.folderExists(owner, dest + "/"))
            fail(409, "An item with this name exists.");
    }
    m_store.move(owner, source, dest);
    http::sendJson(
        c.res, 200,
        QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("key"), q(dest)}}}});
}

// Serves three actions. A key in the address makes "trash" the default and needs no body; without
// it the action must be named, because the empty default ends in the 400 at the bottom. Each
// branch settles the owner and the rights before it touches the store, and leaves the number of
// moved items in `moved`.
void Service::trash(Ctx& c, const std::optional<std::string>& pathKey) {
    const Account caller = requireSession(c);
    const QJsonObject o = c.body.present() ? http::parseObject(c.body.read()) : QJsonObject();
    const std::string action = http::optString(o, "action").value_or(pathKey ? "trash" : "");
    const std::optional<std::string> ownerParam = http::optString(o, "owner_id");
    int moved = 0;
    if (action == "trash") {
        std::string key = pathKey ? *pathKey : "";
        if (!pathKey) {
            // Either name is accepted for the key, and "key" wins if both are given.
            auto given = http::optString(o, "key");
            if (!given) given = http::optString(o, "fileId");
            if (!given) fail(400, "\"key\" is required");
            key = *given;
        }
        // An empty key takes the file branch, where checkKey refuses it. The keepSharedFolder
        // check is needed for folders alone, as a file is never written with a trailing slash.
        if (!key.empty() && key.back() == '/') {
            http::checkKey(key, true, "key");
            const std::string owner = driveOf(caller, ownerParam, key, true);
            if (owner != caller.id) keepSharedFolder(caller, owner, key);
            moved = m_store.trashFolder(owner, key);
        } else {
            http::checkKey(key, false, "key");
            const std::string owner = driveOf(caller, ownerParam, key, true);
            moved = m_store.trashFiles(owner, {key});
        }
        if (moved == 0) fail(404, "This item does not exist.");
    } else if (action == "trash-folder") {
        if (pathKey) fail(400, "\"trash-folder\" takes the folder in \"prefix\"");
        const std::string prefix = http::folderPrefix(http::requireString(o, "prefix"), "prefix");
        // An empty prefix would stand for the whole drive, so it is stopped before the store sees
        // it.
        if (prefix.empty()) fail(400, "The root folder cannot be moved to the trash.");
        const std::string owner = driveOf(caller, ownerParam, prefix, true);
        if (owner != caller.id) keepSharedFolder(caller, owner, prefix);
        moved = m_store.trashFolder(owner, prefix);
        if (moved == 0) fail(404, "This folder does not exist.");
    } else if (action == "bulk-trash") {
        const QJsonValue ids = o.value(QStringLiteral("fileIds"));
        if (!ids.isArray()) fail(400, "\"fileIds\" must be an array of keys");
        const QJsonArray array = ids.toArray();
        if (array.isEmpty()) fail(400, "\"fileIds\" must not be empty");
        if (array.size() > 1000) fail(400, "At most 1000 keys at once");
        std::vector<std::string> keys;
        std::set<std::string> seen;
        for (const auto& v : array) {
            if (!v.isString()) fail(400, "\"fileIds\" must hold texts");
            const std::string key = s(v.toString());
            http::checkKey(key, false, "fileIds");
            // Repeated keys are dropped and the order of the rest is kept.
            if (seen.insert(key).second) keys.push_back(key);
        }
        // The owner is the same for each key, so the first one settles it; front() is valid
        // because an empty array was refused above. The loop after it checks the rights for the
        // other keys before any file is moved, so one forbidden key stops the whole request.
        const std::string owner = driveOf(caller, ownerParam, keys.front(), true);
        for (const auto& key : keys)
            if (owner != caller.id) (void)driveOf(caller, ownerParam, key, true);
        // All or nothing: one unknown key leaves every file where it was.
        moved = m_store.trashFiles(owner, keys);
        if (moved == 0)
            fail(404, "Some of these files do not exist; nothing was moved to the trash.");
    } else {
        fail(400, "\"action\" must be trash, trash-folder or bulk-trash");
    }
    http::sendJson(
        c.res, 200,
        QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("trashed"), moved}});
}

// Reports on the caller's own account. Used storage is asked from the store, while the bandwidth
// figures and both quotas come from the account that requireSession returned.
void Service::usage(Ctx& c) {
    const Account caller = requireSession(c);
    const QJsonObject storage{{QStringLiteral("used"), double(m_store.storageUsed(caller.id))},
                              {QStringLiteral("quota"), double(caller.quota)}};
    const QJsonObject bandwidth{{QStringLiteral("used"), double(caller.bandwidthUsed)},
                                {QStringLiteral("quota"), double(caller.bandwidthQuota)}};
    http::sendJson(c.res, 200,
                   QJsonObject{{QStringLiteral("data"),
                                QJsonObject{{QStringLiteral("storage"), storage},
                                            {QStringLiteral("bandwidth"), bandwidth}}}});
}

// The line break keeps the two parts apart: without it, "a1" with 23 and "a12" with 3 would sign
// the same text. A signature matches just when id, expiry and key are the same, so whoever checks
// an address must build exactly this text.
std::string Service::signDownload(const std::string& id, std::int64_t expires) const {
    return crypto::hmacSha256Hex(m_signKey, id + "\n" + std::to_string(expires));
}

// Asks for the right to read, not to edit. The address carries the item's id and an expiry under a
// signature instead of the key and the owner.
void Service::downloadAddress(Ctx& c) {
    const Account caller = requireSession(c);
    const QJsonObject o = http::parseObject(c.body.read());
    const std::string key = http::requireString(o, "fileId");
    http::checkKey(key, false, "fileId");
    const std::string owner = driveOf(caller, http::optString(o, "owner_id"), key, false);
    const auto item = m_store.item(owner, key);
    if (!item || item->isFolder) fail(404, "This file does not exist.");
    // Counted in seconds, as it appears in the address. isoTime takes milliseconds, hence the
    // factor 1000 in the reply.
    const std::int64_t expires = m_store.nowMs() / 1000 + m_options.downloadTtlSeconds;
    const std::string url = m_origin + "/dl/" + item->id + "?exp=" + std::to_string(expires) +
                            "&sig=" + signDownload(item->id, expires);
    http::sendJson(
        c.res, 200,
        QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("url"), q(url)},
                                                         {QStringLiteral("expiresAt"),
                                                          q(http::isoTime(expires * 1000))}}}});
}

void Service::uploadAddress(Ctx& c) {
    const Account caller = requireSession(c);
    const QJsonObject o = http::parseObject(c.body.read());
    const std::string key = http::requireString(o, "key");
    http::checkKey(key, false, "key");
    // -1 stands for a size that was not given. The quota test below is then skipped, as it is for
    // an empty file.
    const std::int64_t size = http::optInteger(o, "size").value_or(-1);
    if (size < -1) fail(400, "\"size\" must not be negative");
    const std::string owner = driveOf(caller, http::optString(o, "owner_id"), key, true);
    // Otherwise a file "Docs" could come to stand beside a folder "Docs/".
    if (m_store.folderExists(owner, key + "/")) fail(409, "A folder with this name exists.");
    if (size > 0) {
        // The space is charged to the owner of the drive, even if an editor uploads.
        const auto account = m_store.accountById(owner);
        const auto existing = m_store.item(owner, key);
        // An upload to an existing key replaces that file, so its size is taken off first. With 90
        // used, an old file of 30, a new one of 35 and a quota of 100, the sum is 60 + 35 = 95 and
        // fits.
        const std::int64_t used = m_store.storageUsed(owner) - (existing ? existing->size : 0);
        if (account && used + size > account->quota)
            fail(413, "There is not enough storage space left.");
    }
    const std::string type =
        http::safeContentType(http::optString(o, "contentType").value_or(""), key);
    // Owner, key, type and size are fixed with the token here, after the checks, so the upload
    // address needs to carry nothing but the token. It is made with a lifetime of 24 hours.
    const std::string token =
        m_store.createUploadToken(UploadTarget{owner, key, type, size}, 24LL * 3600 * 1000);
    http::sendJson(
        c.res, 200,
        QJsonObject{{QStringLiteral("data"),
                     QJsonObject{{QStringLiteral("url"), q(m_uploadOrigin + "/u/" + token)},
                                 {QStringLiteral("key"), q(key)}}}});
}

// With an id this changes or removes one collaboration; without one it lists them or adds new
// ones. The helpers `reply` and `target` are shared by GET and POST.
void Service::collaborations(Ctx& c, const std::string& id) {
    const Account caller = requireSession(c);
    const std::string& method = c.req.method;
    if (!id.empty()) {
        const auto collab = m_store.collaboration(id);
        if (!collab) fail(404, "No such collaboration");
        // Being the grantee is not enough, even as an editor.
        if (collab->ownerId != caller.id)
            fail(403, "Only the owner can change who has access.");
        if (method == "PATCH") {
            const std::string role = http::requireString(http::parseObject(c.body.read()), "role");
            if (role != "viewer" && role != "editor")
                fail(400, "\"role\" must be viewer or editor");
            // The entry is read again afterwards so that the reply shows the role as stored.
            m_store.setCollaborationRole(id, role);
            return http::sendJson(
                c.res, 200,
                QJsonObject{{QStringLiteral("data"), collabJson(*m_store.collaboration(id))}});
        }
        if (method == "DELETE") {
            m_store.deleteCollaboration(id);
            return http::sendJson(c.res, 200, QJsonObject{{QStringLiteral("success"), true}});
        }
        fail(405, "Method not allowed");
    }
    auto reply = [&](const std::vector<Collaboration>& list) {
        QJsonArray array;
        for (const auto& collab : list) {
            QJsonObject o = collabJson(collab);
            // The owner's name and address are not part of a collaboration and are looked up for
            // each entry. If the account is not found, the entry goes out without them.
            if (const auto owner = m_store.accountById(collab.ownerId)) {
                for (const char* name : {"owner_name", "ownerName"})
                    o.insert(QLatin1String(name), q(owner->name));
                for (const char* name : {"owner_email", "ownerEmail"})
                    o.insert(QLatin1String(name), q(owner->email));
            }
            array.append(o);
        }
        http::sendJson(c.res, 200,
                       QJsonObject{{QStringLiteral("data"),
                                    QJsonObject{{QStringLiteral("collaborations"), array}}}});
    };
    // Brings a target to the form the store uses: a folder path gets its trailing slash, a file
    // key is checked and returned as it is. The root comes back as an empty text, which POST
    // refuses further down.
    auto target = [](const std::string& type, const std::string& folderPath,
                     const std::string& fileId) {
        if (type == "folder") return http::folderPrefix(folderPath, "folder_path");
        if (type != "file") fail(400, "\"target_type\" must be folder or file");
        http::checkKey(fileId, false, "file_id");
        return fileId;
    };
    if (method == "GET" || method == "HEAD") {
        // This view lists what others share with the caller. Without it, the request asks who has
        // access to one of the caller's own folders or files.
        if (c.req.get_param_value("view") == "shared-with-me")
            return reply(m_store.sharedWith(caller));
        const std::string type = c.req.get_param_value("target_type");
        const std::string t =
            target(type, c.req.get_param_value("folder_path"), c.req.get_param_value("file_id"));
        return reply(m_store.collaborationsOn(caller.id, type, t));
    }
    if (method != "POST") fail(405, "Method not allowed");
    const QJsonObject o = http::parseObject(c.body.read());
    const QJsonValue emails = o.value(QStringLiteral("emails"));
    if (!emails.isArray() || emails.toArray().isEmpty())
        fail(400, "\"emails\" must be a non-empty array");
    if (emails.toArray().size() > 100) fail(400, "At most 100 addresses at once");
    std::vector<std::string> list;
    std::set<std::string> seen;
    // Each address is checked before the store is called, so one bad address refuses the whole
    // request and nobody is invited.
    for (const auto& v : emails.toArray()) {
        if (!v.isString()) fail(400, "\"emails\" must hold e-mail addresses");
        const std::string email = lower(v.toString().trimmed());
        if (!looksLikeEmail(email))
            fail(400, "\"" + s(v.toString()) + "\" is not an e-mail address.");
        if (email == lower(q(caller.email))) fail(400, "You cannot invite yourself.");
        if (seen.insert(email).second) list.push_back(email);
    }
    Collaboration t;
    t.targetType = http::requireString(o, "target_type");
    t.role = http::optString(o, "role").value_or("viewer");
    if (t.role != "viewer" && t.role != "editor") fail(400, "\"role\" must be viewer or editor");
    if (t.targetType == "folder") {
        t.folderPath = target("folder", http::requireString(o, "folder_path"), "");
        if (t.folderPath.empty()) fail(400, "The root folder cannot be shared");
        // The lookup uses the caller's id, and no `owner_id` is read here: people share from their
        // own drive, and an editor cannot pass on someone else's folder.
        if (!m_store.folderExists(caller.id, t.folderPath))
            fail(404, "This folder does not exist.");
    } else {
        // Any type other than "folder" comes here, and target() refuses it unless it is "file".
        t.fileId = target(t.targetType, "", http::requireString(o, "file_id"));
        // Without a name from the client the last part of the key is used.
        t.fileName = http::optString(o, "file_name").value_or(http::baseName(t.fileId));
        if (!m_store.item(caller.id, t.fileId)) fail(404, "This file does not exist.");
    }
    reply(m_store.addCollaborations(caller.id, list, t));
}
