// pelloria-cli link get: reads a public link as anyone holding its address would, without a
// session: lists a folder link, downloads a file link or one file of a folder link.
#include "cli.h"
#include "links/link_api.h"
#include "links/links.h"
#include "transfers/downloads.h"
#include "transfers/timing.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace cli {

namespace {

constexpr const char* kUsage = "link get URL [--password-file FILE] [--item PATH] [--out DIR]";

QJsonObject itemJson(const DriveItem& item) {
    return QJsonObject{{"name"_L1, item.name},
                       {"kind"_L1, item.isFolder ? u"folder"_s : u"file"_s},
                       {"size"_L1, item.isFolder ? QJsonValue(QJsonValue::Null) : QJsonValue(item.size)},
                       {"path"_L1, item.path},
                       {"modified"_L1, dateJson(item.modified)}};
}

void printListing(const Context& ctx, const LinkFolder& folder) {
    if (ctx.json) {
        QJsonArray rows;
        for (const DriveItem& item : folder.items)
            rows << itemJson(item);
        printJson(QJsonObject{{"name"_L1, folder.name}, {"items"_L1, rows}});
        return;
    }
    // One line each, as ls prints them: the kind, the size, the name (a folder's with "/").
    for (const DriveItem& item : folder.items)
        out(u"%1  %2  %3"_s.arg(item.isFolder ? u"folder"_s : u"file  "_s,
                                item.isFolder ? u"-"_s.rightJustified(10)
                                              : QString::number(item.size).rightJustified(10),
                                item.isFolder ? item.name + u'/' : item.name));
}

// The listing of a folder link, with the password's refusal said in the command's terms.
QCoro::Task<LinkFolder> list(const LinkApi& link, QString path) {
    try {
        co_return co_await link.listFolder(std::move(path));
    } catch (const ApiException& e) {
        if (e.status == 401 && !link.password())
            throw ApiException(401, u"This folder link has a password: pass it with "
                                    u"--password-file FILE"_s);
        throw;
    }
}

// Downloads one file of the link into Downloads::folder(), under a free name; prints
// where it went.
QCoro::Task<int> fetch(const Context& ctx, DriveItem item, AddressSource address) {
    Downloads::start({}, item.name, std::move(address));
    const std::shared_ptr<DownloadTask> task = Downloads::list().value().first();
    timing::Wake wake;
    wake.on(Downloads::list().notifier(), &ObservableNotifier::changed);
    while (task->state == DownloadState::Waiting || task->state == DownloadState::Running)
        co_await wake.wait(std::chrono::milliseconds(1000));
    const bool ok = task->state == DownloadState::Done;
    if (ctx.json) {
        QJsonObject row = itemJson(item);
        row.insert("state"_L1, downloadStateName(task->state));
        row.insert("file"_L1, task->path ? QJsonValue(*task->path) : QJsonValue(QJsonValue::Null));
        row.insert("error"_L1, task->error ? QJsonValue(*task->error) : QJsonValue(QJsonValue::Null));
        printJson(row);
    } else if (ok) {
        out(*task->path);
    } else {
        err(u"%1: %2"_s.arg(item.name, task->error.value_or(downloadStateName(task->state))));
    }
    // A link's download is not continued by a later run: nothing of it is kept.
    Downloads::remove(task);
    co_return ok ? Ok : task->networkFailure ? Network : Refused;
}

} // namespace

QCoro::Task<int> linkGet(Context& ctx, QStringList raw) {
    const Args args(raw, {u"--password-file"_s, u"--item"_s, u"--out"_s});
    const QString address = args.expect(1, 1, kUsage).first();
    const std::optional<LinkTarget> target = Links::parse(address);
    if (!target)
        throw UsageError(u"Not a public link of this service: %1 (the service is %2)"_s.arg(
            address, LinkApi::_u(QString())));
    LinkApi link(target->id, target->kind == "sf"_L1);
    const std::optional<QString> item = args.value(u"--item"_s);
    if (!link.isFolder() && item)
        throw UsageError(u"--item is for folder links; this is a file link"_s);
    // Read from a file, so that it shows neither in the process list nor in the history.
    if (const auto file = args.value(u"--password-file"_s)) link.setPassword(readPassword(*file));
    if (const auto outDir = args.value(u"--out"_s)) Downloads::setFolder(QDir(*outDir).absolutePath());

    if (!link.isFolder()) {
        const DriveItem info = co_await link.fileInfo();
        // Named, not a temporary of the co_await: this compiler destroys such a temporary's
        // captures twice.
        AddressSource address = [link] { return link.downloadUrl(QString()); };
        co_return co_await fetch(ctx, info, std::move(address));
    }
    if (!item) {
        printListing(ctx, co_await list(link, QString()));
        co_return Ok;
    }
    // PATH inside the shared folder: "report.pdf", "docs/report.pdf", or a folder to list
    // ("docs" or "docs/").
    QString path = *item;
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    const bool folderOnly = path.endsWith(u'/');
    while (path.endsWith(u'/'))
        path.chop(1);
    if (path.isEmpty()) {
        printListing(ctx, co_await list(link, QString()));
        co_return Ok;
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString parent = slash < 0 ? QString() : path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const LinkFolder folder = co_await list(link, parent);
    for (const DriveItem& entry : folder.items) {
        if (entry.name != name || (folderOnly && !entry.isFolder)) continue;
        if (entry.isFolder) {
            printListing(ctx, co_await list(link, entry.key));
            co_return Ok;
        }
        AddressSource address = [link, key = entry.key] {
            return link.downloadUrl(key);
        };
        co_return co_await fetch(ctx, entry, std::move(address));
    }
    throw ApiException(404, u"No %1 in this folder link"_s.arg(*item));
}

} // namespace cli
