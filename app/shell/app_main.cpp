#include "shell/app_main.h"

#include "engine.h"
#include "links/links.h"
#include "nav/home_nav.h"
#include "nav/nav.h"
#include "opener.h"
#include "screens/login_screen.h"
#include "net/config.h"
#include "share/share_host.h"
#include "shell/auth_gate.h"
#include "shell/startup_steps.h"
#include "shell/upload_dialogs.h"
#include "shell/web_session.h"
#include "task_util.h"
#include "theme_choice.h"
#include "service/session.h"
#include "transfers/upload_queue.h"
#include "transfers/upload_store.h"
#include "transfers/downloads.h"
#include "ui/theme.h"
#include "widgets/overlay.h"
#include "widgets/reading_order.h"
#include "widgets/ui.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace app {

namespace {

// The app root: the one navigator, whose first page is the sign-in gate.
QWidget* buildRoot(QWidget* window) {
    auto* layout = window->layout() ? window->layout() : new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* navigator = new Navigator(window);
    navigator->setObjectName(u"navigator"_s);
    navigator->push(new AuthGate);
    layout->addWidget(navigator);
    // Every page, sheet and dialog of the window: Tab reads them as the eyes do.
    ui::followReadingOrder(window);
    return navigator;
}

// The brand glyph in the accent colour, for the task bar and the window switcher.
QIcon appIcon() {
    QIcon icon;
    for (int side : {16, 32, 64, 128}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        ui::paintGlyph(p, QRectF(0, 0, side, side), util::Glyph::Cloud, theme::accent(),
                       side * 0.9);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QCoro::Task<void> afterFirstFrame() {
    // On this build the engine never reports a launch link; the queued ones open next.
    (void)co_await Engine::initialLink();
    startup_steps::afterFirstFrame();
}

} // namespace

void showOpenerFailures(QWidget* window) {
    opener::failures().onChange(window, [window] { util::toast(window, opener::failures().value()); });
}

QString startUp(QWidget* window, const QStringList& arguments) {
    const config::StartupOptions options = config::parseStartupOptions(Links::startArguments(arguments));
    if (QString error = config::applyStartupOptions(options); !error.isEmpty()) return error;
    window->setWindowTitle(u"Pelloria"_s);
    // One language and one set of number and date conventions, whatever the system's.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    QCoro::waitFor(ThemeChoice::load());
    theme::install();
    QCoro::waitFor(Desktop::load());
    // Uploads and downloads that a quit, crash or reboot cut off continue after sign-in.
    Desktop::useUploadStore(Desktop::defaultUploadStore());
    Downloads::useStore(Downloads::defaultStore());
    Desktop::setUploadPicker(std::make_shared<DialogUploadPicker>());
    web_session::install();
    // The tray icon is the window's icon: set before the shell makes it.
    window->setWindowIcon(appIcon());
    startup_steps::initShell(window, options.rest);
    startup_steps::startSync();
    HomeNav::installShortcuts();
    if (QString error = startup_steps::initLinks(options.rest); !error.isEmpty()) return error;
    buildRoot(window);
    showOpenerFailures(window);
    // Later "--share" starts hand their files here; this start's own open after the frame.
    share_host::listen(window);
    const QStringList shared = share_host::filesFromArguments(options.rest, QDir::currentPath());
    QTimer::singleShot(0, window, [window, shared] {
        spawn(afterFirstFrame());
        if (!shared.isEmpty()) share_host::open(window, shared);
    });
    return {};
}

int main(QWidget* window, const QStringList& arguments) {
    if (const QString error = startUp(window, arguments); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    return QApplication::exec();
}

} // namespace app
