#include "desktop/installer.h"

#include "desktop/update.h"
#include "service/api.h"
#include "net/config.h"
#include "net/curl_client.h"
#include "transfers/transfer_errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#if defined(Q_OS_WIN)
#include "pelloria_win32.h"
#endif

#ifndef PELLORIA_UPDATE_SIGNER_SHA256
#define PELLORIA_UPDATE_SIGNER_SHA256 ""
#endif
#ifndef PELLORIA_UPDATE_SIGNER_SUBJECT
#define PELLORIA_UPDATE_SIGNER_SUBJECT ""
#endif
#ifndef PELLORIA_UPDATE_SIGNER_ISSUER
#define PELLORIA_UPDATE_SIGNER_ISSUER ""
#endif

// Downloading, verifying and starting the installer of the self-update.

using namespace Qt::StringLiterals;

namespace {

struct UpdateState {
    Desktop::UpdateHooks hooks;
    QString folder;
    std::optional<installer_trust::Pin> pin;
};

UpdateState& updateState() {
    static UpdateState s;
    return s;
}

installer_trust::Report systemVerify(const QString& path) {
#if defined(Q_OS_WIN)
    return pelloria::win32::checkSignature(QDir::toNativeSeparators(path).toStdWString());
#else
    // No system signature check for a Windows installer here: nothing downloaded is started.
    Q_UNUSED(path);
    return {};
#endif
}

bool systemStart(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

[[noreturn]] void systemQuit() {
    // The installer replaces the program files: nothing of this run may hold them.
    std::fflush(nullptr);
    std::_Exit(0);
}

std::optional<QString> sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

QString Desktop::updateFolder() {
    if (!updateState().folder.isEmpty()) return updateState().folder;
#if defined(Q_OS_WIN)
    return QDir(QDir::tempPath()).filePath(u"pelloria-update"_s);
#else
    // /tmp is shared by every user of the machine; a per-user folder keeps others from
    // planting or swapping the file between its check and its start.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(u"pelloria-update"_s);
#endif
}

void Desktop::_setUpdateFolder(QString folder) { updateState().folder = std::move(folder); }
void Desktop::_setUpdateHooks(UpdateHooks hooks) { updateState().hooks = std::move(hooks); }
void Desktop::_setSignerPin(std::optional<installer_trust::Pin> pin) { updateState().pin = std::move(pin); }

installer_trust::Pin Desktop::signerPin() {
    if (updateState().pin) return *updateState().pin;
    return installer_trust::pinFrom(PELLORIA_UPDATE_SIGNER_SHA256, PELLORIA_UPDATE_SIGNER_SUBJECT,
                                    PELLORIA_UPDATE_SIGNER_ISSUER);
}

QCoro::Task<void> Desktop::installUpdate(QString url, Observable<std::optional<int>>& progress,
                                         std::optional<QString> sha256) {
    const QString origin = config::serviceOrigin();
    if (!url.startsWith(origin + u'/'))
        throw std::invalid_argument("Updates are only downloaded from the service's own host");
    const UpdateHooks hooks = updateState().hooks;

    const QString folder = updateFolder();
    if (!QDir().mkpath(folder))
        throw FileSystemError(u"Can't create the folder %1"_s.arg(QDir::toNativeSeparators(folder)), folder);
    const QString target = QDir(folder).filePath(u"Pelloria-Setup.exe"_s);

    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileSystemError(u"Can't write %1"_s.arg(QDir::toNativeSeparators(target)), target);
    // No cookie and no time limit: the installer is public and may be large.
    CurlRequest request("GET", url);
    request.setHeader("User-Agent", config::userAgent());
    // The host check above holds only if the bytes come from that host.
    request.setFollowRedirects(false);
    qint64 total = -1;
    qint64 received = 0;
    bool writeFailed = false;
    request.setSink([&](const char* data, qint64 length) {
        if (request.status() != 200) return false;
        if (received == 0) total = request.contentLength().value_or(-1);
        if (out.write(data, length) != length) {
            writeFailed = true;
            return false;
        }
        received += length;
        progress.set(total >= 1 ? int(received * 100 / total) : -1);
        return true;
    });
    co_await request.run();
    out.close();
    const int status = request.status();
    if (status != 0 && status != 200) throw ApiException(status, u"Download failed (%1)"_s.arg(status));
    if (writeFailed || out.error() != QFileDevice::NoError)
        throw FileSystemError(u"Can't write %1"_s.arg(QDir::toNativeSeparators(target)), target);
    request.rethrowFailure();
    if (status == 0) throw NetworkError(u"The update address did not answer"_s);
    if (received == 0) total = request.contentLength().value_or(-1);
    if (total >= 1 && received != total) throw FileSystemError(u"Download was cut off"_s, target);

    // Nothing is started that does not match what the service announced, is not signed
    // with the pinned certificate, or is not newer than this build.
    if (sha256) {
        const std::optional<QString> actual = sha256Of(target);
        if (!actual || actual->compare(*sha256, Qt::CaseInsensitive) != 0) {
            QFile::remove(target);
            throw InstallerRefused(u"The downloaded installer is not the published one"_s);
        }
    }
    const installer_trust::Pin pin = signerPin();
    const qint64 running = UpdateCheck::runningBuild();
    const auto refuse = [&](const installer_trust::Report& report) {
        QFile::remove(target);
        throw InstallerRefused(u"The installer was not started: "_s +
                               QString::fromStdString(installer_trust::describe(report, pin, running)));
    };
    const QStringList arguments{u"/SILENT"_s, u"/SUPPRESSMSGBOXES"_s, u"/CLOSEAPPLICATIONS"_s};
    bool started = false;
#if defined(Q_OS_WIN)
    if (!hooks.verify && !hooks.start) {
        // The check and the start in one call, with the file held so that nobody can swap
        // it between the two.
        std::vector<std::wstring> wide;
        for (const QString& argument : arguments) wide.push_back(argument.toStdWString());
        const pelloria::win32::InstallerStart outcome = pelloria::win32::startVerifiedInstaller(
            QDir::toNativeSeparators(target).toStdWString(), wide, pin, running);
        if (!outcome.allowed) refuse(outcome.report);
        started = outcome.started;
    } else
#endif
    {
        const installer_trust::Report report =
            hooks.verify ? hooks.verify(target) : systemVerify(target);
        if (!installer_trust::mayStart(report, pin, running)) refuse(report);
        started = hooks.start ? hooks.start(target, arguments) : systemStart(target, arguments);
    }
    if (!started) throw FileSystemError(u"Can't start the installer"_s, target);
    if (hooks.quit) hooks.quit();
    else systemQuit();
}
