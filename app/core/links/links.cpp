/*
 * Takes link text from the command line, the handoff file or the app, reduces it to a kind and an
 * id, and gives that to the router. `take` and `flush` both go through `handle`, which keeps the
 * text pending when the router is unset or answers false. `writeHandoff` is the other side of
 * `take`: a later start writes the file that the running instance reads. All of it shares one
 * unlocked static State, so the calls belong on one thread.
 */
#include "links/links.h"

#include "atomic_file.h"
#include "errors.h"
#include "net/config.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace {

// `pending` keeps the original text, not the parsed target, so `flush` can send it through
// `handle` again. `watch` is owned here and deleted by hand. `folder` stays empty until
// `initDesktop` sets it.
struct State {
    std::optional<QString> pending;
    Links::Router router;
    QFileSystemWatcher* watch = nullptr;
    QString folder;
};

State& state() {
    static State s;
    return s;
}

QString handoffPath() {
    return QDir(state().folder.isEmpty() ? Links::supportFolder() : state().folder)
        .filePath(QString::fromLatin1(Links::handoffName));
}

} // namespace

QString Links::supportFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// A "pelloria:" wrapper is opened once only: if its "url" holds another such link, the https check
// below refuses it. Just the kind and the id are returned; port, query and fragment are dropped.
std::optional<LinkTarget> Links::parse(const QString& text) {
    QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    if (url.scheme() == "pelloria"_L1) {
        const QUrlQuery query(url);
        if (!query.hasQueryItem(u"url"_s)) return std::nullopt;
        url = QUrl(query.queryItemValue(u"url"_s, QUrl::FullyDecoded), QUrl::StrictMode);
        if (!url.isValid()) return std::nullopt;
    }
    const QString serviceHost = QUrl(config::serviceOrigin()).host();
    const QString host = url.host();
    if (url.scheme() != "https"_L1 || serviceHost.isEmpty()
        || (host != serviceHost && host != u"www."_s + serviceHost))
        return std::nullopt;
    // Empty parts are skipped, so "/s/ab/" gives "s" and "ab" and passes, while "/s/a/b" has three
    // parts and fails.
    const QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
    static const QRegularExpression idPattern(u"^[A-Za-z0-9_-]+$"_s);
    if (segments.size() != 2 || (segments[0] != "s"_L1 && segments[0] != "sf"_L1)
        || !idPattern.match(segments[1]).hasMatch())
        return std::nullopt;
    return LinkTarget{segments[0], segments[1]};
}

void Links::handle(const std::optional<QString>& text) {
    if (!text) return;
    const std::optional<LinkTarget> target = parse(*text);
    if (!target) return;
    State& s = state();
    if (!s.router || !s.router(*target)) s.pending = *text;
}

void Links::flush() {
    // Emptied before `handle` runs, because `handle` may store the link again when the router
    // still refuses it. Clearing afterwards would lose it.
    std::optional<QString> taken = std::exchange(state().pending, std::nullopt);
    handle(taken);
}

std::optional<QString> Links::pending() {
    return state().pending;
}

// Setting a router does not open a waiting link; that takes a call to `flush`.
void Links::setRouter(Router router) {
    state().router = std::move(router);
}

bool Links::writeHandoff(const QString& link, const QString& folder) {
    if (folder.isEmpty() || !atomic_file::makePrivateFolder(folder)) return false;
    const QString temp = QDir(folder).filePath(QString::fromLatin1(handoffTempName));
    QFile file(temp);
    // A link can carry a folder password: readable by its owner alone, from the start.
    QFile::remove(temp);
    if (!atomic_file::openPrivate(file, QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray bytes = link.toUtf8();
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    // close() flushes what write() may only have buffered, so the error is checked after it.
    if (!written || file.error() != QFileDevice::NoError) {
        file.remove();
        return false;
    }
    // A rename within one folder replaces the old file in one step.
    std::error_code error;
    // QFile::rename would refuse to replace an existing handoff file; this rename overwrites it.
    std::filesystem::rename(std::filesystem::path(temp.toStdU16String()),
                            std::filesystem::path(QDir(folder).filePath(QString::fromLatin1(handoffName)).toStdU16String()),
                            error);
    if (error) {
        file.remove();
        return false;
    }
    return true;
}

void Links::take() {
    QFile file(handoffPath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return;
    file.close();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The conversion to QString is what runs the decoder, so hasError() means something only after
    // it. The file is removed before its link is handled, and a failed removal stops there, or the
    // next `take` would open the same link again.
    const QString text = QString(decoder.decode(bytes)).trimmed();
    // Unreadable text stays where it is; the next handoff replaces it.
    if (decoder.hasError() || !file.remove() || text.isEmpty()) return;
    handle(text);
}

// Looser than `parse`: neither the host nor the characters of the id are checked.
bool Links::isWebLinkShape(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith("https://"_L1, Qt::CaseInsensitive)) return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
    return segments.size() == 2 && (segments[0] == "s"_L1 || segments[0] == "sf"_L1);
}

// With "--open-link", "--", LINK the index moves from 0 to 2 and only LINK is looked at. If
// nothing follows, or it is no link, the result is empty and the other arguments are still
// dropped.
QStringList Links::startArguments(const QStringList& args) {
    const qsizetype at = args.indexOf(u"--open-link"_s);
    if (at >= 0) {
        qsizetype next = at + 1;
        if (next < args.size() && args.at(next) == "--"_L1) ++next;
        if (next >= args.size()) return {};
        const std::optional<QString> link = linkFromArguments({args.at(next)});
        return link ? QStringList{*link} : QStringList{};
    }
    if (const std::optional<QString> link = linkFromArguments(args)) return {*link};
    return args;
}

// A "pelloria:" link in a later argument wins over a web address in an earlier one, since the web
// addresses get a second pass.
std::optional<QString> Links::linkFromArguments(const QStringList& args) {
    for (const QString& arg : args) {
        const qsizetype at = arg.indexOf("pelloria:"_L1);
        if (at < 0) continue;
        QString link = arg.mid(at);
        const qsizetype end = link.indexOf(QRegularExpression(u"[\" \t]"_s));
        if (end >= 0) link.truncate(end);
        return link;
    }
    // A browser or a file manager hands over the service's own address as it stands.
    for (const QString& arg : args)
        if (isWebLinkShape(arg)) return arg.trimmed();
    return std::nullopt;
}

QCoro::Task<void> Links::initDesktop(QStringList args) {
    State& s = state();
    for (const QString& arg : args)
        if (arg.startsWith("pelloria:"_L1) || isWebLinkShape(arg)) s.pending = arg.trimmed();
    s.folder = supportFolder();
    if (s.folder.isEmpty() || !atomic_file::makePrivateFolder(s.folder))
        throw PelloriaError(u"Can't create the application folder %1"_s.arg(s.folder));
    // A file left from before causes no change event, so it is read once here. With no router yet,
    // its link replaces the one from the arguments.
    take();
    delete s.watch;
    s.watch = new QFileSystemWatcher;
    if (!s.watch->addPath(s.folder))
        throw PelloriaError(u"Can't watch the application folder %1"_s.arg(s.folder));
    // The folder's own entries changed; a handoff file among them is taken, a vanished one
    // is simply not found.
    QObject::connect(s.watch, &QFileSystemWatcher::directoryChanged, s.watch, [] { take(); });
    // Makes this a coroutine although it awaits nothing, so the errors thrown above reach the
    // caller through the task.
    co_return;
}

void Links::_reset() {
    State& s = state();
    delete s.watch;
    s.watch = nullptr;
    s.pending.reset();
    s.router = {};
    s.folder.clear();
}
