#include "screens/login_screen.h"

#include "engine.h"
#include "screens/home/home_screen.h"
#include "net/config.h"
#include "shell/startup_steps.h"
#include "shell/web_session.h"
#include "task_util.h"
#include "service/session.h"
#include "transfers/upload_store.h"
#include "transfers/downloads.h"
#include "widgets/ui.h"

#include <QEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
int g_checkIntervalMs = 2000;
} // namespace

// --- LoginScreen ---

void LoginScreen::setCheckInterval(int ms) {
    g_checkIntervalMs = ms;
}

LoginScreen::LoginScreen(std::function<QCoro::Task<void>()> onSignedIn, QWidget* parent)
    : QWidget(parent), m_onSignedIn(std::move(onSignedIn)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bar = new ui::TopBar;
    auto* title = new ui::Text(u"Sign in to Pelloria"_s, 18, 700);
    title->setFont(theme::font(18, 700, -0.36));
    bar->setTitle(title);
    col->addWidget(bar);

    auto* center = new QVBoxLayout;
    center->setSpacing(0);
    center->addStretch(1);
    struct SignInIcon : QWidget {
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            ui::paintGlyph(p, rect(), util::Glyph::LogIn, Tok::of(this).foreground, 40);
        }
    };
    auto* icon = new SignInIcon;
    icon->setFixedSize(48, 48);
    center->addWidget(icon, 0, Qt::AlignHCenter);
    center->addSpacing(16);
    m_message = new ui::Text(QString(), 15);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setObjectName(u"loginMessage"_s);
    center->addWidget(m_message, 0, Qt::AlignHCenter);
    center->addSpacing(20);
    m_button = new ui::Button(QString(), ui::Button::Variant::Filled);
    m_button->setObjectName(u"loginButton"_s);
    connect(m_button, &QPushButton::clicked, this, &LoginScreen::_openWindow);
    center->addWidget(m_button, 0, Qt::AlignHCenter);
    center->addStretch(2);
    col->addLayout(center, 1);

    connect(&m_timer, &QTimer::timeout, this, [this] { spawn(_check()); });
    refresh();
    // Opens at once, as soon as the screen is part of the event loop.
    QTimer::singleShot(0, this, &LoginScreen::_openWindow);
}

LoginScreen::~LoginScreen() {
    m_timer.stop();
    // The window goes with the screen; its process ends on its own time.
    if (m_process) m_process->closeAndRelease();
}

void LoginScreen::refresh() {
    if (m_open) {
        m_message->setText(u"Sign in in the window that opened.\nPelloria continues by itself when you are done."_s);
        m_button->setText(u"Show sign-in window"_s);
    } else if (!m_error.isEmpty()) {
        m_message->setText(m_error);
        m_button->setText(u"Open sign-in window"_s);
    } else {
        m_message->setText(u"The sign-in window was closed."_s);
        m_button->setText(u"Open sign-in window"_s);
    }
    m_button->updateGeometry();
}

void LoginScreen::_openWindow() {
    if (m_done) return;
    if (m_open && m_process) {
        m_process->show();
        return;
    }
    if (QWidget* main = this->window(); main != this) main->installEventFilter(this);
    auto* process = new SignInProcess(this);
    connect(process, &SignInProcess::loadStopped, this, [this] { spawn(_check()); });
    connect(process, &SignInProcess::exited, this, [this, process] {
        m_timer.stop();
        m_open = false;
        m_error = process->error();
        // A session the page set just before the window went still counts.
        if (!m_done) spawn(_check());
        process->deleteLater();
        refresh();
    });
    m_process = process;
    m_open = true;
    m_error.clear();
    m_timer.stop();
    m_timer.start(g_checkIntervalMs);
    process->start(QUrl(config::serviceOrigin() + u"/auth"_s));
    refresh();
}

bool LoginScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Close && m_open && m_process)
        m_process->close();
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> LoginScreen::_check() {
    if (m_done) co_return;
    QPointer<LoginScreen> self(this);
    const std::optional<QString> cookie = co_await Engine::syncSession();
    if (!self || !cookie || m_done) co_return;
    m_done = true;
    m_timer.stop();
    if (m_open && m_process) m_process->close();
    const auto onSignedIn = m_onSignedIn;
    if (onSignedIn) co_await onSignedIn();
}

// --- AuthGate ---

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
    const std::optional<Api> api = m_api;
    if (api) co_await api->signOut();
    co_await Engine::signOut();
    if (!self) co_return;
    m_signingOut = false;
    m_api.reset();
    rebuild();
}
