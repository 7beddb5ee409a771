#include "desktop/shell_integration.h"

#include <QCoreApplication>
#include <QDir>

#if defined(Q_OS_WIN)
#include "pelloria_win32.h"
#endif

namespace shell_integration {

void registerWithShell() {
#if defined(Q_OS_WIN)
    const std::wstring program =
        QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdWString();
    if (!pelloria::win32::registerUrlProtocol(program))
        qWarning("Could not register the handler of pelloria: links");
    if (!pelloria::win32::createSendToShortcut(program))
        qWarning("Could not create the Send to entry");
#endif
}

} // namespace shell_integration
