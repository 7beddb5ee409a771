#include "app_driver.h"
#include "app_main.h"
#include "devservice.h"
#include "screens/files_screen.h"
#include "screens/home_screen.h"
#include "screens/login_screen.h"
#include "service/config.h"
#include "service/session_store.h"
#include "transfers/desktop.h"
#include "web_session.h"

#include <QApplication>
#include <QSettings>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

// The session end to end: the real web view, the real sign-in page of the stand-in service,
// the cookie captured from the web engine's store, and the gate's checks at start.
class TestSignIn : public QObject {
    Q_OBJECT
    DevService m_service;
    std::unique_ptr<QWidget> m_window;

    // A gate of its own, as the app root would make it from the engine's cookie.
    static std::unique_ptr<AuthGate> gate() {
        auto g = std::make_unique<AuthGate>();
        g->resize(900, 700);
        g->show();
        return g;
    }
    static bool showsLogin(AuthGate* g) {
        return QTest::qWaitFor(
            [&] { return !g->loading() && qobject_cast<LoginScreen*>(g->content()); }, 15000);
    }
    static bool showsHome(AuthGate* g) {
        return QTest::qWaitFor(
            [&] { return !g->loading() && qobject_cast<HomeScreen*>(g->content()); }, 15000);
    }

private slots:
    void initTestCase() {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        QVERIFY(m_service.start({u"--demo"_s}));
        LoginScreen::setCheckInterval(500);
        m_window = std::make_unique<QWidget>();
        m_window->setGeometry(10, 10, 1180, 780);
        QCOMPARE(app::startUp(m_window.get(), {u"--origin"_s, m_service.origin(), u"--ca-file"_s,
                                               m_service.caFile()}),
                 QString());
    }

    void signsInThroughTheWebView() {
        auto* login = driver::waitFor<LoginScreen>(m_window.get());
        QVERIFY(login);
        QVERIFY(QTest::qWaitFor([&] { return login->signInWindow() != nullptr; }, 5000));
        QCOMPARE(login->signInWindow()->geometry(), QRect(200, 80, 520, 760));
        QVERIFY(login->isWindowOpen());
        QVERIFY(driver::submitSignInForm(login, u"alice@pelloria.test"_s, u"alice-demo"_s));
        auto* files = driver::waitFor<FilesScreen>(m_window.get(), {}, 20000);
        QVERIFY(files);
        QVERIFY(Desktop::cookie().has_value());
        QVERIFY(Desktop::cookie()->contains(u"session_token"_s));
        QVERIFY(
            QTest::qWaitFor([&] { return !files->loading() && !files->items().isEmpty(); }, 10000));
        // The captured cookie is the service's, and it works for the REST interface.
        QVERIFY(QCoro::waitFor(Api(Desktop::cookie()).account()).has_value());
        QVERIFY(!web_session::cookiesForService().isEmpty());
        // Never a plain preference; in the credential store when one answers.
        QVERIFY(!QSettings().contains(u"desktop_cookie"_s));
        const std::optional<QString> stored = QCoro::waitFor(session_store::read());
        if (stored) QCOMPARE(stored, Desktop::cookie());
    }

    // Closing the main window takes the sign-in window with it, so that the process never
    // runs on with that window alone.
    void theSignInWindowClosesWithTheMainWindow() {
        QWidget main;
        main.setGeometry(40, 40, 700, 500);
        auto* login = new LoginScreen([]() -> QCoro::Task<void> { co_return; }, &main);
        login->resize(700, 500);
        main.show();
        QVERIFY(QTest::qWaitFor([&] { return login->signInWindow() != nullptr; }, 10000));
        QPointer<SignInWindow> window = login->signInWindow();
        QVERIFY(window->isVisible());
        QVERIFY(!window->testAttribute(Qt::WA_QuitOnClose));
        main.close();
        QVERIFY(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
        QVERIFY(!login->isWindowOpen());
    }

    void aRefusedStoredSessionSignsOut_data() {
        QTest::addColumn<QJsonObject>("fault");
        QTest::newRow("401") << QJsonObject{{"path", "/api/auth/get-session"},
                                            {"action", "status"},
                                            {"status", 401},
                                            {"body", R"({"error":"Please sign in again."})"},
                                            {"contentType", "application/json"}};
        QTest::newRow("no user") << QJsonObject{{"path", "/api/auth/get-session"},
                                                {"action", "status"},
                                                {"status", 200},
                                                {"body", R"({"user":null,"session":null})"},
                                                {"contentType", "application/json"}};
    }
    void aRefusedStoredSessionSignsOut() {
        QFETCH(QJsonObject, fault);
        Desktop::_setCookie(m_service.signIn(u"bob@pelloria.test"_s));
        m_service.fault(fault);
        auto g = gate();
        QVERIFY(showsLogin(g.get()));
        QVERIFY(!Desktop::cookie().has_value());
        // The web view's cookies went with it, so the window does not complete by itself.
        QVERIFY(web_session::cookiesForService().isEmpty());
        m_service.clearFaults();
    }

    void aStoredSessionWithoutNetworkStillOpensHome() {
        const QString origin = config::serviceOrigin();
        config::setServiceOrigin(u"https://127.0.0.1:9"_s); // nothing listens there
        Desktop::_setCookie(u"pelloria.session_token=stored"_s);
        auto g = gate();
        QVERIFY(showsHome(g.get()));
        QCOMPARE(Desktop::cookie(), std::optional<QString>(u"pelloria.session_token=stored"_s));
        config::setServiceOrigin(origin);
    }

    void signingOutForgetsTheSession() {
        Desktop::_setCookie(m_service.signIn(u"alice@pelloria.test"_s));
        auto g = gate();
        QVERIFY(showsHome(g.get()));
        QCoro::waitFor(g->_signOut());
        QVERIFY(showsLogin(g.get()));
        QVERIFY(!Desktop::cookie().has_value());
    }
};

QTEST_MAIN(TestSignIn)
#include "test_signin.moc"
