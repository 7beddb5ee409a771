#include "share/share_host.h"

#include "desktop/private_runtime.h"
#include "links/links.h"
#include "method_channel.h"
#include "share/handover.h"
#include "share/share_sheet.h"
#include "shell/desktop_shell.h"
#include "service/session.h"
#include "transfers/upload_queue.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace share_host {

// Takes the handed-over link and brings the window to the front.
void raise();

namespace {

// Applies to each wait separately, so a slow exchange can take longer than this in total.
constexpr int kAnswerMs = 5000;
// A list of paths, never more: anything larger is not a share.
constexpr qint64 kMaxMessage = 1 << 20;

struct State {
    QPointer<QWidget> window;
    QPointer<ShareSheet> sheet;
    QStringList files;
    QLocalServer* server = nullptr;
};

State& state() {
    static State s;
    return s;
}

// Deletion is deferred because the request comes from the sheet itself, whose code may still be
// running.
void closeSheet() {
    State& s = state();
    if (s.sheet) s.sheet->deleteLater();
    s.sheet = nullptr;
    s.files.clear();
}

QVariant answer(const QString& method, const QVariant& arguments) {
    State& s = state();
    if (method == "info"_L1) {
        const std::optional<QString> cookie = Desktop::cookie();
        QStringList names;
        for (const QString& f : s.files) names << QFileInfo(f).fileName();
        // Without both a session and files the sheet is told it is not ready and keeps its
        // spinner.
        QVariantMap info{{u"ready"_s, cookie.has_value() && !s.files.isEmpty()}, {u"names"_s, names}};
        // The sheet runs inside this process: the session never leaves it.
        if (cookie) info.insert(u"cookie"_s, *cookie);
        return info;
    }
    if (method == "send"_L1) {
        const QString folder = arguments.toMap().value(u"folder"_s).toString();
        // Queue first, since closeSheet empties the list.
        Desktop::enqueueFiles(s.files, folder);
        closeSheet();
        return {};
    }
    if (method == "cancel"_L1) {
        closeSheet();
        return {};
    }
    throw MissingHandlerException(method, QString::fromLatin1(ShareSheet::channelName));
}

void receive(QLocalSocket* socket) {
    QPointer<QLocalSocket> guard(socket);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [guard] {
        if (!guard) return;
        if (guard->bytesAvailable() > kMaxMessage) {
            guard->abort();
            return;
        }
        if (!guard->canReadLine()) return;
        const HandOver handOver = readHandOver(guard->readLine());
        guard->write("ok\n");
        guard->disconnectFromServer();
        if (handOver.raise)
            raise();
        else if (!handOver.files.isEmpty() && state().window)
            open(state().window, handOver.files);
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
}

bool send(const QByteArray& message) {
    if (serverName().isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(kAnswerMs)) return false;
    socket.write(message + '\n');
    if (!socket.waitForBytesWritten(kAnswerMs)) return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(kAnswerMs)) return false;
    return socket.readLine().trimmed() == "ok";
}

} // namespace

void raise() {
    // The folder watch normally has the link already; a missed event must not lose it.
    Links::take();
    QWidget* window = state().window;
    if (!window) return;
    // When the desktop shell manages a window, showing it is left to the shell; the steps below
    // are for a plain window.
    if (DesktopShell::instance()->hasWindow()) {
        DesktopShell::instance()->_open();
        return;
    }
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

QString serverName() {
#ifdef Q_OS_UNIX
    // Only in a folder no one else can enter: a bare name would be a socket in the shared
    // temporary folder, which another user could create first and so receive every file.
    const QString runtime = private_runtime::folder();
    return runtime.isEmpty() ? QString() : QDir(runtime).filePath(u"pelloria-share-%1"_s.arg(::getuid()));
#else
    return u"pelloria-share-"_s + qEnvironmentVariable("USERNAME");
#endif
}

QStringList filesFromArguments(const QStringList& args, const QString& workingDir) {
    const qsizetype at = args.indexOf(u"--share"_s);
    if (at < 0) return {};
    QStringList files;
    for (qsizetype i = at + 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a.isEmpty()) continue;
        // A relative argument is resolved against the caller's working directory; an absolute one
        // is taken as it is.
        const QFileInfo info(QDir(workingDir), a);
        // Only regular files are shared; a folder or a missing path is left out.
        if (info.isFile()) files << info.absoluteFilePath();
    }
    return files;
}

bool handToRunningInstance(const QStringList& files) {
    return send(QJsonDocument(QJsonArray::fromStringList(files)).toJson(QJsonDocument::Compact));
}

bool raiseRunningInstance() {
    return send(QJsonDocument(QJsonObject{{u"raise"_s, true}}).toJson(QJsonDocument::Compact));
}

bool listen(QWidget* window) {
    State& s = state();
    s.window = window;
    if (s.server) return true;
    if (serverName().isEmpty()) return false;
    auto* server = new QLocalServer(window);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(serverName())) {
        // A socket left by a run that crashed: nobody answers on it, so it can go.
        QLocalSocket probe;
        probe.connectToServer(serverName());
        if (probe.waitForConnected(1000)) {
            delete server;
            return false;
        }
        QLocalServer::removeServer(serverName());
        if (!server->listen(serverName())) {
            delete server;
            return false;
        }
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) receive(socket);
    });
    s.server = server;
    return true;
}

void open(QWidget* window, QStringList files) {
    State& s = state();
    MethodChannel::setHandler(QString::fromLatin1(ShareSheet::channelName), answer);
    // Files of an unfinished share are kept, each once: a and b held with c arriving give b, a, c.
    for (const QString& f : std::as_const(s.files))
        if (!files.contains(f)) files.prepend(f);
    // Not closeSheet, which would also drop the list just joined. The new sheet asks for "info"
    // afresh and so sees all the files.
    if (s.sheet) s.sheet->deleteLater();
    s.files = files;
    s.window = window;
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    s.sheet = new ShareSheet(window);
}

} // namespace share_host
