#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The one channel between a later start and the running instance: files to share, or a
// request to take a handed-over link and come to the front.
//
// The host's side of the share sheet on the desktop: "pelloria --share FILE..." as a file
// manager's "Open with" or "Send to" starts it. A start that finds a running instance hands
// the files over and ends; the instance that has them opens the sheet over its window,
// answers "org.pelloria/share" with its own session, and uploads the files through its
// queue into the folder the user picks.
namespace share_host {

// The files after "--share" (made absolute), or empty when the arguments are no share.
[[nodiscard]] QStringList filesFromArguments(const QStringList& args, const QString& workingDir);

// Hands `files` to the running instance; false when there is none (or it did not answer).
[[nodiscard]] bool handToRunningInstance(const QStringList& files);

// Asks the running instance to take the handoff file's link, if any, and to come to the
// front (out of the tray too); false when there is none (or it did not answer).
[[nodiscard]] bool raiseRunningInstance();

// Accepts what later starts hand over for as long as the process runs: files open the sheet
// over `window`, a raise brings it to the front. Returns false when another instance
// already listens.
bool listen(QWidget* window);

// Opens the sheet over `window` for `files` (joined with those of a sheet already open).
void open(QWidget* window, QStringList files);

// Where instances meet: a socket only this user can reach.
[[nodiscard]] QString serverName();

} // namespace share_host
