/*
 * Runs Api calls against DevService, an HTTPS service started once for all the tests, and checks
 * both what the calls return or throw and what the service logged as received. Most tests follow
 * one path: queue a fault or store a file through svc, run a call to its end with runTask, then
 * compare the result or read svc.requests. All tests share one account and the session cookie set
 * by initTestCase, which must run first. Between tests only faults, the request log and the
 * response timeout are reset; stored files stay, so tests that list files keep to folders of their
 * own.
 */
#include "service/api.h"
#include "net/http.h"
#include "devservice.h"
#include "test_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

// The REST client against a real stand-in service over HTTPS: the envelope's rules, the
// drive operations, and what reaches the wire.
class TestApi : public QObject {
    Q_OBJECT

    DevService svc;
    // Empty until initTestCase signs in. Every later test relies on this session staying valid, so
    // tests that sign out open a session of their own.
    QString cookie;
    const QString email = u"ann@pelloria.test"_s;

    // Makes a new client for each call. Settings made through static members, such as the proxy
    // and the response timeout, still reach it.
    [[nodiscard]] Api api() const { return Api(cookie); }

    // The log holds the body as text, so it has to be parsed again here. A body that is empty or
    // not a JSON object comes back as an empty object, which then fails the comparison with the
    // expected fields.
    static QJsonObject bodyOf(const QJsonValue& logged) {
        return QJsonDocument::fromJson(logged.toObject()["body"].toString().toUtf8()).object();
    }
    // The target is the path with its query, still percent-encoded as it was sent, so comparisons
    // on it check the encoding too.
    static QString targetOf(const QJsonValue& logged) { return logged.toObject()["target"].toString(); }

    // Keeps the order of the items, so comparing the result also checks the sorting.
    QStringList names(const QList<DriveItem>& items) {
        QStringList out;
        for (const auto& i : items) out << i.name;
        return out;
    }

private slots:
    // If a check fails here, QtTest skips the test functions, so none of them runs without a
    // service or a cookie.
    void initTestCase() {
        QVERIFY(svc.start());
        svc.createAccount(email, u"secret-pw"_s, u"Ann Lee"_s);
        cookie = svc.signIn(email);
        QVERIFY(cookie.contains(u"session_token"_s));
    }
    // QtTest calls this after every test function and every data row. Without it a fault queued
    // with count 0 would go on hitting later tests, and the 600 ms limit of lateHeadersTimeOut
    // would stay in force.
    void cleanup() {
        svc.clearFaults();
        svc.clearRequests();
        Api::setResponseTimeoutForTesting(std::chrono::seconds(30));
    }

    // On success anything but a JSON object reads as an empty object. On failure a non-blank
    // "error" text in the answer wins; without one, 401 and 403 ask for a new sign-in and other
    // statuses give "Request failed" with the number.
    void envelope_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("message"); // empty: success with an empty object
        QTest::newRow("204 empty") << 204 << "" << "" << "";
        QTest::newRow("200 array") << 200 << "[1,2]" << "application/json" << "";
        QTest::newRow("200 null") << 200 << "null" << "application/json" << "";
        QTest::newRow("200 not json") << 200 << "<html>ok</html>" << "text/html" << "";
        QTest::newRow("401 no body") << 401 << "" << "" << "Please sign in again.";
        QTest::newRow("403 no body") << 403 << "" << "" << "Please sign in again.";
        QTest::newRow("404 html") << 404 << "<html><body>Not here</body></html>" << "text/html"
                                  << "Request failed (404)";
        QTest::newRow("400 error text") << 400 << R"({"error":"That name is taken"})" << "application/json"
                                        << "That name is taken";
        // Same status as the row without a body, but the service's own text takes precedence over
        // the sign-in sentence.
        QTest::newRow("401 with error text") << 401 << R"({"error":"Session expired"})" << "application/json"
                                             << "Session expired";
        // The error text is looked for only in a top-level object; inside an array it is ignored
        // and the status decides.
        QTest::newRow("500 error array json") << 500 << R"([{"error":"x"}])" << "application/json"
                                              << "Request failed (500)";
        // A single space counts as no text, so the message falls back to the status number.
        QTest::newRow("400 blank error") << 400 << R"({"error":" "})" << "application/json"
                                         << "Request failed (400)";
        // The text is rejected before the status is consulted, so an empty error on 403 ends at
        // the sign-in sentence, not at the numbered one.
        QTest::newRow("403 empty error") << 403 << R"({"error":""})" << "application/json"
                                         << "Please sign in again.";
    }
    // The fault makes the service answer /api/usage with the row's status and body, so the request
    // crosses the real connection and only the answer is staged.
    void envelope() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, contentType);
        QFETCH(QString, message);
        QJsonObject fault{{"path", "/api/usage"}, {"action", "status"}, {"status", status}, {"body", body}};
        // Left out of the fault when the row has none, rather than passed on as an empty header
        // value.
        if (!contentType.isEmpty()) fault.insert("contentType", contentType);
        svc.fault(fault);
        if (message.isEmpty()) {
            QCOMPARE(runTask(api()._call(u"GET"_s, u"/api/usage"_s)), QJsonObject());
            return;
        }
        // A call that returns normally would skip the catch block and its checks; the flag turns
        // that into a failure.
        bool thrown = false;
        try {
            runTask(api()._call(u"GET"_s, u"/api/usage"_s));
        } catch (const ApiException& e) {
            thrown = true;
            QCOMPARE(e.status, status);
            QCOMPARE(e.message(), message);
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        QVERIFY(thrown);
    }

    void charsetOfTheAnswer() {
        // In UTF-8 "é" is the bytes C3 A9. Read as Latin-1 they are two characters, U+00C3 and
        // U+00A9, which written in UTF-8 are C3 83 C2 A9, the expected text below. A client that
        // ignored the charset and always decoded UTF-8 would report "Café" and fail.
        svc.fault({{"path", "/api/usage"}, {"action", "status"}, {"status", 400},
                   {"body", QString::fromLatin1("{\"error\":\"Caf\xe9\"}")},
                   {"contentType", "application/json; charset=iso-8859-1"}});
        // The admin request sends the body as UTF-8, so the service stores "Café" in UTF-8;
        // read as Latin-1 that becomes the two characters of its UTF-8 form.
        PELLORIA_EXPECT_THROW(runTask(api()._call(u"GET"_s, u"/api/usage"_s)), ApiException,
                              [](const ApiException& e) { QCOMPARE(e.message(), QString::fromUtf8("Caf\xc3\x83\xc2\xa9")); });
    }

    void requestShape() {
        // signOut ends the session it is called with, so this test uses a second one and leaves
        // the shared cookie valid.
        const QString other = svc.signIn(email);
        runTask(Api(other).signOut()); // a POST with an empty object
        // The session is already over here, but account() reports that as an empty result instead
        // of throwing, and only the request it sent matters.
        runTask(Api(other).account()); // a GET
        const QJsonArray log = svc.requests(u"/api/auth/"_s);
        QCOMPARE(log.size(), 2);
        const QJsonObject post = log[0].toObject(), get = log[1].toObject();
        const QJsonObject postHeaders = post["headers"].toObject();
        QCOMPARE(post["method"].toString(), u"POST"_s);
        QCOMPARE(postHeaders["content-type"].toString(), u"application/json"_s);
        QCOMPARE(post["body"].toString(), u"{}"_s);
        // A GET carries no body, so it must not announce a content type either.
        QVERIFY(!get["headers"].toObject().contains("content-type"));
        QCOMPARE(get["body"].toString(), QString());
        for (const QJsonValue& r : log) {
            const QJsonObject h = r.toObject()["headers"].toObject();
            QCOMPARE(h["user-agent"].toString(), u"PelloriaApp/2.0"_s);
            QCOMPARE(h["accept"].toString(), u"application/json"_s);
            QCOMPARE(h["origin"].toString(), svc.origin());
            QCOMPARE(h["cookie"].toString(), other);
        }
        // Without a cookie there are exactly three headers in a fixed order. A cookie is appended
        // after them, which is why the last entry is checked below.
        const auto headers = Api::_headers(std::nullopt);
        QCOMPARE(headers.size(), 3);
        QCOMPARE(headers[0].first, QByteArray("User-Agent"));
        QCOMPARE(headers[1].first, QByteArray("Accept"));
        QCOMPARE(headers[2].first, QByteArray("Origin"));
        QCOMPARE(Api::_headers(u"a=b"_s).last(), std::pair(QByteArray("Cookie"), QByteArray("a=b")));
    }

    // The limit of 600 ms lies between the two delays: 2000 ms must fail as a time-out, 200 ms
    // must pass.
    void lateHeadersTimeOut() {
        Api::setResponseTimeoutForTesting(std::chrono::milliseconds(600));
        svc.fault({{"path", "/api/usage"}, {"action", "delay"}, {"delayMs", 2000}});
        PELLORIA_EXPECT_THROW(runTask(api().usage()), NetworkError,
                              [](const NetworkError& e) { QVERIFY(e.isTimeout()); });
        // Headers within the limit and a body that follows: no time-out.
        svc.fault({{"path", "/api/usage"}, {"action", "delay"}, {"delayMs", 200}});
        // A fault without a count serves one request, so the 2000 ms delay was used up by the
        // first call and only the 200 ms one applies.
        QVERIFY(runTask(api().usage()).quota > 0);
    }

    void transportErrors() {
        // Dropped on every attempt: QtNetwork quietly resends once on a reused connection.
        svc.fault({{"path", "/api/usage"}, {"action", "drop"}, {"count", 0}});
        QVERIFY_THROWS_EXCEPTION(NetworkError, runTask(api().usage()));
        // An answer that stops after five bytes must raise the same exception type, not be read as
        // a short or empty list.
        svc.fault({{"path", "/api/files"}, {"action", "stall"}, {"afterBytes", 5}, {"delayMs", 100}});
        QVERIFY_THROWS_EXCEPTION(NetworkError, runTask(api().list(QString())));
    }

    // The two calls treat a refused session differently: list throws with status 401, while
    // account returns an empty result, so callers can ask who is signed in without catching.
    void signedOutRequestsAreRefused() {
        PELLORIA_EXPECT_THROW(runTask(Api().list(QString())), ApiException,
                              [](const ApiException& e) { QCOMPARE(e.status, 401); });
        QVERIFY(!runTask(Api(u"pelloria.session_token=forged"_s).account()));
        const auto me = runTask(api().account());
        QVERIFY(me);
        QCOMPARE(me->name, u"Ann Lee"_s);
        QCOMPARE(me->email, email);
    }

    // Every row is valid JSON sent with status 200, so it passes the envelope's rules. The
    // mismatch shows up only when the entries are read as drive items, and it has to raise
    // TypeError instead of yielding a partial list.
    void malformedAnswers_data() {
        QTest::addColumn<QString>("body");
        QTest::newRow("key not text") << R"({"data":[{"key":5}]})";
        QTest::newRow("data not a list") << R"({"data":"x"})";
        QTest::newRow("element not an object") << R"({"data":[1]})";
    }
    void malformedAnswers() {
        QFETCH(QString, body);
        svc.fault({{"path", "/api/files"}, {"action", "status"}, {"status", 200}, {"body", body},
                   {"contentType", "application/json"}});
        QVERIFY_THROWS_EXCEPTION(TypeError, runTask(api().list(QString())));
    }

    void listsSortedWithExactRequests() {
        svc.putFile(email, u"list/b.txt"_s, "bb");
        svc.putFile(email, u"list/A.txt"_s, "a");
        // No folder is created explicitly; zeta and Beta appear in the listing because the keys of
        // stored files contain them.
        svc.putFile(email, u"list/zeta/inner.txt"_s, "z");
        svc.putFile(email, u"list/Beta/x.txt"_s, "x");
        // Called only for its request: the root is asked for with an empty prefix parameter, not
        // by leaving the parameter out.
        runTask(api().list(QString()));
        const QList<DriveItem> items = runTask(api().list(u"list/"_s));
        // Folders come before files, so zeta precedes A.txt although its name sorts later.
        QCOMPARE(names(items), QStringList({"Beta", "zeta", "A.txt", "b.txt"}));
        QVERIFY(items[0].isFolder && items[0].key == u"list/Beta/"_s);
        QCOMPARE(items[3].size, 2);
        QVERIFY(items[3].modified);
        QCOMPARE(items[3].parent(), u"list/"_s);
        const QJsonArray log = svc.requests(u"/api/files"_s);
        QCOMPARE(targetOf(log[0]), u"/api/files?prefix="_s);
        QCOMPARE(targetOf(log[1]), u"/api/files?prefix=list%2F"_s);
    }

    // The steps build on each other: the search near the end finds inside.txt under docs/new/
    // because the rename moved it there.
    void folderRenameTrash() {
        runTask(api().createFolder(QString(), u"New"_s));
        QJsonObject body = bodyOf(svc.requests(u"/api/folders"_s).first());
        // A folder's path ends in a slash, and the root as its parent is sent as "/", not as the
        // empty string passed in.
        QCOMPARE(body, QJsonObject({{"path", "New/"}, {"base_path", "/"}}));
        QVERIFY(names(runTask(api().list(QString()))).contains(u"New"_s));

        svc.putFile(email, u"docs/old/inside.txt"_s, "i");
        const DriveItem old = runTask(api().list(u"docs/"_s)).first();
        QCOMPARE(old.key, u"docs/old/"_s);
        runTask(api().rename(old, u"new"_s));
        body = bodyOf(svc.requests(u"/api/files"_s).last());
        // The new name replaces only the last part of the key; the parent docs/ and the closing
        // slash that marks a folder stay.
        QCOMPARE(body["destPath"].toString(), u"docs/new/"_s);
        QCOMPARE(names(runTask(api().list(u"docs/new/"_s))), QStringList({"inside.txt"}));
        QVERIFY(runTask(api().list(u"docs/old/"_s)).isEmpty());

        svc.putFile(email, u"a b/c#d.txt"_s, "odd");
        const DriveItem odd = runTask(api().list(u"a b/"_s)).first();
        runTask(api().trash(odd));
        // Here the key is part of the path, so its slashes stay as separators while the space and
        // "#" are escaped. A bare "#" would start the URL's fragment and cut the key off after
        // "c". In a query value, as in the list prefix, the slash is escaped too.
        QCOMPARE(targetOf(svc.requests(u"/api/trash"_s).last()), u"/api/trash/a%20b/c%23d.txt"_s);
        QVERIFY(runTask(api().list(u"a b/"_s)).isEmpty());

        // The term goes out in capitals as typed and still finds the lower-case name.
        const QList<DriveItem> hits = runTask(api().search(u"INSIDE"_s));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].key, u"docs/new/inside.txt"_s);
        QCOMPARE(targetOf(svc.requests(u"/api/files/search"_s).last()), u"/api/files/search?q=INSIDE"_s);

        // The item is already in the trash, so the service refuses the second attempt and the
        // caller gets a 4xx status with a message to show.
        PELLORIA_EXPECT_THROW(runTask(api().trash(odd)), ApiException, [](const ApiException& e) {
            QVERIFY(e.status >= 400 && e.status < 500);
            QVERIFY(!e.message().isEmpty());
        });
    }

    void trashManyBatchesAndCountsFailures() {
        QList<DriveItem> items;
        for (int i = 0; i < 250; ++i) {
            // Padded to three digits, f000 to f249, so that name order equals number order and the
            // batches can be told apart by name.
            const QString key = u"bulk/f%1.txt"_s.arg(i, 3, 10, QLatin1Char('0'));
            svc.putFile(email, key, "x");
            DriveItem it;
            it.key = it.path = key;
            items << it;
        }
        for (const char* folder : {"bulk/sub1/", "bulk/sub2/"}) {
            svc.putFile(email, QString::fromLatin1(folder) + u"in.txt"_s, "y");
            DriveItem f;
            f.key = f.path = QString::fromLatin1(folder);
            f.isFolder = true;
            // Both go in at index 1, so the second pushes the first back and the list reads f000,
            // sub2, sub1, f001. This is why sub1 is expected in the last request.
            items.insert(1, f); // folders in between: they still go last
        }
        svc.clearRequests();
        // The first bulk request passes (a 1 ms delay uses up the first fault), the second fails.
        svc.fault({{"path", "/api/trash"}, {"action", "delay"}, {"delayMs", 1}});
        // Takes the batch f100 to f199, since each of the two faults serves one request.
        svc.fault({{"path", "/api/trash"}, {"action", "status"}, {"status", 503}});
        // The result counts the items that failed, here the 100 of the refused batch. The failure
        // does not stop the run: the third batch and both folders are still sent.
        QCOMPARE(runTask(api().trashMany(items)), 100);

        const QJsonArray log = svc.requests(u"/api/trash"_s);
        // 250 files at no more than 100 per request make three bulk requests, and each folder
        // needs a request of its own, so five in all.
        QCOMPARE(log.size(), 5);
        QList<int> sizes;
        for (int i = 0; i < 3; ++i) {
            const QJsonObject b = bodyOf(log[i]);
            QCOMPARE(b["action"].toString(), u"bulk-trash"_s);
            sizes << b["fileIds"].toArray().size();
        }
        QCOMPARE(sizes, QList<int>({100, 100, 50}));
        const QJsonObject lastFolder = bodyOf(log[4]);
        QCOMPARE(lastFolder, QJsonObject({{"action", "trash-folder"}, {"prefix", "bulk/sub1/"}}));
        const QList<DriveItem> left = runTask(api().list(u"bulk/"_s));
        // What remains is exactly the refused batch, beginning at f100; a surviving subfolder
        // would be listed first and show up here.
        QCOMPARE(left.size(), 100);
        QCOMPARE(left.first().name, u"f100.txt"_s);
    }

    void usageAndDownloadAddress() {
        svc.putFile(email, u"dl/hello.txt"_s, "hello, world");
        const Usage u = runTask(api().usage());
        // The file is 12 bytes long. The check is a lower bound because files from other tests
        // count towards the same account.
        QVERIFY(u.used >= 12 && u.quota > u.used);

        const QString url = runTask(api().downloadUrl(u"dl/hello.txt"_s));
        QVERIFY(url.startsWith(u"https://"_s));
        QNetworkAccessManager nam;
        QNetworkRequest req{QUrl(url)};
        // Both ends of a byte range are inclusive and count from 0, so 7-11 are the five bytes of
        // "world" after "hello, ". Status 206 below confirms that only a part was sent.
        req.setRawHeader("Range", "bytes=7-11");
        QNetworkReply* reply = nam.get(req); // no cookie: the address authorises itself
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 10'000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
        QCOMPARE(reply->readAll(), QByteArray("world"));
        reply->deleteLater();

        // A missing file is reported when the address is requested, not later when it is used.
        PELLORIA_EXPECT_THROW(runTask(api().downloadUrl(u"dl/missing.txt"_s)), ApiException,
                              [](const ApiException& e) { QCOMPARE(e.status, 404); });
    }

    // The local server plays a proxy that records what it receives and refuses the tunnel with
    // 502, so the call must fail and the recorded bytes show whether the proxy was used.
    void proxyChoice() {
        QTcpServer proxy;
        QVERIFY(proxy.listen(QHostAddress::LocalHost));
        QByteArray seen;
        connect(&proxy, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* s = proxy.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s, &seen] {
                // Appends, because the request may arrive in more than one piece.
                seen += s->readAll();
                s->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
            });
        });
        Api::useProxy(u"127.0.0.1:%1"_s.arg(proxy.serverPort()));
        QVERIFY_THROWS_EXCEPTION(NetworkError, runTask(api().usage()));
        // An HTTPS client asks a proxy for a tunnel with CONNECT. Seeing it here shows that the
        // service's loopback address is not exempt from the chosen proxy.
        QVERIFY2(seen.startsWith("CONNECT 127.0.0.1:"), seen.constData());
        // The proxy setting outlives the client that used it and cleanup does not touch it, so it
        // is taken back here; the next call proves that direct access works again.
        Api::useProxy(std::nullopt);
        QVERIFY(runTask(api().usage()).quota > 0);
    }

    void noAutomaticCookies_data() {
        QTest::addColumn<int>("client"); // 0: Api, 1: the upload protocol's JSON calls
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("api signed in") << 0 << true;
        QTest::newRow("api signed out") << 0 << false;
        QTest::newRow("upload protocol") << 1 << false;
    }
    void noAutomaticCookies() {
        // Every client meets a Set-Cookie; none may keep it and send it on, to the service or
        // anywhere else: the Cookie header is only ever the one the caller set.
        QFETCH(int, client);
        QFETCH(bool, signedIn);
        // Serves only the first of the two requests. The second reaches the normal service, and
        // its logged headers show whether the cookie was kept.
        svc.fault({{"path", "/api/usage"}, {"action", "status"}, {"status", 200}, {"body", "{}"},
                   {"contentType", "application/json"},
                   {"headers", QJsonObject{{"Set-Cookie", "tracker=planted; Path=/; Secure"}}}});
        const auto fetch = [&] {
            if (client == 0) {
                try {
                    runTask(Api(signedIn ? std::optional(cookie) : std::nullopt)._call(u"GET"_s, u"/api/usage"_s));
                } catch (const ApiException&) {
                    // Signed out, the second call is refused; only what it sent matters.
                }
                return;
            }
            // Goes straight to the shared manager used for transfers, so no Api code can set or
            // strip a Cookie header on the way.
            QNetworkAccessManager* nam = http::manager(http::Role::Transfers);
            std::unique_ptr<QNetworkReply> reply(nam->get(QNetworkRequest(QUrl(svc.origin() + u"/api/usage"_s))));
            QVERIFY(waitUntil([&] { return reply->isFinished(); }));
        };
        fetch();
        fetch();
        const QJsonArray log = svc.requests(u"/api/usage"_s);
        QCOMPARE(log.size(), 2);
        const QJsonObject second = log[1].toObject()["headers"].toObject();
        // Signed in, the header must equal the caller's cookie exactly, so an appended tracker
        // fails as well. Signed out, there must be no Cookie header at all.
        if (signedIn) QCOMPARE(second["cookie"].toString(), cookie);
        else QVERIFY2(!second.contains("cookie"), qPrintable(second["cookie"].toString()));
    }

    void signOutEndsTheSessionAndNeverRaises() {
        // A session of its own, since signing out would end the one the other tests share.
        const Api mine(svc.signIn(email));
        QVERIFY(runTask(mine.account()));
        runTask(mine.signOut());
        QVERIFY(!runTask(mine.account()));
        // With count 0 the connection is dropped on every attempt, including QtNetwork's resend.
        // signOut must still return normally; an exception leaving it would fail the test.
        svc.fault({{"path", "/api/auth/sign-out"}, {"action", "drop"}, {"count", 0}});
        runTask(mine.signOut());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestApi)
#include "test_api.moc"
