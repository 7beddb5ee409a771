/*
 * Feeds typed origins and proxy addresses to the checks in config and Api, one table row per run,
 * and compares the verdict with the row. The settings belong to the process and not to a test
 * object, so an accepted origin stays in use for the rows after it. That is why both tests also
 * look at the state before and after a refused value.
 */
#include "service/api.h"
#include "service/config.h"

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
};

QTEST_GUILESS_MAIN(TestAddresses)
#include "test_addresses.moc"
