#include "links/link_api.h"
#include "safe_address.h"
#include "service/api.h"
#include "net/config.h"

#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;

// The addresses a user types at start-up: the service origin, which every request path is
// appended to and the stored session is bound to, and the proxy every REST call goes through.
class TestAddresses : public QObject {
    Q_OBJECT
private slots:
    void origin_data() {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("ok");
        QTest::newRow("host") << "https://pelloria.app" << true;
        QTest::newRow("host and port") << "https://127.0.0.1:8443" << true;
        QTest::newRow("ipv6 and port") << "https://[::1]:8443" << true;
        QTest::newRow("trailing slash") << "https://pelloria.app/" << true;
        QTest::newRow("plain http") << "http://pelloria.app" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("path") << "https://pelloria.app/evil" << false;
        QTest::newRow("query") << "https://pelloria.app?x=1" << false;
        QTest::newRow("fragment") << "https://pelloria.app#x" << false;
        QTest::newRow("user info") << "https://me@evil.example" << false;
        // Everything before the @ is user info, so the real host is evil.example and pelloria.app
        // is only a user name. A check on how the text begins would be fooled.
        QTest::newRow("user and password") << "https://pelloria.app:pw@evil.example" << false;
        QTest::newRow("port out of range") << "https://pelloria.app:70000" << false;
        QTest::newRow("space in host") << "https://pel loria.app" << false;
    }
    void origin() {
        QFETCH(QString, origin);
        QFETCH(bool, ok);
        const QString error = config::originError(origin);
        QVERIFY2(error.isEmpty() == ok, qPrintable(error));
        // Read before applying. It holds whatever the last accepted row left, which a refused row
        // must find unchanged.
        const QString before = config::serviceOrigin();
        const QString applied = config::applyStartupOptions({origin, {}, {}});
        QCOMPARE(applied, error);
        // A refused origin leaves the one in use alone.
        if (!ok) QCOMPARE(config::serviceOrigin(), before);
        else QVERIFY(!config::serviceOrigin().endsWith(u'/'));
    }

    void proxy_data() {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("host"); // null: refused
        QTest::addColumn<int>("port");
        QTest::newRow("name") << "proxy.example:3128" << "proxy.example" << 3128;
        QTest::newRow("ipv4") << "10.0.0.1:8080" << "10.0.0.1" << 8080;
        QTest::newRow("ipv6 in brackets") << "[2001:db8::1]:8080" << "2001:db8::1" << 8080;
        QTest::newRow("highest port") << "p:65535" << "p" << 65535;
        QTest::newRow("no port") << "proxy.example" << QString() << 0;
        QTest::newRow("empty port") << "proxy.example:" << QString() << 0;
        QTest::newRow("port zero") << "proxy.example:0" << QString() << 0;
        QTest::newRow("port too big") << "proxy.example:65536" << QString() << 0;
        QTest::newRow("port not a number") << "proxy.example:http" << QString() << 0;
        // QString's own number conversion reads "+80" as 80, so a sign has to be refused
        // separately.
        QTest::newRow("signed port") << "proxy.example:+80" << QString() << 0;
        QTest::newRow("no host") << ":8080" << QString() << 0;
        // Without brackets the final 8080 could be the port or the last group of the address, so
        // the text is refused and not guessed at.
        QTest::newRow("bare ipv6") << "2001:db8::1:8080" << QString() << 0;
        QTest::newRow("brackets without ipv6") << "[proxy.example]:8080" << QString() << 0;
        QTest::newRow("ipv4 in brackets") << "[10.0.0.1]:8080" << QString() << 0;
        QTest::newRow("unclosed bracket") << "[::1:8080" << QString() << 0;
        QTest::newRow("scheme") << "http://proxy.example:8080" << QString() << 0;
        QTest::newRow("user info") << "me@proxy.example:8080" << QString() << 0;
    }
    void proxy() {
        QFETCH(QString, proxy);
        QFETCH(QString, host);
        QFETCH(int, port);
        // A null host marks a row to be refused, whose port of 0 is only a filler.
        if (host.isNull()) {
            QVERIFY_THROWS_EXCEPTION(PelloriaError, Api::_proxyAddress(proxy));
            // Refused before the client changes: requests keep the route they had.
            const auto client = Api::_client();
            QVERIFY_THROWS_EXCEPTION(PelloriaError, Api::useProxy(proxy));
            QCOMPARE(Api::_client(), client);
            return;
        }
        const auto [h, p] = Api::_proxyAddress(proxy);
        QCOMPARE(h, host);
        // QCOMPARE wants both sides to have one type, hence the conversion to int.
        QCOMPARE(int(p), port);
    }

    // Addresses the service hands out (a download address, a public link's redirect, the
    // version file's page) before anything fetches, plays or opens them.
    void outsideAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("ok");
        QTest::newRow("https") << "https://files.pelloria.app/dl/1?exp=2&sig=ab" << true;
        QTest::newRow("https with port") << "https://127.0.0.1:8443/dl/x" << true;
        QTest::newRow("https in capitals") << "HTTPS://files.pelloria.app/a" << true;
        QTest::newRow("at sign in the path") << "https://files.pelloria.app/a@b" << true;
        QTest::newRow("file") << "file:///home/me/.local/share/applications/evil.desktop" << false;
        QTest::newRow("file with host") << "file://attacker/share/x.exe" << false;
        QTest::newRow("smb") << "smb://attacker/share/payload.exe" << false;
        QTest::newRow("ms-msdt") << "ms-msdt:/id PCWDiagnostic /skip force" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("data") << "data:text/html,<script>alert(1)</script>" << false;
        QTest::newRow("plain http") << "http://files.pelloria.app/dl/1" << false;
        QTest::newRow("relative path") << "/dl/1?sig=ab" << false;
        QTest::newRow("scheme-relative") << "//evil.example/dl/1" << false;
        QTest::newRow("empty host") << "https:///dl/1" << false;
        QTest::newRow("no slashes") << "https:evil.example" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("user info") << "https://files.pelloria.app@evil.example/dl/1" << false;
        QTest::newRow("user and password") << "https://files.pelloria.app:443@evil.example/" << false;
        QTest::newRow("empty user info") << "https://@evil.example/" << false;
        QTest::newRow("backslash") << "https://evil.example\\@files.pelloria.app/" << false;
        QTest::newRow("space") << "https://files.pelloria.app /x" << false;
        QTest::newRow("leading space") << " file:///etc/passwd" << false;
        QTest::newRow("bidi override") << u"https://files.pelloria.app/\u202Eexe.txt"_s << false;
    }
    void outsideAddress() {
        QFETCH(QString, address);
        QFETCH(bool, ok);
        QCOMPARE(safe_address::refusal(address).isEmpty(), ok);
        // The readers of the service's answers refuse what the check refuses.
        const QJsonObject answer{{"data"_L1, QJsonObject{{"url"_L1, address}}}};
        if (ok) {
            QCOMPARE(Api::_readDownloadUrl(answer), address);
        } else {
            QVERIFY_THROWS_EXCEPTION(safe_address::UnsafeAddress, (void)Api::_readDownloadUrl(answer));
            QVERIFY_THROWS_EXCEPTION(safe_address::UnsafeAddress, (void)safe_address::checked(address));
        }
    }

    // A public link's redirect: relative places resolve against the service origin, which is
    // https; any other scheme is refused, whatever the status.
    void linkRedirect_data() {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("resolved"); // null: refused
        QTest::newRow("signed address") << QByteArray("https://files.example/o/1?sig=a")
                                        << u"https://files.example/o/1?sig=a"_s;
        QTest::newRow("relative") << QByteArray("/dl/1?sig=a") << u"https://pelloria.app/dl/1?sig=a"_s;
        QTest::newRow("file") << QByteArray("file:///etc/passwd") << QString();
        QTest::newRow("smb") << QByteArray("smb://attacker/x.exe") << QString();
        QTest::newRow("ms-msdt") << QByteArray("ms-msdt:/id%20x") << QString();
        QTest::newRow("http") << QByteArray("http://files.example/o/1") << QString();
        QTest::newRow("user info") << QByteArray("https://pelloria.app@evil.example/") << QString();
    }
    void linkRedirect() {
        QFETCH(QByteArray, location);
        QFETCH(QString, resolved);
        const QString before = config::serviceOrigin();
        config::setServiceOrigin(u"https://pelloria.app"_s);
        const auto restore = qScopeGuard([&] { config::setServiceOrigin(before); });
        if (resolved.isNull())
            QVERIFY_THROWS_EXCEPTION(safe_address::UnsafeAddress, (void)LinkApi::_readRedirect(302, location));
        else
            QCOMPARE(LinkApi::_readRedirect(302, location), resolved);
    }
};

QTEST_GUILESS_MAIN(TestAddresses)
#include "test_addresses.moc"
