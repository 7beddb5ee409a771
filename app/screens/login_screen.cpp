/*
 * Keeps a sign-in window open in a separate process and waits for the service's session to appear.
 * _openWindow() starts the process and a repeating timer; timer ticks, stopped page loads and the
 * process's exit each run _check(), which asks the engine for the session cookie. The first check
 * that gets one sets m_done, closes the window and awaits the caller's callback. m_open, m_error
 * and m_done carry the state between these paths, and refresh() turns the first two into the
 * message and button.
 */
#include "screens/login_screen.h"

#include "engine.h"
#include "net/config.h"
#include "shell/web_session.h"
#include "task_util.h"
#include "service/session.h"
#include "transfers/upload_store.h"
#include "widgets/ui.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
int g_checkIntervalMs = 2000;
} // namespace

// --- LoginScreen ---

void LoginScreen::setCheckInterval(int ms) {
    // Read when _openWindow() starts the timer, so a timer already running keeps its old interval.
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
    // One window at a time: while it is open, the button shows it again instead of starting a
    // second.
    if (m_open && m_process) {
        m_process->show();
        return;
    }
    // The main window is looked up here, since the screen may not be placed in it yet during the
    // constructor. Installing the filter again on a later opening doesn't double it; Qt keeps one
    // entry per filter object.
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
    // The event is passed on afterwards, so the main window still closes.
    if (watched == window() && event->type() == QEvent::Close && m_open && m_process)
        m_process->close();
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> LoginScreen::_check() {
    if (m_done) co_return;
    QPointer<LoginScreen> self(this);
    const std::optional<QString> cookie = co_await Engine::syncSession();
    // Checks can overlap, so m_done is tested again after the wait; otherwise two answers with a
    // cookie would run the callback twice.
    if (!self || !cookie || m_done) co_return;
    m_done = true;
    m_timer.stop();
    if (m_open && m_process) m_process->close();
    // The callback may destroy this screen while it is awaited; the local copy keeps the function
    // and its captures alive until it ends.
    const auto onSignedIn = m_onSignedIn;
    if (onSignedIn) co_await onSignedIn();
}
