#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// The signed-in session of the desktop engine: the session cookie every signed-in request
// carries, kept in the system's credential store, and the sign-in web view's cookies it is
// taken from. Part of the process-wide `Desktop` engine, whose other groups live beside the
// subsystem they belong to; this one needs nothing above the service client.
namespace Desktop {

// Reads the stored session cookie into the engine (start-up).
QCoro::Task<void> load();
// The session cookie, or none.
QCoro::Task<std::optional<QString>> syncSession();
// Forgets the session here and in the web view's store. The uploads the signed-out user
// left are the engine's to forget (Engine::signOut).
QCoro::Task<void> signOut();
[[nodiscard]] std::optional<QString> cookie();
void _setCookie(std::optional<QString> cookie);
// The sign-in web view's cookie store, as the application reaches it: `read` lists the
// cookies it holds for serviceOrigin (name, value) in the store's order; `clear`
// deletes them all. Without it (no web engine in this process) syncSession keeps the
// stored cookie and signOut has no web cookies to clear.
struct WebCookies {
    std::function<QCoro::Task<QList<std::pair<QString, QString>>>()> read;
    std::function<QCoro::Task<void>()> clear;
};
void setWebCookies(WebCookies access);

} // namespace Desktop
