#include "sign_in_window.h"

#include "net/config.h"
#include "ui/theme.h"
#include "widgets/ui.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QNetworkCookie>
#include <QPainter>
#include <QSslConfiguration>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace signin_web {

namespace {

// Shared by the whole process, not kept per profile. It holds cookies of other hosts too; the
// choice by host is made on reading.
QList<QNetworkCookie> g_cookies;

// Compares host names only, so port, path and scheme play no part. A cookie without a domain
// counts as the service's.
bool forService(const QNetworkCookie& cookie) {
    const QString host = QUrl(config::serviceOrigin()).host();
    QString domain = cookie.domain();
    if (domain.startsWith(u'.')) domain = domain.mid(1);
    if (domain.isEmpty()) return true;
    // The added dot keeps the match on a label boundary: domain example.org fits host
    // login.example.org, but not myexample.org, which doesn't end in .example.org.
    return host.compare(domain, Qt::CaseInsensitive) == 0 ||
           host.endsWith(u'.' + domain, Qt::CaseInsensitive);
}

// The value plays no part, so a cookie that comes back with a new value replaces its older entry
// instead of standing beside it.
bool sameCookie(const QNetworkCookie& a, const QNetworkCookie& b) {
    return a.name() == b.name() && a.domain() == b.domain() && a.path() == b.path();
}

} // namespace

QWebEngineProfile* createProfile(std::function<void()> onCookiesChanged) {
    // No storage name: off the record, nothing is written to disk.
    auto* p = new QWebEngineProfile;
    p->setHttpUserAgent(p->httpUserAgent() + u' ' + QString::fromLatin1(config::userAgent()));
    QWebEngineCookieStore* store = p->cookieStore();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, p,
                     [onCookiesChanged](const QNetworkCookie& c) {
                         bool known = false;
                         for (QNetworkCookie& k : g_cookies) {
                             if (sameCookie(k, c)) {
                                 // Replacing in place keeps the cookie's position, so a refresh
                                 // with the same value leaves the list from cookiesForService
                                 // equal to the one before.
                                 k = c;
                                 known = true;
                                 break;
                             }
                         }
                         if (!known) g_cookies << c;
                         // Runs for other hosts' cookies and unchanged values too; the callback
                         // must find out for itself whether the service's list differs.
                         if (onCookiesChanged) onCookiesChanged();
                     });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, p,
                     [onCookiesChanged](const QNetworkCookie& c) {
                         g_cookies.removeIf(
                             [&](const QNetworkCookie& k) { return sameCookie(k, c); });
                         if (onCookiesChanged) onCookiesChanged();
                     });
    // Comes after both connections, because the loaded cookies are reported through cookieAdded
    // and would otherwise miss the mirror.
    store->loadAllCookies();
    return p;
}

// The store deletes asynchronously, while the mirror is empty on return. Removal signals that
// arrive later find nothing to remove but still run the callback; this function doesn't run it
// itself. A null profile just empties the mirror.
void clearCookies(QWebEngineProfile* profile) {
    if (profile) profile->cookieStore()->deleteAllCookies();
    g_cookies.clear();
}

QList<std::pair<QString, QString>> cookiesForService() {
    QList<std::pair<QString, QString>> out;
    for (const QNetworkCookie& c : g_cookies)
        if (forService(c)) out.append({QString::fromUtf8(c.name()), QString::fromUtf8(c.value())});
    return out;
}

bool acceptableChain(const QList<QSslCertificate>& chain, const QString& host) {
    const QString caFile = config::trustedCaFile();
    // Without a configured CA file, or with one that yields no certificates, the engine's refusal
    // stands.
    if (caFile.isEmpty() || chain.isEmpty()) return false;
    const QList<QSslCertificate> trusted = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (trusted.isEmpty()) return false;
    // The chain must lead to one of the configured authorities...
    bool anchored = false;
    // Equality covers a server that sends the authority along, the issuer name one that leaves it
    // out. A matching name proves no signature, so this only rules chains out and the verification
    // below has to follow.
    for (const QSslCertificate& c : chain)
        for (const QSslCertificate& ca : trusted)
            if (c == ca || c.issuerDisplayName() == ca.subjectDisplayName()) anchored = true;
    if (!anchored) return false;
    // ...and pass a full verification (signatures, dates, host name) with that trust.
    QList<QSslCertificate> withCa = chain;
    // Authorities go at the end, since verify() expects the server's own certificate first.
    for (const QSslCertificate& ca : trusted)
        if (!withCa.contains(ca)) withCa << ca;
    const QList<QSslError> errors = QSslCertificate::verify(withCa, host);
    return errors.isEmpty();
}

} // namespace signin_web

SignInPage::SignInPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    // The host comes from the request that failed, which need not be the one in the address line.
    connect(this, &QWebEnginePage::certificateError, this, [](QWebEngineCertificateError error) {
        if (signin_web::acceptableChain(error.certificateChain(), error.url().host()))
            error.acceptCertificate();
        else
            error.rejectCertificate();
    });
}

namespace {

// The padlock (or warning) before the address, in the colours of the connection's state.
class SecurityBadge : public QWidget {
public:
    using QWidget::QWidget;
    void setSecure(bool secure) {
        m_secure = secure;
        setToolTip(secure ? u"Secure connection"_s : u"Not secure"_s);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::paintGlyph(p, rect(), m_secure ? util::Glyph::Lock : util::Glyph::ShieldAlert,
                       m_secure ? Tok::of(this).muted : theme::error(), 14);
    }

private:
    bool m_secure = true;
};

// A plain themed strip that holds the address line.
class AddressStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Tok& t = Tok::of(this);
        p.fillRect(rect(), t.background);
        p.fillRect(QRect(0, height() - 1, width(), 1), t.border);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.border, 1));
        p.setBrush(t.fill);
        // At 520 by 52 pixels the field is 464 by 35, from x 8 to 472, which leaves 48 pixels on
        // the right for the close button. The half-pixel inset puts the one-pixel outline on pixel
        // centres. These numbers go with the row margins and strip height set in SignInWindow.
        p.drawRoundedRect(QRectF(8, 8, width() - 56, height() - 17).adjusted(0.5, 0.5, -0.5, -0.5),
                          8, 8);
    }
};
} // namespace

// --- SignInWindow ---

SignInWindow::SignInWindow(QWebEngineProfile* profile) : QWidget(nullptr, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    // The process decides when to end: after telling the app the window went.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(u"Sign in to Pelloria"_s);
    setGeometry(200, 80, 520, 760);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* strip = new AddressStrip;
    strip->setFixedHeight(52);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(18, 8, 6, 9);
    row->setSpacing(6);
    auto* badge = new SecurityBadge;
    badge->setFixedSize(18, 18);
    m_lock = badge;
    row->addWidget(badge);
    m_address = new QLineEdit;
    m_address->setReadOnly(true);
    m_address->setProperty("variant", u"address"_s);
    m_address->setFocusPolicy(Qt::ClickFocus);
    m_address->setObjectName(u"addressLine"_s);
    row->addWidget(m_address, 1);
    row->addSpacing(14);
    auto* closeButton = new ui::IconButton(util::Glyph::Close, u"Close"_s);
    closeButton->setObjectName(u"closeSignIn"_s);
    connect(closeButton, &QAbstractButton::clicked, this, &QWidget::close);
    row->addWidget(closeButton);
    col->addWidget(strip);

    m_progress = new ui::Bar(0.0);
    m_progress->setFixedHeight(2);
    col->addWidget(m_progress);

    m_view = new QWebEngineView;
    m_view->setPage(new SignInPage(profile, m_view));
    col->addWidget(m_view, 1);

    connect(m_view, &QWebEngineView::urlChanged, this, &SignInWindow::showAddress);
    connect(m_view, &QWebEngineView::loadStarted, this, [this] {
        m_progress->setValue(0.05);
        m_progress->setVisible(true);
    });
    connect(m_view, &QWebEngineView::loadProgress, this,
            [this](int pct) { m_progress->setValue(pct / 100.0); });
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool) {
        m_progress->setValue(1.0);
        emit loadStopped();
    });
}

SignInWindow::~SignInWindow() {
    // The page belongs to the off-the-record profile; it must go before the profile does.
    delete m_view;
    // Reached with the flag unset only when the window is deleted without a close event.
    if (!m_exited) {
        m_exited = true;
        emit exited();
    }
}

// Shows the target at once, before the engine reports its first address change.
void SignInWindow::openUrl(const QUrl& url) {
    showAddress(url);
    m_view->load(url);
}

QWebEnginePage* SignInWindow::page() const {
    return m_view->page();
}
QString SignInWindow::addressText() const {
    return m_address->text();
}

void SignInWindow::showAddress(const QUrl& url) {
    m_address->setText(url.toString(QUrl::RemoveUserInfo));
    // Scrolls a long address back to its start, so the host stays in view.
    m_address->setCursorPosition(0);
    // Judges the scheme alone. The cast holds because the constructor stores a SecurityBadge in
    // m_lock.
    static_cast<SecurityBadge*>(m_lock)->setSecure(url.scheme() == QLatin1StringView("https"));
}

void SignInWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (!m_exited) {
        // Set before the signal, so a slot that closes or deletes the window can't cause a second
        // one.
        m_exited = true;
        emit exited();
    }
}
