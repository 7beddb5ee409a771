// The application library's entry point for the Windows host program (Pelloria.exe), which
// loads this library at run time and hands it its hidden main window. Built on Windows only.
// The application's view becomes the host window's only child; the host's message loop
// drives Qt's, and the shell's show, hide, close and quit act on the host window.

#include "app_entry.h"
#include "shell/app_main.h"
#include "shell/desktop_shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include <windows.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Maps what the application does to its window onto the host window that holds it.
class HostBridge : public QObject {
public:
    explicit HostBridge(HWND host) : m_host(host) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) ShowWindow(m_host, SW_SHOW);
        if (event->type() == QEvent::Hide) ShowWindow(m_host, SW_HIDE);
        return QObject::eventFilter(watched, event);
    }

private:
    HWND m_host;
};

struct Embedded {
    std::vector<QByteArray> arguments;
    std::vector<char*> argv;
    int argc = 0;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<QWidget> view;
    std::unique_ptr<HostBridge> bridge;
    HWND host = nullptr;
};

Embedded* embedded = nullptr;

int handleMessage(void*, void*, unsigned message, uintptr_t, intptr_t, intptr_t* result) {
    if (message != WM_CLOSE || embedded == nullptr || !embedded->view) return 0;
    // The close button goes through the application, which hides the window to the tray;
    // only a close it accepts ends the program.
    if (embedded->view->close()) DestroyWindow(embedded->host);
    *result = 0;
    return 1;
}

void shutdown(void*) {
    delete embedded;
    embedded = nullptr;
}

} // namespace

extern "C" __declspec(dllexport) int PelloriaAppStart(PelloriaHost* host) {
    if (host == nullptr || host->size < sizeof(PelloriaHost) || embedded != nullptr) return 2;
    embedded = new Embedded;
    embedded->host = static_cast<HWND>(host->window);
    embedded->arguments.emplace_back("Pelloria");
    for (int i = 0; i < host->argc; ++i)
        embedded->arguments.emplace_back(host->argv[i]);
    for (QByteArray& argument : embedded->arguments)
        embedded->argv.push_back(argument.data());
    embedded->argc = int(embedded->argv.size());

    QCoreApplication::setOrganizationName(u"Pelloria"_s);
    QCoreApplication::setApplicationName(u"Pelloria"_s);
    embedded->application = std::make_unique<QApplication>(embedded->argc, embedded->argv.data());

    embedded->view = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    embedded->view->setAttribute(Qt::WA_NativeWindow);
    embedded->view->setWindowTitle(u"Pelloria"_s);
    host->attachContent(host->hostContext, reinterpret_cast<void*>(embedded->view->winId()));
    embedded->bridge = std::make_unique<HostBridge>(embedded->host);
    embedded->view->installEventFilter(embedded->bridge.get());
    DesktopShell::instance()->setQuit([] { DestroyWindow(embedded->host); });

    QStringList arguments;
    for (int i = 0; i < host->argc; ++i)
        arguments << QString::fromUtf8(host->argv[i]);
    if (!app::startUp(embedded->view.get(), arguments).isEmpty()) {
        shutdown(nullptr);
        return 1;
    }
    host->handleMessage = handleMessage;
    host->shutdown = shutdown;
    return 0;
}
