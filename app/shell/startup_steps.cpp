#include "shell/startup_steps.h"

#include "desktop/desktop_sync.h"
#include "desktop/shell_integration.h"
#include "desktop/update.h"
#include "links/links.h"
#include "nav/nav.h"
#include "screens/links/link_file_screen.h"
#include "screens/links/link_folder_screen.h"
#include "shell/desktop_shell.h"
#include "task_util.h"

#include <QCoroTask>

#include <QWidget>

using namespace Qt::StringLiterals;

namespace startup_steps {

void initShell(QWidget* window, const QStringList& args) {
    shell_integration::registerWithShell();
    DesktopShell::instance()->init(window, args);
}

void startSync() {
    spawn(DesktopSync::start());
}

QString initLinks(const QStringList& args) {
    Links::setRouter([](const LinkTarget& target) {
        Navigator* nav = Navigator::instance();
        if (!nav) return false;
        // Over whatever shows, the sign-in screen included: public links need no session.
        if (target.kind == "s"_L1) nav->push(new LinkFileScreen(target.id));
        else nav->push(new LinkFolderScreen(target.id));
        return true;
    });
    try {
        QCoro::waitFor(Links::initDesktop(args));
    } catch (...) {
        return errorText(std::current_exception());
    }
    return {};
}

void afterFirstFrame() {
    Links::flush();
}

void scanSyncFolders() {
    spawn(DesktopSync::scanAll());
}

void runUpdateCheck() {
    spawn(UpdateCheck::run());
}

} // namespace startup_steps
