#include "app_main.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    // The web engine of the sign-in window shares its GL context with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Pelloria"));
    QApplication::setApplicationName(QStringLiteral("Pelloria"));

    // The main window starts hidden at its fixed place and size; the application shows it
    // once its start-up decided whether the run begins in the tray.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Pelloria"));
    window.setGeometry(10, 10, 1180, 780);
    window.setMinimumSize(640, 480);

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    return app::main(&window, arguments);
}
