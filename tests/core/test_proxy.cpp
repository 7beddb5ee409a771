// The system's proxy: how its address and exemptions are read, and that with one set every
// request of a listing, an upload, a download and a ZIP read goes through a real proxy.
#include "build_info.h"
#include "devservice.h"
#include "net/config.h"
#include "net/system_proxy.h"

#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using system_proxy::Proxy;

Q_DECLARE_METATYPE(std::optional<Proxy>)

namespace {

Proxy proxy(const QString& scheme, const QString& host, quint16 port, const QString& user = {},
            const QString& password = {}) {
    Proxy p;
    p.scheme = scheme;
    p.host = host;
    p.port = port;
    p.user = user;
    p.password = password;
    return p;
}

// A port nobody listens on, as free as the kernel says.
quint16 freePort() {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0)) return 0;
    return s.serverPort();
}

} // namespace

class TestProxy : public QObject {
    Q_OBJECT

    DevService svc;
    QString cookie;
    QTemporaryDir dir;
    QProcess tinyproxy;
    quint16 proxyPort = 0;
    QString logPath;

    struct Run {
        int code;
        QByteArray out;
        QByteArray err;
    };

    Run cli(const QStringList& args, const QMap<QString, QString>& env) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY", "no_proxy",
                                 "NO_PROXY"})
            e.remove(QString::fromLatin1(name));
        e.insert(u"PELLORIA_SERVICE_ORIGIN"_s, svc.origin());
        e.insert(u"PELLORIA_CA_FILE"_s, svc.caFile());
        e.insert(u"PELLORIA_COOKIE"_s, cookie);
        for (auto it = env.begin(); it != env.end(); ++it) e.insert(it.key(), it.value());
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(PELLORIA_CLI_BIN), args);
        if (!p.waitForFinished(60'000)) p.kill();
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // The CONNECT requests the proxy logged, as "host:port", from `from` on.
    QStringList connects(qsizetype* from = nullptr) {
        QFile f(logPath);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray all = f.readAll();
        static const QRegularExpression line(u"Request \\(file descriptor \\d+\\): CONNECT (\\S+) HTTP"_s);
        QStringList out;
        auto it = line.globalMatch(QString::fromUtf8(all.mid(from ? *from : 0)));
        while (it.hasNext()) out << it.next().captured(1);
        if (from) *from = all.size();
        return out;
    }

    QString hostPort(const QString& origin) {
        const QUrl u(origin);
        return u"%1:%2"_s.arg(u.host()).arg(u.port());
    }

private slots:
    void parse_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<std::optional<Proxy>>("expected");
        QTest::newRow("host:port") << u"proxy.corp:8080"_s << std::optional(proxy(u"http"_s, u"proxy.corp"_s, 8080));
        QTest::newRow("http url") << u"http://10.0.0.1:3128/"_s << std::optional(proxy(u"http"_s, u"10.0.0.1"_s, 3128));
        QTest::newRow("default port") << u"http://proxy.corp"_s << std::optional(proxy(u"http"_s, u"proxy.corp"_s, 3128));
        QTest::newRow("credentials") << u"http://me%40corp:p%3Ass@proxy:80"_s
                                     << std::optional(proxy(u"http"_s, u"proxy"_s, 80, u"me@corp"_s, u"p:ss"_s));
        QTest::newRow("socks") << u"socks5h://[::1]"_s << std::optional(proxy(u"socks5h"_s, u"::1"_s, 1080));
        QTest::newRow("empty") << u"  "_s << std::optional<Proxy>();
        QTest::newRow("https proxy") << u"https://proxy:443"_s << std::optional<Proxy>();
        QTest::newRow("with a path") << u"http://proxy:80/pac"_s << std::optional<Proxy>();
        QTest::newRow("bad port") << u"proxy:99999"_s << std::optional<Proxy>();
    }
    void parse() {
        QFETCH(QString, address);
        QFETCH(std::optional<Proxy>, expected);
        QCOMPARE(system_proxy::parse(address), expected);
    }

    void shownWithoutCredentials() {
        const Proxy p = proxy(u"http"_s, u"proxy"_s, 8080, u"me"_s, u"s3cret/x"_s);
        QCOMPARE(p.display(), u"http://proxy:8080"_s);
        QCOMPARE(p.curlAddress(), QByteArray("http://me:s3cret%2Fx@proxy:8080"));
    }

    void bypassed_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("noProxy");
        QTest::addColumn<bool>("bypassed");
        QTest::newRow("star") << u"pelloria.app"_s << u"*"_s << true;
        QTest::newRow("exact") << u"pelloria.app"_s << u"other, pelloria.app"_s << true;
        QTest::newRow("subdomain") << u"up.pelloria.app"_s << u"pelloria.app"_s << true;
        QTest::newRow("leading dot") << u"up.pelloria.app"_s << u".pelloria.app"_s << true;
        QTest::newRow("suffix is not a domain") << u"notpelloria.app"_s << u"pelloria.app"_s << false;
        QTest::newRow("case") << u"Pelloria.App"_s << u"PELLORIA.app"_s << true;
        QTest::newRow("port ignored") << u"pelloria.app"_s << u"pelloria.app:443"_s << true;
        QTest::newRow("ipv4") << u"127.0.0.1"_s << u"localhost,127.0.0.1"_s << true;
        QTest::newRow("ipv4 not a suffix") << u"27.0.0.1"_s << u"127.0.0.1"_s << false;
        QTest::newRow("ipv6") << u"::1"_s << u"[::1]:8443"_s << true;
        QTest::newRow("empty list") << u"pelloria.app"_s << QString() << false;
    }
    void bypassed() {
        QFETCH(QString, host);
        QFETCH(QString, noProxy);
        QFETCH(bool, bypassed);
        QCOMPARE(system_proxy::bypassed(host, noProxy), bypassed);
    }

    void fromEnvironment_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("expected"); // display(), or empty for none
        QTest::newRow("https_proxy") << u"https://pelloria.app/api"_s << QStringList{u"https_proxy=p1:1"_s} << u"http://p1:1"_s;
        QTest::newRow("HTTPS_PROXY") << u"https://pelloria.app/api"_s << QStringList{u"HTTPS_PROXY=p2:2"_s} << u"http://p2:2"_s;
        QTest::newRow("lower case first") << u"https://pelloria.app/"_s
                                          << QStringList{u"HTTPS_PROXY=p2:2"_s, u"https_proxy=p1:1"_s} << u"http://p1:1"_s;
        QTest::newRow("all_proxy") << u"https://pelloria.app/"_s << QStringList{u"all_proxy=socks5://p3:3"_s}
                                   << u"socks5://p3:3"_s;
        QTest::newRow("http_proxy is not for https") << u"https://pelloria.app/"_s << QStringList{u"http_proxy=p4:4"_s}
                                                     << QString();
        QTest::newRow("HTTP_PROXY is never read") << u"http://pelloria.app/"_s << QStringList{u"HTTP_PROXY=p5:5"_s}
                                                  << QString();
        QTest::newRow("no_proxy") << u"https://up.pelloria.app/"_s
                                  << QStringList{u"https_proxy=p1:1"_s, u"no_proxy=pelloria.app"_s} << QString();
        QTest::newRow("NO_PROXY") << u"https://pelloria.app/"_s
                                  << QStringList{u"https_proxy=p1:1"_s, u"NO_PROXY=*"_s} << QString();
        QTest::newRow("none") << u"https://pelloria.app/"_s << QStringList{} << QString();
    }
    void fromEnvironment() {
        QFETCH(QString, url);
        QFETCH(QStringList, env);
        QFETCH(QString, expected);
        QProcessEnvironment e;
        for (const QString& kv : env) e.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
        const std::optional<Proxy> p = system_proxy::fromEnvironment(QUrl(url), e);
        QCOMPARE(p ? p->display() : QString(), expected);
    }

    void chosenProxyWins() {
        config::setTransferProxy(u"chosen:8080"_s);
        const std::optional<Proxy> p = system_proxy::forUrl(QUrl(u"https://pelloria.app/"_s));
        config::setTransferProxy(std::nullopt);
        QVERIFY(p);
        QCOMPARE(p->display(), u"http://chosen:8080"_s);
    }

    void initTestCase() {
        // Qt never asks a proxy for loopback addresses or "localhost", so the service is
        // reached by the machine's own name, which resolves to this machine.
        const QString name = QHostInfo::localHostName();
        QVERIFY2(!QHostInfo::fromName(name).addresses().isEmpty(), "the machine's own name must resolve");
        QVERIFY(svc.start({u"--host"_s, name}));
        QCOMPARE(QUrl(svc.origin()).host(), name);
        svc.createAccount(u"proxy@pelloria.test"_s, u"pw-proxy-1"_s, u"Proxy User"_s);
        cookie = svc.signIn(u"proxy@pelloria.test"_s);
        svc.putFile(u"proxy@pelloria.test"_s, u"docs/readme.txt"_s, QByteArray(300 * 1024, 'r'));
        // A small archive for the range reads.
        QFile text(dir.filePath(u"inside.txt"_s));
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("inside the archive\n") > 0);
        text.close();
        QCOMPARE(QProcess::execute(u"zip"_s, {u"-q"_s, u"-j"_s, dir.filePath(u"a.zip"_s), text.fileName()}), 0);
        svc.putFileFromDisk(u"proxy@pelloria.test"_s, u"a.zip"_s, dir.filePath(u"a.zip"_s));
        QFile upload(dir.filePath(u"up.bin"_s));
        QVERIFY(upload.open(QIODevice::WriteOnly) && upload.write(QByteArray(64 * 1024, 'u')) > 0);
        upload.close();

        // A real HTTP proxy on loopback that asks for credentials and only tunnels to the
        // service and its upload host.
        proxyPort = freePort();
        QVERIFY(proxyPort);
        logPath = dir.filePath(u"tinyproxy.log"_s);
        QFile conf(dir.filePath(u"tinyproxy.conf"_s));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(u"Port %1\nListen 127.0.0.1\nTimeout 60\nLogFile \"%2\"\nLogLevel Connect\nMaxClients 50\n"
                   "Allow 127.0.0.1\nConnectPort %3\nConnectPort %4\nBasicAuth user s3cret\n"_s
                       .arg(proxyPort)
                       .arg(logPath)
                       .arg(QUrl(svc.origin()).port())
                       .arg(QUrl(svc.uploadOrigin()).port())
                       .toUtf8());
        conf.close();
        tinyproxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tinyproxy.start(u"tinyproxy"_s, {u"-d"_s, u"-c"_s, conf.fileName()});
        QVERIFY2(tinyproxy.waitForStarted(), "tinyproxy is needed (Debian's package tinyproxy)");
        QVERIFY(QTest::qWaitFor([&] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, proxyPort);
            return s.waitForConnected(200);
        }, 10'000));
    }

    void cleanupTestCase() {
        tinyproxy.terminate();
        if (!tinyproxy.waitForFinished(3'000)) tinyproxy.kill();
    }

    void everyRequestGoesThroughTheSystemProxy() {
        const QMap<QString, QString> env{{u"https_proxy"_s, u"http://user:s3cret@127.0.0.1:%1"_s.arg(proxyPort)}};
        qsizetype from = 0;
        connects(&from);
        Run r = cli({u"ls"_s}, env);
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY(r.out.contains("docs/"));
        QVERIFY2(connects(&from).contains(hostPort(svc.origin())), "the listing went direct");

        r = cli({u"upload"_s, u"--to"_s, u"in"_s, dir.filePath(u"up.bin"_s)}, env);
        QVERIFY2(r.code == 0, r.err.constData());
        const QStringList uploadConnects = connects(&from);
        QVERIFY(uploadConnects.contains(hostPort(svc.origin())));
        QVERIFY2(uploadConnects.contains(hostPort(svc.uploadOrigin())), "the upload's bytes went direct");

        r = cli({u"download"_s, u"docs/readme.txt"_s, u"--out"_s, dir.filePath(u"dl"_s)}, env);
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(QFileInfo(dir.filePath(u"dl/readme.txt"_s)).size(), 300 * 1024);
        QVERIFY(!connects(&from).isEmpty());

        r = cli({u"zip"_s, u"cat"_s, u"key:a.zip"_s, u"inside.txt"_s}, env);
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(r.out, QByteArray("inside the archive\n"));
        QVERIFY(!connects(&from).isEmpty());
    }

    void noProxyGoesDirect() {
        qsizetype from = 0;
        connects(&from);
        const Run r = cli({u"ls"_s, u"docs/"_s},
                          {{u"https_proxy"_s, u"http://user:s3cret@127.0.0.1:%1"_s.arg(proxyPort)},
                           {u"no_proxy"_s, u"localhost,"_s + QUrl(svc.origin()).host()}});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY(r.out.contains("readme.txt"));
        QVERIFY(connects(&from).isEmpty());
    }

    // A proxy that is not there: a clear error that says which proxy, never its password.
    void deadProxyIsNamed_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("listing") << QStringList{u"ls"_s};
        QTest::newRow("download") << QStringList{u"download"_s, u"docs/readme.txt"_s, u"--out"_s, u"dead"_s};
    }
    void deadProxyIsNamed() {
        QFETCH(QStringList, args);
        const quint16 dead = freePort();
        const Run r = cli(args, {{u"https_proxy"_s, u"http://user:s3cret@127.0.0.1:%1"_s.arg(dead)}});
        QCOMPARE(r.code, 3);
        const QString err = QString::fromUtf8(r.err);
        QVERIFY2(err.contains(u"proxy"_s, Qt::CaseInsensitive) && err.contains(u"127.0.0.1:%1"_s.arg(dead)),
                 r.err.constData());
        QVERIFY(!err.contains(u"s3cret"_s));
    }
};

QTEST_GUILESS_MAIN(TestProxy)
#include "test_proxy.moc"
