#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// The session cookie in the operating system's credential store (Secret Service on Linux,
// Credential Manager on Windows), never in a plain file: the cookie is a bearer secret
// to the whole drive. The entry is named after the application, so the desktop app and
// the command-line client share one session, and tests with their own application name
// never see the user's. Its key names the service origin that issued the session, and
// every call works on the entry of the current origin: a client pointed at another host
// finds no session to hand it.
namespace session_store {

// The key of the entry for `origin`.
[[nodiscard]] QString entryKey(const QString& origin);

// The stored cookie of the current origin, or none when there is none or no credential
// store answers.
[[nodiscard]] QCoro::Task<std::optional<QString>> read();
// True when the credential store took it; false means it could not be kept beyond this run.
[[nodiscard]] QCoro::Task<bool> write(QString cookie);
// Removes the entry of the current origin; a missing entry or store is not an error.
QCoro::Task<void> remove();
// Removes the entry of earlier builds, which did not say which origin issued it.
QCoro::Task<void> removeUnbound();

// Whether this build has a credential store at all.
[[nodiscard]] bool available();

} // namespace session_store
