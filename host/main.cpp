#include "build_info.h"
#include "links/links.h"
#include "share/share_host.h"
#include "shell/app_main.h"
#include "single_instance.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QWidget>

#include <cstdio>
#include <cstring>

#if defined(Q_OS_WIN)
#include "pelloria_win32.h"
#endif

int main(int argc, char** argv) {
    // Answered before anything else starts: no lock, no display, no window.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", qPrintable(build_info::versionLine(QStringLiteral("pelloria"))));
        return 0;
    }
    // The support folder (and with it the handoff file) is named after these.
    QCoreApplication::setOrganizationName(QStringLiteral("Pelloria"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelloria"));

    // A later start hands over what it was given and ends without a window.
    if (!single_instance::claim()) {
        QCoreApplication core(argc, argv);
        QStringList arguments = QCoreApplication::arguments();
        arguments.removeFirst();
        return single_instance::handOff(Links::startArguments(arguments));
    }

    QApplication application(argc, argv);

    // The main window starts hidden at its fixed place and size; the application shows it
    // once its start-up decided whether the run begins in the tray.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Pelloria"));
    window.setGeometry(10, 10, 1180, 780);
    window.setMinimumSize(640, 480);

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    arguments = Links::startArguments(arguments);
    // "--share FILE...": an instance that listens without the lock (a test, or a build
    // from before it) still takes the files.
    if (arguments.contains(QStringLiteral("--share"))) {
        const QStringList files = share_host::filesFromArguments(arguments, QDir::currentPath());
        if (files.isEmpty()) {
            std::fprintf(stderr, "pelloria: nothing to share (only existing files can be shared)\n");
            return 2;
        }
        if (share_host::handToRunningInstance(files)) return 0;
    }
#if defined(Q_OS_WIN)
    // One instance per user session: a later start hands its "pelloria:" link over through
    // the handoff file, raises the running window and ends.
    if (const std::optional<int> code = pelloria::win32::handOffIfRunning()) return *code;
#endif
    return app::main(&window, arguments);
}
