#include "cli.h"
#include "atomic_file.h"
#include "service/session.h"
#include "transfers/upload_limit.h"
#include "transfers/upload_queue.h"
#include "transfers/upload_store.h"
#include "transfers/desktop_transfer.h"
#include "transfers/downloads.h"
#include "transfers/folder_download.h"
#include "transfers/timing.h"
#include "transfers/upload_conflicts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

using namespace Qt::StringLiterals;

namespace cli {

namespace {

// Progress lines on stderr at most this often.
constexpr qint64 kReportEveryMs = 1000;

// A drive folder as the queue takes it: no leading or trailing slash, empty for the root.
QString destinationFolder(QString folder) {
    while (folder.startsWith(u'/'))
        folder.remove(0, 1);
    while (folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

// A folder prefix as the import takes it: empty for the root, else ending with "/".
QString folderPrefix(const QString& folder) {
    const QString d = destinationFolder(folder);
    return d.isEmpty() ? d : d + u'/';
}

int nonNegative(const QString& text, const QString& option) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 0)
        throw UsageError(u"%1 takes a whole number of KB/s, 0 for no limit"_s.arg(option));
    return v;
}

// The exit code of a run of transfers: 3 when every failure was on the network (trying again
// may help), 1 as soon as one was refused.
struct Failures {
    int network = 0;
    int other = 0;
    void add(bool onNetwork) { ++(onNetwork ? network : other); }
    [[nodiscard]] int exitCode() const { return other > 0 ? Refused : network > 0 ? Network : Ok; }
};

bool uploadEnded(const DesktopTransfer& r) {
    return r.finished || r.state == "FAILED"_L1;
}

bool downloadEnded(const DownloadTask& t) {
    return t.state != DownloadState::Waiting && t.state != DownloadState::Running;
}

// Where the command line keeps the transfers an interrupted run left, apart from the app's
// own: the per-user data folder. They hold file names, drive keys, upload ids and download
// validators, never a session or a signed address.
QString cliStore(const QString& name) {
    return json_store::dataFile(name);
}

QCoro::Task<int> upload(Context& ctx, QStringList raw) {
    const Args args(raw, {u"--to"_s, u"--limit"_s, u"--owner"_s, u"--on-conflict"_s},
                    {u"--restart"_s});
    const QStringList paths = args.expect(1, -1,
                                          "upload [--to FOLDER] [--limit KBPS] [--owner ID] "
                                          "[--on-conflict replace|keep-both|skip] [--restart] PATH...");
    const std::optional<ConflictChoice> onConflict =
        conflictChoiceFromText(args.value(u"--on-conflict"_s).value_or(u"keep-both"_s));
    if (!onConflict)
        throw UsageError(u"--on-conflict takes replace, keep-both or skip"_s);
    const Api api = ctx.api(); // a session is required
    for (const QString& p : paths) {
        if (!QFileInfo(p).isDir() && !QFileInfo(p).isFile())
            throw UsageError(u"No such file or folder: %1"_s.arg(p));
    }
    const QString destination = destinationFolder(args.value(u"--to"_s).value_or(QString()));
    const std::optional<QString> owner = args.value(u"--owner"_s);
    const Api drive = owner ? api.asOwner(*owner) : api;
    // Names already in a destination folder are settled before their files are queued.
    const auto conflicts = std::make_shared<UploadConflicts>(
        [drive](QString folder) -> QCoro::Task<QStringList> {
            QString prefix = folder.isEmpty() ? folder : folder + u'/';
            const QList<DriveItem> items = co_await drive.list(std::move(prefix));
            QStringList names;
            names.reserve(items.size());
            for (const DriveItem& item : items)
                names.append(item.name);
            co_return names;
        },
        *onConflict);
    // For this run only: the app's stored limit is the user's choice for the app.
    Desktop::uploadLimit.setForRun(nonNegative(args.value(u"--limit"_s).value_or(u"0"_s), u"--limit"_s));
    Desktop::_setCookie(ctx.cookie);
    // A file sent to the same drive key by a run that was cut off continues that run's
    // multipart upload, unless asked to start over.
    Desktop::useUploadStore(cliStore(u"cli-uploads.json"_s));
    Desktop::setResumeStoredUploads(!args.flag(u"--restart"_s));

    // The records are followed from their creation: pruning may drop finished ones from
    // the queue before the walk of a large folder is over.
    auto mine = std::make_shared<QList<std::shared_ptr<DesktopTransfer>>>();
    Desktop::_watchNewRecords(
        [mine](std::shared_ptr<DesktopTransfer> r) { mine->append(std::move(r)); });
    try {
        for (const QString& p : paths) {
            if (QFileInfo(p).isDir())
                co_await Desktop::enqueueDirectory(p, destination, owner, conflicts);
            else
                co_await Desktop::enqueueChecked(QStringList(p), destination, conflicts, owner);
        }
    } catch (...) {
        Desktop::_watchNewRecords({});
        Desktop::cancelAll();
        throw;
    }
    Desktop::_watchNewRecords({});

    timing::Wake wake;
    wake.on(Desktop::_uploadEnds(), &ObservableNotifier::changed);
    QHash<QString, QString> reported; // id -> last progress text
    // The records end and are reported in about the order they started, so each wake looks
    // only past the ones already done with: the whole run stays linear in the files.
    qsizetype endedUpTo = 0;    // every record before it has ended
    qsizetype reportedUpTo = 0; // every record before it has ended and been reported so
    QElapsedTimer sinceReport;
    sinceReport.start();
    for (;;) {
        while (endedUpTo < mine->size() && uploadEnded(*mine->at(endedUpTo)))
            ++endedUpTo;
        const bool allEnded = endedUpTo == mine->size();
        const bool report = allEnded || sinceReport.elapsed() >= kReportEveryMs;
        if (report) {
            sinceReport.restart();
            for (qsizetype i = reportedUpTo; i < mine->size(); ++i) {
                const auto& r = mine->at(i);
                // The queue starts uploads in order: from here on every one still waits.
                if (r->state == "ENQUEUED"_L1) break;
                const QString text = r->finished                ? u"done"_s
                                     : r->state == "FAILED"_L1
                                         ? (r->error.isEmpty() ? u"failed"_s : u"failed: "_s + r->error)
                                     : r->state == "RUNNING"_L1 ? u"%1%"_s.arg(r->pct)
                                                                : QString();
                if (!text.isEmpty() && reported.value(r->id) != text) {
                    reported.insert(r->id, text);
                    err(u"%1  %2"_s.arg(r->remotePath, text));
                }
                if (i == reportedUpTo && uploadEnded(*r)) {
                    ++reportedUpTo;
                    reported.remove(r->id);
                }
            }
        }
        if (allEnded) break;
        // Woken when an upload ends, so that the command returns as soon as the last one has.
        co_await wake.wait(std::chrono::milliseconds(kReportEveryMs));
    }
    Desktop::saveUploadStore();

    Failures failures;
    QJsonArray rows;
    for (const auto& r : std::as_const(*mine)) {
        if (r->state == "FAILED"_L1) failures.add(r->networkFailure);
        if (ctx.json)
            rows << QJsonObject{
                {"name"_L1, r->name}, {"remotePath"_L1, r->remotePath}, {"state"_L1, r->state}};
        else
            out(u"%1  %2"_s.arg(r->state, r->remotePath));
    }
    // Left out for their names: reported, and no failure.
    for (const QString& key : conflicts->skipped()) {
        if (ctx.json)
            rows << QJsonObject{{"name"_L1, key.mid(key.lastIndexOf(u'/') + 1)},
                                {"remotePath"_L1, key},
                                {"state"_L1, "SKIPPED"_L1}};
        else
            out(u"SKIPPED  %1"_s.arg(key));
    }
    if (ctx.json) printJson(rows);
    co_return failures.exitCode();
}

QCoro::Task<int> downloadRecursive(Context& ctx, const Api& api, const QStringList& keys);

QCoro::Task<int> download(Context& ctx, QStringList raw) {
    const Args args(raw, {u"--out"_s}, {u"--restart"_s, u"--recursive"_s});
    const QStringList keys =
        args.expect(1, -1, "download [--recursive] KEY... [--out DIR] [--restart]");
    const Api api = ctx.api();
    const bool recursive = args.flag(u"--recursive"_s);
    for (const QString& key : keys) {
        if (key.isEmpty() || key == u"/"_s)
            throw UsageError(u"Not the key of a file or folder: %1"_s.arg(key));
        if (key.endsWith(u'/') && !recursive)
            throw UsageError(u"%1 is a folder: download it with --recursive"_s.arg(key));
    }
    if (const auto outDir = args.value(u"--out"_s))
        Downloads::setFolder(QDir(*outDir).absolutePath());
    if (recursive) co_return co_await downloadRecursive(ctx, api, keys);

    // A ".part" that an interrupted run left for the same key in the same folder continues
    // (each one once, when a key is given twice); --restart deletes it and starts over.
    Downloads::useStore(cliStore(u"cli-downloads.json"_s));
    const QString folder = Downloads::folder();
    const auto earlier = [&](const QString& key) -> std::shared_ptr<DownloadTask> {
        for (const auto& t : Downloads::stored()) {
            if (t->source.value("key"_L1).toString() == key && !t->resume->target.isEmpty() &&
                QFileInfo(t->resume->target).absolutePath() == folder)
                return t;
        }
        return nullptr;
    };

    QList<std::pair<QString, std::shared_ptr<DownloadTask>>> tasks;
    for (const QString& key : keys) {
        const QString name = key.mid(key.lastIndexOf(u'/') + 1);
        AddressSource address = [api, key] { return api.downloadUrl(key); };
        if (const auto held = earlier(key)) {
            if (args.flag(u"--restart"_s)) *held->resume = {};
            Downloads::resume(held, std::move(address));
        } else {
            Downloads::start({}, name, std::move(address), QJsonObject{{"key"_L1, key}});
        }
        tasks.append({key, Downloads::list().value().first()});
    }

    timing::Wake wake;
    wake.on(Downloads::list().notifier(), &ObservableNotifier::changed);
    QHash<DownloadTask*, QString> reported;
    QElapsedTimer sinceReport;
    sinceReport.start();
    for (;;) {
        const bool allEnded = std::all_of(tasks.cbegin(), tasks.cend(),
                                          [](const auto& t) { return downloadEnded(*t.second); });
        if (allEnded || sinceReport.elapsed() >= kReportEveryMs) {
            sinceReport.restart();
            for (const auto& [key, t] : std::as_const(tasks)) {
                QString text = downloadStateName(t->state);
                if (t->state == DownloadState::Running) {
                    text = t->fraction() ? u"%1%"_s.arg(int(*t->fraction() * 100))
                                         : u"%1 bytes"_s.arg(t->received);
                }
                if (reported.value(t.get()) == text) continue;
                reported.insert(t.get(), text);
                err(u"%1  %2"_s.arg(key, text));
            }
        }
        if (allEnded) break;
        // Woken by the list's next change, so that the command ends as soon as the last
        // file is complete rather than at the next poll.
        co_await wake.wait(std::chrono::milliseconds(kReportEveryMs));
    }
    // Only what a later run may continue is kept.
    for (const auto& [key, t] : std::as_const(tasks))
        if (t->state != DownloadState::Failed) Downloads::remove(t);
    Downloads::save();

    Failures failures;
    QJsonArray rows;
    for (const auto& [key, t] : std::as_const(tasks)) {
        const bool ok = t->state == DownloadState::Done;
        if (!ok) failures.add(t->networkFailure);
        if (ctx.json) {
            rows << QJsonObject{
                {"key"_L1, key},
                {"state"_L1, downloadStateName(t->state)},
                {"path"_L1, t->path ? QJsonValue(*t->path) : QJsonValue(QJsonValue::Null)},
                {"error"_L1, t->error ? QJsonValue(*t->error) : QJsonValue(QJsonValue::Null)}};
        } else if (ok) {
            out(*t->path);
        } else {
            err(u"%1: %2"_s.arg(key, t->error.value_or(downloadStateName(t->state))));
        }
    }
    if (ctx.json) printJson(rows);
    co_return failures.exitCode();
}

// Folders with everything inside (and files beside them) as one folder download: a folder
// becomes a local folder of its name under --out ("name (1)" when the name is taken), its
// tree kept. Progress goes to stderr, the saved files' paths to stdout.
QCoro::Task<int> downloadRecursive(Context& ctx, const Api& api, const QStringList& keys) {
    QList<DriveItem> items;
    for (const QString& key : keys) {
        DriveItem item = itemFromKey(key);
        // Keys as `ls` prints them, also with a leading "/".
        while (item.key.startsWith(u'/'))
            item.key.remove(0, 1);
        item.path = item.key;
        items << item;
    }
    const auto group = FolderDownloads::start({}, api, items);

    timing::Wake wake;
    wake.on(Downloads::list().notifier(), &ObservableNotifier::changed);
    wake.on(FolderDownloads::list().notifier(), &ObservableNotifier::changed);
    QString reported;
    QElapsedTimer sinceReport;
    sinceReport.start();
    for (;;) {
        const bool running = group->state() == FolderDownload::State::Running;
        if (!running || sinceReport.elapsed() >= kReportEveryMs) {
            sinceReport.restart();
            const QString text = u"%1  %2 of %3 files, %4 of %5 bytes"_s.arg(group->name)
                                     .arg(group->doneCount())
                                     .arg(group->fileCount())
                                     .arg(group->received())
                                     .arg(group->total());
            if (text != reported) err(text);
            reported = text;
        }
        if (!running) break;
        co_await wake.wait(std::chrono::milliseconds(kReportEveryMs));
    }

    Failures failures;
    QJsonArray rows;
    // A folder that is not there lists as empty: one that brought nothing is looked up in its
    // parent, and when it is missing its empty copy goes and it counts as refused.
    for (const FolderDownload::Pending& root : std::as_const(group->roots)) {
        if (!QDir(root.localDir).isEmpty()) continue;
        const QString parent = itemFromKey(root.prefix).parent();
        bool there = true;
        try {
            const QList<DriveItem> siblings = co_await api.list(parent);
            there = std::any_of(siblings.cbegin(), siblings.cend(),
                                [&](const DriveItem& i) { return i.key == root.prefix; });
        } catch (...) {
            // Unknown: the empty folder stays, as listed.
        }
        if (there) continue;
        QDir().rmdir(root.localDir);
        failures.add(false);
        const QString error = u"No such folder: %1"_s.arg(root.prefix);
        if (ctx.json)
            rows << QJsonObject{{"key"_L1, root.prefix},
                                {"state"_L1, "failed"_L1},
                                {"path"_L1, QJsonValue(QJsonValue::Null)},
                                {"error"_L1, error}};
        else
            err(error);
    }
    for (qsizetype i = 0; i < group->listingErrors.size(); ++i) {
        const FolderDownload::Pending& p = group->unlisted.at(i);
        failures.add(p.network);
        if (ctx.json)
            rows << QJsonObject{{"key"_L1, p.prefix},
                                {"state"_L1, "failed"_L1},
                                {"path"_L1, QJsonValue(QJsonValue::Null)},
                                {"error"_L1, group->listingErrors.at(i)}};
        else
            err(group->listingErrors.at(i));
    }
    for (const auto& t : std::as_const(group->tasks)) {
        const QString key = t->source.value("key"_L1).toString();
        const bool ok = t->state == DownloadState::Done;
        if (!ok) failures.add(t->networkFailure);
        if (ctx.json) {
            rows << QJsonObject{
                {"key"_L1, key},
                {"state"_L1, downloadStateName(t->state)},
                {"path"_L1, t->path ? QJsonValue(*t->path) : QJsonValue(QJsonValue::Null)},
                {"error"_L1, t->error ? QJsonValue(*t->error) : QJsonValue(QJsonValue::Null)}};
        } else if (ok) {
            out(*t->path);
        } else {
            err(u"%1: %2"_s.arg(key, t->error.value_or(downloadStateName(t->state))));
        }
    }
    if (ctx.json) printJson(rows);
    co_return failures.exitCode();
}

QCoro::Task<int> import(Context& ctx, QStringList raw) {
    const Args args(raw, {u"--to"_s, u"--name"_s});
    const QString url = args.expect(1, 1, "import URL [--to PREFIX] [--name NAME]").first();
    const QString prefix = folderPrefix(args.value(u"--to"_s).value_or(QString()));
    const QString name = args.value(u"--name"_s).value_or(QString());
    const Api api = ctx.api();
    co_await api.importUrl(url, prefix, name);
    const QString path = prefix + Api::_importName(url, name);
    if (ctx.json)
        printJson(QJsonObject{{"path"_L1, path}});
    else
        out(path);
    co_return Ok;
}

QCoro::Task<int> imports(Context& ctx, QStringList raw) {
    Args(raw, {}).expect(0, 0, "imports");
    const Api api = ctx.api();
    const QList<PendingImport> pending = co_await api.pendingImports();
    QJsonArray rows;
    for (const PendingImport& p : pending) {
        if (ctx.json) {
            rows << QJsonObject{
                {"filename"_L1, p.filename},
                {"status"_L1, p.status},
                {"error"_L1, p.error ? QJsonValue(*p.error) : QJsonValue(QJsonValue::Null)},
                {"downloaded"_L1, p.downloaded},
                {"total"_L1, p.total}};
        } else {
            const QString amount = p.total > 0 ? u"%1/%2"_s.arg(p.downloaded).arg(p.total)
                                               : QString::number(p.downloaded);
            out(u"%1  %2  %3%4"_s.arg(p.status, amount, p.filename,
                                      p.error ? u"  "_s + *p.error : QString()));
        }
    }
    if (ctx.json) printJson(rows);
    co_return Ok;
}

} // namespace

void registerTransferCommands(Registry& r) {
    r.insert(
        u"upload"_s,
        {upload, u"upload [--to FOLDER] [--limit KBPS] [--owner ID] [--on-conflict "
                 u"replace|keep-both|skip] [--restart] PATH...  upload files and folders; a name "
                 u"the folder holds is replaced, kept beside as \"name (1)\" (the default) or "
                 u"skipped; a file cut off by an earlier run continues unless --restart"_s});
    r.insert(u"download"_s,
             {download, u"download [--recursive] KEY... [--out DIR] [--restart]  download files (all at "
                        u"once); a \".part\" of an earlier run continues unless --restart; with "
                        u"--recursive, folders (KEY/) with everything inside, into a folder of "
                        u"their name (\"name (1)\" when taken), a few files at a time"_s});
    r.insert(
        u"import"_s,
        {import, u"import URL [--to PREFIX] [--name NAME]  let the service fetch a web address"_s});
    r.insert(u"imports"_s,
             {imports, u"imports                imports the service is still fetching"_s});
}

} // namespace cli
