#include "app_driver.h"
#include "devservice.h"
#include "screens/files/files_screen.h"
#include "screens/home/home_screen.h"
#include "screens/login_screen.h"
#include "net/config.h"
#include "service/session_store.h"
#include "shell/app_main.h"
#include "shell/auth_gate.h"
#include "shell/signin_protocol.h"
#include "shell/web_session.h"
#include "service/session.h"
#include "widgets/ui.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Whether `pid` is a live process (an exited child waiting to be reaped counts as gone).
bool alive(qint64 pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end >= 0 && text.mid(end + 2, 1) != "Z";
}

// The processes whose parent is `pid`: the web engine's helpers of a sign-in process.
QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> out;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 candidate = entry.toLongLong(&number);
        if (!number) continue;
        QFile stat(u"/proc/%1/stat"_s.arg(candidate));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid) out << candidate;
    }
    return out;
}

// Waits until `pid` and every helper it had are gone.
bool endsWithItsHelpers(qint64 pid, const QList<qint64>& helpers) {
    return QTest::qWaitFor(
        [&] {
            if (alive(pid)) return false;
            for (qint64 h : helpers)
                if (alive(h)) return false;
            return true;
        },
        20000);
}

// The helpers of a web engine start with the window; waits for the first of them.
QList<qint64> helpersOf(qint64 pid) {
    QList<qint64> helpers;
    (void)QTest::qWaitFor([&] { return !(helpers = childrenOf(pid)).isEmpty(); }, 20000);
    return helpers;
}

// A parent of a sign-in process that a test can kill: prints the process's id once its
// window is shown, then waits for ever.
int runSignInParent(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 4) return 2;
    config::StartupOptions options;
    options.origin = args.at(2);
    options.caFile = args.at(3);
    if (!config::applyStartupOptions(options).isEmpty()) return 2;
    SignInProcess::setProgram(QStringLiteral(PELLORIA_SIGNIN_BIN));
    SignInProcess process;
    QObject::connect(&process, &SignInProcess::shown, [&] {
        std::printf("%lld\n", static_cast<long long>(process.processId()));
        std::fflush(stdout);
    });
    process.start(QUrl(options.origin + u"/auth"_s));
    return QApplication::exec();
}

} // namespace

// The session end to end: the real web view in the sign-in process, the real sign-in page
// of the stand-in service, the cookie captured from the web engine's store, and the gate's
// checks at start.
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
        driver::useSignInProgram();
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
        QVERIFY(driver::waitForSignInWindow(login));
        QCOMPARE(*login->signInProcess()->windowGeometry(), QRect(200, 80, 520, 760));
        QVERIFY(login->isWindowOpen());
        const qint64 pid = login->signInProcess()->processId();
        const QList<qint64> helpers = helpersOf(pid);
        QVERIFY(!helpers.isEmpty());
        QVERIFY(driver::submitSignInForm(login, u"alice@pelloria.test"_s, u"alice-demo"_s));
        auto* files = driver::waitFor<FilesScreen>(m_window.get(), {}, 20000);
        QVERIFY(files);
        QVERIFY(Desktop::cookie().has_value());
        QVERIFY(Desktop::cookie()->contains(u"session_token"_s));
        QVERIFY(
            QTest::qWaitFor([&] { return !files->loading() && !files->items().isEmpty(); }, 10000));
        // The captured cookie is the service's, and it works for the REST interface.
        QVERIFY(QCoro::waitFor(Api(Desktop::cookie()).account()).has_value());
        // Never a plain preference; in the credential store when one answers.
        QVERIFY(!QSettings().contains(u"desktop_cookie"_s));
        const std::optional<QString> stored = QCoro::waitFor(session_store::read());
        if (stored) QCOMPARE(stored, Desktop::cookie());
        // The sign-in process and the web engine's helpers end once signed in, and their
        // cookies go with them.
        QVERIFY(endsWithItsHelpers(pid, helpers));
        QVERIFY(web_session::cookiesForService().isEmpty());
    }

    // The whole sign-in ran, and the web engine never entered the app's process.
    void theAppNeverLoadsTheWebEngine() {
        QFile maps(u"/proc/self/maps"_s);
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray text = maps.readAll();
        QVERIFY(text.contains("libQt6Widgets"));
        QVERIFY2(!text.contains("libQt6WebEngine"), "the web engine is mapped into the app");
    }

    // Closing the main window takes the sign-in window with it, so that the process never
    // runs on with that window alone.
    void theSignInWindowClosesWithTheMainWindow() {
        QWidget main;
        main.setGeometry(40, 40, 700, 500);
        auto* login = new LoginScreen([]() -> QCoro::Task<void> { co_return; }, &main);
        login->resize(700, 500);
        main.show();
        QVERIFY(driver::waitForSignInWindow(login));
        QPointer<SignInProcess> process = login->signInProcess();
        const qint64 pid = process->processId();
        const QList<qint64> helpers = helpersOf(pid);
        QVERIFY(alive(pid));
        main.close();
        QVERIFY(QTest::qWaitFor([&] { return process.isNull(); }, 20000));
        QVERIFY(endsWithItsHelpers(pid, helpers));
        QVERIFY(!login->isWindowOpen());
        // A window closed on request is no failure.
        QCOMPARE(login->findChild<ui::Text*>(u"loginMessage"_s)->text(),
                 u"The sign-in window was closed."_s);
    }

    // Signing out while a sign-in window runs empties that window's cookie store too, so it
    // cannot hand the old session back.
    void signingOutClearsTheRunningWindowsCookies() {
        SignInProcess process;
        process.start(QUrl(m_service.origin() + u"/auth"_s));
        const auto hasSession = [] {
            for (const auto& [name, value] : web_session::cookiesForService())
                if (name.contains(u"session_token"_s)) return true;
            return false;
        };
        QVERIFY(QTest::qWaitFor([&] { return process.windowGeometry().has_value(); }, 20000));
        process._fillSignInForm(u"bob@pelloria.test"_s, u"bob-demo"_s);
        QVERIFY(QTest::qWaitFor(hasSession, 20000));
        QSignalSpy reported(&process, &SignInProcess::cookiesChanged);
        QCoro::waitFor(Desktop::signOut());
        QVERIFY(!hasSession());
        // The window's own store answers with what it holds after deleting.
        QVERIFY(QTest::qWaitFor([&] { return !reported.isEmpty() && !hasSession(); }, 20000));
        QVERIFY(process.isRunning());
    }

    // A sign-in process whose app is killed notices its stdin closing and ends, with the
    // web engine's helpers, so that no window stays behind.
    void theSignInProcessEndsWithItsParent() {
        QProcess parent;
        parent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        parent.start(QCoreApplication::applicationFilePath(),
                     {u"--signin-parent"_s, m_service.origin(), m_service.caFile()});
        QVERIFY(parent.waitForStarted(20000));
        QVERIFY(QTest::qWaitFor([&] { return parent.canReadLine(); }, 30000));
        const qint64 pid = parent.readLine().trimmed().toLongLong();
        QVERIFY(pid > 0);
        QVERIFY(alive(pid));
        const QList<qint64> helpers = helpersOf(pid);
        parent.kill();
        QVERIFY(parent.waitForFinished(10000));
        QVERIFY(endsWithItsHelpers(pid, helpers));
    }

    // A sign-in program that cannot start, or dies, leaves a clear message and a way to
    // try again, and nothing waits on it.
    void aFailedSignInProcessCanBeRetried_data() {
        QTest::addColumn<bool>("missing");
        QTest::newRow("missing program") << true;
        QTest::newRow("killed") << false;
    }
    void aFailedSignInProcessCanBeRetried() {
        QFETCH(bool, missing);
        // Signed out, so that no check completes the screen on its own.
        Desktop::_setCookie(std::nullopt);
        if (missing) SignInProcess::setProgram(QDir::temp().filePath(u"no-such-signin-program"_s));
        QWidget main;
        auto* login = new LoginScreen([]() -> QCoro::Task<void> { co_return; }, &main);
        main.resize(700, 500);
        main.show();
        if (!missing) {
            QVERIFY(driver::waitForSignInWindow(login));
            QProcess::execute(u"kill"_s,
                              {u"-KILL"_s, QString::number(login->signInProcess()->processId())});
        }
        auto* message = login->findChild<ui::Text*>(u"loginMessage"_s);
        auto* button = login->findChild<ui::Button*>(u"loginButton"_s);
        const QString expected = missing ? u"The sign-in window could not be started"_s
                                         : u"The sign-in window stopped unexpectedly."_s;
        QVERIFY2(QTest::qWaitFor([&] { return message->text().startsWith(expected); }, 20000),
                 qPrintable(message->text()));
        QVERIFY(!login->isWindowOpen());
        QVERIFY(QTest::qWaitFor([&] { return !login->signInProcess(); }, 5000));
        QCOMPARE(button->text(), u"Open sign-in window"_s);
        driver::useSignInProgram();
        button->click();
        QVERIFY(driver::waitForSignInWindow(login));
        QVERIFY(login->isWindowOpen());
        QCOMPARE(button->text(), u"Show sign-in window"_s);
    }

    // The pipe's framing: whole lines only, a line cut across reads waits for its end, and
    // anything that is not one of our objects is skipped without losing what follows.
    void protocolLines_data() {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("two in one read")
            << QList<QByteArray>{"{\"event\":\"a\"}\n{\"event\":\"b\"}\n"}
            << QStringList{u"a"_s, u"b"_s} << false;
        QTest::newRow("cut across reads")
            << QList<QByteArray>{"{\"eve", "nt\":\"a\"}\n{\"event\"", ":\"b\"}\n"}
            << QStringList{u"a"_s, u"b"_s} << false;
        QTest::newRow("garbage skipped")
            << QList<QByteArray>{"hello\n[1]\n{\"event\":\"a\"}\n"} << QStringList{u"a"_s} << true;
        QTest::newRow("endless line dropped")
            << QList<QByteArray>{QByteArray(signin_protocol::maxLineBytes + 10, 'x'),
                                 "yy}\n{\"event\":\"a\"}\n"}
            << QStringList{u"a"_s} << true;
    }
    void protocolLines() {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QStringList, events);
        QFETCH(bool, dropped);
        QByteArray buffer;
        QStringList seen;
        bool wasDropped = false;
        for (const QByteArray& read : reads) {
            buffer += read;
            for (const QJsonObject& m : signin_protocol::takeMessages(buffer, &wasDropped))
                seen << m.value(u"event"_s).toString();
        }
        QCOMPARE(seen, events);
        QCOMPARE(wasDropped, dropped);
        QVERIFY(buffer.isEmpty());
        // A value with a line break still travels as one line.
        const QByteArray line = signin_protocol::encode({{u"v"_s, u"a\nb"_s}});
        QCOMPARE(line.count('\n'), 1);
        QVERIFY(line.endsWith('\n'));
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

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--signin-parent") == 0) return runSignInParent(argc, argv);
    QApplication application(argc, argv);
    TestSignIn test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_signin.moc"
