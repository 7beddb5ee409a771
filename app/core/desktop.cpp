#include "desktop.h"

// The session store, the upload queue, the throttle and the updater are filled in by
// their own units as the engine grows; until then the engine answers as an idle one
// with no stored session.

namespace {
std::optional<QString> g_cookie;
int g_uploadLimit = 0;
} // namespace

QCoro::Task<void> Desktop::load() { co_return; }

QCoro::Task<std::optional<QString>> Desktop::syncSession() { co_return g_cookie; }

QCoro::Task<void> Desktop::signOut() {
    cancelAll();
    g_cookie.reset();
    co_return;
}

std::optional<QString> Desktop::cookie() { return g_cookie; }
void Desktop::_setCookie(std::optional<QString> cookie) { g_cookie = std::move(cookie); }

QCoro::Task<int> Desktop::pickAndUpload(QString, std::optional<QString>) { co_return 0; }
QCoro::Task<int> Desktop::pickFolderAndUpload(QString, std::optional<QString>) { co_return 0; }
void Desktop::cancelAll() {}
QJsonArray Desktop::_visibleRows() { return {}; }

int Desktop::uploadLimit() { return g_uploadLimit; }
QCoro::Task<void> Desktop::setUploadLimit(int kbps) {
    g_uploadLimit = kbps < 0 ? 0 : kbps;
    co_return;
}

QCoro::Task<void> Desktop::installUpdate(QString) { co_return; }
