#include "transfer_fixture.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kPart = 19 * 1024 * 1024;
} // namespace

// Many uploads through a service that answers with random passing failures, dropped
// connections, stalls, a host that stops reading mid-body and one refusal: every file must
// end stored byte for byte or FAILED by the rules, and nothing may be stored twice. The
// same holds under the speed limit and when everything is cancelled half-way.
class TestFaultSoak : public QObject {
    Q_OBJECT
    TransferFixture fx;

private slots:
    void initTestCase() { QVERIFY(fx.start()); }
    void cleanup() {
        fx.service.clearFaults();
        TransferFixture::settle();
    }

    void randomFaults() {
        TransferFixture::fastTiming(std::chrono::milliseconds(1), std::chrono::milliseconds(600));
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("fault order seed %u", seed);
        QRandomGenerator rng(seed);

        const auto fault = [](const char* path, const char* method, const char* action, int status,
                              int count) {
            QJsonObject f{{"path"_L1, QLatin1StringView(path)},
                          {"method"_L1, QLatin1StringView(method)},
                          {"action"_L1, QLatin1StringView(action)},
                          {"count"_L1, count}};
            if (QLatin1StringView(action) == "status"_L1) f.insert("status"_L1, status);
            // The answer's body stops for longer than the stall limit, then the connection closes.
            if (QLatin1StringView(action) == "stall"_L1) f.insert("delayMs"_L1, 2000);
            // The host stops reading after 512 KiB of the body and never answers.
            if (QLatin1StringView(action) == "hang"_L1) {
                f.insert("afterBytes"_L1, 512 * 1024);
                f.insert("delayMs"_L1, 3000);
            }
            return f;
        };
        QList<QJsonObject> faults{
            // Passing failures, seventeen in all.
            fault("/u/", "PUT", "status", 503, 3),
            fault("/u/", "PUT", "status", 500, 2),
            fault("/u/", "PUT", "status", 429, 1),
            fault("/u/", "PUT", "drop", 0, 3),
            fault("/u/", "PUT", "stall", 0, 1),
            fault("/u/", "PUT", "hang", 0, 1),
            fault("/u/", "POST", "status", 502, 1),
            fault("/api/files", "POST", "status", 503, 2),
            fault("/api/files", "POST", "status", 500, 3),
            fault("/u/", "PUT", "status", 403, 1), // the one final refusal
        };
        std::shuffle(faults.begin(), faults.end(), rng);
        for (const QJsonObject& f : faults)
            fx.service.fault(f);

        const QList<qint64> sizes{0,
                                  1,
                                  4096,
                                  300 * 1024,
                                  2500 * 1024,
                                  20 * 1024 * 1024 + 3000,
                                  22 * 1024 * 1024,
                                  2 * kPart + 5000}; // three parts
        QStringList files;
        for (int i = 0; i < 14; ++i) {
            const qint64 size = sizes[i % sizes.size()];
            files << fx.makeFile(u"soak/f%1.bin"_s.arg(i), size, quint32(1000 + i));
        }
        Desktop::enqueueFiles(files, u"Soak"_s);
        const auto records = Desktop::visible();
        QCOMPARE(records.size(), files.size());
        QVERIFY(TransferFixture::waitFor(
            [&] {
                return std::all_of(records.begin(), records.end(), [](const auto& r) {
                    return r->finished || r->state == "FAILED"_L1;
                });
            },
            120'000));
        fx.service.clearFaults();

        QStringList stored;
        int failedEarly = 0;
        for (int i = 0; i < records.size(); ++i) {
            const auto& r = records[i];
            if (r->state == "FAILED"_L1) {
                // Passing failures fail a file only once its attempts ran out; before that
                // only a refusal can, and one was injected.
                if (!r->gaveUp) ++failedEarly;
                continue;
            }
            QCOMPARE(r->state, u"SUCCEEDED"_s);
            QCOMPARE(fx.storedSha256(r->remotePath), TransferFixture::sha256(files[i]));
            stored << r->remotePath;
        }
        QVERIFY2(failedEarly <= 1, qPrintable(u"seed %1"_s.arg(seed)));
        // Seventeen passing failures can exhaust at most three files' ladders.
        QVERIFY2(stored.size() >= records.size() - 4, qPrintable(u"seed %1"_s.arg(seed)));

        // Nothing stored twice or under another name. A file may be stored although its
        // record failed (the host kept it, its answer was lost, the retries failed): then
        // it must still be byte-identical.
        QStringList listed;
        for (const DriveItem& item : TransferFixture::run(Api(fx.cookie).list(u"Soak/"_s)))
            listed << item.key;
        for (const QString& key : std::as_const(listed)) {
            const qsizetype i = std::find_if(records.begin(), records.end(),
                                             [&](const auto& r) { return r->remotePath == key; }) -
                                records.begin();
            QVERIFY2(i < records.size(), qPrintable(key));
            if (!stored.contains(key))
                QCOMPARE(fx.storedSha256(key), TransferFixture::sha256(files[i]));
        }
        for (const QString& key : std::as_const(stored))
            QVERIFY2(listed.contains(key), qPrintable(key));
    }

    // Multipart files under the speed limit while the host hangs, refuses and drops; then
    // everything is cancelled half-way. Cancelled uploads end at once and leave no trace but
    // whole files; the same files sent again all arrive intact.
    void limitAndCancelUnderFaults() {
        TransferFixture::fastTiming(std::chrono::milliseconds(1), std::chrono::milliseconds(600));
        Desktop::uploadLimit.setForRun(16 * 1024);
        const auto faults = [&] {
            fx.service.clearFaults();
            fx.service.fault(QJsonObject{{"path"_L1, "/u/"_L1},
                                         {"method"_L1, "PUT"_L1},
                                         {"action"_L1, "hang"_L1},
                                         {"afterBytes"_L1, 1024 * 1024},
                                         {"delayMs"_L1, 3000},
                                         {"count"_L1, 2}});
            fx.service.fault(QJsonObject{{"path"_L1, "/u/"_L1},
                                         {"method"_L1, "PUT"_L1},
                                         {"action"_L1, "status"_L1},
                                         {"status"_L1, 503},
                                         {"count"_L1, 2}});
            fx.service.fault(QJsonObject{{"path"_L1, "/u/"_L1},
                                         {"method"_L1, "PUT"_L1},
                                         {"action"_L1, "drop"_L1},
                                         {"count"_L1, 1}});
        };
        faults();
        QStringList files;
        for (int i = 0; i < 3; ++i)
            files << fx.makeFile(u"limited/big%1.bin"_s.arg(i), 2 * kPart + 1000 * (i + 1),
                                 quint32(2000 + i));
        for (int i = 0; i < 3; ++i)
            files << fx.makeFile(u"limited/small%1.bin"_s.arg(i), 100'000 * (i + 1),
                                 quint32(3000 + i));

        Desktop::enqueueFiles(files, u"Limited"_s);
        auto records = Desktop::visible();
        QCOMPARE(records.size(), files.size());
        const auto sent = [&] {
            qint64 sum = 0;
            for (const auto& r : records)
                sum += r->sent;
            return sum;
        };
        QVERIFY(TransferFixture::waitFor([&] { return sent() > 24 * 1024 * 1024; }, 60'000));
        Desktop::cancelAll();
        QVERIFY(TransferFixture::waitFor([] { return Desktop::_runningCount() == 0; }, 10'000));
        for (const auto& r : records)
            QVERIFY2(r->state != "FAILED"_L1, qPrintable(r->name)); // a cancel is no failure
        // Whatever got stored before the cancel is whole.
        const auto checkListed = [&] {
            for (const DriveItem& item : TransferFixture::run(Api(fx.cookie).list(u"Limited/"_s))) {
                const qsizetype i =
                    std::find_if(records.begin(), records.end(),
                                 [&](const auto& r) { return r->remotePath == item.key; }) -
                    records.begin();
                QVERIFY2(i < records.size(), qPrintable(item.key));
                QCOMPARE(fx.storedSha256(item.key), TransferFixture::sha256(files[i]));
            }
        };
        checkListed();
        if (QTest::currentTestFailed()) return;

        faults();
        Desktop::enqueueFiles(files, u"Limited"_s);
        records = Desktop::visible();
        QCOMPARE(records.size(), files.size());
        QVERIFY(TransferFixture::waitFor(
            [&] {
                return std::all_of(records.begin(), records.end(), [](const auto& r) {
                    return r->finished || r->state == "FAILED"_L1;
                });
            },
            180'000));
        fx.service.clearFaults();
        Desktop::uploadLimit.setForRun(0);
        for (int i = 0; i < records.size(); ++i) {
            QCOMPARE(records[i]->state, u"SUCCEEDED"_s);
            QCOMPARE(fx.storedSha256(records[i]->remotePath), TransferFixture::sha256(files[i]));
        }
        checkListed();
        QCOMPARE(TransferFixture::run(Api(fx.cookie).list(u"Limited/"_s)).size(), files.size());
    }
};

QTEST_GUILESS_MAIN(TestFaultSoak)
#include "test_fault_soak.moc"
