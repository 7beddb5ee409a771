#include "devservice.h"
#include "service/api.h"
#include "test_util.h"
#include "transfers/media_relay.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

using namespace Qt::StringLiterals;

// The loopback relay that carries media from the service to the player: what a player
// asks of the local address is what the https source holds, the address works only while
// its lease lives, and a player that stops reading holds the transfer from the service.
class TestMediaRelay : public QObject {
    Q_OBJECT
    DevService m_service;
    const QString m_email = u"relay@pelloria.test"_s;
    Api m_api;
    QNetworkAccessManager m_net;
    QByteArray m_bytes;

    QString address(const QString& key) { return runTask(m_api.downloadUrl(key)); }

    // GET of the local address, waited for to its end.
    QNetworkReply* get(const QUrl& url, const QByteArray& range = {}, bool head = false) {
        QNetworkRequest request(url);
        if (!range.isEmpty()) request.setRawHeader("Range", range);
        QNetworkReply* reply = head ? m_net.head(request) : m_net.get(request);
        reply->setParent(this);
        waitUntil([reply] { return reply->isFinished(); }, 20'000);
        return reply;
    }
    static int statusOf(QNetworkReply* r) {
        return r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_service.start());
        m_service.createAccount(m_email, u"pw-123456"_s);
        m_api = Api(m_service.signIn(m_email));
        // Several receive buffers long, every byte telling where it is.
        for (int i = 0; i < 300'000; ++i) m_bytes.append(char((i * 7 + i / 251) & 0xff));
        m_service.putFile(m_email, u"clip.mp4"_s, m_bytes);
    }

    void ranges_data() {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("length");
        QTest::newRow("whole") << QByteArray() << 200 << qint64(0) << qint64(300'000);
        QTest::newRow("closed") << QByteArray("bytes=100-199") << 206 << qint64(100) << qint64(100);
        QTest::newRow("to the end")
            << QByteArray("bytes=70000-") << 206 << qint64(70'000) << qint64(230'000);
        QTest::newRow("last byte")
            << QByteArray("bytes=299999-") << 206 << qint64(299'999) << qint64(1);
        QTest::newRow("past the end") << QByteArray("bytes=300000-") << 416 << qint64(0) << qint64(0);
    }
    void ranges() {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(qint64, from);
        QFETCH(qint64, length);
        const MediaLease lease{QUrl(address(u"clip.mp4"_s))};
        QCOMPARE(lease.localUrl().scheme(), u"http"_s);
        QCOMPARE(lease.localUrl().host(), u"127.0.0.1"_s);
        QNetworkReply* reply = get(lease.localUrl(), range);
        QCOMPARE(statusOf(reply), status);
        if (status >= 400) return;
        QCOMPARE(reply->readAll(), m_bytes.mid(from, length));
        QNetworkReply* head = get(lease.localUrl(), {}, true);
        QCOMPARE(statusOf(head), 200);
        QCOMPARE(head->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 300'000);
    }

    void refusals() {
        // Only https sources are lent.
        QVERIFY(MediaLease(QUrl(u"http://127.0.0.1/clip.mp4"_s)).localUrl().isEmpty());
        QVERIFY(MediaLease(QUrl(u"file:///etc/passwd"_s)).localUrl().isEmpty());
        QVERIFY(MediaLease(QUrl(u"https://user@127.0.0.1/clip.mp4"_s)).localUrl().isEmpty());

        QUrl gone;
        {
            const MediaLease lease{QUrl(address(u"clip.mp4"_s))};
            gone = lease.localUrl();
            QCOMPARE(statusOf(get(gone, "bytes=0-9")), 206);
            // Another path on the same port is not an address.
            QUrl guessed = gone;
            guessed.setPath(gone.path().chopped(1) + (gone.path().endsWith(u'0') ? u'1' : u'0'));
            QCOMPARE(statusOf(get(guessed)), 404);
        }
        QCOMPARE(statusOf(get(gone)), 404); // the lease ended

        // The source's own refusal reaches the player.
        QUrl tampered(address(u"clip.mp4"_s));
        tampered.setQuery(tampered.query() + u"x"_s);
        const MediaLease refused{tampered};
        QCOMPARE(statusOf(get(refused.localUrl())), 403);
    }

    // A player that stops reading stops the transfer from the service: what the relay took
    // is bounded by the sockets' buffers, not by the file. Ending the lease ends the read.
    void backpressure() {
        constexpr qint64 kHuge = qint64(1) << 30;
        m_service.admin("PUT",
                        u"/__test/files?email=%1&key=huge.mkv&padTo=%2"_s.arg(Api::_query(m_email))
                            .arg(kHuge),
                        QByteArray(4096, 'v'), "application/octet-stream");
        auto lease = std::make_unique<MediaLease>(QUrl(address(u"huge.mkv"_s)));
        QNetworkRequest request(lease->localUrl());
        QNetworkReply* reply = m_net.get(request);
        reply->setParent(this);
        reply->setReadBufferSize(64 * 1024);
        const qint64 before = media_relay::bytesFetched();
        qint64 read = 0;
        QVERIFY(waitUntil([&] {
            read += reply->readAll().size();
            return read >= 1024 * 1024;
        }));
        // Not reading for a while.
        QTest::qWait(1500);
        const qint64 held = media_relay::bytesFetched() - before;
        qInfo("relay took %lld KiB for the %lld KiB read, then held", held / 1024, read / 1024);
        QVERIFY2(held < 48 * 1024 * 1024, QByteArray::number(held));
        QTest::qWait(500);
        QVERIFY(media_relay::bytesFetched() - before - held < 1024 * 1024);
        // Reading again moves on.
        QVERIFY(waitUntil([&] {
            read += reply->readAll().size();
            return read >= held + 4 * 1024 * 1024;
        }));
        lease.reset();
        QVERIFY(waitUntil([&] {
            reply->readAll();
            return reply->isFinished();
        }));
        QVERIFY(reply->error() != QNetworkReply::NoError);
    }
};

QTEST_MAIN(TestMediaRelay)
#include "test_media_relay.moc"
