/*
 * Bytes from stdin collect in m_buffer until takeMessages() yields whole messages, which handle()
 * acts on in order; answers leave through send(). The profile and the window are made by the first
 * accepted "open" and reused by later ones. Cookie changes go through a timer to
 * sendCookiesIfChanged(), which drops a list equal to the last one sent. The window's exit, a
 * "close" without a window, the end of stdin and a failed write all lead to end(), which sends
 * waiting cookies, then "closed", and quits the event loop.
 */
#include "signin_child.h"

#include "shell/signin_protocol.h"
#include "sign_in_window.h"
#include "theme_choice.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QWebEngineProfile>
#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
QLatin1StringView key(const char* k) {
    return QLatin1StringView(k);
}
} // namespace

SignInChild::SignInChild(int protocolFd, bool testCommands)
    : m_fd(protocolFd), m_testCommands(testCommands),
      m_input(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this)) {
    connect(m_input, &QSocketNotifier::activated, this, &SignInChild::readInput);
    // Cookies arrive one by one while a page loads; the app gets the list once they settle.
    m_cookieTimer.setSingleShot(true);
    // Zero fires on the next pass of the event loop, and start() on a running timer restarts it,
    // so a burst of changes in one pass gives one check.
    m_cookieTimer.setInterval(0);
    connect(&m_cookieTimer, &QTimer::timeout, this, &SignInChild::sendCookiesIfChanged);
}

SignInChild::~SignInChild() {
    // Pages first, then their profile.
    delete m_window.data();
    // Either pointer may be null when no page was ever opened; deleting null does nothing.
    delete m_profile;
}

void SignInChild::readInput() {
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // Nothing was read but stdin is still open: the notifier fires again when there is data.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // Zero is the end of the input. A closed pipe stays readable, so an enabled notifier would
    // fire again and again until the loop ends.
    if (n <= 0) {
        // The app closed the pipe or is gone.
        m_input->setEnabled(false);
        end();
        return;
    }
    // A read may stop in the middle of a message, which is why the buffer is a member and outlives
    // this call.
    m_buffer.append(chunk, n);
    bool dropped = false;
    const QList<QJsonObject> messages = signin_protocol::takeMessages(m_buffer, &dropped);
    if (dropped) qWarning("pelloria-signin: a command that is not ours was skipped");
    for (const QJsonObject& message : messages)
        handle(message);
}

void SignInChild::handle(const QJsonObject& message) {
    const QString what = message.value(key("do")).toString();
    if (what == key("open")) {
        const QUrl url(message.value(key("url")).toString());
        if (!url.isValid() || url.scheme() != key("https")) {
            qWarning("pelloria-signin: refused to open a page that is not HTTPS");
            return;
        }
        if (!m_profile) m_profile = signin_web::createProfile([this] { m_cookieTimer.start(); });
        if (!m_window) {
            m_window = new SignInWindow(m_profile);
            connect(m_window, &SignInWindow::loadStopped, this, [this] {
                send({{key("event"), key("loaded")}});
            });
            connect(m_window, &SignInWindow::exited, this, &SignInChild::end);
        }
        m_window->openUrl(url);
        m_window->show();
        // geometry() leaves out the title bar and borders, whatever the variable is called.
        const QRect frame = m_window->geometry();
        send({{key("event"), key("shown")},
              {key("x"), frame.x()},
              {key("y"), frame.y()},
              {key("width"), frame.width()},
              {key("height"), frame.height()}});
    } else if (what == key("show")) {
        if (!m_window) return;
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    } else if (what == key("close")) {
        // With a window, the way to end() is its exited signal, connected above.
        if (m_window)
            m_window->close();
        else
            end();
    } else if (what == key("clearCookies")) {
        signin_web::clearCookies(m_profile);
        m_cookieTimer.start();
    } else if (what == key("theme")) {
        ThemeChoice::mode().set(message.value(key("dark")).toBool() ? ThemeMode::Dark
                                                                    : ThemeMode::Light);
    } else if (what == key("fill") && m_testCommands) {
        fill(message.value(key("email")).toString(), message.value(key("password")).toString(),
             400);
    }
}

// Tries until the script reports that it submitted the form: 400 attempts, 100 ms apart, give the
// page at least 40 s to load.
void SignInChild::fill(const QString& email, const QString& password, int attemptsLeft) {
    if (!m_window || attemptsLeft <= 0) return;
    // The values go in as JSON literals, so no quote in them can change what the script does.
    const QString values = QString::fromUtf8(
        QJsonDocument(QJsonArray{email, password}).toJson(QJsonDocument::Compact));
    const QString script =
        u"(function (v) {"
                       "  var email = document.querySelector('input[name=email]');"
                       "  var password = document.querySelector('input[name=password]');"
                       "  if (!email || !password) return false;"
                       "  email.value = v[0]; password.value = v[1]; email.form.submit();"
                       "  return true;"
                       "})(%1)"_s
            .arg(values);
    // The script's answer may come after this object is gone, so the callbacks hold a guarded
    // pointer.
    const QPointer<SignInChild> self(this);
    m_window->page()->runJavaScript(
        script, [self, email, password, attemptsLeft](const QVariant& done) {
            if (!self || done.toBool()) return;
            // The form is not there yet: the page is still loading.
            QTimer::singleShot(100, self, [self, email, password, attemptsLeft] {
                if (self) self->fill(email, password, attemptsLeft - 1);
            });
        });
}

void SignInChild::sendCookiesIfChanged() {
    const QList<std::pair<QString, QString>> cookies = signin_web::cookiesForService();
    // m_cookiesSent lets the first list out even when it is empty and so equals the initial
    // m_sentCookies.
    if (m_cookiesSent && cookies == m_sentCookies) return;
    QJsonArray list;
    for (const auto& [name, value] : cookies)
        list.append(QJsonObject{{key("name"), name}, {key("value"), value}});
    send({{key("event"), key("cookies")}, {key("cookies"), list}});
    m_sentCookies = cookies;
    m_cookiesSent = true;
}

void SignInChild::send(const QJsonObject& message) {
    if (m_fd < 0) return;
    const QByteArray line = signin_protocol::encode(message);
    qsizetype written = 0;
    while (written < line.size()) {
        // A pipe may take part of the line, so the loop goes on from the first unwritten byte.
        const ssize_t n = ::write(m_fd, line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The app stopped reading: nobody is left to sign in for.
            m_fd = -1;
            // With m_fd already -1, the "closed" event that end() sends returns at once instead of
            // failing here again.
            end();
            return;
        }
        written += n;
    }
}

void SignInChild::end() {
    // A failing send() below calls end() again; the flag stops that second run.
    if (m_ending) return;
    m_ending = true;
    if (m_cookieTimer.isActive()) {
        m_cookieTimer.stop();
        sendCookiesIfChanged();
    }
    if (m_window) {
        // Without this, close() would report the exit back to this object while it is already
        // ending.
        m_window->disconnect(this);
        if (m_window->isVisible()) m_window->close();
    }
    send({{key("event"), key("closed")}});
    QApplication::quit();
}
