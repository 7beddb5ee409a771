#pragma once

#include "desktop/installer_trust.h"
#include "observable.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The installer of the self-update (installer.cpp): the desktop engine's group that
// downloads, verifies and starts a new version.
namespace Desktop {

// Downloads the installer at `url`, which must lie on the service origin, into the
// update folder with its percent (or -1 while the size is unknown) in `progress`;
// checks `sha256` when given, the installer's signature against the pinned certificate
// and that its own version record names a newer build than the running one, starts it
// silently and ends the process. It returns only by raising. A file that fails a check
// is deleted and never started.
QCoro::Task<void> installUpdate(QString url, Observable<std::optional<int>>& progress,
                                std::optional<QString> sha256 = std::nullopt);
// What installUpdate asks of the system; an empty member keeps the system's own.
struct UpdateHooks {
    std::function<installer_trust::Report(const QString& path)> verify;
    std::function<bool(const QString& program, const QStringList& arguments)> start;
    std::function<void()> quit;
};
void _setUpdateHooks(UpdateHooks hooks);
// Where the installer is saved ("pelloria-update" in the temporary folder).
[[nodiscard]] QString updateFolder();
void _setUpdateFolder(QString folder);
// The certificate an installer must be signed with: build settings, unless a test put
// another in place (none goes back to the build's).
[[nodiscard]] installer_trust::Pin signerPin();
void _setSignerPin(std::optional<installer_trust::Pin> pin);

} // namespace Desktop
