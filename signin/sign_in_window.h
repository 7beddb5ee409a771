#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>
#include <functional>
#include <utility>

class QLineEdit;
class QWebEngineProfile;
class QWebEngineView;
namespace ui {
class Bar;
} // namespace ui

// The web engine's side of the session, inside the sign-in process: one off-the-record
// profile (so no cookie of the service ever reaches the disk through the browser) and a
// mirror of its cookies for the service's origin.
namespace signin_web {

// The profile, created on first use; `onCookiesChanged` runs after every change of the
// mirror. Owned by the caller, who deletes it after every page that uses it.
[[nodiscard]] QWebEngineProfile* createProfile(std::function<void()> onCookiesChanged);

// The cookies for serviceOrigin that the profile holds now, in the order they arrived.
[[nodiscard]] QList<std::pair<QString, QString>> cookiesForService();
// Deletes every cookie of the profile and empties the mirror.
void clearCookies(QWebEngineProfile* profile);

// Whether a certificate the web engine refused may be accepted: only a chain that
// verifies against the CA file the app was told to trust, for `host`. Everything else
// stays refused.
[[nodiscard]] bool acceptableChain(const QList<QSslCertificate>& chain, const QString& host);

} // namespace signin_web

// The page of the sign-in window: applies the certificate rule above.
class SignInPage : public QWebEnginePage {
    Q_OBJECT
public:
    SignInPage(QWebEngineProfile* profile, QObject* parent);
};

// The browser window of the service's own sign-in page: an address line that shows where
// the page is and whether the connection is secure, a progress bar and a close button.
class SignInWindow : public QWidget {
    Q_OBJECT
public:
    explicit SignInWindow(QWebEngineProfile* profile);
    ~SignInWindow() override;
    void openUrl(const QUrl& url);
    [[nodiscard]] QWebEnginePage* page() const;
    [[nodiscard]] QString addressText() const;

signals:
    void loadStopped();
    void exited();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showAddress(const QUrl& url);
    QWebEngineView* m_view;
    QLineEdit* m_address;
    QWidget* m_lock;
    ui::Bar* m_progress;
    bool m_exited = false;
};
