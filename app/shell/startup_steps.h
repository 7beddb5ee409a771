#pragma once

#include <QStringList>

class QWidget;

// The start-up steps and hooks that belong to the tray, auto-upload, link intake and
// self-update features. Each is one call so that the feature plugs in at exactly the
// place and moment the start-up order requires.
namespace startup_steps {

// Tray and window behaviour: shows the window unless the arguments hold "--hidden".
void initShell(QWidget* window, const QStringList& args);
// Starts watching the auto-upload folders.
void startSync();
// Picks up a link from the arguments and the handoff file; queued until the navigator exists.
// Returns an error text when the support folder cannot be watched, else "".
[[nodiscard]] QString initLinks(const QStringList& args);
// Runs once after the first frame: opens the link that launched the app, if any.
void afterFirstFrame();
// Rescans the auto-upload folders after a sign-in.
void scanSyncFolders();
// The update check the home screen runs when it appears and every three hours.
void runUpdateCheck();

} // namespace startup_steps
