#pragma once

#include "sign_in_window.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <utility>

class QSocketNotifier;
class QWebEngineProfile;

// The sign-in process's side of the pipe to the app: reads the app's commands from stdin,
// runs the window, and reports its state and the service's cookies on the protocol
// descriptor (the process's original stdout). When stdin closes, the app is gone and the
// process ends, so no window outlives it.
class SignInChild : public QObject {
    Q_OBJECT
public:
    // `testCommands`: obey "fill", which only tests ever send.
    SignInChild(int protocolFd, bool testCommands);
    ~SignInChild() override;

    [[nodiscard]] SignInWindow* window() const { return m_window; }

private:
    void readInput();
    void handle(const QJsonObject& message);
    void send(const QJsonObject& message);
    void sendCookiesIfChanged();
    void fill(const QString& email, const QString& password, int attemptsLeft);
    void end();
    int m_fd;
    bool m_testCommands;
    bool m_ending = false;
    QSocketNotifier* m_input;
    QByteArray m_buffer;
    QWebEngineProfile* m_profile = nullptr;
    QPointer<SignInWindow> m_window;
    QTimer m_cookieTimer;
    QList<std::pair<QString, QString>> m_sentCookies;
    bool m_cookiesSent = false;
};
