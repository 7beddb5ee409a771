/*
 * Lists a remote ZIP archive or extracts one entry from it. zipCommand takes the first argument as
 * the subcommand and passes the rest to list or extract, and both get their archive from
 * openArchive. That function turns SOURCE into a size and a callable yielding an address, and has
 * the archive opened before it returns, so its callers read the entries straight away. Wrong usage
 * ends in UsageError; a missing drive file, a missing entry or a failed write ends in
 * PelloriaError.
 */
#include "cli.h"
#include "zip/https_transport.h"
#include "zip/remote_zip.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <memory>

using namespace Qt::StringLiterals;

namespace cli {

namespace {

// zipCommand and both subcommands share this text for usage errors; the help in
// registerZipCommands is a separate string to keep in step.
constexpr const char* kUsage =
    "zip ls SOURCE [--json] | zip cat SOURCE PATH [--password P | --password-file FILE] [-o FILE]";

// Opens the archive behind SOURCE: an https:// address that serves byte ranges, or
// "key:" and a drive key, whose address the service hands out (and renews when it expires).
QCoro::Task<std::unique_ptr<RemoteZip>> openArchive(Context& ctx, QString source) {
    std::unique_ptr<RemoteZip> zip;
    qint64 size = 0;
    if (source.startsWith("https://"_L1)) {
        // A coroutine lambda reads its captures from the closure, not from its own frame, so the
        // closure has to outlive each task it returns.
        zip = std::make_unique<RemoteZip>([source]() -> QCoro::Task<QString> { co_return source; });
        size = co_await probeSize(source);
    } else if (source.startsWith("key:"_L1)) {
        const QString key = source.mid(4);
        // A trailing slash marks a folder, which has no archive bytes to read.
        if (key.isEmpty() || key.endsWith(u'/'))
            throw UsageError(u"key: needs the key of a file"_s);
        const Api api = ctx.api();
        // The slash stays in the prefix: "a/b.zip" gives "a/". For "b.zip" lastIndexOf returns -1,
        // so left(0) gives the empty prefix of the root.
        const QString parent = key.left(key.lastIndexOf(u'/') + 1);
        // The parent's listing supplies the size that open needs, and shows a missing file before
        // an address is requested.
        const QList<DriveItem> items = co_await api.list(parent);
        const auto it = std::find_if(items.begin(), items.end(),
                                     [&](const DriveItem& i) { return i.key == key; });
        if (it == items.end()) throw PelloriaError(u"No such file: %1"_s.arg(key));
        size = it->size;
        // api and key are captured by value because the callable lives on in the returned archive,
        // after this coroutine's locals are gone.
        zip = std::make_unique<RemoteZip>([api, key] { return api.downloadUrl(key); });
    } else {
        throw UsageError(u"SOURCE must be an https:// address or key: followed by a drive key"_s);
    }
    co_await zip->open(size);
    co_return zip;
}

// The checksum is widened to 64 bits because a CRC-32 can exceed the range of an int. An entry
// with no modification time gets an explicit null, so the field is present either way.
QJsonObject entryJson(const ZipEntry& e) {
    return QJsonObject{
        {"path"_L1, e.path},
        {"method"_L1, e.method},
        {"flags"_L1, e.flags},
        {"crc"_L1, static_cast<qint64>(e.crc)},
        {"compressedSize"_L1, e.compressedSize},
        {"size"_L1, e.size},
        {"offset"_L1, e.offset},
        {"modified"_L1,
         e.modified ? QJsonValue(e.modified->toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null)},
        {"aesStrength"_L1, e.aesStrength},
        {"encrypted"_L1, e.encrypted()},
    };
}

QCoro::Task<int> list(Context& ctx, QStringList raw) {
    const QString source = Args(raw, {}).expect(1, 1, kUsage).first();
    const std::unique_ptr<RemoteZip> zip = co_await openArchive(ctx, source);
    if (ctx.json) {
        QJsonArray array;
        for (const ZipEntry& e : zip->entries())
            array.append(entryJson(e));
        // Indented JSON from Qt ends with a newline, which trimmed removes.
        out(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)).trimmed());
        co_return Ok;
    }
    for (const ZipEntry& e : zip->entries()) {
        const QString when = e.modified ? e.modified->toString(u"yyyy-MM-dd HH:mm"_s) : u"-"_s;
        // Sizes are right-aligned to 12 columns and dates to 16, the length of "yyyy-MM-dd HH:mm".
        // Path and marker go into one two-argument call, which substitutes both in a single pass,
        // so a "%4" inside a path is printed as it stands.
        out(u"%1  %2  %3%4"_s.arg(e.isFolder() ? u"-"_s : QString::number(e.size), 12)
                .arg(when, 16)
                .arg(e.path, e.encrypted() ? u"  (encrypted)"_s : QString()));
    }
    co_return Ok;
}

QCoro::Task<int> extract(Context& ctx, QStringList raw) {
    const Args args(raw, {u"--password"_s, u"--password-file"_s, u"-o"_s});
    const QStringList pos = args.expect(2, 2, kUsage);
    const std::unique_ptr<RemoteZip> zip = co_await openArchive(ctx, pos.at(0));
    const QString path = pos.at(1);
    const QList<ZipEntry>& entries = zip->entries();
    // The path must match exactly, including case; if the archive repeats a path, the first entry
    // wins.
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const ZipEntry& e) { return e.path == path; });
    if (it == entries.end() || it->isFolder())
        throw PelloriaError(u"No file %1 in the archive"_s.arg(path));
    // The entry streams to its destination: memory stays small whatever its size. A file
    // appears only once every check passed.
    std::optional<QString> password = args.value(u"--password"_s);
    if (const auto file = args.value(u"--password-file"_s)) {
        if (password) throw UsageError(u"Give --password or --password-file, not both"_s);
        password = readPassword(*file);
    }
    // A copy keeps the entry independent of the archive's list while the reads below suspend.
    const ZipEntry entry = *it;
    if (const auto target = args.value(u"-o"_s)) {
        // QSaveFile writes to a temporary file and replaces the target at commit. An exception
        // before that destroys the object uncommitted, leaving an existing target as it was.
        QSaveFile file(*target);
        if (!file.open(QIODevice::WriteOnly))
            throw PelloriaError(u"Could not write %1: %2"_s.arg(*target, file.errorString()));
        // The callback returns nothing, so a short write is reported by throwing. Capturing file
        // by reference works because readTo is awaited while file is still in scope.
        RemoteZip::Output output = [&file, target](const char* data, qint64 length) {
            if (file.write(data, length) != length)
                throw PelloriaError(u"Could not write %1: %2"_s.arg(*target, file.errorString()));
        };
        co_await zip->readTo(entry, password, std::move(output));
        if (!file.commit())
            throw PelloriaError(u"Could not write %1: %2"_s.arg(*target, file.errorString()));
    } else {
        RemoteZip::Output output = [](const char* data, qint64 length) {
            if (!writeStdout(QByteArrayView(data, length)))
                throw PelloriaError(u"Could not write the output"_s);
        };
        co_await zip->readTo(entry, password, std::move(output));
    }
    co_return Ok;
}

// raw is taken by value, so takeFirst can strip the subcommand: "cat SRC a.txt" reaches extract as
// "SRC a.txt".
QCoro::Task<int> zipCommand(Context& ctx, QStringList raw) {
    if (raw.isEmpty()) throw UsageError(u"Usage: pelloria-cli %1"_s.arg(QLatin1StringView(kUsage)));
    const QString sub = raw.takeFirst();
    if (sub == "ls"_L1) co_return co_await list(ctx, raw);
    if (sub == "cat"_L1) co_return co_await extract(ctx, raw);
    throw UsageError(u"Usage: pelloria-cli %1"_s.arg(QLatin1StringView(kUsage)));
}

} // namespace

// ls and cat are not registered themselves; a new subcommand needs a branch in zipCommand.
void registerZipCommands(Registry& r) {
    r.insert(
        u"zip"_s,
        {zipCommand,
         u"zip ls SOURCE | zip cat SOURCE PATH [--password P | --password-file FILE] [-o FILE]\n"
         u"                         list or extract a remote ZIP (SOURCE: https://... or key:KEY)"_s});
}

} // namespace cli
