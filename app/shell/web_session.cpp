#include "shell/web_session.h"

#include "net/config.h"
#include "shell/signin_protocol.h"
#include "service/session.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The cookies of the running sign-in window for the service. They are the session's
// secret: they stay in memory, are never logged, and go when the window's process ends.
QList<std::pair<QString, QString>> g_cookies;
QPointer<SignInProcess> g_current;
QString g_program;
QStringList g_testArguments;

} // namespace

namespace web_session {

QList<std::pair<QString, QString>> cookiesForService() {
    return g_cookies;
}

void install() {
    Desktop::setWebCookies(
        {[]() -> QCoro::Task<QList<std::pair<QString, QString>>> { co_return g_cookies; },
         []() -> QCoro::Task<void> {
             if (g_current) g_current->clearCookies();
             g_cookies.clear();
             co_return;
         }});
}

} // namespace web_session

SignInProcess::SignInProcess(QObject* parent) : QObject(parent) {
    // The child's own messages (Qt's, the web engine's) go to the app's stderr; its stdout
    // carries the protocol alone.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &SignInProcess::readMessages);
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        readMessages();
        if (status == QProcess::CrashExit || code != 0 || !m_closedByWindow)
            finish(u"The sign-in window stopped unexpectedly."_s);
        else
            finish({});
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(u"The sign-in window could not be started (%1)."_s
                       .arg(m_process.errorString()));
    });
    connect(static_cast<ThemeNotifier*>(theme::notifier()), &ThemeNotifier::changed, this, [this] {
        send({{u"do"_s, u"theme"_s},
              {u"dark"_s, theme::current() == Brightness::Dark}});
    });
}

SignInProcess::~SignInProcess() {
    m_process.disconnect(this);
    if (m_process.state() != QProcess::NotRunning) {
        // Asked politely first, so that the web engine can end its helper processes.
        send({{u"do"_s, u"close"_s}});
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    if (g_current == this) g_cookies.clear();
}

QString SignInProcess::program() {
    if (!g_program.isEmpty()) return g_program;
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"pelloria-signin"_s);
}
void SignInProcess::setProgram(const QString& path) {
    g_program = path;
}
void SignInProcess::setTestArguments(const QStringList& arguments) {
    g_testArguments = arguments;
}

void SignInProcess::start(const QUrl& url) {
    if (m_process.state() != QProcess::NotRunning || m_exited) return;
    // A new window starts with an empty cookie store.
    g_cookies.clear();
    g_current = this;
    // What the window needs of the app's configuration; nothing secret goes this way.
    QStringList arguments{
        u"--origin"_s, config::serviceOrigin(), u"--theme"_s,
        theme::current() == Brightness::Dark ? u"dark"_s : u"light"_s};
    if (const QString ca = config::trustedCaFile(); !ca.isEmpty())
        arguments << u"--ca-file"_s << ca;
    arguments << g_testArguments;
    m_process.start(program(), arguments);
    send({{u"do"_s, u"open"_s}, {u"url"_s, url.toString()}});
}

void SignInProcess::show() {
    send({{u"do"_s, u"show"_s}});
}
void SignInProcess::close() {
    send({{u"do"_s, u"close"_s}});
}
void SignInProcess::closeAndRelease() {
    disconnect(this, &SignInProcess::shown, nullptr, nullptr);
    disconnect(this, &SignInProcess::loadStopped, nullptr, nullptr);
    disconnect(this, &SignInProcess::cookiesChanged, nullptr, nullptr);
    disconnect(this, &SignInProcess::exited, nullptr, nullptr);
    setParent(nullptr);
    if (m_exited || m_process.state() == QProcess::NotRunning) {
        deleteLater();
        return;
    }
    connect(this, &SignInProcess::exited, this, &QObject::deleteLater);
    close();
    m_process.closeWriteChannel();
    QTimer::singleShot(15000, this, [this] { m_process.kill(); });
}

void SignInProcess::clearCookies() {
    send({{u"do"_s, u"clearCookies"_s}});
}
void SignInProcess::_fillSignInForm(const QString& email, const QString& password) {
    send({{u"do"_s, u"fill"_s},
          {u"email"_s, email},
          {u"password"_s, password}});
}

bool SignInProcess::isRunning() const {
    return m_process.state() != QProcess::NotRunning;
}
qint64 SignInProcess::processId() const {
    return m_process.processId();
}

void SignInProcess::send(const QJsonObject& message) {
    // Written while the process is still starting too: QProcess keeps it until it runs.
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.write(signin_protocol::encode(message));
}

void SignInProcess::readMessages() {
    m_buffer += m_process.readAllStandardOutput();
    bool dropped = false;
    const QList<QJsonObject> messages = signin_protocol::takeMessages(m_buffer, &dropped);
    if (dropped) qWarning("sign-in process: a message that is not ours was skipped");
    const QPointer<SignInProcess> self(this);
    for (const QJsonObject& message : messages) {
        if (!self) return;
        const QString event = message.value(QLatin1StringView("event")).toString();
        if (event == QLatin1StringView("shown")) {
            m_geometry = QRect(message.value(QLatin1StringView("x")).toInt(),
                               message.value(QLatin1StringView("y")).toInt(),
                               message.value(QLatin1StringView("width")).toInt(),
                               message.value(QLatin1StringView("height")).toInt());
            emit shown();
        } else if (event == QLatin1StringView("loaded")) {
            m_loaded = true;
            emit loadStopped();
        } else if (event == QLatin1StringView("cookies")) {
            if (g_current != this) continue;
            QList<std::pair<QString, QString>> cookies;
            for (const QJsonValue& v : message.value(QLatin1StringView("cookies")).toArray()) {
                const QJsonObject c = v.toObject();
                cookies.append({c.value(QLatin1StringView("name")).toString(),
                                c.value(QLatin1StringView("value")).toString()});
            }
            g_cookies = std::move(cookies);
            emit cookiesChanged();
        } else if (event == QLatin1StringView("closed")) {
            m_closedByWindow = true;
        }
    }
}

void SignInProcess::finish(const QString& error) {
    if (m_exited) return;
    m_exited = true;
    m_error = error;
    if (!error.isEmpty()) qWarning("%s", qPrintable(error));
    const QPointer<SignInProcess> self(this);
    // Listeners may take one last look at the cookies before they go with the process.
    emit exited();
    if (!self) return;
    if (g_current == this) {
        g_cookies.clear();
        g_current = nullptr;
    }
}
