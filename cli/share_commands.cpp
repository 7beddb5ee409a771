// Sharing from the command line: public links, collaborators and what others shared.
#include "cli.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace cli {

// A password read from a file: the file's text with one trailing line end dropped.
QString readPassword(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError(u"Can't read the password file %1: %2"_s.arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // The two-byte ending is tested first; otherwise a "\r" would stay in the password. Nothing
    // else is trimmed, because blanks can belong to a password: "abc \n" gives "abc " with its
    // space.
    if (bytes.endsWith("\r\n")) bytes.chop(2);
    else if (bytes.endsWith('\n')) bytes.chop(1);
    // Checked after the line end is dropped, so a file with nothing but a line break counts as
    // empty.
    if (bytes.isEmpty()) throw UsageError(u"The password file %1 is empty"_s.arg(path));
    return QString::fromUtf8(bytes);
}

namespace {

// The common fields for link create and both forms of link ls; the list of all links adds the
// item's name and kind to this object.
QJsonObject linkJson(const ShareLink& l) {
    return QJsonObject{{"id"_L1, l.id},
                       {"url"_L1, l.url},
                       {"expiresAt"_L1, dateJson(l.expiresAt)},
                       {"enabled"_L1, l.enabled},
                       {"views"_L1, l.views},
                       {"hasPassword"_L1, l.hasPassword}};
}

QJsonObject collaboratorJson(const Collaborator& c) {
    return QJsonObject{{"id"_L1, c.id},
                       {"granteeEmail"_L1, c.granteeEmail},
                       {"role"_L1, c.role},
                       {"hasAccount"_L1, c.hasAccount}};
}

QJsonObject sharedJson(const SharedWithMe& s) {
    return QJsonObject{{"isFolder"_L1, s.isFolder},       {"folderPath"_L1, s.folderPath},
                       {"fileId"_L1, s.fileId},           {"fileName"_L1, s.fileName},
                       {"ownerId"_L1, s.ownerId},         {"ownerName"_L1, s.ownerName},
                       {"ownerEmail"_L1, s.ownerEmail},   {"role"_L1, s.role},
                       {"createdAt"_L1, dateJson(s.createdAt)}};
}

// The first state that applies wins: an expired link reads "expired" even if it is disabled too,
// and a disabled one doesn't show its views. A working link opened once, with a password, reads "1
// view, password".
QString linkStatus(const ShareLink& l) {
    if (l.expired()) return u"expired"_s;
    if (!l.enabled) return u"disabled"_s;
    QString status = u"%1 %2"_s.arg(l.views).arg(l.views == 1 ? "view" : "views");
    if (l.hasPassword) status += u", password"_s;
    return status;
}

void printLink(const ShareLink& l, const QString& name) {
    const QString expiry =
        l.expiresAt ? l.expiresAt->toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) : u"never"_s;
    // The arg() with several values fills the markers in one pass, so a text such as %3 inside a
    // value is left alone. The name is appended afterwards and isn't scanned either.
    QString line = u"%1  %2  %3  expires %4"_s.arg(l.id, l.url, linkStatus(l), expiry);
    // The name is empty when the links of one given key are listed, since the caller already knows
    // the item.
    if (!name.isEmpty()) line += u"  "_s + name;
    out(line);
}

// Prints the answers of both invite and people, so the two commands have the same format.
void printPeople(const Context& ctx, const QList<Collaborator>& people) {
    if (ctx.json) {
        QJsonArray arr;
        for (const Collaborator& c : people) arr << collaboratorJson(c);
        printJson(arr);
        return;
    }
    // Both roles the command line accepts have six letters, which sets the column width.
    // leftJustified pads a shorter text and doesn't cut a longer one.
    for (const Collaborator& c : people)
        out(u"%1  %2  %3  %4"_s.arg(c.id, c.role.leftJustified(6), c.granteeEmail,
                                     c.hasAccount ? u"member"_s : u"invited"_s));
}

// Returns the text unchanged, so it can stand directly in a call and throw before the request is
// made. The comparison is case-sensitive: "Viewer" is refused.
QString role(const QString& text) {
    if (text != "viewer"_L1 && text != "editor"_L1)
        throw UsageError(u"The role is viewer or editor, not \"%1\""_s.arg(text));
    return text;
}

QCoro::Task<int> linkCreate(Context& ctx, QStringList raw) {
    const Args args(raw, {u"--expires"_s, u"--password-file"_s});
    const QString key =
        args.expect(1, 1, "link create KEY [--expires SECONDS] [--password-file FILE]").first();
    const DriveItem item = itemFromKey(key);
    // Zero stands for a link that never expires, and it is also what applies without --expires.
    qint64 expires = 0;
    if (const auto text = args.value(u"--expires"_s)) {
        bool ok = false;
        expires = text->toLongLong(&ok);
        // ok is false for text that is no whole number and for one too large for 64 bits: "3600"
        // passes, while "1h" and "-5" are refused.
        if (!ok || expires < 0)
            throw UsageError(u"--expires takes a number of seconds, 0 for never"_s);
    }
    // Stays empty without --password-file. A password that is present can't be the empty string,
    // because readPassword throws on that.
    std::optional<QString> password;
    if (const auto file = args.value(u"--password-file"_s)) {
        // A file link would be made without it: say so rather than drop it.
        if (!item.isFolder)
            throw UsageError(u"Only folder links can have a password (folder keys end with /)"_s);
        password = readPassword(*file);
    }
    const ShareLink link = co_await ctx.api().createShareLink(item, expires, password);
    if (ctx.json) printJson(linkJson(link));
    else out(link.url);
    co_return Ok;
}

QCoro::Task<int> linkList(Context& ctx, QStringList raw) {
    const QStringList pos = Args(raw, {}).expect(0, 1, "link ls [KEY]");
    const Api api = ctx.api();
    // With a key, the links of that one item are listed. Without one, the list covers the links of
    // different items, so its rows also carry a name and a kind.
    if (!pos.isEmpty()) {
        const QList<ShareLink> links = co_await api.shareLinks(itemFromKey(pos.first()));
        if (ctx.json) {
            QJsonArray arr;
            for (const ShareLink& l : links) arr << linkJson(l);
            printJson(arr);
        } else {
            for (const ShareLink& l : links) printLink(l, {});
        }
        co_return Ok;
    }
    const QList<NamedShareLink> links = co_await api.allShareLinks();
    if (ctx.json) {
        QJsonArray arr;
        for (const NamedShareLink& n : links) {
            QJsonObject o = linkJson(n.link);
            o.insert("name"_L1, n.name);
            o.insert("isFolder"_L1, n.isFolder);
            arr << o;
        }
        printJson(arr);
    } else {
        // The slash marks a folder in the plain output; the JSON rows keep the bare name and have
        // isFolder for it.
        for (const NamedShareLink& n : links)
            printLink(n.link, n.isFolder ? n.name + u'/' : n.name);
    }
    co_return Ok;
}

QCoro::Task<int> linkCommand(Context& ctx, QStringList raw) {
    // The subcommand is taken off the list, so the functions below parse just their own arguments:
    // "link ls docs/" calls linkList with "docs/". With no word at all, sub is empty, matches
    // nothing and ends in the usage error.
    const QString sub = raw.isEmpty() ? QString() : raw.takeFirst();
    if (sub == "create"_L1) co_return co_await linkCreate(ctx, raw);
    if (sub == "ls"_L1) co_return co_await linkList(ctx, raw);
    if (sub == "get"_L1) co_return co_await linkGet(ctx, raw);
    if (sub == "rm"_L1) {
        const QString id = Args(raw, {}).expect(1, 1, "link rm ID").first();
        co_await ctx.api().deleteShareLink(id);
        co_return Ok;
    }
    throw UsageError(u"Usage: pelloria-cli link create|ls|rm|get ..."_s);
}

QCoro::Task<int> invite(Context& ctx, QStringList raw) {
    const Args args(raw, {u"--role"_s});
    // Not const, because the key is taken off the front. The minimum of two leaves at least one
    // address in pos for the call.
    QStringList pos = args.expect(2, -1, "invite KEY EMAIL... [--role viewer|editor]");
    const DriveItem item = itemFromKey(pos.takeFirst());
    // The default passes through the same check as a given role, and a wrong role stops the
    // command before anyone is invited.
    const QString r = role(args.value(u"--role"_s).value_or(u"viewer"_s));
    printPeople(ctx, co_await ctx.api().invite(item, pos, r));
    co_return Ok;
}

QCoro::Task<int> people(Context& ctx, QStringList raw) {
    const QString key = Args(raw, {}).expect(1, 1, "people KEY").first();
    printPeople(ctx, co_await ctx.api().collaborators(itemFromKey(key)));
    co_return Ok;
}

QCoro::Task<int> setRole(Context& ctx, QStringList raw) {
    const QStringList pos = Args(raw, {}).expect(2, 2, "role ID viewer|editor");
    // The id is the collaborator's own, which people and invite print in the first column, not an
    // email address.
    co_await ctx.api().setCollaboratorRole(pos.at(0), role(pos.at(1)));
    co_return Ok;
}

QCoro::Task<int> uninvite(Context& ctx, QStringList raw) {
    const QString id = Args(raw, {}).expect(1, 1, "uninvite ID").first();
    co_await ctx.api().removeCollaborator(id);
    co_return Ok;
}

QCoro::Task<int> shared(Context& ctx, QStringList raw) {
    Args(raw, {}).expect(0, 0, "shared");
    const QList<SharedWithMe> items = co_await ctx.api().sharedWithMe();
    // The JSON rows hold both folderPath and fileId, whereas the plain lines show only the one
    // that fits the item's kind.
    if (ctx.json) {
        QJsonArray arr;
        for (const SharedWithMe& s : items) arr << sharedJson(s);
        printJson(arr);
        co_return Ok;
    }
    // What --owner and the key of ls, url and upload need, then who shared it.
    for (const SharedWithMe& s : items)
        out(u"%1  %2  %3  from %4"_s.arg(s.ownerId, s.role.leftJustified(6),
                                         s.isFolder ? s.folderPath : s.fileId, s.owner()));
    co_return Ok;
}

} // namespace

void registerShareCommands(Registry& r) {
    // The registry is searched by the first word alone, so the link subcommands share one entry
    // and one usage text, and linkCommand tells them apart.
    r.insert(u"link"_s,
             {linkCommand, u"link create KEY [--expires SECONDS] [--password-file FILE] | link ls [KEY] | "
                    u"link rm ID | link get URL [--password-file FILE] [--item PATH] [--out DIR]  "
                    u"public links: make, list and remove yours; list a folder link, download a "
                    u"file link or one file of a folder link (no session needed)"_s});
    r.insert(u"invite"_s,
             {invite, u"invite KEY EMAIL... [--role viewer|editor]  give people access"_s});
    r.insert(u"people"_s, {people, u"people KEY             who has access to an item"_s});
    // The command is called role, but its handler is setRole; the function named role in this
    // namespace only checks the word.
    r.insert(u"role"_s, {setRole, u"role ID viewer|editor  change a collaborator's role"_s});
    r.insert(u"uninvite"_s, {uninvite, u"uninvite ID            remove a collaborator"_s});
    r.insert(u"shared"_s, {shared, u"shared                 items shared with you"_s});
}

} // namespace cli
