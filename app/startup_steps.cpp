/*
 * Thin adapters that give application startup named steps: each working step passes its call on to
 * shell integration, the desktop shell, folder sync or the update check, the sync and update work
 * being spawned as tasks.
 */
#include "startup_steps.h"

#include "desktop/desktop_sync.h"
#include "desktop/shell_integration.h"
#include "desktop/update.h"
#include "desktop_shell.h"
#include "task_util.h"

#include <QWidget>

namespace startup_steps {

void initShell(QWidget* window, const QStringList& args) {
    shell_integration::registerWithShell();
    DesktopShell::instance()->init(window, args);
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
