/*
 * Runs the service as DevService starts it and talks to it as a client would, over real HTTPS
 * connections. One service instance and two accounts, made once in initTestCase(), serve nearly
 * all tests; files, folders and the service's clock carry over from one test to the next, while
 * injected faults are cleared after each. Requests pass through send(), usually by way of api(),
 * and downloadUrl() or uploadUrl() turn an API answer into a signed address that the next request
 * uses. Slots run in the order they are declared, and coreApiAgainstService() needs that, because
 * it counts exactly the files that initTestCase() stored. Tests of restarts, taken ports and demo
 * data start further processes of their own.
 */
#include "devservice.h"
#include "service/api.h"
#include "test_util.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <isa-l/crc64.h>

using namespace Qt::StringLiterals;

// The stand-in service seen from a Qt client over HTTPS: the sign-in page and its cookie,
// rights between accounts, refusals of malformed and hostile requests, byte ranges and
// signed addresses, both upload protocols, imports, and every injected fault.
class TestDevService : public QObject {
    Q_OBJECT

    DevService svc;
    // Shared by send() and by the two tests that post a completion without waiting for it.
    // HandSentPart bypasses it with a socket of its own, because a QNetworkAccessManager cannot
    // stop halfway through a body on request.
    QNetworkAccessManager net;
    QString aliceId, bobId, alice, bob; // ids and session cookies
    // The sign-in test spells this address out in its form bodies as alice%40svc.test, so a change
    // here has to be made there too.
    const QString aliceEmail = u"alice@svc.test"_s;
    const QString bobEmail = u"bob@svc.test"_s;

    // Everything a test reads from a reply, copied out so that the reply object can go. `status`
    // and `error` are independent: a refusal has both a status and an error, and a body cut short
    // gives status 200 together with an error, as faultStallCutsBody() expects.
    struct Answer {
        int status = 0; // 0: no HTTP answer at all
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QList<QNetworkReply::RawHeaderPair> headers;
        // A body that is not a JSON object gives an empty object, and lookups chained on it give
        // empty strings, empty arrays or 0 instead of failing. A test that expects an empty value
        // should therefore check the status or the member's presence as well.
        [[nodiscard]] QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
        // Returns the first header of that name, in any letter case. A missing header and an empty
        // one both give an empty array; hasHeader() tells them apart.
        [[nodiscard]] QByteArray header(const QByteArray& name) const {
            for (const auto& [n, v] : headers)
                if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
            return {};
        }
        [[nodiscard]] bool hasHeader(const QByteArray& name) const {
            return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
                return h.first.compare(name, Qt::CaseInsensitive) == 0;
            });
        }
    };

    // Sends one request and blocks until it is finished, running the event loop meanwhile, so
    // other sockets and replies of the test make progress too. It does not fail the test itself:
    // after 20 seconds it aborts, logs a warning and returns what there is, and the caller's check
    // of the status reports the failure.
    Answer send(const QByteArray& method, const QString& url, const QByteArray& body = {},
                const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
        QNetworkRequest request{QUrl(url)};
        // Redirects are handed back as they come. The sign-in test reads the 303 itself and the
        // Set-Cookie header on it, which would be lost if the request moved on to the next page.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        // Cookies travel only as the test sets them: no jar adds or keeps any.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        // JSON is the default type for a request with a body. Form posts and uploads pass their
        // own Content-Type, which wins; a request without a body gets none from here.
        if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
            request.setRawHeader("Content-Type", "application/json");
        // HEAD has its own call because its answer names a Content-Length but carries no body.
        // That call takes no body to send either, so one passed along with HEAD is ignored.
        QNetworkReply* reply =
            method == "HEAD" ? net.head(request) : net.sendCustomRequest(request, method, body);
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000)) {
            reply->abort();
            qWarning("request timed out");
        }
        Answer a;
        // Without an HTTP answer the attribute is an invalid QVariant, whose toInt() is 0; this is
        // where the 0 described at the field comes from.
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        a.error = reply->error();
        a.headers = reply->rawHeaderPairs();
        // The body, error and headers are already copied at this point. Deletion is left to the
        // event loop, as Qt asks for replies.
        reply->deleteLater();
        return a;
    }
    // A JSON request to the main service with its own address as Origin, and with the session
    // cookie when one is given. An empty `cookie` makes the request anonymous. Tests that need a
    // malformed body, or no Origin, call send() directly.
    Answer api(const QByteArray& method, const QString& path, const QJsonObject& body = {},
               const QString& cookie = {}) {
        QList<std::pair<QByteArray, QByteArray>> headers{{"Origin", svc.origin().toUtf8()}};
        if (!cookie.isEmpty()) headers.append({"Cookie", cookie.toUtf8()});
        // An empty object is sent as no body at all, so this helper cannot send the two characters
        // {}; GET and DELETE calls rely on it.
        const QByteArray text = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson();
        return send(method, svc.origin() + path, text, headers);
    }
    // Asks for a signed address of one of the caller's own files. If the answer holds no data.url
    // the result is an empty string, and the mistake shows up only as status 0 in the request made
    // with it.
    QString downloadUrl(const QString& key, const QString& cookie) {
        const Answer a = api("POST", u"/api/download"_s, {{"fileId", key}}, cookie);
        return a.json()["data"].toObject()["url"].toString();
    }
    // Registers an upload of `size` bytes and returns its address. That address serves one upload:
    // either a single PUT of the whole file, or a POST to its /init, which starts a multipart
    // upload and uses the address up.
    QString uploadUrl(const QString& key, qint64 size, const QString& cookie) {
        const Answer a = api(
            "POST", u"/api/files"_s,
            {{"key", key}, {"contentType", "application/octet-stream"}, {"size", size}}, cookie);
        return a.json()["data"].toObject()["url"].toString();
    }
    // Repeatable test bytes in which misplaced or mixed-up pieces show. Multiples of 31 alone
    // would repeat every 256 bytes; i / 251 breaks that, so with seed 1 byte 0 is 7 and byte 256
    // is 8. Two seeds below 256 differ at every position, since 7 times their difference is not a
    // multiple of 256.
    static QByteArray pattern(int size, int seed) {
        QByteArray out(size, '\0');
        for (int i = 0; i < size; ++i)
            out[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xff);
        return out;
    }

    // The names of the stored blobs, to see what an upload leaves behind.
    QSet<QString> blobFiles() const {
        // Read straight from the service's data folder, not through its API, so that blobs no file
        // refers to are seen too. Tests take a set before and after and subtract the two, which
        // leaves blobs of earlier tests out of the count.
        const QStringList names =
            QDir(svc.dataDir() + u"/blobs"_s).entryList(QDir::Files | QDir::NoDotAndDotDot);
        return QSet<QString>(names.begin(), names.end());
    }

    // A part sent by hand on a connection of its own: the headers announce all of `bytes`,
    // and only the first `sent` follow until the test finishes the body or cuts the line.
    class HandSentPart {
    public:
        // Connects, sends the request head and the first `sent` bytes, and returns once they have
        // left the socket's buffers. With `sent` equal to the full size the body is complete and
        // finish() has only the answer to wait for. A false result means no encrypted connection
        // or an unfinished write within 10 seconds.
        bool begin(const QString& url, const QByteArray& bytes, qsizetype sent) {
            const QUrl u(url);
            // The port has to be spelled out in the address, because QUrl::port() gives -1 when it
            // is not.
            m_socket.connectToHostEncrypted(u.host(), quint16(u.port()));
            if (!QTest::qWaitFor([&] { return m_socket.isEncrypted(); }, 10000)) return false;
            // The length announced is that of all the bytes, whatever `sent` is; that is what
            // makes the host keep waiting for the rest. Only the path of the address is sent,
            // which is enough because part addresses have no query.
            m_socket.write("PUT " + u.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\nHost: " +
                           u.authority().toLatin1() +
                           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           QByteArray::number(bytes.size()) + "\r\n\r\n");
            m_socket.write(bytes.left(sent));
            m_rest = bytes.mid(sent);
            return flushed();
        }
        // Ends the connection after the bytes sent so far and waits until the host has given
        // up on the body and closed its side.
        bool cut() {
            // A pause so that the host has read what was sent before the connection ends; a
            // close can overtake bytes it has not read yet. No result depends on its length.
            QTest::qWait(300);
            // This closes after pending writes, and begin() has already seen the buffers empty, so
            // the host gets exactly the first `sent` bytes and then the end of the connection.
            m_socket.disconnectFromHost();
            return QTest::qWaitFor(
                [&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, 20000);
        }
        // Sends the rest; the answer's status, 0 for none.
        int finish() {
            // Nothing is left to write when begin() sent the whole body, and this is then an empty
            // write.
            m_socket.write(m_rest);
            QByteArray answer;
            // The first line is all that is needed, so waiting stops at the first line break, or
            // when the connection is no longer up. The remainder of the answer goes unread, and
            // the object serves a single request.
            const bool answered = QTest::qWaitFor([&] {
                answer += m_socket.readAll();
                return answer.contains("\r\n") || m_socket.state() != QAbstractSocket::ConnectedState;
            }, 20000);
            // "HTTP/1.1 " is nine characters long, so in "HTTP/1.1 200 OK" the three characters
            // from index 9 are the status. Anything else, including a connection closed without an
            // answer, gives 0.
            return answered && answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
        }

    private:
        bool flushed() {
            // A TLS socket has two queues: plain bytes not yet encrypted and encrypted bytes not
            // yet handed to the system. Both must be empty. Even then the host may not have read
            // them, so tests that depend on its progress check that separately.
            return QTest::qWaitFor([&] {
                return m_socket.bytesToWrite() == 0 && m_socket.encryptedBytesToWrite() == 0;
            }, 10000);
        }
        QSslSocket m_socket;
        QByteArray m_rest;
    };

    // Part numbers start at 1, while the lists of part contents in the tests are indexed from 0;
    // hence the `n - 1` wherever the two meet.
    QString partUrl(const QString& base, const QString& id, int n) const {
        return base + u"/u/%1/parts/%2"_s.arg(id).arg(n);
    }
    Answer putPart(const QString& base, const QString& id, int n, const QByteArray& bytes) {
        return send("PUT", partUrl(base, id, n), bytes, {{"Content-Type", "application/octet-stream"}});
    }
    // A part's tag as the host gives it: the CRC-64 of its bytes, so that other bytes give
    // another tag.
    static QString tagOf(const QByteArray& bytes) {
        // Computed here with the ISA-L routine and not taken from the host's answer, so a
        // completion with these tags also checks that the host received the bytes the test meant
        // to send.
        const quint64 crc = crc64_ecma_refl(0, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                            quint64(bytes.size()));
        // Sixteen lower-case hex digits with leading zeros: a CRC of 0x1f becomes
        // 000000000000001f. Without the padding, a tag would fail to match whenever its CRC is
        // small.
        return u"%1"_s.arg(crc, 16, 16, QChar(u'0'));
    }
    // Completes with the part at list index 0 as part 1, and so on. The list has to hold the
    // contents that the host should have at this moment; a part replaced since then makes the
    // completion fail on its tag.
    Answer completeWith(const QString& base, const QString& id, const QList<QByteArray>& parts) {
        QJsonArray list;
        for (int n = 1; n <= parts.size(); ++n)
            list.append(QJsonObject{{"part_number", n}, {"etag", tagOf(parts[n - 1])}});
        return send("POST", base + u"/u/%1/complete"_s.arg(id),
                    QJsonDocument(QJsonObject{{"parts", list}}).toJson());
    }

private slots:
    // Runs once before all other slots; if a check fails here, Qt Test skips the rest. The
    // accounts have to exist before signIn() and putFile() name them. The sessions made here are
    // shared by all later tests, so no test may sign them out.
    void initTestCase() {
        QVERIFY(svc.start());
        aliceId = svc.createAccount(aliceEmail, u"alice-pw"_s, u"Alice Tester"_s);
        bobId = svc.createAccount(bobEmail, u"bob-pw"_s, u"Bob Tester"_s);
        alice = svc.signIn(aliceEmail);
        bob = svc.signIn(bobEmail);
        // Alice's four files are 11, 4, 3 and 1000 bytes long. coreApiAgainstService() adds these
        // up and also expects exactly these names at the root, so another file here changes its
        // results.
        svc.putFile(aliceEmail, u"docs/a.txt"_s, "hello alice");
        svc.putFile(aliceEmail, u"docs/deep/b.txt"_s, "deep");
        svc.putFile(aliceEmail, u"Photos/Sun.PNG"_s, "png");
        svc.putFile(aliceEmail, u"range.bin"_s, pattern(1000, 1));
        svc.putFile(bobEmail, u"Team/plan.txt"_s, "bob's plan");
        svc.putFile(bobEmail, u"Private/secret.txt"_s, "bob's secret");
    }
    // Runs after every test and every data row, also after a failed one, so a fault whose count
    // was not used up cannot hit the next test.
    void cleanup() { svc.clearFaults(); }

    // --- web sign-in ---

    void signInPageSetsSessionCookie() {
        const Answer form = send("GET", svc.origin() + u"/auth"_s);
        QCOMPARE(form.status, 200);
        QVERIFY(form.body.contains("<form") && form.body.contains("name=\"password\""));

        const QList<std::pair<QByteArray, QByteArray>> formType{
            {"Content-Type", "application/x-www-form-urlencoded"}};
        // The refused form must come back as a page with the form in it, and without a cookie: a
        // Set-Cookie header on a failed sign-in would count as a failure here.
        const Answer wrong = send("POST", svc.origin() + u"/auth"_s,
                                  "email=alice%40svc.test&password=nope", formType);
        QCOMPARE(wrong.status, 401);
        QVERIFY(wrong.body.contains("<form"));
        QVERIFY(wrong.header("Set-Cookie").isEmpty());

        const Answer ok = send("POST", svc.origin() + u"/auth"_s,
                               "email=alice%40svc.test&password=alice-pw", formType);
        // Either redirect status is accepted here, while the restart and demo tests insist on 303.
        QVERIFY2(ok.status == 303 || ok.status == 302, QByteArray::number(ok.status));
        const auto cookies = QNetworkCookie::parseCookies(ok.header("Set-Cookie"));
        QCOMPARE(cookies.size(), 1);
        const QNetworkCookie c = cookies.first();
        QVERIFY(c.name().contains("session_token"));
        QVERIFY(c.isHttpOnly());
        QVERIFY(c.isSecure());
        QCOMPARE(c.path(), u"/"_s);
        QCOMPARE(c.sameSitePolicy(), QNetworkCookie::SameSite::Lax);
        // The name and value joined this way are the form in which the cookie is sent back; the
        // attributes checked above are for the browser and are not repeated in a request.
        const QString pair = QString::fromUtf8(c.name() + '=' + c.value());

        // The Location is appended to the origin, so it has to be a path; a full address would
        // give a broken one here.
        const Answer dashboard =
            send("GET", svc.origin() + QString::fromUtf8(ok.header("Location")), {},
                 {{"Cookie", pair.toUtf8()}});
        QCOMPARE(dashboard.status, 200);
        QVERIFY(dashboard.body.contains("Alice Tester"));
        QCOMPARE(
            send("GET", svc.origin() + u"/dashboard/settings"_s, {}, {{"Cookie", pair.toUtf8()}})
                .status,
            200);

        const QJsonObject user =
            api("GET", u"/api/auth/get-session"_s, {}, pair).json()["user"].toObject();
        QCOMPARE(user["email"].toString(), aliceEmail);
        QCOMPARE(user["name"].toString(), u"Alice Tester"_s);
        QCOMPARE(user["id"].toString(), aliceId);

        // Asking for the session without one is not an error: the answer is 200 with "user" set to
        // null. The member must be present, because QJsonValue::isNull() is false for a missing
        // one.
        const Answer none = api("GET", u"/api/auth/get-session"_s);
        QCOMPARE(none.status, 200);
        QVERIFY(none.json().contains("user") && none.json()["user"].isNull());

        // This signs out the session made in this test, not the shared one in `alice`, which later
        // slots still use. The same cookie is then sent again to show that the session has ended
        // at the service, not merely in the client.
        QCOMPARE(api("POST", u"/api/auth/sign-out"_s, {}, pair).status, 200);
        const Answer after = api("GET", u"/api/usage"_s, {}, pair);
        QCOMPARE(after.status, 401);
        QVERIFY(!after.json()["error"].toString().isEmpty());
        QVERIFY(api("GET", u"/api/auth/get-session"_s, {}, pair).json()["user"].isNull());
    }

    void coreApiAgainstService() {
        // From here on the application's own client code is tested against the service, with only
        // the session cookie to identify Alice. This slot has to run before those that add files
        // to her drive.
        const Api client(alice);
        const auto root = runTask(client.list(QString()));
        QStringList names;
        for (const auto& i : root)
            names << i.name + (i.isFolder ? u"/"_s : QString());
        // Folders come before files, and letter case does not decide the order: in plain byte
        // order "Photos/" would precede "docs/".
        QCOMPARE(names, QStringList({u"docs/"_s, u"Photos/"_s, u"range.bin"_s}));
        const auto docs = runTask(client.list(u"docs/"_s));
        QCOMPARE(docs.size(), 2); // deep/ is implied by docs/deep/b.txt
        QVERIFY(docs[0].isFolder && docs[0].key == u"docs/deep/"_s);
        QVERIFY(docs[1].modified.has_value());
        // The search is given in lower case and has to find Sun.PNG inside a folder, so it covers
        // the whole drive and ignores case.
        const auto hits = runTask(client.search(u"sun.png"_s));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].key, u"Photos/Sun.PNG"_s);
        const Usage usage = runTask(client.usage());
        // The four files of initTestCase(), 1018 bytes in all. Bob's files must not be counted.
        QCOMPARE(usage.used, qint64(11 + 4 + 3 + 1000));
        QVERIFY(usage.quota > usage.used);
        QCOMPARE(runTask(client.account())->name, u"Alice Tester"_s);
        // An unknown session is reported as no account, an empty optional, and not as an
        // exception.
        QVERIFY(!runTask(Api(u"pelloria.session_token=nope"_s).account()).has_value());

        runTask(client.createFolder(u"docs/"_s, u"New"_s));
        QVERIFY(runTask(client.list(u"docs/New/"_s)).isEmpty());
        // The new folder has index 1 because the list is then deep/, New/, a.txt. After the rename
        // it is still at index 1, since Renamed/ also sorts after deep/ and before the file.
        DriveItem folder = runTask(client.list(u"docs/"_s))[1];
        QCOMPARE(folder.key, u"docs/New/"_s);
        runTask(client.rename(folder, u"Renamed"_s));
        QCOMPARE(runTask(client.list(u"docs/"_s))[1].key, u"docs/Renamed/"_s);
    }

    // --- rights between accounts ---

    void ownerIdNeedsCollaboration() {
        // Follows one collaboration through its life: none, viewer, editor, removed. At each stage
        // the same few requests are repeated, so a change of answer can come only from the change
        // of role.
        const QString teamList = u"/api/files?prefix=Team/&owner_id="_s + bobId;
        QCOMPARE(api("GET", teamList, {}, alice).status, 403);
        QCOMPARE(api("POST", u"/api/download"_s, {{"fileId", "Team/plan.txt"}, {"owner_id", bobId}},
                     alice)
                     .status,
                 403);

        const Answer invite = api("POST", u"/api/collaborations"_s,
                                  {{"emails", QJsonArray{aliceEmail}},
                                   {"target_type", "folder"},
                                   {"folder_path", "Team/"},
                                   {"role", "viewer"}},
                                  bob);
        QCOMPARE(invite.status, 200);
        // The invitation's id is needed twice below, to raise the role and to end the
        // collaboration.
        const QString collabId = invite.json()["data"]
                                     .toObject()["collaborations"]
                                     .toArray()[0]
                                     .toObject()["id"]
                                     .toString();
        QVERIFY(!collabId.isEmpty());
        const auto shared = api("GET", u"/api/collaborations?view=shared-with-me"_s, {}, alice)
                                .json()["data"]
                                .toObject()["collaborations"]
                                .toArray();
        QCOMPARE(shared.size(), 1);
        QCOMPARE(shared[0].toObject()["owner_id"].toString(), bobId);

        // A viewer reads inside the shared folder, nowhere else, and changes nothing.
        const Answer list = api("GET", teamList, {}, alice);
        QCOMPARE(list.status, 200);
        QCOMPARE(list.json()["data"].toArray()[0].toObject()["key"].toString(), u"Team/plan.txt"_s);
        QCOMPARE(api("GET", u"/api/files?prefix=Private/&owner_id="_s + bobId, {}, alice).status,
                 403);
        // The viewer may not list the owner's root either, although the shared folder lies
        // directly in it.
        QCOMPARE(api("GET", u"/api/files?prefix=&owner_id="_s + bobId, {}, alice).status, 403);
        // Without owner_id the key is looked up in Alice's own drive, where it does not exist.
        // That gives 404, not the 403 of a file that exists but is closed to her.
        QCOMPARE(api("POST", u"/api/download"_s, {{"fileId", "Team/plan.txt"}}, alice).status,
                 404); // not hers
        const Answer dl = api("POST", u"/api/download"_s,
                              {{"fileId", "Team/plan.txt"}, {"owner_id", bobId}}, alice);
        QCOMPARE(dl.status, 200);
        // The signed address is fetched without a cookie. The rights were checked when it was
        // handed out.
        QCOMPARE(send("GET", dl.json()["data"].toObject()["url"].toString()).body,
                 QByteArray("bob's plan"));
        // Used twice, refused for the viewer here and accepted for the editor below, so that the
        // role is the only difference between the two calls.
        const QJsonObject folderInTeam{
            {"path", "Team/Sub/"}, {"base_path", "Team/"}, {"owner_id", bobId}};
        QCOMPARE(api("POST", u"/api/folders"_s, folderInTeam, alice).status, 403);
        QCOMPARE(api("POST", u"/api/files"_s,
                     {{"key", "Team/x.txt"}, {"size", 1}, {"owner_id", bobId}}, alice)
                     .status,
                 403);

        // As editor the same requests land in Bob's drive.
        QCOMPARE(
            api("PATCH", u"/api/collaborations/"_s + collabId, {{"role", "editor"}}, bob).status,
            200);
        QCOMPARE(api("POST", u"/api/folders"_s, folderInTeam, alice).status, 200);
        const QString upload = api("POST", u"/api/files"_s,
                                   {{"key", "Team/x.txt"}, {"size", 2}, {"owner_id", bobId}}, alice)
                                   .json()["data"]
                                   .toObject()["url"]
                                   .toString();
        // The two bytes sent match the size of 2 announced for x.txt; the whole upload test shows
        // that a shorter body is refused.
        QCOMPARE(send("PUT", upload, "xy", {{"Content-Type", "text/plain"}}).status, 200);
        const auto bobTeam = runTask(Api(bob).list(u"Team/"_s));
        // Sub/, plan.txt and x.txt: both of the editor's additions are visible to Bob himself.
        QCOMPARE(bobTeam.size(), 3);
        // The editor role covers Team/ only, so creating a folder under Private/ is still refused.
        QCOMPARE(
            api("POST", u"/api/folders"_s, {{"path", "Private/Sub/"}, {"owner_id", bobId}}, alice)
                .status,
            403);
        QVERIFY(api("GET", u"/api/files?prefix=Team/"_s, {}, alice)
                    .json()["data"]
                    .toArray()
                    .isEmpty()); // not hers

        // Ending the collaboration takes effect at once for the session Alice already has. It also
        // leaves the next test to start from its own invitation; the files added to Team/ stay
        // there.
        QCOMPARE(api("DELETE", u"/api/collaborations/"_s + collabId, {}, bob).status, 200);
        QCOMPARE(api("GET", teamList, {}, alice).status, 403);
    }

    // Hostile requests of an editor of Bob's Team/ folder: other owners, traversal, encoded
    // separators, other people's collaborations and links. Each is refused with an error
    // text and leaves Bob's drive, collaborations and links as they were.
    void hostileRequests_data() {
        // Qt Test calls this before hostileRequests(), which then runs once for each row. The ids
        // of the invitation and of the link are not known yet at that point, so the rows hold
        // placeholders.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path"); // "{bob}" stands for Bob's id, "{collab}", "{link}"
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        auto row = [](const char* tag, const char* method, const char* path, const char* body,
                      int status) {
            QTest::newRow(tag) << QByteArray(method) << QString::fromUtf8(path)
                               << QByteArray(body) << status;
        };
        row("list owner's root", "GET", "/api/files?prefix=&owner_id={bob}", "", 403);
        row("list outside share", "GET", "/api/files?prefix=Private/&owner_id={bob}", "", 403);
        row("list unknown owner", "GET", "/api/files?prefix=Team/&owner_id=0123456789ab", "", 403);
        row("list odd owner id", "GET", "/api/files?prefix=Team/&owner_id=%2E%2E%2F{bob}", "",
            403);
        // A path with .. in it is malformed and gives 400 whether or not the caller has rights
        // there; the 403 rows name well-formed places outside the share. The two statuses are kept
        // apart throughout this table.
        row("list dot-dot", "GET", "/api/files?prefix=Team/../Private/&owner_id={bob}", "", 400);
        // The same path with its slashes as %2F. Decoding the query value must lead to the same
        // refusal as the row above.
        row("list encoded slashes", "GET",
            "/api/files?prefix=Team%2F..%2FPrivate%2F&owner_id={bob}", "", 400);
        row("download outside", "POST", "/api/download",
            R"({"fileId":"Private/secret.txt","owner_id":"{bob}"})", 403);
        row("download dot-dot", "POST", "/api/download",
            R"({"fileId":"Team/../Private/secret.txt","owner_id":"{bob}"})", 400);
        row("upload outside", "POST", "/api/files",
            R"({"key":"Private/x.txt","size":1,"owner_id":"{bob}"})", 403);
        row("upload dot-dot", "POST", "/api/files",
            R"({"key":"Team/../Private/x.txt","size":1,"owner_id":"{bob}"})", 400);
        row("folder outside", "POST", "/api/folders",
            R"({"path":"Private/new/","owner_id":"{bob}"})", 403);
        // The folder named does not lie inside the base_path given with it, so the request
        // contradicts itself and gets 400; the row above, without a base, gets 403.
        row("folder beside base", "POST", "/api/folders",
            R"({"path":"Private/new/","base_path":"Team/","owner_id":"{bob}"})", 400);
        row("rename out of share", "PATCH", "/api/files",
            R"({"sourceKey":"Team/plan.txt","destPath":"plan.txt","owner_id":"{bob}"})", 403);
        row("trash outside", "POST", "/api/trash",
            R"({"action":"trash","key":"Private/secret.txt","owner_id":"{bob}"})", 403);
        // An editor may change what is inside the shared folder, but not remove the folder itself.
        row("trash shared folder itself", "POST", "/api/trash",
            R"({"action":"trash-folder","prefix":"Team/","owner_id":"{bob}"})", 403);
        row("trash encoded slash", "POST", "/api/trash/Team%2F..%2FPrivate%2Fsecret.txt",
            R"({"action":"trash","owner_id":"{bob}"})", 400);
        // One key is inside the share and one is not. The whole request is refused, and the
        // comparison of Bob's state shows that the permitted file was not moved either.
        row("bulk trash mixed", "POST", "/api/trash",
            R"({"action":"bulk-trash","fileIds":["Team/plan.txt","Private/secret.txt"],"owner_id":"{bob}"})",
            403);
        row("role of another's share", "PATCH", "/api/collaborations/{collab}",
            R"({"role":"editor"})", 403);
        row("remove another's share", "DELETE", "/api/collaborations/{collab}", "", 403);
        row("encoded slash in collab id", "PATCH", "/api/collaborations/{collab}%2F..",
            R"({"role":"editor"})", 404);
        // Team/ is a folder in Bob's drive and not in Alice's. Naming Bob as owner does not help
        // when sharing, and the expected answer is 404, not 403.
        row("invite to another's folder", "POST", "/api/collaborations",
            R"({"emails":["eve@svc.test"],"target_type":"folder","folder_path":"Team/","role":"editor","owner_id":"{bob}"})",
            404);
        // The one row that expects 200: the answer is allowed but has to be empty, which the test
        // checks instead of an error text.
        row("list another's collaborators", "GET",
            "/api/collaborations?target_type=folder&folder_path=Team/&owner_id={bob}", "", 200);
        row("link to another's folder", "POST", "/api/share",
            R"({"targetType":"folder","folderPath":"Team/","owner_id":"{bob}"})", 404);
        row("disable another's link", "PATCH", "/api/share", R"({"id":"{link}","enabled":false})",
            403);
        row("delete another's link", "DELETE", "/api/share?id={link}", "", 403);
    }
    void hostileRequests() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const QJsonObject team{{"emails", QJsonArray{aliceEmail}},
                               {"target_type", "folder"},
                               {"folder_path", "Team/"},
                               {"role", "editor"}};
        // Every row invites Alice again as editor, and the service has to answer 200 with an id
        // even when the collaboration exists from the row before. A row can therefore also be run
        // alone.
        const Answer invite = api("POST", u"/api/collaborations"_s, team, bob);
        QCOMPARE(invite.status, 200);
        const QString collab =
            invite.json()["data"].toObject()["collaborations"].toArray()[0].toObject()["id"].toString();
        QString link;
        // Takes the last link that Bob has, and the block below makes one only if there is none,
        // so links do not pile up from row to row.
        for (const QJsonValue& l : api("GET", u"/api/share"_s, {}, bob).json()["data"].toArray())
            link = l.toObject()["id"].toString();
        if (link.isEmpty()) {
            link = api("POST", u"/api/share"_s, {{"targetType", "file"}, {"fileKey", "Team/plan.txt"}},
                       bob)
                       .json()["data"]
                       .toObject()["id"]
                       .toString();
        }
        QVERIFY(!link.isEmpty());
        // Applied to path and body alike. Text without placeholders passes through unchanged.
        auto fill = [&](QString text) {
            return text.replace(u"{bob}"_s, bobId)
                .replace(u"{collab}"_s, collab)
                .replace(u"{link}"_s, link);
        };
        // Everything of Bob's that a request could change.
        auto bobState = [&] {
            QByteArray state;
            // The raw answers are joined and later compared byte for byte, so a changed order or
            // date counts as a change too. They cover his root, both of his folders, the
            // collaborators of Team/ and his links.
            for (const QString& p : {u"/api/files?prefix="_s, u"/api/files?prefix=Team/"_s,
                                     u"/api/files?prefix=Private/"_s,
                                     u"/api/collaborations?target_type=folder&folder_path=Team/"_s,
                                     u"/api/share"_s})
                state += api("GET", p, {}, bob).body;
            return state;
        };
        // Taken after the invitation and the link exist; taken earlier, the test's own
        // preparations would look like changes made by the request.
        const QByteArray before = bobState();

        // The request is sent with Alice's valid session and the service's own Origin, so a
        // refusal cannot come from a missing sign-in. The body goes out exactly as the row has it.
        const Answer a = send(method, svc.origin() + fill(path), fill(QString::fromUtf8(body)).toUtf8(),
                              {{"Cookie", alice.toUtf8()}, {"Origin", svc.origin().toUtf8()}});
        QCOMPARE(a.status, status);
        if (status == 200) {
            // Answered about the caller's own drive only: Bob's collaborators stay hidden.
            QVERIFY(a.json()["data"].toObject()["collaborations"].toArray().isEmpty());
        } else {
            QVERIFY2(!a.json()["error"].toString().isEmpty(), a.body.constData());
        }
        QCOMPARE(bobState(), before);
    }

    // --- refusals ---

    void refusals_data() {
        // Each row is one request that must be refused, with its status: 400 for malformed input,
        // 401 without a session, 404 for something unknown and 409 for a name already taken.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("no session")
            << QByteArray("GET") << u"/api/files?prefix="_s << QByteArray() << 401;
        QTest::newRow("not json") << QByteArray("POST") << u"/api/folders"_s << QByteArray("{path:")
                                  << 400;
        // This is valid JSON, unlike the row above, but not an object; both have to give 400.
        QTest::newRow("json array")
            << QByteArray("POST") << u"/api/folders"_s << QByteArray("[1]") << 400;
        QTest::newRow("wrong type")
            << QByteArray("POST") << u"/api/folders"_s << QByteArray(R"({"path":5})") << 400;
        QTest::newRow("missing member") << QByteArray("PATCH") << u"/api/files"_s
                                        << QByteArray(R"({"sourceKey":"docs/a.txt"})") << 400;
        QTest::newRow("dot-dot folder") << QByteArray("POST") << u"/api/folders"_s
                                        << QByteArray(R"({"path":"docs/../../etc/"})") << 400;
        QTest::newRow("absolute path")
            << QByteArray("POST") << u"/api/folders"_s << QByteArray(R"({"path":"/etc/"})") << 400;
        // The C++ escapes leave two backslashes in the JSON text, which stand for one: the service
        // sees the destination ..\a.txt.
        QTest::newRow("backslash")
            << QByteArray("PATCH") << u"/api/files"_s
            << QByteArray("{\"sourceKey\":\"docs/a.txt\",\"destPath\":\"..\\\\a.txt\"}") << 400;
        // %00 becomes a NUL character when the path is decoded; a key may not contain one.
        QTest::newRow("nul in key") << QByteArray("POST") << u"/api/trash/docs/a%00.txt"_s
                                    << QByteArray(R"({"action":"trash"})") << 400;
        // Tidied up, this path would be docs/a.txt, which exists. It must be refused as written
        // and not normalised first.
        QTest::newRow("dot-dot trash key")
            << QByteArray("POST") << u"/api/trash"_s
            << QByteArray(R"({"action":"trash","key":"docs/../docs/a.txt"})") << 400;
        // Here too docs/a.txt exists, so a service that decoded %2F into a separator would trash
        // it and answer 200.
        QTest::newRow("encoded slash") << QByteArray("POST") << u"/api/trash/docs%2Fa.txt"_s
                                       << QByteArray(R"({"action":"trash"})") << 400;
        QTest::newRow("traversal prefix")
            << QByteArray("GET") << u"/api/files?prefix=../"_s << QByteArray() << 400;
        QTest::newRow("unknown key download") << QByteArray("POST") << u"/api/download"_s
                                              << QByteArray(R"({"fileId":"nope.txt"})") << 404;
        QTest::newRow("unknown trash key") << QByteArray("POST") << u"/api/trash/nope.txt"_s
                                           << QByteArray(R"({"action":"trash"})") << 404;
        // Both files exist. The rename must not replace range.bin, whose contents the download
        // tests still need.
        QTest::newRow("rename onto existing")
            << QByteArray("PATCH") << u"/api/files"_s
            << QByteArray(R"({"sourceKey":"docs/a.txt","destPath":"range.bin"})") << 409;
        QTest::newRow("unknown action")
            << QByteArray("POST") << u"/api/trash"_s << QByteArray(R"({"action":"burn"})") << 400;
        QTest::newRow("upload key is folder") << QByteArray("POST") << u"/api/files"_s
                                              << QByteArray(R"({"key":"docs/","size":1})") << 400;
        // The two adjacent literals are joined by the compiler into one address. The request has
        // to be refused at once with 400, unlike the failing import in importFromLoopback(), which
        // is accepted and fails later.
        QTest::newRow("import elsewhere") << QByteArray("POST") << u"/api/files/import-url"_s
                                          << QByteArray("{\"url\":\"https:/"
                                                        "/example.com/a.bin\",\"path\":\"a.bin\"}")
                                          << 400;
        QTest::newRow("unknown route")
            << QByteArray("GET") << u"/api/nothing"_s << QByteArray() << 404;
    }
    void refusals() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QList<std::pair<QByteArray, QByteArray>> headers;
        // The row is recognised by its tag. If that row were renamed, it would be sent with a
        // session and no longer give 401.
        if (QTest::currentDataTag() != QByteArray("no session"))
            headers.append({"Cookie", alice.toUtf8()});
        const Answer a = send(method, svc.origin() + path, body, headers);
        QCOMPARE(a.status, status);
        QVERIFY2(!a.json()["error"].toString().isEmpty(), a.body.constData());
        // Nothing was touched.
        QCOMPARE(runTask(Api(alice).list(u"docs/"_s)).first().key, u"docs/deep/"_s);
    }

    // Covers the difference between a folder that was asked for, which stays when empty, and one
    // that exists only because a file's key contains it.
    void foldersStayWhenTheirLastFileGoes() {
        const Api client(alice);
        // As an upload leaves it: the file first, then the request for its folder.
        svc.putFile(aliceEmail, u"kept/up/a.txt"_s, "a");
        // The folder is already visible through the file in it. Creating it must succeed
        // nevertheless and turn it into a folder of its own.
        runTask(client.createFolder(u"kept/"_s, u"up"_s));
        // The opposite order: the folder is made first and its file is put in afterwards. Both
        // orders have to end the same way.
        runTask(client.createFolder(u"kept/"_s, u"made"_s));
        svc.putFile(aliceEmail, u"kept/made/b.txt"_s, "b");
        svc.putFile(aliceEmail, u"implied/c.txt"_s, "c");
        runTask(client.trashMany(runTask(client.list(u"kept/up/"_s))));
        runTask(client.trashMany(runTask(client.list(u"kept/made/"_s))));
        QStringList kept;
        for (const DriveItem& i : runTask(client.list(u"kept/"_s)))
            kept << i.key;
        // Both folders are now empty and still listed, in the order of their names.
        QCOMPARE(kept, (QStringList{u"kept/made/"_s, u"kept/up/"_s}));
        QVERIFY(runTask(client.list(u"kept/up/"_s)).isEmpty());
        // A folder only implied by a file that was never asked for goes with it.
        runTask(client.trashMany(runTask(client.list(u"implied/"_s))));
        for (const DriveItem& i : runTask(client.list(QString())))
            QVERIFY(i.key != u"implied/"_s);
        // Trashed itself, it goes.
        runTask(client.trash(runTask(client.list(u"kept/"_s)).first()));
        // The first entry was kept/made/, so kept/up/ is the one that remains.
        QCOMPARE(runTask(client.list(u"kept/"_s)).size(), 1);
    }

    // The expected texts are compared word for word, so rewording a message in the service means
    // changing it here as well.
    void refusedNamesReadAsSentences_data() {
        QTest::addColumn<QString>("dest");
        QTest::addColumn<QString>("message");
        QTest::newRow("dot-dot") << u".."_s << u"That name isn't allowed."_s;
        QTest::newRow("dot") << u"."_s << u"That name isn't allowed."_s;
        QTest::newRow("backslash") << u"a\\b.txt"_s << u"A name can't contain / or \\."_s;
        QTest::newRow("empty segment") << u"x//b.txt"_s << u"A name can't be empty."_s;
    }
    void refusedNamesReadAsSentences() {
        QFETCH(QString, dest);
        QFETCH(QString, message);
        // The destination is always below docs/, so the bad piece comes after a valid folder:
        // "x//b.txt" gives docs/x//b.txt, with an empty name between the two slashes.
        const Answer a = api("PATCH", u"/api/files"_s,
                             {{"sourceKey", "docs/a.txt"}, {"destPath", u"docs/"_s + dest}}, alice);
        QCOMPARE(a.status, 400);
        QCOMPARE(a.json()["error"].toString(), message);
    }

    void bulkTrashIsAllOrNothing() {
        svc.putFile(aliceEmail, u"bulk/1.txt"_s, "1");
        svc.putFile(aliceEmail, u"bulk/2.txt"_s, "2");
        // The existing file comes first in the list. A service that moved files while still
        // checking the list would already have trashed it by the time it reached the missing one.
        const QJsonObject partly{{"action", "bulk-trash"},
                                 {"fileIds", QJsonArray{"bulk/1.txt", "bulk/missing.txt"}}};
        const Answer refused = api("POST", u"/api/trash"_s, partly, alice);
        QCOMPARE(refused.status, 404);
        QVERIFY(!refused.json()["error"].toString().isEmpty());
        QCOMPARE(runTask(Api(alice).list(u"bulk/"_s)).size(), 2);
        // Another account's keys are not the caller's: nothing of Bob's moves either.
        QCOMPARE(api("POST", u"/api/trash"_s,
                     {{"action", "bulk-trash"}, {"fileIds", QJsonArray{"Private/secret.txt"}}},
                     alice)
                     .status,
                 404);
        QCOMPARE(runTask(Api(bob).list(u"Private/"_s)).size(), 1);

        QList<DriveItem> items = runTask(Api(alice).list(u"bulk/"_s));
        // The result is 0 when both files were moved; the empty folder on the next line confirms
        // it.
        QCOMPARE(runTask(Api(alice).trashMany(items)), 0);
        QVERIFY(runTask(Api(alice).list(u"bulk/"_s)).isEmpty());
    }

    // --- downloads ---

    void ranges_data() {
        // `first` and `length` give the slice of range.bin expected in the body. The 416 and HEAD
        // rows have no slice to compare and leave both at 0.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("length");
        QTest::newRow("whole") << QByteArray("GET") << QByteArray() << 200 << 0 << 1000;
        // Both ends of a byte range are included, so 10-19 is ten bytes.
        QTest::newRow("closed") << QByteArray("GET") << QByteArray("bytes=10-19") << 206 << 10
                                << 10;
        QTest::newRow("open end") << QByteArray("GET") << QByteArray("bytes=990-") << 206 << 990
                                  << 10;
        // A range without a start counts from the end: the last 4 of 1000 bytes begin at 996.
        QTest::newRow("suffix") << QByteArray("GET") << QByteArray("bytes=-4") << 206 << 996 << 4;
        // The end lies beyond the file and is moved back to its last byte, 999, which leaves five
        // bytes from 995. The next row starts at 1000, one past the last byte, and that cannot be
        // satisfied.
        QTest::newRow("end clipped")
            << QByteArray("GET") << QByteArray("bytes=995-5000") << 206 << 995 << 5;
        QTest::newRow("past end") << QByteArray("GET") << QByteArray("bytes=1000-") << 416 << 0
                                  << 0;
        // A request for several ranges is answered with the whole file and status 200, not with a
        // multipart body.
        QTest::newRow("two ranges: whole")
            << QByteArray("GET") << QByteArray("bytes=0-1,5-6") << 200 << 0 << 1000;
        QTest::newRow("malformed") << QByteArray("GET") << QByteArray("bytes=x-y") << 416 << 0 << 0;
        QTest::newRow("head") << QByteArray("HEAD") << QByteArray() << 200 << 0 << 0;
        QTest::newRow("head range")
            << QByteArray("HEAD") << QByteArray("bytes=0-99") << 206 << 0 << 0;
    }
    void ranges() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(int, first);
        QFETCH(int, length);
        QList<std::pair<QByteArray, QByteArray>> headers;
        if (!range.isEmpty()) headers.append({"Range", range});
        const Answer a = send(method, downloadUrl(u"range.bin"_s, alice), {}, headers);
        QCOMPARE(a.status, status);
        if (status == 416) {
            // A range past the end must be answered with the file's real size. For the malformed
            // range only the status is checked.
            if (range != "bytes=x-y")
                QCOMPARE(a.header("Content-Range"), QByteArray("bytes */1000"));
            return;
        }
        QCOMPARE(a.header("Accept-Ranges"), QByteArray("bytes"));
        if (method == "HEAD") {
            QVERIFY(a.body.isEmpty());
            // The length is that of the body a GET would have had: 100 for bytes 0 to 99,
            // otherwise the full 1000.
            QCOMPARE(a.header("Content-Length"), QByteArray(status == 206 ? "100" : "1000"));
            return;
        }
        QCOMPARE(a.body, pattern(1000, 1).mid(first, length));
        // For the row asking for 10-19 this expects "bytes 10-19/1000": the last position is first
        // + length - 1, because the end is included.
        if (status == 206)
            QCOMPARE(a.header("Content-Range"),
                     "bytes %1-%2/1000"_ba.replace("%1", QByteArray::number(first))
                         .replace("%2", QByteArray::number(first + length - 1)));
    }

    // If-Range keeps a range only for the version the client names (tag or date); a file
    // replaced under the same key has a new tag and comes whole.
    void ifRange_data() {
        QTest::addColumn<QString>("validator"); // "tag", "date", "old tag", "other date"
        QTest::addColumn<int>("status");
        QTest::newRow("same tag") << u"tag"_s << 206;
        QTest::newRow("same date") << u"date"_s << 206;
        QTest::newRow("replaced file") << u"old tag"_s << 200;
        QTest::newRow("other date") << u"other date"_s << 200;
    }
    void ifRange() {
        QFETCH(QString, validator);
        QFETCH(int, status);
        // The file is written again for every row, so no row depends on the version an earlier one
        // left behind.
        svc.putFile(aliceEmail, u"ifrange.bin"_s, pattern(500, 7));
        const Answer first = send("GET", downloadUrl(u"ifrange.bin"_s, alice));
        const QByteArray tag = first.header("ETag");
        const QByteArray date = first.header("Last-Modified");
        // The tag must begin with a quotation mark, so a weak tag, which begins with W/, would
        // fail; HTTP allows only strong tags in If-Range.
        QVERIFY(tag.startsWith('"') && date.endsWith(" GMT"));
        QByteArray value = validator == "date"_L1 ? date : tag;
        if (validator == "other date"_L1) value = "Mon, 01 Jan 2024 00:00:00 GMT";
        // The replacement comes after the tag was read, so the tag in `value` now names a version
        // that is gone. The new length of 600 makes the two versions easy to tell apart.
        if (validator == "old tag"_L1) svc.putFile(aliceEmail, u"ifrange.bin"_s, pattern(600, 8));
        const Answer a = send("GET", downloadUrl(u"ifrange.bin"_s, alice), {},
                              {{"Range", "bytes=100-"}, {"If-Range", value}});
        QCOMPARE(a.status, status);
        const QByteArray now = validator == "old tag"_L1 ? pattern(600, 8) : pattern(500, 7);
        // With a matching validator the body is what follows the first 100 bytes, 400 of the
        // original 500; otherwise it is the whole current file.
        QCOMPARE(a.body, status == 206 ? now.mid(100) : now);
        if (validator == "old tag"_L1) QVERIFY(a.header("ETag") != tag);
    }

    void signedAddresses() {
        svc.putFile(aliceEmail, u"signed.txt"_s, "signed");
        const QString url = downloadUrl(u"signed.txt"_s, alice);
        QVERIFY(url.startsWith(svc.origin() + u"/dl/"_s));
        QCOMPARE(send("GET", url).body, QByteArray("signed")); // no cookie needed

        QUrl tampered(url);
        QUrlQuery query(tampered);
        QString sig = query.queryItemValue(u"sig"_s);
        // Replaces the first character by one that is certain to differ: 0 becomes 1, anything
        // else becomes 0. The signature must not be empty here.
        sig[0] = sig[0] == u'0' ? u'1' : u'0';
        query.removeQueryItem(u"sig"_s);
        query.addQueryItem(u"sig"_s, sig);
        tampered.setQuery(query);
        QCOMPARE(send("GET", tampered.toString()).status, 403);
        QUrl longer(url);
        QUrlQuery later(longer);
        // The expiry is moved an hour later while the old signature is kept. The 403 shows that
        // the signature covers the expiry and not just the file.
        const qint64 exp = later.queryItemValue(u"exp"_s).toLongLong();
        later.removeQueryItem(u"exp"_s);
        later.addQueryItem(u"exp"_s, QString::number(exp + 3600));
        longer.setQuery(later);
        QCOMPARE(send("GET", longer.toString()).status, 403);

        // Expiry: the service's clock moves past the hour.
        const QString expiring = downloadUrl(u"range.bin"_s, alice);
        // 3601 seconds takes the clock one second past an hour. The address had to be fetched
        // before this call. The clock is not set back, so later tests run in this shifted time and
        // fetch their addresses anew.
        svc.admin("POST", u"/__test/clock"_s,
                  QJsonDocument(QJsonObject{{"advanceMs", 3601 * 1000}}).toJson());
        const Answer expired = send("GET", expiring);
        QCOMPARE(expired.status, 403);
        QVERIFY(!expired.json()["error"].toString().isEmpty());

        // A trashed file is gone for addresses handed out before.
        const QString fresh = downloadUrl(u"signed.txt"_s, alice);
        QCOMPARE(send("GET", fresh).status, 200);
        // The address was fetched and found working just before, so the 404 that follows can only
        // be the result of trashing the file.
        QCOMPARE(api("POST", u"/api/trash/signed.txt"_s, {{"action", "trash"}}, alice).status, 200);
        QCOMPARE(send("GET", fresh).status, 404);
    }

    // --- uploads ---

    void wholeUpload() {
        const QByteArray data = pattern(300000, 2);
        const QString url = uploadUrl(u"up/whole.bin"_s, data.size(), alice);
        // Whole uploads go to the upload host, which has an origin of its own, separate from that
        // of the API.
        QVERIFY(url.startsWith(svc.uploadOrigin() + u"/u/"_s));
        const Answer put = send("PUT", url, data, {{"Content-Type", "application/octet-stream"}});
        QCOMPARE(put.status, 200);
        QCOMPARE(send("PUT", url, data, {{"Content-Type", "application/octet-stream"}}).status,
                 404); // once only
        QCOMPARE(send("GET", downloadUrl(u"up/whole.bin"_s, alice)).body, data);

        // Ten bytes are announced and five are sent. The upload must be refused, and the check
        // after it makes sure that no shortened file appears under the key.
        const QString shorter = uploadUrl(u"up/short.bin"_s, 10, alice);
        QCOMPARE(send("PUT", shorter, "12345", {{"Content-Type", "text/plain"}}).status, 400);
        QCOMPARE(api("POST", u"/api/download"_s, {{"fileId", "up/short.bin"}}, alice).status, 404);
    }

    void multipartUpload() {
        // Two equal parts and a shorter last one, the layout that multipartPartLengths() shows to
        // be required.
        const QByteArray one = pattern(70000, 3), two = pattern(70000, 4), three = pattern(1234, 5);
        const QString url =
            uploadUrl(u"up/multi.bin"_s, one.size() + two.size() + three.size(), alice);
        // Everything before "/u/" is the upload host's origin. The parts are addressed there by
        // upload id, not by the token in the original address.
        const QString base = url.left(url.indexOf(u"/u/"_s));
        const Answer init = send("POST", url + u"/init"_s,
                                 R"({"parts":3,"content_type":"application/octet-stream"})");
        QCOMPARE(init.status, 200);
        const QString id = init.json()["upload_id"].toString();
        QVERIFY(!id.isEmpty());
        QCOMPARE(send("POST", url + u"/init"_s, R"({"parts":3})").status,
                 404); // the token is used up

        QMap<int, QString> tags;
        // The parts are sent as 3, 1, 2, so the file can come out right only if the host places
        // them by number and not by arrival.
        for (const auto& [n, bytes] : {std::pair{3, three}, std::pair{1, one}, std::pair{2, two}}) {
            const Answer part = send("PUT", base + u"/u/%1/parts/%2"_s.arg(id).arg(n), bytes,
                                     {{"Content-Type", "application/octet-stream"}});
            QCOMPARE(part.status, 200);
            QCOMPARE(part.json()["part_number"].toInt(), n);
            tags[n] = part.json()["etag"].toString();
            QCOMPARE(tags[n], tagOf(bytes));
        }
        // The upload was begun with three parts, so a fourth is refused when it is sent and not
        // only on completion.
        QCOMPARE(
            send("PUT", base + u"/u/%1/parts/4"_s.arg(id), "x", {{"Content-Type", "text/plain"}})
                .status,
            400);

        auto complete = [&](const QMap<int, QString>& given) {
            QJsonArray parts;
            // QMap iterates in ascending key order, so the parts are listed by number however they
            // were sent.
            for (auto it = given.begin(); it != given.end(); ++it)
                parts.append(QJsonObject{{"part_number", it.key()}, {"etag", it.value()}});
            return send("POST", base + u"/u/%1/complete"_s.arg(id),
                        QJsonDocument(QJsonObject{{"parts", parts}}).toJson());
        };
        // Part 2 is given the tag of part 1. The error has to name the part concerned, and the
        // upload must survive this refusal and the next one, because the same upload is completed
        // afterwards.
        QMap<int, QString> wrong = tags;
        wrong[2] = tags[1];
        const Answer refused = complete(wrong);
        QCOMPARE(refused.status, 400);
        QVERIFY(refused.json()["error"].toString().contains(u"part 2"_s));
        QMap<int, QString> missing = tags;
        missing.remove(3);
        QCOMPARE(complete(missing).status, 400);
        const Answer completed = complete(tags);
        QVERIFY2(completed.status == 200, completed.body.constData());
        QCOMPARE(complete(tags).status, 404); // completed already
        QCOMPARE(send("GET", downloadUrl(u"up/multi.bin"_s, alice)).body, one + two + three);
    }

    // A multipart upload begun with the given part lengths; returns the upload's base and id.
    std::pair<QString, QString> beginMultipart(const QString& key, qint64 size, int parts) {
        const QString url = uploadUrl(key, size, alice);
        const QString base = url.left(url.indexOf(u"/u/"_s));
        // The init request leaves out the content type here, which the host accepts. If it fails,
        // the id returned is empty and the caller's next request shows it.
        const Answer init = send("POST", url + u"/init"_s, QJsonDocument(QJsonObject{{"parts", parts}}).toJson());
        return {base, init.json()["upload_id"].toString()};
    }

    void multipartPartLengths_data() {
        // The rows spell out the rule for part lengths: all parts but the last have the same
        // length, and the last is neither empty nor longer than the others.
        QTest::addColumn<QList<int>>("lengths");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<int>("status");
        QTest::newRow("equal parts and a shorter rest") << QList<int>{4000, 4000, 10} << qint64(8010) << 200;
        QTest::newRow("one part") << QList<int>{777} << qint64(777) << 200;
        // The lengths add up to the announced 8010, but part 2 would have to begin at 3000 where
        // the layout has no boundary, so the right total is not enough.
        QTest::newRow("shifted, right total") << QList<int>{3000, 4000, 1010} << qint64(8010) << 400;
        QTest::newRow("rest longer than a part") << QList<int>{1000, 1000, 1500} << qint64(3500) << 400;
        QTest::newRow("empty rest") << QList<int>{4000, 4000, 0} << qint64(8000) << 400;
    }
    void multipartPartLengths() {
        // Each part must cover exactly its range of the file, not just add up to its size.
        QFETCH(QList<int>, lengths);
        QFETCH(qint64, announced);
        QFETCH(int, status);
        // The row's name goes into the key, with spaces as hyphens, so that each row writes a file
        // of its own: "one part" becomes up/lengths-one-part.bin.
        const QString key = u"up/lengths-%1.bin"_s.arg(QTest::currentDataTag()).replace(u' ', u'-');
        const auto [base, id] = beginMultipart(key, announced, int(lengths.size()));
        QJsonArray parts;
        QByteArray whole;
        for (int n = 1; n <= lengths.size(); ++n) {
            const QByteArray bytes = pattern(lengths[n - 1], n);
            whole += bytes;
            const Answer part = send("PUT", base + u"/u/%1/parts/%2"_s.arg(id).arg(n), bytes,
                                     {{"Content-Type", "application/octet-stream"}});
            // Single parts are accepted at any of these lengths, including 0. The layout can be
            // judged only when all parts are known, so the refusal comes with the completion.
            QCOMPARE(part.status, 200);
            parts.append(QJsonObject{{"part_number", n}, {"etag", part.json()["etag"]}});
        }
        const Answer done = send("POST", base + u"/u/%1/complete"_s.arg(id),
                                 QJsonDocument(QJsonObject{{"parts", parts}}).toJson());
        QVERIFY2(done.status == status, done.body.constData());
        if (status == 200) QCOMPARE(send("GET", downloadUrl(key, alice)).body, whole);
        else QVERIFY(done.json()["error"].toString().contains(u"range"_s));
    }

    void multipartAttempts_data() {
        // Steps: "n" sends part n whole, "n'" sends it whole with other bytes, "n~" sends
        // those other bytes by hand and cuts the connection halfway.
        QTest::addColumn<QString>("steps");
        QTest::newRow("in order") << u"1 2 3"_s;
        QTest::newRow("last part first") << u"3 1 2"_s;
        QTest::newRow("stored part resent and cut off") << u"1 2 3 2~"_s;
        QTest::newRow("first attempt cut off, then sent") << u"2~ 1 2 3"_s;
        QTest::newRow("stored part replaced by other bytes") << u"1 2 3 2'"_s;
        QTest::newRow("cut-off retry, then other bytes") << u"1 2 2~ 2' 3"_s;
        QTest::newRow("every part twice") << u"1 2 3 1' 3' 2'"_s;
    }
    void multipartAttempts() {
        // Whatever order the attempts come in and wherever they are cut off, the file holds
        // the last whole attempt at each part, and nothing but the file is left behind.
        QFETCH(QString, steps);
        // Parts longer than the host's write buffer, so that half of one reaches the disk.
        const QList<int> lengths{3 << 20, 3 << 20, 10};
        const QString key = u"up/attempts-%1.bin"_s.arg(QTest::currentDataTag()).replace(u' ', u'-');
        // Taken before the upload begins, so that the final count includes anything the upload
        // itself creates.
        const QSet<QString> before = blobFiles();
        const auto [base, id] = beginMultipart(key, 2 * (3 << 20) + 10, 3);
        // What the file should hold in the end, by part. Only attempts that were sent whole are
        // entered here.
        QList<QByteArray> last(3);
        for (const QString& step : steps.split(u' ')) {
            const int n = step.left(1).toInt();
            const bool other = step.size() > 1;
            // "2'" and "2~" use seed 12 in place of 2. The bytes have the same length but differ
            // everywhere, so a mixture of two attempts would be noticed.
            const QByteArray bytes = pattern(lengths[n - 1], n + (other ? 10 : 0));
            if (step.endsWith(u'~')) {
                HandSentPart part;
                // Half of the part is sent and the line is then cut. `last` stays as it was: the
                // host must go on holding the earlier whole attempt, or nothing if there was none.
                QVERIFY(part.begin(partUrl(base, id, n), bytes, bytes.size() / 2));
                QVERIFY(part.cut());
                continue;
            }
            // By hand, which is many times faster than QtNetwork's uploads from a test's
            // waiting loop; the tags are checked by completing with the bytes' own.
            HandSentPart part;
            QVERIFY(part.begin(partUrl(base, id, n), bytes, bytes.size()));
            QCOMPARE(part.finish(), 200);
            last[n - 1] = bytes;
        }
        const Answer done = completeWith(base, id, last);
        QVERIFY2(done.status == 200, done.body.constData());
        QCOMPARE(send("GET", downloadUrl(key, alice)).body, last[0] + last[1] + last[2]);
        // Exactly one new blob may remain, the finished file; stored attempts that were replaced
        // and pieces of cut-off ones must all be gone.
        QCOMPARE((blobFiles() - before).size(), 1);
    }

    void multipartPartsChangeLength() {
        // Parts first sent at one length and then all at another: the file is made of the
        // parts as they stand at the end, also from a part that was stored in place.
        const QString url = api("POST", u"/api/files"_s,
                                {{"key", "up/relaid.bin"}, {"contentType", "application/octet-stream"}},
                                alice).json()["data"].toObject()["url"].toString();
        // The upload was registered without a size, so the host has no announced total from which
        // to work out where the parts belong.
        const QString base = url.left(url.indexOf(u"/u/"_s));
        const QString id = send("POST", url + u"/init"_s, R"({"parts":3})").json()["upload_id"].toString();
        QVERIFY(!id.isEmpty());
        const QSet<QString> before = blobFiles();
        // Part 2 is empty in this list only to keep the positions; it is not sent in the first
        // round.
        const QList<QByteArray> first{pattern(3000, 1), {}, pattern(10, 3)};
        QCOMPARE(putPart(base, id, 1, first[0]).status, 200);
        QCOMPARE(putPart(base, id, 3, first[2]).status, 200);
        const QList<QByteArray> final{pattern(4000, 4), pattern(4000, 5), first[2]};
        // Part 1 grows from 3000 to 4000 bytes after it was stored. Part 3, sent while the length
        // was still 3000, now belongs at 8000 instead of 6000 and has to end up there without
        // being sent again.
        QCOMPARE(putPart(base, id, 1, final[0]).status, 200);
        QCOMPARE(putPart(base, id, 2, final[1]).status, 200);
        const Answer done = completeWith(base, id, final);
        QVERIFY2(done.status == 200, done.body.constData());
        QCOMPARE(send("GET", downloadUrl(u"up/relaid.bin"_s, alice)).body, final[0] + final[1] + final[2]);
        QCOMPARE((blobFiles() - before).size(), 1);
    }

    void multipartCompleteWaitsForAPartArriving() {
        const QList<QByteArray> parts{pattern(2 << 20, 1), pattern(2 << 20, 2), pattern(10, 3)};
        const QString key = u"up/waits.bin"_s;
        // Two parts of 2 MiB and ten bytes, 4194314 in all. Unlike in the test before, the size is
        // announced.
        const auto [base, id] = beginMultipart(key, 2 * (2 << 20) + 10, 3);
        const QSet<QString> before = blobFiles();
        QCOMPARE(putPart(base, id, 1, parts[0]).status, 200);
        QCOMPARE(putPart(base, id, 3, parts[2]).status, 200);
        // Both went into one file at their places, which part 2 is written into as it comes.
        const QSet<QString> added = blobFiles() - before;
        QCOMPARE(added.size(), 1);
        QFile assembly(svc.dataDir() + u"/blobs/"_s + *added.begin());
        QVERIFY(assembly.open(QIODevice::ReadOnly));
        HandSentPart arriving;
        // Three quarters of the part, 1.5 MiB, are sent now. The connection stays open and the
        // rest is held back until finish().
        QVERIFY(arriving.begin(partUrl(base, id, 2), parts[1], parts[1].size() * 3 / 4));
        // Waits until the first MiB of part 2 is on disk at its place, directly after part 1. That
        // is less than the 1.5 MiB sent, so the wait can end, and it proves that the host is busy
        // with the part before the completion is sent.
        QVERIFY(QTest::qWaitFor([&] {
            return assembly.seek(parts[0].size()) && assembly.read(1 << 20) == parts[1].left(1 << 20);
        }, 10000));
        // Completing now waits for that part instead of refusing the upload as incomplete.
        QNetworkRequest request{QUrl(base + u"/u/%1/complete"_s.arg(id))};
        request.setRawHeader("Content-Type", "application/json");
        QJsonArray list;
        for (int n = 1; n <= 3; ++n)
            list.append(QJsonObject{{"part_number", n}, {"etag", tagOf(parts[n - 1])}});
        // Posted without waiting for the answer. send() would block here for good, because the
        // host answers only after the rest of part 2, which this same thread still has to send.
        QNetworkReply* completing =
            net.post(request, QJsonDocument(QJsonObject{{"parts", list}}).toJson());
        const QString completePath = QUrl(request.url()).path();
        // The request log shows that the completion has reached the host. Only then is the part
        // finished; otherwise the completion might find it already stored and have nothing to wait
        // for.
        QVERIFY(QTest::qWaitFor([&] { return !svc.requests(completePath).isEmpty(); }, 10000));
        QCOMPARE(arriving.finish(), 200);
        QVERIFY(QTest::qWaitFor([&] { return completing->isFinished(); }, 20000));
        QCOMPARE(completing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        completing->deleteLater();
        QCOMPARE(send("GET", downloadUrl(key, alice)).body, parts[0] + parts[1] + parts[2]);
    }

    // A part stored while a completion is under way (after it has checked the parts, before
    // it ends the upload) would be dropped with the upload, its blob left behind, and the file
    // built from what the part replaced. The completion is refused instead and the upload
    // stays, to be completed with the parts it now holds.
    void multipartPartStoredWhileCompleting() {
        // The two versions of part 2 have the same length, so a mix-up cannot be caught by the
        // size and only the tag tells them apart.
        const QList<QByteArray> first{pattern(3000, 1), pattern(500, 2)};
        const QList<QByteArray> now{first[0], pattern(500, 9)};
        const QString key = u"up/raced.bin"_s;
        const auto [base, id] = beginMultipart(key, 3500, 2);
        const QSet<QString> before = blobFiles();
        QCOMPARE(putPart(base, id, 1, first[0]).status, 200);
        QCOMPARE(putPart(base, id, 2, first[1]).status, 200);
        const QString completePath = QUrl(base + u"/u/%1/complete"_s.arg(id)).path();
        // This fault holds the completion for 1.5 seconds, which gives the new part 2 time to be
        // stored in between. The part has to arrive within that time.
        svc.admin("POST", u"/__test/faults"_s,
                  QJsonDocument(QJsonObject{{"path", completePath}, {"action", "linger"}, {"delayMs", 1500}})
                      .toJson());
        QNetworkRequest request{QUrl(base + u"/u/%1/complete"_s.arg(id))};
        request.setRawHeader("Content-Type", "application/json");
        QJsonArray list;
        for (int n = 1; n <= 2; ++n)
            list.append(QJsonObject{{"part_number", n}, {"etag", tagOf(first[n - 1])}});
        QNetworkReply* completing = net.post(request, QJsonDocument(QJsonObject{{"parts", list}}).toJson());
        // The new part may be sent only once the completion has arrived; sent earlier, it would be
        // an ordinary replacement and the tags would be refused with 400 instead of 409.
        QVERIFY(QTest::qWaitFor([&] { return !svc.requests(completePath).isEmpty(); }, 10000));
        QCOMPARE(putPart(base, id, 2, now[1]).status, 200);
        QVERIFY(QTest::qWaitFor([&] { return completing->isFinished(); }, 20000));
        QCOMPARE(completing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 409);
        completing->deleteLater();
        QCOMPARE(completeWith(base, id, first).status, 400); // part 2's tag is another now
        // The refused completions must have left the upload open, otherwise this one would get
        // 404.
        QCOMPARE(completeWith(base, id, now).status, 200);
        QCOMPARE(send("GET", downloadUrl(key, alice)).body, now[0] + now[1]);
        QCOMPARE((blobFiles() - before).size(), 1); // the file, and nothing left behind
    }

    void multipartRefusesAPartLongerThanTheFile() {
        // The file is announced as 100 bytes, so a part of 101 can fit in no layout. It is refused
        // when it is sent, while parts that are merely the wrong length are refused on completion.
        const auto [base, id] = beginMultipart(u"up/long-part.bin"_s, 100, 2);
        QCOMPARE(send("PUT", base + u"/u/%1/parts/1"_s.arg(id), pattern(101, 1),
                      {{"Content-Type", "application/octet-stream"}}).status,
                 400);
    }

    void abandonedMultipartExpires() {
        const QDir blobs(svc.dataDir() + u"/blobs"_s);
        const auto files = [&] {
            const QStringList names = blobs.entryList(QDir::Files | QDir::NoDotAndDotDot);
            return QSet<QString>(names.begin(), names.end());
        };
        const auto [base, id] = beginMultipart(u"up/abandoned.bin"_s, 3000, 2);
        const QSet<QString> before = files();
        QCOMPARE(send("PUT", base + u"/u/%1/parts/1"_s.arg(id), pattern(2000, 1),
                      {{"Content-Type", "application/octet-stream"}}).status,
                 200);
        // The stored part is found by comparing the folder before and after, since the blob's name
        // appears in no answer.
        const QSet<QString> added = files() - before;
        QCOMPARE(added.size(), 1);
        const QString part = *added.begin();
        // Within its day the upload stays open and lists what it holds; past it, the upload
        // and its part are gone and listing it is refused.
        const QString listing = base + u"/u/%1/parts"_s.arg(id);
        // 82800000 ms are 23 hours. The second step further down adds 3700000 ms, a little over an
        // hour, which takes the upload past 24 hours in total.
        svc.admin("POST", u"/__test/clock"_s, R"({"advanceMs":82800000})");
        QVERIFY(files().contains(part));
        const Answer held = send("GET", listing);
        QCOMPARE(held.status, 200);
        // "parts" is the number announced at init, while "uploaded" lists only those stored so
        // far, with their number, size and tag. A client can continue an interrupted upload from
        // this list.
        QCOMPARE(held.json()["parts"].toInt(), 2);
        const QJsonArray uploaded = held.json()["uploaded"].toArray();
        QCOMPARE(uploaded.size(), 1);
        QCOMPARE(uploaded[0]["part_number"].toInt(), 1);
        QCOMPARE(uploaded[0]["size"].toInt(), 2000);
        QCOMPARE(uploaded[0]["etag"].toString(), tagOf(pattern(2000, 1)));
        svc.admin("POST", u"/__test/clock"_s, R"({"advanceMs":3700000})");
        // Looked up directly after the clock call and before any request to the upload, so the
        // blob must be removed by the passing of time and not by the next access.
        QVERIFY(!files().contains(part));
        const Answer gone = send("GET", listing);
        QCOMPARE(gone.status, 404);
        QCOMPARE(gone.json()["error"].toString(), u"This upload does not exist."_s);
        QCOMPARE(send("PUT", base + u"/u/%1/parts/2"_s.arg(id), pattern(1000, 2),
                      {{"Content-Type", "application/octet-stream"}}).status,
                 404);
    }

    // --- imports ---

    void importFromLoopback() {
        const QByteArray data = pattern(200000, 6);
        svc.putFile(bobEmail, u"source.bin"_s, data);
        // A signed address from the service itself serves as the source, so no outside host is
        // needed. It belongs to Bob, and the import works for Alice because the address needs no
        // session.
        const QString source = downloadUrl(u"source.bin"_s, bob);
        const Answer started = api("POST", u"/api/files/import-url"_s,
                                   {{"url", source}, {"path", "imports/copy.bin"}}, alice);
        QCOMPARE(started.status, 200);
        // The import runs after the request has been answered. A successful one disappears from
        // the pending list, so an empty list means it is done; the download then proves that it
        // did not simply vanish.
        QVERIFY(
            QTest::qWaitFor([&] { return runTask(Api(alice).pendingImports()).isEmpty(); }, 10000));
        QCOMPARE(send("GET", downloadUrl(u"imports/copy.bin"_s, alice)).body, data);

        // A failing address stays listed with its error.
        QCOMPARE(
            api("POST", u"/api/files/import-url"_s,
                {{"url", svc.origin() + u"/dl/00ff?exp=1&sig=x"_s}, {"path", "imports/bad.bin"}},
                alice)
                .status,
            200);
        // Kept outside the wait so that the entry which ended it can be examined afterwards.
        QList<PendingImport> pending;
        QVERIFY(QTest::qWaitFor(
            [&] {
                pending = runTask(Api(alice).pendingImports());
                return !pending.isEmpty() && pending[0].status == u"failed"_s;
            },
            10000));
        QCOMPARE(pending[0].filename, u"bad.bin"_s);
        // The address has a long past expiry and a made-up signature. The service is refused by
        // its own download route, and that 403 must appear in the error text.
        QVERIFY(pending[0].error && pending[0].error->contains(u"403"_s));
    }

    // --- faults, as a Qt client sees them ---

    void faultStatusIsExact() {
        // The fault must reach the client exactly as given: this status, this body, these headers.
        // A Content-Type was not asked for, so none may be added.
        svc.fault({{"path", "/api/usage"},
                   {"action", "status"},
                   {"status", 502},
                   {"body", "bad gateway"},
                   {"headers", QJsonObject{{"Retry-After", "7"}}}});
        const Answer a = api("GET", u"/api/usage"_s, {}, alice);
        QCOMPARE(a.status, 502);
        QCOMPARE(a.body, QByteArray("bad gateway"));
        QVERIFY(!a.hasHeader("Content-Type"));
        QCOMPARE(a.header("Retry-After"), QByteArray("7"));
        QCOMPARE(api("GET", u"/api/usage"_s, {}, alice).status, 200); // count 1 used up

        // The path matches the upload address but not /api/files, so uploadUrl() still works. With
        // a count of 2 the third PUT to the same address succeeds, which shows that an injected
        // failure does not use up the address.
        svc.fault({{"path", "/u/"},
                   {"method", "put"},
                   {"action", "status"},
                   {"status", 503},
                   {"count", 2}});
        const QString url = uploadUrl(u"up/fault.bin"_s, 3, alice);
        QCOMPARE(send("PUT", url, "abc", {{"Content-Type", "text/plain"}}).status, 503);
        QCOMPARE(send("PUT", url, "abc", {{"Content-Type", "text/plain"}}).status, 503);
        QCOMPARE(send("PUT", url, "abc", {{"Content-Type", "text/plain"}}).status, 200);
    }

    void faultDelayThenServes() {
        svc.fault({{"path", "/dl/"}, {"action", "delay"}, {"delayMs", 300}});
        QElapsedTimer t;
        t.start();
        const Answer a = send("GET", downloadUrl(u"range.bin"_s, alice));
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body.size(), 1000);
        // The timer also covers fetching the address, which can only add to the time. The limit is
        // 250 for a delay of 300, so that small timer differences do not fail the test.
        QVERIFY(t.elapsed() >= 250); // it waited; no upper bound is asserted
    }

    void faultDropGivesTransportError() {
        // One drop is one failed request, although Qt resends on a closed connection.
        svc.fault({{"path", "/api/usage"}, {"action", "drop"}});
        const Answer a = api("GET", u"/api/usage"_s, {}, alice);
        // Status 0 together with an error: the connection ended before any answer, which a client
        // must treat differently from an error status.
        QCOMPARE(a.status, 0);
        QVERIFY(a.error != QNetworkReply::NoError);
        QVERIFY(a.body.isEmpty());
        // The count is used up: another request on the path is served (the same target
        // would count as a resend of the dropped one for a moment).
        QCOMPARE(api("GET", u"/api/usage?again=1"_s, {}, alice).status, 200);

        // A count of 0 keeps the fault in force until clearFaults(), so the client gets no answer
        // however often it tries.
        svc.fault({{"path", "/api/usage"}, {"action", "drop"}, {"count", 0}});
        // The client must not report a lost connection as ApiException. The check accepts any
        // other standard exception.
        PELLORIA_EXPECT_THROW(
            runTask(Api(alice).usage()), std::exception,
            [](const std::exception& e) { QVERIFY(!dynamic_cast<const ApiException*>(&e)); });
        svc.clearFaults();
        QCOMPARE(api("GET", u"/api/usage"_s, {}, alice).status, 200);
    }

    void faultStallCutsBody() {
        // The headers and at most 100 of the 1000 bytes are sent, and then the body ends. That is
        // why status 200 and an error are expected together.
        svc.fault({{"path", "/dl/"}, {"action", "stall"}, {"afterBytes", 100}, {"delayMs", 200}});
        const Answer a = send("GET", downloadUrl(u"range.bin"_s, alice));
        QCOMPARE(a.status, 200);
        QVERIFY(a.error != QNetworkReply::NoError);
        // How many of the bytes Qt delivers before the cut is left open; those that do arrive have
        // to be the beginning of the file.
        QVERIFY(a.body.size() <= 100);
        QCOMPARE(a.body, pattern(1000, 1).left(a.body.size()));
    }

    // --- restarts ---

    void restartKeepsDataAndCertificate() {
        // A service of its own, because it is stopped here, and the shared one must keep running
        // for the tests that follow.
        DevService first;
        QVERIFY(first.start());
        first.createAccount(u"keep@svc.test"_s, u"keep-pw"_s, u"Keeper"_s);
        first.putFile(u"keep@svc.test"_s, u"kept.txt"_s, "still here");
        QFile caFile(first.caFile());
        QVERIFY(caFile.open(QIODevice::ReadOnly));
        const QByteArray ca = caFile.readAll();
        caFile.close();
        // The first process has to be gone before the second opens the same data folder. `first`
        // stays in scope, and its folder and the path of its CA file are still used below.
        first.stop();

        // The same data folder without test mode: the old CA still verifies the service.
        QProcess again;
        again.setProcessChannelMode(QProcess::MergedChannels);
        again.start(
            QStringLiteral(PELLORIA_DEVSERVICE_BIN),
            {u"--data"_s, first.dataDir(), u"--port"_s, u"0"_s, u"--upload-port"_s, u"0"_s});
        QByteArray output;
        QString origin;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Output is collected across calls, because the ready line may arrive in pieces
                // and a match needs all of it.
                output += again.readAll();
                const auto m =
                    QRegularExpression(
                        u"PELLORIA_DEVSERVICE_READY origin=(\\S+) upload=\\S+ ca=(\\S+)"_s)
                        .match(QString::fromUtf8(output));
                if (m.hasMatch()) origin = m.captured(1);
                return m.hasMatch();
            },
            20000));
        // Read again from the same path: a restart that made a new CA would change these bytes,
        // and clients that trust the old one could no longer connect.
        QVERIFY(caFile.open(QIODevice::ReadOnly));
        QCOMPARE(caFile.readAll(), ca);

        // The helper routes under /__test exist only in test mode. Started without it, the service
        // must answer as if they did not exist.
        QCOMPARE(send("POST", origin + u"/__test/accounts"_s, R"({"email":"x@y.z","password":"p"})")
                     .status,
                 404);
        const Answer signIn =
            send("POST", origin + u"/auth"_s, "email=keep%40svc.test&password=keep-pw",
                 {{"Content-Type", "application/x-www-form-urlencoded"}});
        QCOMPARE(signIn.status, 303);
        const QNetworkCookie c = QNetworkCookie::parseCookies(signIn.header("Set-Cookie")).first();
        const QString cookie = QString::fromUtf8(c.name() + '=' + c.value());
        const Answer listed =
            send("GET", origin + u"/api/files?prefix="_s, {}, {{"Cookie", cookie.toUtf8()}});
        QCOMPARE(listed.json()["data"].toArray()[0].toObject()["key"].toString(), u"kept.txt"_s);

        // The process has to end by itself when asked to, with exit code 0; being killed by the
        // signal would be reported as a crash exit.
        again.terminate();
        QVERIFY(again.waitForFinished(5000));
        QCOMPARE(again.exitStatus(), QProcess::NormalExit);
        QCOMPARE(again.exitCode(), 0);
    }

    // A port another service listens on fails the start with a clear error, for either
    // host: two services on one port would each answer part of the requests.
    void takenPortFailsTheStart_data() {
        QTest::addColumn<bool>("upload");
        QTest::newRow("service port") << false;
        QTest::newRow("upload host port") << true;
    }
    void takenPortFailsTheStart() {
        QFETCH(bool, upload);
        // The port is one that the running shared service listens on, so it is certainly taken.
        const QString taken = QString::number(QUrl(upload ? svc.uploadOrigin() : svc.origin()).port());
        QTemporaryDir data;
        QProcess second;
        second.setProcessChannelMode(QProcess::MergedChannels);
        // Only the port under test is taken; the other one is 0, which lets the system choose a
        // free one. The failure can therefore come from one host alone.
        second.start(QStringLiteral(PELLORIA_DEVSERVICE_BIN),
                     {u"--data"_s, data.path(), u"--port"_s, upload ? u"0"_s : taken,
                      u"--upload-port"_s, upload ? taken : u"0"_s});
        QVERIFY(second.waitForFinished(20000));
        const QString output = QString::fromUtf8(second.readAll());
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY(second.exitCode() != 0);
        // The message has to give the port number, say that it is in use, and name the option that
        // changes it. Searching for "--port N" does not match inside "--upload-port N", so the two
        // options are told apart.
        QVERIFY2(output.contains(u":"_s + taken + u" ("_s) && output.contains(u"the port is in use"_s) &&
                     output.contains(upload ? u"--upload-port N"_s : u"--port N"_s),
                 qPrintable(output));
        // The ready line is what a starting program waits for, so it must not appear when either
        // host failed to get its port.
        QVERIFY(!output.contains(u"PELLORIA_DEVSERVICE_READY"_s));
        QCOMPARE(send("GET", svc.origin() + u"/api/files"_s).status, 401); // the first still answers
    }

    void demoData() {
        // A second service beside the shared one, with its own data and accounts; the sessions in
        // `alice` and `bob` mean nothing to it.
        DevService demo;
        QVERIFY(demo.start({u"--demo"_s}));
        const Answer signIn = send("POST", demo.origin() + u"/auth"_s,
                                   "email=alice%40pelloria.test&password=alice-demo",
                                   {{"Content-Type", "application/x-www-form-urlencoded"}});
        QCOMPARE(signIn.status, 303);
        const QNetworkCookie c = QNetworkCookie::parseCookies(signIn.header("Set-Cookie")).first();
        const QString cookie = QString::fromUtf8(c.name() + '=' + c.value());
        const QList<std::pair<QByteArray, QByteArray>> auth{{"Cookie", cookie.toUtf8()}};
        const QJsonObject user = send("GET", demo.origin() + u"/api/auth/get-session"_s, {}, auth)
                                     .json()["user"]
                                     .toObject();
        QCOMPARE(user["name"].toString(), u"Alice Martin"_s);

        const Answer dl = send("POST", demo.origin() + u"/api/download"_s,
                               R"({"fileId":"Archives/sample.zip"})", auth);
        const QByteArray zip = send("GET", dl.json()["data"].toObject()["url"].toString()).body;
        // A ZIP file begins with the signature of its first entry's header.
        QVERIFY(zip.startsWith("PK\x03\x04"));
        // The record that ends a ZIP archive carries this signature. It is searched from the back
        // because the record stands at the end, after all entries.
        const qsizetype end = zip.lastIndexOf("PK\x05\x06");
        QVERIFY(end > 0);
        // The total number of entries is a 16-bit little-endian number 10 bytes into that record.
        // Reading just its low byte is enough for a count of 4.
        QCOMPARE(static_cast<int>(static_cast<uchar>(zip[end + 10])),
                 4); // entries in the directory

        const auto shared =
            send("GET", demo.origin() + u"/api/collaborations?view=shared-with-me"_s, {}, auth)
                .json()["data"]
                .toObject()["collaborations"]
                .toArray();
        // Every state of sharing is there for a first look: folders as editor and viewer,
        // a file, Alice's own collaborators (one only invited) and her links.
        QStringList sharedWithAlice;
        for (const QJsonValue& v : shared) {
            const QJsonObject o = v.toObject();
            // The owner's name is expected under both spellings, so dropping either one fails
            // here.
            QCOMPARE(o["owner_name"].toString(), u"Bob Chen"_s);
            QCOMPARE(o["ownerName"].toString(), u"Bob Chen"_s);
            // An item is either a folder or a file, and the member that does not apply reads as an
            // empty string. Joining the two gives whichever exists, for example "Team/ editor".
            sharedWithAlice << o["folder_path"].toString() + o["file_id"].toString() + u' ' +
                                   o["role"].toString();
        }
        // Sorted so that the comparison does not depend on the order in which the service lists
        // the shares.
        sharedWithAlice.sort();
        QCOMPARE(sharedWithAlice, QStringList({u"Budget 2025.csv viewer"_s,
                                               u"Recipes/ viewer"_s, u"Team/ editor"_s}));
        const auto people = send("GET",
                                 demo.origin() + u"/api/collaborations?target_type=folder"
                                                 u"&folder_path=Photos/Holiday/"_s,
                                 {}, auth)
                                .json()["data"]
                                .toObject()["collaborations"]
                                .toArray();
        QCOMPARE(people.size(), 2);
        QCOMPARE(people[1].toObject()["grantee_email"].toString(), u"carol@pelloria.test"_s);
        // Someone invited who has no account yet is known by address only: the id is null but
        // present. The first entry has an id and so stands for a real account.
        QVERIFY(people[1].toObject()["grantee_id"].isNull());
        QVERIFY(people[0].toObject()["grantee_id"].isString());
        const auto links = send("GET", demo.origin() + u"/api/share"_s, {}, auth)
                               .json()["data"]
                               .toArray();
        QCOMPARE(links.size(), 4);
        int expired = 0, disabled = 0, withPassword = 0;
        for (const QJsonValue& v : links) {
            const QJsonObject l = v.toObject();
            const QString expires = l["expiresAt"].toString();
            // A link without an expiry gives an empty string and is not counted. The comparison
            // uses this machine's clock, which fits because the demo service's clock is not moved.
            if (!expires.isEmpty() &&
                QDateTime::fromString(expires, Qt::ISODateWithMs) < QDateTime::currentDateTimeUtc())
                ++expired;
            disabled += l["enabled"].toBool() ? 0 : 1;
            withPassword += l["hasPassword"].toBool() ? 1 : 0;
        }
        // The three counts are taken independently, so one link could count in more than one of
        // them. With four links and a count of one each, at least one plain working link is left.
        QCOMPARE(expired, 1);
        QCOMPARE(disabled, 1);
        QCOMPARE(withPassword, 1);
    }

    // --- the request log ---

    void requestLogKeepsWhatWasSent() {
        // Emptied first, so that trash requests of earlier tests do not count towards the single
        // entry expected below.
        svc.clearRequests();
        // Decoded, the key is "a b/c#d.txt", which does not exist. The 404 does not matter here:
        // refused requests have to be logged as well.
        QCOMPARE(api("POST", u"/api/trash/a%20b/c%23d.txt"_s, {{"action", "trash"}}, alice).status,
                 404);
        const QJsonArray log = svc.requests(u"/api/trash"_s);
        QCOMPARE(log.size(), 1);
        const QJsonObject r = log[0].toObject();
        QCOMPARE(r["method"].toString(), u"POST"_s);
        // The target is logged as it was sent, with its percent signs. A decoded log would hide
        // whether the client had escaped the # correctly.
        QCOMPARE(r["target"].toString(), u"/api/trash/a%20b/c%23d.txt"_s);
        // Header names are logged in lower case, while the client sent "Content-Type" and
        // "Cookie".
        QCOMPARE(r["headers"].toObject()["content-type"].toString(), u"application/json"_s);
        QCOMPARE(r["headers"].toObject()["cookie"].toString(), alice);
        QCOMPARE(
            QJsonDocument::fromJson(r["body"].toString().toUtf8()).object()["action"].toString(),
            u"trash"_s);
        // The calls that steer the service, such as clearing the log or setting faults, are left
        // out of the log, so they cannot disturb a test's count of requests.
        QVERIFY(svc.requests(u"/__test"_s).isEmpty());
    }
};

// Runs the tests with a QCoreApplication, which provides the event loop for the network without
// needing a display. The class is declared in a .cpp file, so moc's output has to be included
// below it.
QTEST_GUILESS_MAIN(TestDevService)
#include "test_devservice.moc"
