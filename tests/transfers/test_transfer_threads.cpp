#include "devservice.h"
#include "service/api.h"
#include "test_util.h"
#include "net/curl_client.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

// Requests that allow it run on the transfer threads: their sinks there, their signals on the
// owner's thread, never on more threads than allowed or than there are transfers, and they
// can be held, let go and destroyed from the owner's side at any moment.
class TestTransferThreads : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_service.start());
        m_service.createAccount(u"t@pelloria.test"_s, u"pw-t"_s);
        m_cookie = m_service.signIn(u"t@pelloria.test"_s);
        m_file = QByteArray(8 << 20, Qt::Uninitialized);
        QRandomGenerator gen(5);
        gen.fillRange(reinterpret_cast<quint32*>(m_file.data()), m_file.size() / 4);
        m_service.putFile(u"t@pelloria.test"_s, u"big.bin"_s, m_file);
        m_default = CurlRequest::transferThreads();
    }
    void cleanup() { CurlRequest::setTransferThreads(m_default); }

    void spread_data() {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("transfers");
        QTest::addColumn<bool>("anyThread");
        QTest::addColumn<int>("expected"); // transfer threads the sinks ran on
        QTest::newRow("off") << 0 << 3 << true << 0;
        QTest::newRow("not allowed by the request") << 3 << 3 << false << 0;
        QTest::newRow("fewer transfers than threads") << 4 << 2 << true << 2;
        QTest::newRow("more transfers than threads") << 3 << 7 << true << 3;
        QTest::newRow("count lowered") << 2 << 5 << true << 2;
    }
    void spread() {
        QFETCH(int, threads);
        QFETCH(int, transfers);
        QFETCH(bool, anyThread);
        QFETCH(int, expected);
        CurlRequest::setTransferThreads(threads);
        const QString url = downloadUrl();
        QThread* const owner = QThread::currentThread();

        std::mutex mutex;
        QSet<QThread*> sinkThreads;
        int signalsElsewhere = 0;
        std::vector<std::unique_ptr<CurlRequest>> requests;
        std::vector<std::unique_ptr<QByteArray>> bodies;
        for (int i = 0; i < transfers; ++i) {
            auto request = std::make_unique<CurlRequest>("GET", url);
            request->setAnyThread(anyThread);
            auto body = std::make_unique<QByteArray>();
            QByteArray* const into = body.get();
            request->setSink([&, into](const char* data, qint64 length) {
                {
                    const std::lock_guard lock(mutex);
                    sinkThreads.insert(QThread::currentThread());
                }
                into->append(data, length);
                return true;
            });
            const auto onOwner = [&] {
                if (QThread::currentThread() != owner) ++signalsElsewhere;
            };
            // Direct: the check runs on whichever thread emits.
            connect(request.get(), &CurlRequest::activity, this, onOwner, Qt::DirectConnection);
            connect(request.get(), &CurlRequest::finished, this, onOwner, Qt::DirectConnection);
            requests.push_back(std::move(request));
            bodies.push_back(std::move(body));
        }
        // All started before any is awaited: they run at once.
        std::vector<QCoro::Task<void>> runs;
        for (const auto& r : requests) runs.push_back(r->run());
        for (auto& run : runs) runTask(std::move(run));

        for (int i = 0; i < transfers; ++i) {
            requests[i]->rethrowFailure();
            QCOMPARE(requests[i]->status(), 200);
            QVERIFY(*bodies[i] == m_file);
        }
        QCOMPARE(signalsElsewhere, 0);
        if (expected == 0) {
            QCOMPARE(sinkThreads, QSet<QThread*>{owner});
        } else {
            QVERIFY(!sinkThreads.contains(owner));
            QCOMPARE(int(sinkThreads.size()), expected);
        }
    }

    // A receive gate that says no until another thread has made room, as a file writer does:
    // the transfer pauses and goes on from where it stopped, with every byte once.
    void heldAndLetGoFromAnotherThread_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("owner's loop") << 0;
        QTest::newRow("transfer thread") << 2;
    }
    void heldAndLetGoFromAnotherThread() {
        QFETCH(int, threads);
        CurlRequest::setTransferThreads(threads);
        CurlRequest request("GET", downloadUrl());
        request.setAnyThread(true);
        std::atomic<qint64> room = 256 * 1024;
        std::atomic<int> holds = 0;
        QByteArray body;
        request.setReceiveGate([&](qint64 length) {
            if (room >= length) return true;
            ++holds;
            return false;
        });
        request.setSink([&](const char* data, qint64 length) {
            room -= length;
            body.append(data, length);
            return true;
        });
        std::atomic<bool> done = false;
        std::thread writer([&] {
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (room < 256 * 1024) {
                    room = 256 * 1024;
                    request.resumeReceive();
                }
            }
        });
        runTask(request.run());
        done = true;
        writer.join();
        request.rethrowFailure();
        QVERIFY(holds > 0);
        QVERIFY(body == m_file);
    }

    // Destroyed by its owner while its loop is inside the sink: the loop lets go first, and
    // nothing of the request is touched afterwards.
    void destroyedWhileReceiving() {
        CurlRequest::setTransferThreads(2);
        auto request = std::make_unique<CurlRequest>("GET", downloadUrl());
        request->setAnyThread(true);
        auto gone = std::make_shared<std::atomic<bool>>(false);
        auto lateCalls = std::make_shared<std::atomic<int>>(0);
        auto received = std::make_shared<std::atomic<qint64>>(0);
        request->setSink([gone, lateCalls, received](const char*, qint64 length) {
            if (*gone) ++*lateCalls;
            *received += length;
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // slow enough to be caught in
            return true;
        });
        QCoro::Task<void> running = request->run();
        QVERIFY(waitUntil([&] { return *received > 0; }, 10'000));
        request.reset();
        *gone = true;
        QTest::qWait(100);
        QCOMPARE(lateCalls->load(), 0);
        Q_UNUSED(running);
    }

private:
    QString downloadUrl() { return runTask(Api(m_cookie).downloadUrl(u"big.bin"_s)); }

    DevService m_service;
    QString m_cookie;
    QByteArray m_file;
    int m_default = 0;
};

QTEST_GUILESS_MAIN(TestTransferThreads)
#include "test_transfer_threads.moc"
