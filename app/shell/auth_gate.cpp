/*
 * Decides what the app's root page shows: a loading page during the session check, the sign-in
 * screen without a session, the home screen with one. m_loading and m_api hold that decision and
 * rebuild() turns them into a widget, so both must be right before it is called. A sign-in goes
 * through the same check as start-up, while a sign-out clears m_api and rebuilds directly.
 */
#include "shell/auth_gate.h"

#include "engine.h"
#include "screens/home/home_screen.h"
#include "screens/login_screen.h"
#include "service/session.h"
#include "shell/startup_steps.h"
#include "task_util.h"
#include "transfers/downloads.h"
#include "transfers/upload_store.h"
#include "widgets/ui.h"

#include <QStackedLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// The page shown while a stored session is checked: the logo above a spinner.
QWidget* loadingPage() {
    auto* page = new QWidget;
    page->setObjectName(u"loadingPage"_s);
    auto* col = new QVBoxLayout(page);
    col->addStretch(1);
    col->addWidget(new ui::Logo(28), 0, Qt::AlignHCenter);
    col->addSpacing(28);
    col->addWidget(new ui::Spinner, 0, Qt::AlignHCenter);
    col->addStretch(1);
    return page;
}
} // namespace

// rebuild() comes first, so that the loading page is in place before the check can finish and
// replace it.
AuthGate::AuthGate(QWidget* parent) : Page(parent), m_stack(new QStackedLayout(this)) {
    rebuild();
    spawn(_restore());
}

bool AuthGate::handleBack() {
    if (auto* page = qobject_cast<Page*>(m_content.data())) return page->handleBack();
    return false;
}

void AuthGate::rebuild() {
    QWidget* next = nullptr;
    if (m_loading) {
        next = loadingPage();
    } else if (!m_api) {
        next = new LoginScreen([this]() { return _signedIn(); });
    } else {
        // Signed in: what an earlier run left unfinished goes on (once per run; later
        // calls find nothing left).
        Desktop::restoreUploads();
        const Api api = *m_api;
        // Maps a saved source to a way of asking for its address: {"key": "a"} gives a function
        // that calls downloadUrl("a"), while a missing key or an "owner" entry gives an empty one.
        // The Api is captured by value, so resetting m_api does not affect it.
        Downloads::restore([api](const QJsonObject& source) -> AddressSource {
            const QString key = source.value(QLatin1StringView("key")).toString();
            if (key.isEmpty() || source.contains(QLatin1StringView("owner"))) return {};
            return [api, key] { return api.downloadUrl(key); };
        });
        QPointer<AuthGate> self(this);
        next = new HomeScreen(*m_api, [self] {
            if (self) spawn(self->_signOut());
        });
    }
    if (m_content) {
        m_stack->removeWidget(m_content);
        m_content->hide();
        // Deferred, because the change may have been requested from a callback of the very page
        // being replaced.
        m_content->deleteLater();
    }
    m_content = next;
    m_stack->addWidget(next);
    m_stack->setCurrentWidget(next);
    emit stateChanged();
}

QCoro::Task<void> AuthGate::_restore() {
    QPointer<AuthGate> self(this);
    const std::optional<QString> proxy = co_await Engine::proxy();
    Api::useProxy(proxy);
    const std::optional<QString> cookie = Desktop::cookie();
    // Only an empty account, a 401 or a 403 voids the session; a 503, for example, keeps it and
    // leads to the home screen.
    bool stands = false;
    if (cookie) {
        bool void_ = false;
        try {
            const std::optional<Account> account = co_await Api(cookie).account();
            if (account)
                stands = true;
            else
                void_ = true;
        } catch (const ApiException& e) {
            if (e.status == 401 || e.status == 403)
                void_ = true;
            else
                stands = true;
        } catch (...) {
            // No network or a server error: the session stands; screens report their own errors.
            stands = true;
        }
        // Waits until after the try block because co_await is not allowed inside a catch handler.
        if (void_) co_await Engine::signOut();
    }
    if (!self) co_return;
    m_api = stands ? std::optional<Api>(Api(cookie)) : std::nullopt;
    m_loading = false;
    rebuild();
}

QCoro::Task<void> AuthGate::_signedIn() {
    QPointer<AuthGate> self(this);
    m_loading = true;
    rebuild();
    co_await _restore();
    if (!self) co_return;
    startup_steps::scanSyncFolders();
}

QCoro::Task<void> AuthGate::_signOut() {
    if (m_signingOut) co_return;
    m_signingOut = true;
    QPointer<AuthGate> self(this);
    // A copy held by the coroutine, valid across the waits even if the gate is destroyed.
    const std::optional<Api> api = m_api;
    if (api) co_await api->signOut();
    co_await Engine::signOut();
    if (!self) co_return;
    m_signingOut = false;
    m_api.reset();
    rebuild();
}
