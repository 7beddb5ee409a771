#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineProfile;

// The web engine's side of the session: one off-the-record profile for the sign-in
// window (so no cookie of the service ever reaches the disk through the browser), created
// only when a sign-in window is first needed, and a mirror of its cookies for the
// service's origin that the engine reads to capture the session.
namespace web_session {

// Hands the cookie reader and eraser to the engine. Cheap: starts no web engine.
void install();

// The profile, created on first use.
[[nodiscard]] QWebEngineProfile* profile();
[[nodiscard]] bool started();

// The cookies for serviceOrigin that the profile holds now, in the order they arrived.
[[nodiscard]] QList<std::pair<QString, QString>> cookiesForService();

// Whether a certificate the web engine refused may be accepted: only a chain that
// verifies against the CA file the app was told to trust, for `host`. Everything else
// stays refused.
[[nodiscard]] bool acceptableChain(const QList<QSslCertificate>& chain, const QString& host);

} // namespace web_session

// The page of the sign-in window: applies the certificate rule above.
class SignInPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit SignInPage(QObject* parent = nullptr);
};
