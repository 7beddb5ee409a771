#include "startup_steps.h"

#include "desktop/desktop_sync.h"
#include "desktop/update.h"
#include "task_util.h"

#include <QWidget>

namespace startup_steps {

void initShell(QWidget* window, const QStringList& args) {
    // Without a tray the window is the only way into the app, so it is shown unless the
    // run was asked to start hidden.
    if (window && !args.contains(QStringLiteral("--hidden"))) window->show();
}

void startSync() {
    spawn(DesktopSync::start());
}

void initLinks(const QStringList&) {}

void afterFirstFrame() {}

void scanSyncFolders() {
    spawn(DesktopSync::scanAll());
}

void runUpdateCheck() {
    spawn(UpdateCheck::run());
}

} // namespace startup_steps
