#include "desktop/shell_integration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#if defined(Q_OS_WIN)
#include "pelloria_win32.h"

#endif

using namespace Qt::StringLiterals;

namespace shell_integration {

void registerWithShell() {
#if defined(Q_OS_WIN)
    const std::wstring program =
        QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdWString();
    if (!pelloria::win32::registerUrlProtocol(program))
        qWarning("Could not register the handler of pelloria: links");
    if (!pelloria::win32::createSendToShortcut(program))
        qWarning("Could not create the Send to entry");
#elif defined(Q_OS_LINUX)
    // The desktop entry in the user's applications folder names this program as the
    // handler of "pelloria:" links, so that a browser hands them to it. Only the installed
    // program writes one (not a test or tool built on the library), and only when it
    // changed: a moved program stays reachable.
    const QString program = QCoreApplication::applicationFilePath();
    if (QFileInfo(program).fileName() != QLatin1StringView("pelloria")) return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    // Characters the entry's quoting would have to escape are left alone: no entry rather
    // than one that starts something else.
    for (const QChar c : program)
        if (c.unicode() < 0x20 || u"\"`$%\\"_s.contains(c)) return;
    const QString quoted = u'"' + program + u'"';
    const QByteArray entry = (u"[Desktop Entry]\nType=Application\nName=Pelloria\nComment=Your Pelloria drive\n"
                              u"Exec="_qs + quoted + u" --open-link -- %u\nIcon=pelloria\nTerminal=false\n"
                              u"Categories=Network;FileTransfer;\nMimeType=x-scheme-handler/pelloria;\nActions=share;\n\n"
                              u"[Desktop Action share]\nName=Save to Pelloria\nExec="_qs + quoted + u" --share %F\n"_qs)
                                 .toUtf8();
    QFile file(QDir(folder).filePath(u"pelloria.desktop"_s));
    if (file.open(QIODevice::ReadOnly) && file.readAll() == entry) return;
    file.close();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(entry) != entry.size()) {
        qWarning("Could not write the desktop entry for pelloria: links");
        return;
    }
    file.close();
    // The desktop's cache of handlers learns of it now rather than at the next login.
    const QString update = QStandardPaths::findExecutable(u"update-desktop-database"_s);
    if (!update.isEmpty()) QProcess::startDetached(update, {folder});
#endif
}

} // namespace shell_integration
