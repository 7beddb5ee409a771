#include "desktop.h"

// The session cookie of the engine. Until a credential store is wired in, it lives in
// memory for the run only.

namespace {
std::optional<QString> g_cookie;
} // namespace

QCoro::Task<void> Desktop::load() {
    _loadUploadLimit();
    co_return;
}

QCoro::Task<std::optional<QString>> Desktop::syncSession() { co_return g_cookie; }

QCoro::Task<void> Desktop::signOut() {
    cancelAll();
    g_cookie.reset();
    co_return;
}

std::optional<QString> Desktop::cookie() { return g_cookie; }
void Desktop::_setCookie(std::optional<QString> cookie) { g_cookie = std::move(cookie); }
