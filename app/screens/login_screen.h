#pragma once

#include "nav/nav.h"
#include "service/api.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QStackedLayout;
class SignInProcess;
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

// The home page of the app root: restores the stored session, checks it with the
// service, and shows the loading page, the sign-in screen or the home screen.
class AuthGate : public Page {
    Q_OBJECT
public:
    explicit AuthGate(QWidget* parent = nullptr);

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] const std::optional<Api>& api() const { return m_api; }
    [[nodiscard]] QWidget* content() const { return m_content; }

    bool handleBack() override;

    QCoro::Task<void> _restore();
    QCoro::Task<void> _signedIn();
    QCoro::Task<void> _signOut();

signals:
    // The shown content changed (loading, sign-in screen, home).
    void stateChanged();

private:
    void rebuild();
    std::optional<Api> m_api;
    bool m_loading = true;
    bool m_signingOut = false;
    QStackedLayout* m_stack;
    QPointer<QWidget> m_content;
};
