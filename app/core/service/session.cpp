#include "service/session.h"
#include "service/session_store.h"

#include <QSettings>
#include <QStringList>

using namespace Qt::StringLiterals;

// The session cookie of the engine. It is kept in the operating system's credential store
// (session_store); when none answers, it lives in memory for this run only.

namespace {
std::optional<QString> g_cookie;
Desktop::WebCookies g_web;

bool isSession(const std::optional<QString>& cookie) {
    return cookie && cookie->contains(QLatin1StringView("session_token"));
}
} // namespace

QCoro::Task<void> Desktop::load() {
    // Earlier builds kept the cookie as a plain preference; a bearer secret must not stay
    // in a readable file, so any such leftover is dropped here.
    QSettings settings;
    if (settings.contains(u"desktop_cookie"_s))
        settings.remove(u"desktop_cookie"_s);
    // An entry of a build that kept one session whatever the origin: which service issued
    // it is unknown, so it is sent nowhere.
    co_await session_store::removeUnbound();
    g_cookie = co_await session_store::read();
}

QCoro::Task<std::optional<QString>> Desktop::syncSession() {
    try {
        if (g_web.read) {
            const QList<std::pair<QString, QString>> cookies = co_await g_web.read();
            bool hasSession = false;
            QStringList parts;
            for (const auto& [name, value] : cookies) {
                if (name.contains(QLatin1StringView("session_token"))) hasSession = true;
                parts << name + u'=' + value;
            }
            if (hasSession) {
                const QString joined = parts.join(QLatin1StringView("; "));
                g_cookie = joined;
                (void)co_await session_store::write(joined);
            }
        }
    } catch (...) {
        // An unreadable cookie store leaves the stored session as it was.
    }
    // A copy: QCoro moves out of whatever co_return names, and the global must stay.
    if (isSession(g_cookie)) co_return std::optional<QString>(g_cookie);
    co_return std::nullopt;
}

QCoro::Task<void> Desktop::signOut() {
    g_cookie.reset();
    co_await session_store::remove();
    try {
        if (g_web.clear) co_await g_web.clear();
    } catch (...) {
        // The stored cookie is gone all the same.
    }
}

std::optional<QString> Desktop::cookie() {
    return g_cookie;
}
void Desktop::_setCookie(std::optional<QString> cookie) {
    g_cookie = std::move(cookie);
}
void Desktop::setWebCookies(WebCookies access) {
    g_web = std::move(access);
}
