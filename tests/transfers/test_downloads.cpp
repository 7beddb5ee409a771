#include "transfer_fixture.h"
#include "file_writer.h"

using namespace Qt::StringLiterals;

namespace {

// A message area that remembers what it was asked to show.
class FakeArea : public MessageArea {
public:
    QStringList shown;
    int hides = 0;
    int transfersShown = 0;
    std::function<void()> lastAction;
    void hideCurrent() override { ++hides; }
    void showPersistent(const QString& text, const QString& actionLabel,
                        std::function<void()> action) override {
        shown << text + u" | "_s + actionLabel;
        lastAction = std::move(action);
    }
    void showTransfers() override { ++transfersShown; }
};

bool ended(const DownloadTask& t) {
    return t.state != DownloadState::Waiting && t.state != DownloadState::Running;
}

} // namespace

// The download manager against real download addresses: free names while several run,
// ".part" files, the cut-off check, cancel while the connection is quiet, retry with a new
// address, refusals, and the messages of the screen that started a download.
class TestDownloads : public QObject {
    Q_OBJECT
    TransferFixture fx;
    int addressCalls = 0;

    // Starts a download of `key` and returns its task; counts the address requests.
    std::shared_ptr<DownloadTask> start(const QString& key, const QString& name,
                                        UiContext context = {}) {
        const QString cookie = fx.cookie;
        Downloads::start(std::move(context), name, [this, cookie, key]() -> QCoro::Task<QString> {
            ++addressCalls;
            const Api api(cookie);
            co_return co_await api.downloadUrl(key);
        });
        return Downloads::list().value().first();
    }

    QString folder() const { return Downloads::folder(); }
    QStringList partFiles() const { return QDir(folder()).entryList({u"*.part"_s}, QDir::Files); }

private slots:
    void initTestCase() {
        QVERIFY(fx.start());

        fx.service.putFile(u"u@pelloria.test"_s, u"Docs/report.pdf"_s,
                           QByteArray(3 * 1024 * 1024 + 17, 'r'));
        fx.service.putFile(u"u@pelloria.test"_s, u"big.bin"_s, QByteArray(4 * 1024 * 1024, 'b'));
    }
    void init() {
        // Retries at once; the tests of stalls shorten the stall limit further.
        TransferFixture::fastTiming(std::chrono::milliseconds(1), std::chrono::seconds(20));
        fx.service.clearFaults();
        QDir(folder()).removeRecursively();
        addressCalls = 0;
        Downloads::clearFinished();
    }

    // Three downloads of one name started together must not share a ".part" file.
    void sameNameTogether() {
        FakeArea area;
        const auto a = start(u"Docs/report.pdf"_s, u"report.pdf"_s, [&area] { return &area; });
        const auto b = start(u"Docs/report.pdf"_s, u"report.pdf"_s);
        const auto c = start(u"Docs/report.pdf"_s, u"report.pdf"_s);
        QCOMPARE(Downloads::list().value().size(), 3);
        QCOMPARE(Downloads::list().value().first(), c); // newest first
        QVERIFY(TransferFixture::waitFor([&] { return ended(*a) && ended(*b) && ended(*c); }));
        QStringList names;
        for (const auto& t : {a, b, c}) {
            QCOMPARE(t->state, DownloadState::Done);
            QCOMPARE(t->received, 3 * 1024 * 1024 + 17);
            QCOMPARE(t->total, t->received);
            QCOMPARE(QFileInfo(*t->path).size(), t->total);
            names << QFileInfo(*t->path).fileName();
        }
        names.sort();
        QCOMPARE(names, (QStringList{u"report (1).pdf"_s, u"report (2).pdf"_s, u"report.pdf"_s}));
        QVERIFY(partFiles().isEmpty());

        // The address authorises itself: the request carries no session and nothing else.
        for (const QJsonValue& r : fx.service.requests(u"/dl/"_s)) {
            QStringList names = r.toObject().value("headers"_L1).toObject().keys();
            names.sort();
            QCOMPARE(names, (QStringList{u"accept-encoding"_s, u"host"_s, u"user-agent"_s}));
        }

        // Saved under the name it got on disk, which is the one shown from then on.
        QCOMPARE(a->name, QFileInfo(*a->path).fileName());
        QCOMPARE(area.shown, (QStringList{u"Downloading report.pdf | View"_s,
                                          u"Saved "_s + a->name + u" | Show in folder"_s}));
        QCOMPARE(area.hides, 2);

        // Lists: finished tasks can go, one by one or all at once.
        Downloads::remove(b);
        QCOMPARE(Downloads::list().value(), (DownloadList{c, a}));
        Downloads::clearFinished();
        QVERIFY(Downloads::list().value().isEmpty());
    }

    // A file that takes the download's name while it runs is kept, and so is the download.
    void nameTakenWhileRunning() {
        fx.service.fault(QJsonObject{{"path"_L1, "/dl/"_L1}, {"action"_L1, "delay"_L1}, {"delayMs"_L1, 1500}});
        fx.service.clearRequests();
        const auto t = start(u"Docs/report.pdf"_s, u"report.pdf"_s);
        QVERIFY(TransferFixture::waitFor([&] { return !fx.service.requests(u"/dl/"_s).isEmpty(); }));
        QFile other(QDir(folder()).filePath(u"report.pdf"_s));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("mine");
        other.close();
        QVERIFY(TransferFixture::waitFor([&] { return ended(*t); }));
        QCOMPARE(t->state, DownloadState::Done);
        QCOMPARE(QFileInfo(*t->path).fileName(), u"report (1).pdf"_s);
        QCOMPARE(QFileInfo(*t->path).size(), 3 * 1024 * 1024 + 17);
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("mine"));
        QVERIFY(partFiles().isEmpty());
    }

    // Downloads are not queued: eight to one host all move at once, even while every one
    // of them is slow.
    void eightAtOnce() {
        fx.service.fault(QJsonObject{{"path"_L1, "/dl/"_L1},
                                     {"action"_L1, "stall"_L1},
                                     {"afterBytes"_L1, 256 * 1024},
                                     {"delayMs"_L1, 15'000},
                                     {"count"_L1, 8}});
        QList<std::shared_ptr<DownloadTask>> tasks;
        for (int i = 0; i < 8; ++i)
            tasks << start(u"big.bin"_s, u"eight.bin"_s);
        QVERIFY(TransferFixture::waitFor([&] {
            return std::all_of(tasks.begin(), tasks.end(),
                               [](const auto& t) { return t->received > 0; });
        }));
        for (const auto& t : tasks) {
            QCOMPARE(t->state, DownloadState::Running);
            Downloads::cancel(t);
        }
        QVERIFY(TransferFixture::waitFor([&] {
            return std::all_of(tasks.begin(), tasks.end(), [](const auto& t) { return ended(*t); });
        }));
        QVERIFY(partFiles().isEmpty());
    }

    void refusals_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("status"); // injected on /dl/, 0 for none
        QTest::addColumn<QString>("error");
        QTest::newRow("address refused") << u"missing.bin"_s << 0 << QString();
        QTest::newRow("download refused") << u"big.bin"_s << 500 << u"Download failed (500)"_s;
    }
    void refusals() {
        QFETCH(QString, key);
        QFETCH(int, status);
        QFETCH(QString, error);
        if (status) {
            fx.service.fault(QJsonObject{{"path"_L1, "/dl/"_L1},
                                         {"action"_L1, "status"_L1},
                                         {"status"_L1, status},
                                         {"body"_L1, "no"_L1},
                                         {"contentType"_L1, "text/plain"_L1}});
        }
        const auto t = start(key, key);
        QVERIFY(TransferFixture::waitFor([&] { return ended(*t); }));
        QCOMPARE(t->state, DownloadState::Failed);
        QVERIFY(t->error && !t->error->isEmpty());
        if (!error.isEmpty()) QCOMPARE(*t->error, error);
        QVERIFY(!QFileInfo::exists(QDir(folder()).filePath(key)));
        QVERIFY(partFiles().isEmpty());
    }

    // A body that breaks off, or a connection that goes quiet with its socket open, is
    // tried again at once from where it stopped, with a range guarded by If-Range; the user
    // sees one download that finishes.
    void recoversByItself_data() {
        QTest::addColumn<int>("quietMs"); // how long the service holds the connection silent
        QTest::newRow("cut off") << 10;
        QTest::newRow("black-holed") << 20'000;
    }
    void recoversByItself() {
        QFETCH(int, quietMs);
        TransferFixture::fastTiming(std::chrono::milliseconds(1), std::chrono::milliseconds(600));
        fx.service.fault(QJsonObject{{"path"_L1, "/dl/"_L1},
                                     {"action"_L1, "stall"_L1},
                                     {"afterBytes"_L1, 1024 * 1024},
                                     {"delayMs"_L1, quietMs}});
        fx.service.clearRequests();
        const auto t = start(u"big.bin"_s, u"big.bin"_s);
        QVERIFY(TransferFixture::waitFor([&] { return ended(*t); }));
        QCOMPARE(t->state, DownloadState::Done);
        QCOMPARE(addressCalls, 1);
        QFile saved(*t->path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray(4 * 1024 * 1024, 'b'));
        QVERIFY(partFiles().isEmpty());
        const QJsonArray gets = fx.requests(u"/dl/"_s, u"GET"_s);
        QCOMPARE(gets.size(), 2);
        QVERIFY(gets[0]["headers"]["range"].isUndefined());
        const QString range = gets[1]["headers"]["range"].toString();
        QVERIFY2(range.startsWith(u"bytes="_s) && range.mid(6).chopped(1).toLongLong() >= 1024 * 1024,
                 qPrintable(range));
        QVERIFY(!gets[1]["headers"]["if-range"].toString().isEmpty());
    }

    // When every further try brings nothing, the task fails after a few, keeping its ".part":
    // "Try again" asks a new address and continues with a range to the complete file;
    // "Remove from list" deletes it.
    void givesUp_data() {
        QTest::addColumn<int>("quietMs");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("retry");
        QTest::newRow("cut off, try again") << 10 << u"Download was cut off"_s << true;
        QTest::newRow("cut off, remove from list") << 10 << u"Download was cut off"_s << false;
        QTest::newRow("stalled, try again") << 20'000 << u"Download stalled"_s << true;
    }
    void givesUp() {
        QFETCH(int, quietMs);
        QFETCH(QString, error);
        QFETCH(bool, retry);
        TransferFixture::fastTiming(std::chrono::milliseconds(1), std::chrono::milliseconds(600));
        fx.service.fault(QJsonObject{{"path"_L1, "/dl/"_L1},
                                     {"action"_L1, "stall"_L1},
                                     {"afterBytes"_L1, 1024 * 1024},
                                     {"delayMs"_L1, quietMs}});
        // Every later answer sends its headers and not one byte of the body.
        fx.service.fault(QJsonObject{{"path"_L1, "/dl/"_L1},
                                     {"action"_L1, "stall"_L1},
                                     {"afterBytes"_L1, 0},
                                     {"delayMs"_L1, quietMs},
                                     {"count"_L1, 0}});
        fx.service.clearRequests();
        const auto t = start(u"big.bin"_s, u"big.bin"_s);
        QVERIFY(TransferFixture::waitFor([&] { return ended(*t); }, 60'000));
        QCOMPARE(t->state, DownloadState::Failed);
        QCOMPARE(t->error.value_or(QString()), error);
        QVERIFY(t->networkFailure);
        QCOMPARE(fx.requests(u"/dl/"_s, u"GET"_s).size(), 6); // the first and five fruitless
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{u"big.bin.part"_s});
        const qint64 held = QFileInfo(QDir(folder()).filePath(u"big.bin.part"_s)).size();
        QVERIFY(held > 0 && held < 4 * 1024 * 1024);

        fx.service.clearFaults();
        if (!retry) {
            Downloads::remove(t);
            QVERIFY(QDir(folder()).entryList(QDir::Files).isEmpty());
            return;
        }
        fx.service.clearRequests();
        Downloads::retry(t);
        QVERIFY(TransferFixture::waitFor([&] { return ended(*t); }));
        QCOMPARE(t->state, DownloadState::Done);
        QCOMPARE(addressCalls, 2);
        QCOMPARE(*t->path, QDir(folder()).filePath(u"big.bin"_s));
        QFile saved(*t->path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray(4 * 1024 * 1024, 'b'));
        QVERIFY(partFiles().isEmpty());
        const QJsonArray gets = fx.requests(u"/dl/"_s, u"GET"_s);
        QCOMPARE(gets.size(), 1);
        QCOMPARE(gets[0]["headers"]["range"].toString(), u"bytes=%1-"_s.arg(held));
    }

    // A disk slower than the network holds the transfer back instead of filling memory:
    // the writer never holds more than its two buffers, and a pause for the disk, however
    // long, is no stall (each write here takes longer than the stall limit).
    void slowDisk() {
        TransferFixture::fastTiming(std::chrono::milliseconds(1), std::chrono::milliseconds(600));
        BackgroundFileWriter::resetPeakQueued();
        BackgroundFileWriter::setWriteDelay(std::chrono::milliseconds(700));
        fx.service.clearRequests();
        const auto t = start(u"big.bin"_s, u"slow.bin"_s);
        const bool finished = TransferFixture::waitFor([&] { return ended(*t); }, 30'000);
        BackgroundFileWriter::setWriteDelay(std::chrono::milliseconds(0));
        QVERIFY(finished);
        QCOMPARE(t->state, DownloadState::Done);
        QCOMPARE(fx.requests(u"/dl/"_s, u"GET"_s).size(), 1);
        QFile saved(*t->path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray(4 * 1024 * 1024, 'b'));
        QVERIFY2(BackgroundFileWriter::peakQueued() <= 2 * 1024 * 1024,
                 qPrintable(QString::number(BackgroundFileWriter::peakQueued())));
    }

    // The list outlives the process: a new run over the same store lists the finished
    // download and continues the cut-off one from its ".part" with a fresh address.
    void listSurvivesRestart() {
        const QString store = fx.dir.filePath(u"support/downloads.json"_s);
        QFile::remove(store);
        Downloads::useStore(store);
        const QString cookie = fx.cookie;
        const auto source = [this, cookie](QString key) -> AddressSource {
            return [this, cookie, key]() -> QCoro::Task<QString> {
                ++addressCalls;
                co_return co_await Api(cookie).downloadUrl(key);
            };
        };
        Downloads::start({}, u"report.pdf"_s, source(u"Docs/report.pdf"_s),
                         QJsonObject{{"key"_L1, "Docs/report.pdf"_L1}});
        const auto done = Downloads::list().value().first();
        QVERIFY(TransferFixture::waitFor([&] { return ended(*done); }));
        fx.service.fault(QJsonObject{{"path"_L1, "/dl/"_L1},
                                     {"action"_L1, "stall"_L1},
                                     {"afterBytes"_L1, 1024 * 1024},
                                     {"delayMs"_L1, 10}});
        fx.service.fault(QJsonObject{{"path"_L1, "/dl/"_L1},
                                     {"action"_L1, "stall"_L1},
                                     {"afterBytes"_L1, 0},
                                     {"delayMs"_L1, 10},
                                     {"count"_L1, 0}});
        Downloads::start({}, u"big.bin"_s, source(u"big.bin"_s), QJsonObject{{"key"_L1, "big.bin"_L1}});
        const auto cut = Downloads::list().value().first();
        QVERIFY(TransferFixture::waitFor([&] { return ended(*cut); }));
        QCOMPARE(cut->state, DownloadState::Failed);
        fx.service.clearFaults();
        QVERIFY(TransferFixture::waitFor([&] { return QFileInfo(store).size() > 0; }, 5'000));
        Downloads::save();

        // The next run.
        Downloads::list().publish({});
        Downloads::useStore(store);
        QCOMPARE(Downloads::stored().size(), 2);
        QFile kept(store);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QByteArray text = kept.readAll();
        QVERIFY(!text.contains("session_token") && !text.contains("sig="));
        QStringList asked;
        Downloads::restore([&](const QJsonObject& s) {
            asked << s.value("key"_L1).toString();
            return source(s.value("key"_L1).toString());
        });
        QCOMPARE(asked, QStringList{u"big.bin"_s});
        const DownloadList restored = Downloads::list().value();
        QCOMPARE(restored.size(), 2);
        QCOMPARE(restored[1]->state, DownloadState::Done);
        QCOMPARE(*restored[1]->path, *done->path);
        QVERIFY(TransferFixture::waitFor([&] { return ended(*restored[0]); }));
        QCOMPARE(restored[0]->state, DownloadState::Done);
        QFile saved(*restored[0]->path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray(4 * 1024 * 1024, 'b'));
        QVERIFY(partFiles().isEmpty());
        Downloads::useStore({});
    }

    // Cancel is obeyed while the connection is quiet; a retry asks for a new address and
    // shows no messages.
    void cancelThenRetry() {
        fx.service.fault(QJsonObject{{"path"_L1, "/dl/"_L1},
                                     {"action"_L1, "stall"_L1},
                                     {"afterBytes"_L1, 512 * 1024},
                                     {"delayMs"_L1, 15'000}});
        FakeArea area;
        const auto t = start(u"big.bin"_s, u"big.bin"_s, [&area] { return &area; });
        QVERIFY(TransferFixture::waitFor([&] { return t->received > 0; }));
        QCOMPARE(partFiles(), QStringList{u"big.bin.part"_s});
        Downloads::cancel(t);
        QVERIFY(TransferFixture::waitFor([&] { return ended(*t); }, 5'000));
        QCOMPARE(t->state, DownloadState::Cancelled);
        QVERIFY(partFiles().isEmpty());
        QCOMPARE(addressCalls, 1);

        Downloads::retry(t);
        QVERIFY(TransferFixture::waitFor([&] { return ended(*t); }));
        QCOMPARE(t->state, DownloadState::Done);
        QCOMPARE(addressCalls, 2);
        QCOMPARE(QFileInfo(*t->path).fileName(), u"big.bin"_s);
        QCOMPARE(area.shown.size(), 1); // only the starting message of the first run
    }

    // Without a length, whatever arrives is kept and no fraction is known.
    void unknownLength() {
        fx.service.fault(QJsonObject{{"path"_L1, "/dl/"_L1},
                                     {"action"_L1, "status"_L1},
                                     {"status"_L1, 200},
                                     {"body"_L1, "hello"_L1}});
        const auto t = start(u"big.bin"_s, u"hello.txt"_s);
        QVERIFY(TransferFixture::waitFor([&] { return ended(*t); }));
        QCOMPARE(t->state, DownloadState::Done);
        QFile f(*t->path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("hello"));
        QCOMPARE(t->total, 5); // the size on disk once done
    }
};

QTEST_GUILESS_MAIN(TestDownloads)
#include "test_downloads.moc"
