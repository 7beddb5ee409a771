#pragma once

#include "nav/nav.h"
#include "service/api.h"
#include "shell/web_session.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

namespace ui {
class Text;
class Button;
} // namespace ui

// Tells the user to sign in in the browser window and notices by itself when the
// service has set a session cookie.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(std::function<QCoro::Task<void>()> onSignedIn, QWidget* parent = nullptr);
    ~LoginScreen() override;

    [[nodiscard]] bool isWindowOpen() const { return m_open; }
    // The process of the browser window while it runs.
    [[nodiscard]] SignInProcess* signInProcess() const { return m_process; }
    // How often the completion check runs while the window is open; 2 s, tests may shorten.
    static void setCheckInterval(int ms);

    void _openWindow();
    QCoro::Task<void> _check();

protected:
    // Watches the main window: the sign-in window closes with it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    std::function<QCoro::Task<void>()> m_onSignedIn;
    QPointer<SignInProcess> m_process;
    QString m_error;
    QTimer m_timer;
    bool m_open = false;
    bool m_done = false;
    ui::Text* m_message;
    ui::Button* m_button;
};
