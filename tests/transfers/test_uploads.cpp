#include "transfer_fixture.h"
#include "net/curl_client.h"

#include <QScopeGuard>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 kPart = 19 * MiB;

QString target(const QJsonValue& request) {
    return request.toObject().value("target"_L1).toString();
}
QString header(const QJsonValue& request, const char* name) {
    return request.toObject()
        .value("headers"_L1)
        .toObject()
        .value(QLatin1StringView(name))
        .toString();
}
bool hasHeader(const QJsonValue& request, const char* name) {
    return request.toObject().value("headers"_L1).toObject().contains(QLatin1StringView(name));
}
// The names of the headers a request carried, sorted.
QStringList headerNames(const QJsonValue& request) {
    QStringList names = request.toObject().value("headers"_L1).toObject().keys();
    names.sort();
    return names;
}
// The id in a target "/u/<id>/...".
QString uploadIdOf(const QJsonValue& request) {
    return target(request).section(u'/', 2, 2);
}

// A loopback port that never answers a connection attempt: a listener with a backlog of 0
// whose one place is taken by a connection nobody accepts. Linux then drops every further
// SYN, so a client waits as it would for a host that has gone away.
class SilentPort {
public:
    SilentPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) ||
            ::listen(m_listener, 0) ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length))
            return;
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_filler < 0 ||
            ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof address))
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentPort() {
        if (m_filler >= 0) ::close(m_filler);
        if (m_listener >= 0) ::close(m_listener);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    // 0 when the port could not be set up.
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

} // namespace

// The upload protocol against a real upload host: one PUT or parts by size, the upload id
// against the token, the retry ladder by failure kind, progress roll-back, the stall watch,
// cancel while sending and while waiting, and the folder request after success.
class TestUploads : public QObject {
    Q_OBJECT
    TransferFixture fx;

private slots:
    void initTestCase() { QVERIFY(fx.start()); }
    void init() {
        TransferFixture::fastTiming();
        fx.service.clearFaults();
        fx.service.clearRequests();
    }
    void cleanup() { TransferFixture::settle(); }

    void sizes_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<qint64>>("parts"); // empty: one PUT of the whole file
        QTest::newRow("empty file") << qint64(0) << QList<qint64>{};
        QTest::newRow("exactly 20 MiB") << 20 * MiB << QList<qint64>{};
        QTest::newRow("one byte more") << 20 * MiB + 1 << QList<qint64>{kPart, MiB + 1};
    }
    void sizes() {
        QFETCH(qint64, size);
        QFETCH(QList<qint64>, parts);
        const QString file = fx.makeFile(u"sizes/f%1.txt"_s.arg(size), size, quint32(size));
        const auto record = TransferFixture::upload(file);
        QCOMPARE(record->state, u"SUCCEEDED"_s);
        QCOMPARE(record->pct, 100);
        QCOMPARE(fx.storedSha256(record->remotePath), TransferFixture::sha256(file));

        const QJsonArray puts = fx.requests(u"/u/"_s, u"PUT"_s);
        if (parts.isEmpty()) {
            QCOMPARE(puts.size(), 1);
            QCOMPARE(header(puts[0], "content-length"), QString::number(size));
            QCOMPARE(header(puts[0], "content-type"), u"text/plain"_s);
            // Exactly the listed headers: no session, no "Accept", no "Expect".
            QCOMPARE(headerNames(puts[0]), (QStringList{u"content-length"_s, u"content-type"_s,
                                                        u"host"_s, u"user-agent"_s}));
            QVERIFY(fx.requests(u"/u/"_s, u"POST"_s).isEmpty());
            return;
        }
        const QJsonArray posts = fx.requests(u"/u/"_s, u"POST"_s);
        QCOMPARE(posts.size(), 2);
        QVERIFY(target(posts[0]).endsWith("/init"_L1));
        QCOMPARE(TransferFixture::json(posts[0].toObject().value("body"_L1).toString())
                     .value("parts"_L1)
                     .toInt(),
                 parts.size());
        // Parts and completion use the upload id from the init answer, not the token.
        const QString token = uploadIdOf(posts[0]);
        const QString uploadId = uploadIdOf(posts[1]);
        QVERIFY(token != uploadId);
        QCOMPARE(target(posts[1]), u"/u/%1/complete"_s.arg(uploadId));
        QList<qint64> lengths;
        for (const QJsonValue& p : puts) {
            QCOMPARE(uploadIdOf(p), uploadId);
            QCOMPARE(headerNames(p),
                     (QStringList{u"content-length"_s, u"host"_s, u"user-agent"_s}));
            lengths << header(p, "content-length").toLongLong();
        }
        std::sort(lengths.begin(), lengths.end(), std::greater<>());
        QCOMPARE(lengths, parts);
    }

    // Part 2 (1 MiB) finishes long before part 1: the completion is still in part order,
    // and a part answer without "part_number" counts for the part that was sent.
    void partAnswerWithoutNumber() {
        const QString file = fx.makeFile(u"noNumber.bin"_s, 20 * MiB + 1);
        fx.service.fault(QJsonObject{{"path"_L1, "/u/"_L1},
                                     {"method"_L1, "PUT"_L1},
                                     {"action"_L1, "status"_L1},
                                     {"status"_L1, 200},
                                     {"body"_L1, R"({"etag":"feedface"})"_L1},
                                     {"contentType"_L1, "application/json"_L1}});
        const auto record = TransferFixture::upload(file);
        // The host never stored the faked part, so it refuses the completion: final.
        QCOMPARE(record->state, u"FAILED"_s);
        const QJsonArray puts = fx.requests(u"/u/"_s, u"PUT"_s);
        const QString faked = target(puts[0]).section(u'/', -1);
        const QJsonArray posts = fx.requests(u"/u/"_s, u"POST"_s);
        QCOMPARE(posts.size(), 2);
        const QJsonArray listed =
            TransferFixture::json(posts[1].toObject().value("body"_L1).toString())
                .value("parts"_L1)
                .toArray();
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed[0].toObject().value("part_number"_L1).toInt(), 1);
        QCOMPARE(listed[1].toObject().value("part_number"_L1).toInt(), 2);
        QCOMPARE(listed[faked.toInt() - 1].toObject().value("etag"_L1).toString(), u"feedface"_s);
        QCOMPARE(fx.requests(u"/api/files"_s, u"POST"_s).size(), 1);
    }

    // A refusal of one part ends its worker at once; the others finish the remaining parts,
    // then the record fails without a second attempt.
    void refusedPartIsFinal() {
        const QString file = fx.makeFile(u"refused.bin"_s, 20 * MiB + 1);
        fx.service.fault(QJsonObject{{"path"_L1, "/u/"_L1},
                                     {"method"_L1, "PUT"_L1},
                                     {"action"_L1, "status"_L1},
                                     {"status"_L1, 403}});
        const auto record = TransferFixture::upload(file);
        QCOMPARE(record->state, u"FAILED"_s);
        QCOMPARE(fx.requests(u"/u/"_s, u"PUT"_s).size(), 2);
        QCOMPARE(fx.requests(u"/api/files"_s, u"POST"_s).size(), 1);
        const QJsonArray posts = fx.requests(u"/u/"_s, u"POST"_s);
        QCOMPARE(posts.size(), 1); // init only, no completion
    }

    // Every part answering 503: 3 tries per part in each of the 5 attempts, all of them
    // continuing the one multipart upload (each later attempt asks the host which parts it
    // holds). A record that gave up by itself stays in the store, so that a later run
    // continues that upload.
    void fullLadder() {
        const QString store = fx.dir.filePath(u"support/ladder.json"_s);
        QFile::remove(store);
        Desktop::useUploadStore(store);
        const QString file = fx.makeFile(u"ladder.bin"_s, 20 * MiB + 1);
        fx.service.fault(QJsonObject{{"path"_L1, "/u/"_L1},
                                     {"method"_L1, "PUT"_L1},
                                     {"action"_L1, "status"_L1},
                                     {"status"_L1, 503},
                                     {"count"_L1, 0}});
        const auto record = TransferFixture::upload(file);
        QCOMPARE(record->state, u"FAILED"_s);
        QVERIFY(record->gaveUp);
        QCOMPARE(fx.requests(u"/api/files"_s, u"POST"_s).size(), 1);
        QCOMPARE(fx.requests(u"/u/"_s, u"POST"_s).size(), 1); // one init, never a completion
        QCOMPARE(fx.requests(u"/u/"_s, u"GET"_s).size(), 4);  // the parts held, per later attempt
        QCOMPARE(fx.requests(u"/u/"_s, u"PUT"_s).size(), 2 * 3 * 5);

        Desktop::saveUploadStore();
        QFile f(store);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonArray kept = QJsonDocument::fromJson(f.readAll())["uploads"].toArray();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0]["multipart"]["uploadId"].toString(), record->multipart->uploadId);
        Desktop::useUploadStore({});
    }

    // A completion that fails after every part was confirmed is tried again with the same
    // parts: nothing is sent twice and no new upload is begun.
    void completionRetried() {
        const QString file = fx.makeFile(u"complete-again.bin"_s, kPart + 3 * MiB);
        Desktop::uploadLimit.setForRun(8 * 1024); // the fault is in place before the parts are done
        Desktop::enqueueFiles({file}, {});
        const auto record = Desktop::transfers().last();
        QVERIFY(TransferFixture::waitFor([&] { return record->multipart.has_value(); }));
        fx.service.fault(QJsonObject{{"path"_L1, u"/u/%1/complete"_s.arg(record->multipart->uploadId)},
                                     {"method"_L1, "POST"_L1},
                                     {"action"_L1, "status"_L1},
                                     {"status"_L1, 503}});
        TransferFixture::waitEnded(record);
        QCOMPARE(record->state, u"SUCCEEDED"_s);
        QCOMPARE(fx.requests(u"/api/files"_s, u"POST"_s).size(), 1);
        QCOMPARE(fx.requests(u"/u/"_s, u"PUT"_s).size(), 2);
        QCOMPARE(fx.requests(u"/u/"_s, u"POST"_s).size(), 3); // init, completion twice
        QCOMPARE(fx.storedSha256(record->remotePath), TransferFixture::sha256(file));
    }

    // One PUT answered with a failure status: passing ones are retried with a new upload
    // address, final ones end the record at once.
    void failureKinds_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("addresses");
        QTest::newRow("500 passes") << 500 << u"SUCCEEDED"_s << 2;
        QTest::newRow("503 passes") << 503 << u"SUCCEEDED"_s << 2;
        QTest::newRow("429 passes") << 429 << u"SUCCEEDED"_s << 2;
        QTest::newRow("408 passes") << 408 << u"SUCCEEDED"_s << 2;
        QTest::newRow("404 is final") << 404 << u"FAILED"_s << 1;
        QTest::newRow("401 is final") << 401 << u"FAILED"_s << 1;
    }
    void failureKinds() {
        QFETCH(int, status);
        QFETCH(QString, state);
        QFETCH(int, addresses);
        const QString file =
            fx.makeFile(u"kinds/k%1.txt"_s.arg(status), 200 * 1024, quint32(status));
        fx.service.fault(QJsonObject{{"path"_L1, "/u/"_L1},
                                     {"method"_L1, "PUT"_L1},
                                     {"action"_L1, "status"_L1},
                                     {"status"_L1, status}});
        const auto record = TransferFixture::upload(file);
        QCOMPARE(record->state, state);
        QCOMPARE(fx.requests(u"/api/files"_s, u"POST"_s).size(), addresses);
        const QJsonArray puts = fx.requests(u"/u/"_s, u"PUT"_s);
        QCOMPARE(puts.size(), addresses);
        if (addresses == 2) {
            QVERIFY(target(puts[0]) != target(puts[1])); // each address is used once
            QCOMPARE(fx.storedSha256(record->remotePath), TransferFixture::sha256(file));
        }
    }

    // The upload host answers 2xx before it has read the body, then reads on. Nothing was
    // stored, so the answer must not count: the PUT fails and is retried by the rules. The
    // speed limit keeps the body from being handed over before the answer arrives, whatever
    // the sockets' buffers hold.
    void earlyAnswer_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("readOn"); // bytes read after the answer; 0: all of them
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("addresses");
        QTest::addColumn<int>("puts");
        QTest::newRow("whole file, once")
            << 16 * MiB << QString() << 1 << qint64(0) << u"SUCCEEDED"_s << 2 << 2;
        QTest::newRow("whole file, host stops reading")
            << 16 * MiB << QString() << 1 << MiB << u"SUCCEEDED"_s << 2 << 2;
        QTest::newRow("part, once") << kPart + 13 * MiB << uR"({"etag":"early"})"_s << 1
                                    << qint64(0) << u"SUCCEEDED"_s << 1 << 3;
        QTest::newRow("whole file, every time")
            << 16 * MiB << QString() << 0 << qint64(0) << u"FAILED"_s << 5 << 5;
    }
    void earlyAnswer() {
        QFETCH(qint64, size);
        QFETCH(QString, body);
        QFETCH(int, count);
        QFETCH(qint64, readOn);
        QFETCH(QString, state);
        QFETCH(int, addresses);
        QFETCH(int, puts);
        const QString name = u"early-%1.bin"_s.arg(QTest::currentDataTag()).replace(u' ', u'-');
        const QString file = fx.makeFile(name, size, quint32(size) + quint32(count));
        fx.service.fault(QJsonObject{{"path"_L1, "/u/"_L1},
                                     {"method"_L1, "PUT"_L1},
                                     {"action"_L1, "early"_L1},
                                     {"status"_L1, 200},
                                     {"body"_L1, body},
                                     {"contentType"_L1, "application/json"_L1},
                                     {"afterBytes"_L1, readOn},
                                     {"count"_L1, count}});
        Desktop::uploadLimit.setForRun(4096);
        const auto record = TransferFixture::upload(file, u"Early"_s);
        QCOMPARE(record->state, state);
        QCOMPARE(fx.requests(u"/api/files"_s, u"POST"_s).size(), addresses);
        QCOMPARE(fx.requests(u"/u/"_s, u"PUT"_s).size(), puts);
        if (state == "SUCCEEDED"_L1) {
            QCOMPARE(fx.storedSha256(record->remotePath), TransferFixture::sha256(file));
        } else {
            const auto listed = TransferFixture::run(Api(fx.cookie).list(u"Early/"_s));
            QVERIFY(std::none_of(listed.begin(), listed.end(),
                                 [&](const DriveItem& i) { return i.key == record->remotePath; }));
        }
    }

    // An upload host that never takes the connection: the upload client gives up after its
    // connect limit (20 s, shortened here) with a time-out, which is a passing failure, and
    // the next attempt asks for a new address. Every other limit is set far beyond the
    // test's bounds, so only the connect limit can end the first attempt in time.
    void connectLimit() {
        using namespace std::chrono_literals;
        QCOMPARE(CurlRequest::connectTimeout(), std::chrono::milliseconds(20s));
        const SilentPort silent;
        QVERIFY(silent.port() != 0);
        const QString address = u"https://127.0.0.1:%1/u/silent"_s.arg(silent.port());
        CurlRequest::setConnectTimeout(1500ms);
        const auto restore = qScopeGuard([] { CurlRequest::setConnectTimeout(20s); });
        TransferTiming timing = TransferTiming::current();
        timing.stallLimit = timing.putOpen = timing.jsonResponse = 600s;
        TransferTiming::set(timing);

        CurlRequest probe("PUT", address);
        probe.setBody(1, [](char* buffer, qint64) {
            buffer[0] = 'x';
            return qint64(1);
        });
        TransferFixture::run(probe.run(), 30s);
        QCOMPARE(probe.status(), 0);
        QCOMPARE(probe.bytesSent(), 0);
        try {
            probe.rethrowFailure();
            QFAIL("the connection attempt did not fail");
        } catch (const NetworkError& e) {
            QVERIFY2(e.isTimeout(), e.what());
            QVERIFY2(QString::fromUtf8(e.what()).contains("127.0.0.1"_L1), e.what());
        }

        const QString file = fx.makeFile(u"silent.txt"_s, 300 * 1024);
        const QJsonObject answer{{"data"_L1, QJsonObject{{"url"_L1, address}}}};
        fx.service.fault(QJsonObject{
            {"path"_L1, "/api/files"_L1},
            {"method"_L1, "POST"_L1},
            {"action"_L1, "status"_L1},
            {"status"_L1, 200},
            {"body"_L1, QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))},
            {"contentType"_L1, "application/json"_L1}});
        Desktop::enqueueFiles({file}, {});
        const auto record = Desktop::transfers().last();
        TransferFixture::waitEnded(record, 60'000);
        QCOMPARE(record->state, u"SUCCEEDED"_s);
        QCOMPARE(fx.requests(u"/api/files"_s, u"POST"_s).size(), 2);
        QCOMPARE(fx.requests(u"/u/"_s, u"PUT"_s).size(), 1); // the silent host saw nothing
        QCOMPARE(fx.storedSha256(record->remotePath), TransferFixture::sha256(file));
    }

    // The bytes of a failed part leave the progress again while its retry waits.
    void progressRollsBack() {
        TransferFixture::fastTiming(std::chrono::milliseconds(150));
        const QString file = fx.makeFile(u"rollback.bin"_s, 20 * MiB + 1);
        fx.service.fault(QJsonObject{{"path"_L1, "/u/"_L1},
                                     {"method"_L1, "PUT"_L1},
                                     {"action"_L1, "status"_L1},
                                     {"status"_L1, 503}});
        // Loopback moves a whole part between two samples; under the limit the other part
        // adds at most one 512 KiB chunk at a time, so a roll-back shows as a drop.
        Desktop::uploadLimit.setForRun(2048);
        Desktop::enqueueFiles({file}, {});
        const auto record = Desktop::transfers().last();
        qint64 last = 0, biggestDrop = 0;
        int pctBeforeDrop = 0, pctAfterDrop = 0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (last - record->sent > biggestDrop) {
                biggestDrop = last - record->sent;
                pctBeforeDrop = int(last * 100 / (20 * MiB + 1));
                pctAfterDrop = record->pct;
            }
            last = record->sent;
        });
        sampler.start(1);
        TransferFixture::waitEnded(record);
        QCOMPARE(record->state, u"SUCCEEDED"_s);
        // Only a roll-back lowers it; the other part may add a chunk between two samples.
        QVERIFY2(biggestDrop >= MiB / 2, qPrintable(u"largest drop %1"_s.arg(biggestDrop)));
        QVERIFY(pctAfterDrop < pctBeforeDrop);
        QCOMPARE(fx.requests(u"/api/files"_s, u"POST"_s).size(), 1); // retried within the attempt
    }

    // An answer that does not come is aborted by the stall watch and retried.
    void stalledRequestIsRetried() {
        TransferFixture::fastTiming(std::chrono::milliseconds(1), std::chrono::milliseconds(800));
        const QString file = fx.makeFile(u"stall.txt"_s, 100 * 1024);
        fx.service.fault(QJsonObject{{"path"_L1, "/u/"_L1},
                                     {"method"_L1, "PUT"_L1},
                                     {"action"_L1, "delay"_L1},
                                     {"delayMs"_L1, 4000}});
        const auto record = TransferFixture::upload(file);
        QCOMPARE(record->state, u"SUCCEEDED"_s);
        QCOMPARE(fx.requests(u"/api/files"_s, u"POST"_s).size(), 2);
        QCOMPARE(fx.storedSha256(record->remotePath), TransferFixture::sha256(file));
    }

    void cancelWhileSending() {
        const QString file = fx.makeFile(u"cancel-send.bin"_s, 4 * MiB);
        Desktop::uploadLimit.setForRun(256);
        Desktop::enqueueFiles({file}, u"Cancelled"_s);
        const auto record = Desktop::transfers().last();
        QVERIFY(TransferFixture::waitFor([&] { return record->pct >= 3; }, 20'000));
        Desktop::cancelAll();
        QVERIFY(Desktop::visible().isEmpty());
        QVERIFY(TransferFixture::waitFor([] { return Desktop::_runningCount() == 0; }, 5'000));
        QCOMPARE(record->state, u"RUNNING"_s); // no state change for a cancel
        QVERIFY(Desktop::visible().isEmpty());
        const auto root = TransferFixture::run(Api(fx.cookie).list(QString()));
        QVERIFY(std::none_of(root.begin(), root.end(),
                             [](const DriveItem& i) { return i.key == "Cancelled/"_L1; }));
    }

    void cancelWhileWaiting() {
        TransferFixture::fastTiming(std::chrono::milliseconds(500), std::chrono::seconds(20));
        const QString file = fx.makeFile(u"cancel-wait.txt"_s, 100 * 1024);
        // The refusal comes a while after the whole body arrived. Answered at once over a warm
        // connection, the bytes can go out and come back between two looks at the record; the
        // one-off refusal is then gone and the next attempt succeeds.
        fx.service.fault(QJsonObject{{"path"_L1, "/u/"_L1},
                                     {"method"_L1, "PUT"_L1},
                                     {"action"_L1, "status"_L1},
                                     {"status"_L1, 503},
                                     {"delayMs"_L1, 2000}});
        Desktop::enqueueFiles({file}, {});
        const auto record = Desktop::transfers().last();
        // Bytes go out, then the refusal takes them back and the retry waits. The wait's
        // timer falls due after the next look at the record, however late the loop runs.
        QVERIFY(TransferFixture::waitFor([&] { return record->sent > 0; }, 10'000));
        QVERIFY(TransferFixture::waitFor([&] { return record->sent == 0; }, 10'000));
        Desktop::cancelAll();
        QVERIFY(TransferFixture::waitFor([] { return Desktop::_runningCount() == 0; }, 5'000));
        QCOMPARE(fx.requests(u"/api/files"_s, u"POST"_s).size(), 1); // no attempt after the wait
        QCOMPARE(fx.requests(u"/u/"_s, u"PUT"_s).size(), 1);
        QVERIFY(Desktop::visible().isEmpty());
    }

    // Both uploads share the one budget and still both run at once.
    void twoUploadsUnderOneLimit() {
        // More than the one second's worth the budget may hold after an idle time.
        const QString a = fx.makeFile(u"limit/a.bin"_s, 1536 * 1024, 7);
        const QString b = fx.makeFile(u"limit/b.bin"_s, 1536 * 1024, 8);
        Desktop::uploadLimit.setForRun(1024);
        Desktop::enqueueFiles({a, b}, u"Limited"_s);
        const auto records = Desktop::visible();
        QCOMPARE(records.size(), 2);
        QVERIFY(TransferFixture::waitFor([&] {
            return records[0]->pct > 0 && records[1]->pct > 0 && records[0]->pct < 100 &&
                   records[1]->pct < 100;
        }));
        TransferFixture::waitEnded(records[0]);
        TransferFixture::waitEnded(records[1]);
        QCOMPARE(fx.storedSha256(u"Limited/a.bin"_s), TransferFixture::sha256(a));
        QCOMPARE(fx.storedSha256(u"Limited/b.bin"_s), TransferFixture::sha256(b));
    }

    void folderRequest_data() {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QStringList>("folders");
        QTest::newRow("root") << QString() << QStringList{};
        QTest::newRow("one level") << u"Docs"_s << QStringList{u"Docs/"_s};
        QTest::newRow("nested") << u"Docs/Deep"_s << QStringList{u"Docs/Deep/"_s};
    }
    void folderRequest() {
        QFETCH(QString, destination);
        QFETCH(QStringList, folders);
        const QString file = fx.makeFile(u"folder/a.txt"_s, 10);
        const auto record = TransferFixture::upload(file, destination);
        QCOMPARE(record->state, u"SUCCEEDED"_s);
        QStringList sent;
        for (const QJsonValue& r : fx.requests(u"/api/folders"_s, u"POST"_s)) {
            QVERIFY(hasHeader(r, "cookie"));
            sent << TransferFixture::json(r.toObject().value("body"_L1).toString())
                        .value("path"_L1)
                        .toString();
        }
        QCOMPARE(sent, folders);
        const QJsonArray asked = fx.requests(u"/api/files"_s, u"POST"_s);
        QCOMPARE(asked.size(), 1);
        const QJsonObject body =
            TransferFixture::json(asked[0].toObject().value("body"_L1).toString());
        QCOMPARE(body.value("key"_L1).toString(), record->remotePath);
        QCOMPARE(body.value("contentType"_L1).toString(), u"text/plain"_s);
        QCOMPARE(body.value("size"_L1).toInt(), 10);
        QVERIFY(!body.contains("owner_id"_L1));
    }

    // Finished uploads stay listed, the newest 200 of them: the 201st success drops the oldest.
    void pruning() {
        QStringList files;
        for (int i = 0; i < 201; ++i)
            files << fx.makeFile(u"prune/%1.txt"_s.arg(i), 0);
        Desktop::enqueueFiles(files, u"Pruned"_s);
        QCOMPARE(Desktop::transfers().size(), 201);
        const auto first = Desktop::transfers().at(0);
        const auto second = Desktop::transfers().at(1);
        const auto last = Desktop::transfers().last();
        QVERIFY(TransferFixture::waitFor([] { return Desktop::visible().isEmpty(); }, 60'000));
        // The last success (201 finished) dropped the oldest finished one, which is one of
        // the two started first; "Clear finished" takes the rest off the list.
        QCOMPARE(Desktop::transfers().size(), 200);
        QCOMPARE(int(Desktop::transfers().contains(first)) +
                     int(Desktop::transfers().contains(second)),
                 1);
        QVERIFY(Desktop::transfers().contains(last));
        Desktop::clearFinished();
        QVERIFY(Desktop::transfers().isEmpty());
    }

    // The process ends (the tray's quit) with two uploads running and one waiting; a new
    // start over the same store queues all three again: the running ones send only the parts
    // the host had not confirmed, and each file is stored once.
    void restartContinues() {
        const QString store = fx.dir.filePath(u"support/uploads.json"_s);
        QFile::remove(store);
        QFile::remove(store + u".journal"_s);
        Desktop::useUploadStore(store);
        Desktop::uploadLimit.setForRun(20 * 1024); // KB/s, shared: the quit falls inside the uploads
        QStringList files;
        for (int i = 0; i < 3; ++i)
            files << fx.makeFile(u"restart/r%1.bin"_s.arg(i), 4 * kPart + 5 * MiB, 30 + i);
        Desktop::enqueueFiles(files, u"Restart"_s);
        const auto records = Desktop::visible().mid(Desktop::visible().size() - 3);
        const auto confirmed = [](const std::shared_ptr<DesktopTransfer>& r) {
            return r->multipart ? r->multipart->tags.size() : 0;
        };
        QVERIFY(TransferFixture::waitFor(
            [&] { return confirmed(records[0]) >= 1 && confirmed(records[1]) >= 1; }, 120'000));
        QCOMPARE(records[2]->state, u"ENQUEUED"_s);
        Desktop::suspendAll();
        QVERIFY(TransferFixture::waitFor([] { return Desktop::_runningCount() == 0; }));
        QVERIFY(Desktop::visible().isEmpty());

        // What the store holds is all the next start knows.
        const QJsonArray kept = Desktop::_readUploadStore(store);
        QCOMPARE(kept.size(), 3);
        QHash<QString, QSet<qint64>> held; // upload id -> confirmed parts
        for (const QJsonValue& u : kept) {
            QVERIFY(!u.toObject().contains("cookie"_L1));
            const QJsonObject mp = u["multipart"].toObject();
            if (mp.isEmpty()) continue;
            for (const QJsonValue& p : mp["parts"].toArray())
                held[mp["uploadId"].toString()] << qint64(p["n"].toDouble());
        }
        QCOMPARE(held.size(), 2);
        // Parts whose body reached the host before the stop, though their answers may not
        // have come back: the host keeps such a part, and the next start takes it from there.
        QHash<QString, QSet<qint64>> reached;
        for (const QJsonValue& v : fx.requests(u"/u/"_s, u"PUT"_s))
            reached[uploadIdOf(v)] << target(v).section(u'/', 4, 4).toLongLong();

        fx.service.clearRequests();
        Desktop::uploadLimit.setForRun(0);
        Desktop::useUploadStore(store);
        QCOMPARE(Desktop::restoreUploads(), 3);
        const auto again = Desktop::visible();
        QCOMPARE(again.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(again[i]->file, files[i]);
        QCOMPARE(again[2]->state, u"ENQUEUED"_s);
        for (const auto& r : again)
            TransferFixture::waitEnded(r, 120'000);

        QCOMPARE(fx.requests(u"/api/files"_s, u"POST"_s).size(), 1); // the waiting one only
        QHash<QString, QSet<qint64>> sent;
        for (const QJsonValue& v : fx.requests(u"/u/"_s, u"PUT"_s)) {
            const qint64 n = target(v).section(u'/', 4, 4).toLongLong();
            QVERIFY2(!sent[uploadIdOf(v)].contains(n), "a part sent twice");
            sent[uploadIdOf(v)] << n;
        }
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            QVERIFY(sent.contains(it.key()));
            QVERIFY(!sent[it.key()].intersects(it.value()));
            // Each part went up once: confirmed before the stop, sent after it, or stored by
            // the host before the stop without its answer arriving (kept, not sent again).
            const QSet<qint64> kept = reached[it.key()] - it.value() - sent[it.key()];
            QCOMPARE(sent[it.key()].size() + it.value().size() + kept.size(), 5);
        }
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(again[i]->state, u"SUCCEEDED"_s);
            QCOMPARE(fx.storedSha256(u"Restart/r%1.bin"_s.arg(i)), TransferFixture::sha256(files[i]));
        }
        QCOMPARE(TransferFixture::run(Api(fx.cookie).list(u"Restart/"_s)).size(), 3);
        Desktop::useUploadStore({});
    }
};

QTEST_GUILESS_MAIN(TestUploads)
#include "test_uploads.moc"
