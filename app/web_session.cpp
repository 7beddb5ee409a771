/*
 * Keeps one in-memory browser profile and a live copy of its cookies, so that the engine can read
 * the service's session without asking the web engine. Cookie store signals feed the copy, and
 * reads filter it down to the service's host. The reader and eraser handed to Desktop work on that
 * same shared state and never create the profile; building a sign-in page does. That page also
 * settles certificate errors against the configured CA file.
 */
#include "web_session.h"

#include "service/config.h"
#include "transfers/desktop.h"

#include <QCoreApplication>
#include <QNetworkCookie>
#include <QPointer>
#include <QSslConfiguration>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace web_session {

namespace {

// Owned by qApp; the guarded pointer turns null when the profile is destroyed.
QPointer<QWebEngineProfile> g_profile;
QList<QNetworkCookie> g_cookies;

bool forService(const QNetworkCookie& cookie) {
    const QString host = QUrl(config::serviceOrigin()).host();
    QString domain = cookie.domain();
    // The leading dot goes first, then returns in the suffix test: ".example.com" matches
    // "example.com" and "app.example.com", but not "badexample.com".
    if (domain.startsWith(u'.')) domain = domain.mid(1);
    if (domain.isEmpty()) return true;
    return host.compare(domain, Qt::CaseInsensitive) == 0 ||
           host.endsWith(u'.' + domain, Qt::CaseInsensitive);
}

// Value and expiry are left out, so a renewed cookie counts as the one it replaces.
bool sameCookie(const QNetworkCookie& a, const QNetworkCookie& b) {
    return a.name() == b.name() && a.domain() == b.domain() && a.path() == b.path();
}

} // namespace

QWebEngineProfile* profile() {
    if (g_profile) return g_profile;
    // No storage name: off the record, nothing is written to disk.
    auto* p = new QWebEngineProfile(qApp);
    p->setHttpUserAgent(p->httpUserAgent() + QStringLiteral(" PelloriaApp/2.0"));
    QWebEngineCookieStore* store = p->cookieStore();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, p, [](const QNetworkCookie& c) {
        for (QNetworkCookie& known : g_cookies) {
            if (sameCookie(known, c)) {
                // Overwriting in place keeps the cookie's original position in the list.
                known = c;
                return;
            }
        }
        g_cookies << c;
    });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, p, [](const QNetworkCookie& c) {
        g_cookies.removeIf([&](const QNetworkCookie& k) { return sameCookie(k, c); });
    });
    // Called after both connections, so the cookies it reports reach the copy.
    store->loadAllCookies();
    g_profile = p;
    return p;
}

bool started() {
    return !g_profile.isNull();
}

QList<std::pair<QString, QString>> cookiesForService() {
    QList<std::pair<QString, QString>> out;
    // The copy holds cookies of any site visited during sign-in, hence the filter.
    for (const QNetworkCookie& c : g_cookies)
        if (forService(c)) out.append({QString::fromUtf8(c.name()), QString::fromUtf8(c.value())});
    return out;
}

void install() {
    Desktop::setWebCookies(
        {[]() -> QCoro::Task<QList<std::pair<QString, QString>>> { co_return cookiesForService(); },
         []() -> QCoro::Task<void> {
             if (g_profile) g_profile->cookieStore()->deleteAllCookies();
             // The store deletes asynchronously; clearing here makes the next read empty at once.
             g_cookies.clear();
             co_return;
         }});
}

bool acceptableChain(const QList<QSslCertificate>& chain, const QString& host) {
    const QString caFile = config::trustedCaFile();
    if (caFile.isEmpty() || chain.isEmpty()) return false;
    // Read anew on each call; a file that yields no certificates means refusal.
    const QList<QSslCertificate> trusted = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (trusted.isEmpty()) return false;
    // The chain must lead to one of the configured authorities...
    bool anchored = false;
    for (const QSslCertificate& c : chain)
        for (const QSslCertificate& ca : trusted)
            if (c == ca || c.issuerDisplayName() == ca.subjectDisplayName()) anchored = true;
    if (!anchored) return false;
    // ...and pass a full verification (signatures, dates, host name) with that trust.
    QList<QSslCertificate> withCa = chain;
    for (const QSslCertificate& ca : trusted)
        if (!withCa.contains(ca)) withCa << ca;
    const QList<QSslError> errors = QSslCertificate::verify(withCa, host);
    return errors.isEmpty();
}

} // namespace web_session

SignInPage::SignInPage(QObject* parent) : QWebEnginePage(web_session::profile(), parent) {
    connect(this, &QWebEnginePage::certificateError, this, [](QWebEngineCertificateError error) {
        if (web_session::acceptableChain(error.certificateChain(), error.url().host()))
            error.acceptCertificate();
        else
            error.rejectCertificate();
    });
}
