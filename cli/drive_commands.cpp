/*
 * Turns the drive subcommands into calls on the service client and prints the answers as plain
 * lines or, where a handler looks at ctx.json, as JSON. Each handler is a coroutine that checks
 * its arguments through Args first, then awaits the Api and returns an exit code. Exceptions are
 * not caught here: they travel up to run in cli/main.cpp, which turns them into a message and an
 * exit code. registerDriveCommands stores the handlers in the Registry, and main calls it before
 * any command is looked up.
 */
#include "cli.h"
#include "errors.h"
#include "format.h"
#include "service/drive_move.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace cli {

namespace {

QJsonObject itemJson(const DriveItem& item) {
    return QJsonObject{
        {"key"_L1, item.key},
        {"name"_L1, item.name},
        {"size"_L1, item.size},
        {"modified"_L1, dateJson(item.modified)},
        {"isFolder"_L1, item.isFolder},
        {"path"_L1, item.path},
    };
}

// Shared by ls and search. An empty list prints [] with --json and no line at all without it.
void printItems(const Context& ctx, const QList<DriveItem>& items) {
    if (ctx.json) {
        QJsonArray arr;
        for (const DriveItem& i : items) arr << itemJson(i);
        printJson(arr);
        return;
    }
    for (const DriveItem& i : items) {
        const QString when = i.modified ? i.modified->toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) : u"-"_s;
        // Size and date are padded on the left to 12 and 16 characters so the columns line up. The
        // path is filled in last, because a later arg() would replace a marker such as %2 inside
        // it.
        out(u"%1  %2  %3"_s.arg(i.isFolder ? u"-"_s : QString::number(i.size), 12)
                .arg(when, 16)
                .arg(i.path));
    }
}

// Brings a folder argument into the form the service calls get here: no leading slash, one at the
// end, and empty for the top of the drive. "/docs/a" becomes "docs/a/", "docs/" stays as it is,
// and "/" gives "".
QString folderPrefix(QString p) {
    if (p == "/"_L1) return {};
    if (p.startsWith(u'/')) p.remove(0, 1);
    if (!p.isEmpty() && !p.endsWith(u'/')) p += u'/';
    return p;
}

// The session's client, or with --owner one that acts in that owner's shared folder.
Api apiFor(const Context& ctx, const Args& args) {
    const Api api = ctx.api();
    const auto owner = args.value(u"--owner"_s);
    if (!owner) return api;
    // An owner that is given but empty, as from an unset shell variable, is a usage error, so
    // asOwner is not handed an empty id.
    if (owner->isEmpty()) throw UsageError(u"--owner needs an account id"_s);
    return api.asOwner(*owner);
}

QCoro::Task<int> whoami(Context& ctx, QStringList raw) {
    Args(raw, {}).expect(0, 0, "whoami");
    const auto account = co_await ctx.api().account();
    // A missing account arrives as an empty result, not as an exception, so the exit code has to
    // be chosen here.
    if (!account) {
        err(u"Not signed in"_s);
        co_return Refused;
    }
    if (ctx.json) printJson(QJsonObject{{"name"_L1, account->name}, {"email"_L1, account->email}});
    else out(account->name.isEmpty() ? account->email : u"%1 <%2>"_s.arg(account->name, account->email));
    co_return Ok;
}

QCoro::Task<int> usage(Context& ctx, QStringList raw) {
    Args(raw, {}).expect(0, 0, "usage");
    // The leading :: picks the struct in the global namespace; inside cli, Usage is the exit code
    // for usage errors.
    const ::Usage u = co_await ctx.api().usage();
    if (ctx.json) printJson(QJsonObject{{"used"_L1, u.used}, {"quota"_L1, u.quota}});
    else out(u"%1 of %2 used"_s.arg(util::formatBytes(u.used), util::formatBytes(u.quota)));
    co_return Ok;
}

QCoro::Task<int> ls(Context& ctx, QStringList raw) {
    const Args args(raw, {u"--owner"_s});
    const QStringList pos = args.expect(0, 1, "ls [--owner ID] [PREFIX]");
    const QString prefix = pos.isEmpty() ? QString() : folderPrefix(pos.first());
    printItems(ctx, co_await apiFor(ctx, args).list(prefix));
    co_return Ok;
}

QCoro::Task<int> search(Context& ctx, QStringList raw) {
    const QStringList pos = Args(raw, {}).expect(1, 1, "search QUERY");
    printItems(ctx, co_await ctx.api().search(pos.first()));
    co_return Ok;
}

QCoro::Task<int> mkdir(Context& ctx, QStringList raw) {
    const Args args(raw, {u"--owner"_s});
    const QStringList pos = args.expect(2, 2, "mkdir [--owner ID] PARENT NAME");
    const QString parent = folderPrefix(pos.at(0));
    const QString name = pos.at(1).trimmed();
    // Tested after trimming, so a name of blanks is refused too. A "/" separates folder levels in
    // a path and cannot be part of one name.
    if (name.isEmpty() || name.contains(u'/')) throw UsageError(u"The folder name must be non-empty and hold no \"/\""_s);
    co_await apiFor(ctx, args).createFolder(parent, name);
    // The path is put together here from the parent and the trimmed name, not read from an answer:
    // "mkdir /docs New" prints docs/New/.
    if (!ctx.json) out(parent + name + u'/');
    else printJson(QJsonObject{{"path"_L1, parent + name + u'/'}});
    co_return Ok;
}

QCoro::Task<int> rename(Context& ctx, QStringList raw) {
    const QStringList pos = Args(raw, {}).expect(2, 2, "rename KEY NEWNAME");
    const QString newName = pos.at(1).trimmed();
    if (newName.isEmpty() || newName.contains(u'/')) throw UsageError(u"The new name must be non-empty and hold no \"/\""_s);
    co_await ctx.api().rename(itemFromKey(pos.at(0)), newName);
    co_return Ok;
}

QCoro::Task<int> trash(Context& ctx, QStringList raw) {
    const QStringList keys = Args(raw, {}).expect(1, -1, "trash KEY...");
    const Api api = ctx.api();
    // No result is read from trash(), so a failure for a single key can show only as an exception,
    // which ends in run. trashMany() returns a count of failures instead, which is why the summary
    // exists just for several keys.
    if (keys.size() == 1) {
        co_await api.trash(itemFromKey(keys.first()));
        co_return Ok;
    }
    QList<DriveItem> items;
    for (const QString& k : keys) items << itemFromKey(k);
    const int failed = co_await api.trashMany(items);
    if (ctx.json) printJson(QJsonObject{{"failed"_L1, failed}});
    else out(u"%1 of %2 failed"_s.arg(failed).arg(keys.size()));
    // One failed item is enough for Refused, even when the others went to the trash.
    co_return failed == 0 ? Ok : Refused;
}

// Each key into one folder, one request after the other: a refused item is reported on
// stderr and the others still move.
QCoro::Task<int> mv(Context& ctx, QStringList raw) {
    QStringList keys = Args(raw, {}).expect(2, -1, "mv KEY... DEST/");
    // The minimum of two arguments leaves at least one key in the list after the destination is
    // taken off.
    const QString dest = keys.takeLast();
    // Without the trailing slash, "mv a.txt b.txt" could be meant as a rename; asking for it makes
    // clear that the last word is a folder.
    if (!dest.endsWith(u'/'))
        throw UsageError(u"The destination must be a folder ending with / (/ alone for the top of the drive)"_s);
    const QString folder = drive_move::folderPrefix(dest);
    QList<DriveItem> items;
    // The whole list is checked before moveAll starts, so one bad key stops the command with
    // nothing moved.
    for (const QString& k : std::as_const(keys)) {
        if (k.isEmpty() || k == "/"_L1) throw UsageError(u"Give the key of a file or folder to move"_s);
        items << itemFromKey(k);
    }
    const Api api = ctx.api();
    const QList<drive_move::Outcome> outcomes = co_await drive_move::moveAll(api, items, folder);
    QJsonArray rows;
    bool refused = false, offline = false;
    for (const drive_move::Outcome& o : outcomes) {
        // Network failures and refusals are flagged apart because they lead to different exit
        // codes, and the loop goes on after either.
        if (o.error) {
            err(u"%1: %2"_s.arg(o.item.key, *o.error));
            (o.network ? offline : refused) = true;
        } else if (!ctx.json) {
            out(u"%1 -> %2"_s.arg(o.item.key, o.to));
        }
        // Failed items get a row as well, with "moved" false and the error text; after a move
        // "error" is null.
        rows << QJsonObject{{"key"_L1, o.item.key},
                            {"to"_L1, o.to},
                            {"moved"_L1, !o.error},
                            {"error"_L1, o.error ? QJsonValue(*o.error) : QJsonValue()}};
    }
    if (ctx.json) printJson(rows);
    // A network failure outranks a refusal: with one of each the command returns Network.
    co_return offline ? Network : refused ? Refused : Ok;
}

QCoro::Task<int> url(Context& ctx, QStringList raw) {
    const Args args(raw, {u"--owner"_s});
    const QStringList pos = args.expect(1, 1, "url [--owner ID] KEY");
    out(co_await apiFor(ctx, args).downloadUrl(pos.first()));
    co_return Ok;
}

} // namespace

// Each entry pairs a handler with its usage text. That text is both the command's line in the
// general help and what follows "Usage: pelloria-cli" for COMMAND --help, so it has to start with
// the command's name.
void registerDriveCommands(Registry& r) {
    r.insert(u"whoami"_s, {whoami, u"whoami                 the signed-in account"_s});
    r.insert(u"usage"_s, {usage, u"usage                  storage used and quota"_s});
    r.insert(u"ls"_s, {ls, u"ls [--owner ID] [PREFIX]  list a folder (folders first); --owner: in a folder shared with you"_s});
    r.insert(u"search"_s, {search, u"search QUERY           search the drive by name"_s});
    r.insert(u"mkdir"_s, {mkdir, u"mkdir [--owner ID] PARENT NAME  create a folder"_s});
    r.insert(u"rename"_s, {rename, u"rename KEY NEWNAME     rename a file or folder (folder keys end with /)"_s});
    r.insert(u"mv"_s, {mv, u"mv KEY... DEST/         move items into the folder DEST/ (/ for the top); each refusal on stderr"_s});
    r.insert(u"trash"_s, {trash, u"trash KEY...           move items to the trash"_s});
    r.insert(u"url"_s, {url, u"url [--owner ID] KEY   a download address of a file"_s});
}

} // namespace cli
