/*
 * Checks the transfer engine's rules by calling it in-process, with table-driven cases for pure
 * functions and real temporary folders for the file handling. The upload queue is static state
 * shared by all tests: enqueue calls add records to it, the tests read them back, and cleanup()
 * empties it and waits until nothing runs. The first setup step isolates the settings, points
 * uploads at a closed port and shortens the retry waits, so queued uploads fail quickly without a
 * service. Tests that change other shared state, such as the picker, have to put it back
 * themselves.
 */
#include "service/api.h"
#include "net/config.h"
#include "transfers/upload_limit.h"
#include "transfers/upload_queue.h"
#include "transfers/desktop_transfer.h"
#include "transfers/downloads.h"
#include "net/content_range.h"
#include "file_writer.h"
#include "transfers/stored_transfers.h"
#include "test_util.h"
#include "transfers/throttle.h"
#include "transfers/timing.h"
#include "transfers/upload_answers.h"
#include "transfers/upload_picker.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using Charges = QList<QPair<qint64, qint64>>; // (bytes, now in µs)
using Waits = QList<qint64>;

namespace {

// Creates the parent folders as well, since open() would not. The check inside returns from this
// helper only.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Sorted because a directory walk promises no order; compare the result with sorted lists. The
// records themselves keep their order.
QStringList remotePaths(const QList<std::shared_ptr<DesktopTransfer>>& records) {
    QStringList out;
    for (const auto& r : records)
        out << r->remotePath;
    out.sort();
    return out;
}

// Dialogs that answer at once with what the test chose.
class FakePicker : public UploadPicker {
public:
    // The defaults, an empty list and no folder, are what a cancelled dialog returns.
    QStringList files;
    std::optional<QString> folder;
    QCoro::Task<QStringList> pickFiles() override { co_return files; }
    QCoro::Task<std::optional<QString>> pickFolder() override { co_return folder; }
};

} // namespace

// Rules of the transfer engine that need no service: names, content types, the budget
// arithmetic and labels of the speed limit, free download names, speed samples, and the
// queue's walk and slots (against an address that refuses every connection).
class TestTransferRules : public QObject {
    Q_OBJECT
private slots:
    // The local name of a download, the same answer on every system for both rule sets.
    void localName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("expected"); // null: checked by its length and ending only
        const QString longName = QString(254, u'a');
        // Each of these characters takes three bytes in UTF-8: 90 * 3 + 4 = 274. Counted in
        // characters the name would seem short enough, so this row proves that bytes are measured.
        const QString cjk = QString(90, QChar(0x6587)) + u".txt"_s; // 274 bytes
        QTest::newRow("plain") << u"report.pdf"_s << false << u"report.pdf"_s;
        QTest::newRow("254 bytes") << longName << false << QString();
        QTest::newRow("254 bytes with extension") << QString(250, u'b') + u".jpeg"_s << false << QString();
        QTest::newRow("90 CJK characters") << cjk << false << QString();
        // Each emoji is four bytes in UTF-8 and two units in a QString, so a cut made by units
        // could leave half a character behind.
        QTest::newRow("emoji at the cut")
            << QString(60, u'e') + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(50) + u".png"_s << false
            << QString();
        // This character reverses the display of what follows, so the name would be shown as
        // "invoiceexe.txt" and hide that it is a program. It is removed, not replaced.
        QTest::newRow("right-to-left override") << u"invoice\u202Etxt.exe"_s << false << u"invoicetxt.exe"_s;
        QTest::newRow("isolates and marks") << u"\u2066a\u2069\u200Fb.txt"_s << false << u"ab.txt"_s;
        // As a path component ".." means the parent folder, so it cannot serve as a file name.
        QTest::newRow("only dots") << u".."_s << false << u"file"_s;
        QTest::newRow("device name stays on linux") << u"CON"_s << false << u"CON"_s;
        QTest::newRow("CON") << u"CON"_s << true << u"_CON"_s;
        // Windows reserves device names whatever the extension and letter case.
        QTest::newRow("aux.txt") << u"aux.txt"_s << true << u"_aux.txt"_s;
        // The part before the first dot is what counts, without its trailing spaces: "com1 " is
        // still the device.
        QTest::newRow("com1 with spaces") << u"com1 .tar.gz"_s << true << u"_com1 .tar.gz"_s;
        // The comparison is with the whole part before the dot, not with its beginning.
        QTest::newRow("console is no device") << u"console.txt"_s << true << u"console.txt"_s;
        // Seven reserved characters become seven underscores, one for one, so the length in
        // characters stays the same.
        QTest::newRow("reserved characters") << u"a:b<c>d\"e|f?g*.txt"_s << true << u"a_b_c_d_e_f_g_.txt"_s;
        QTest::newRow("colon stays on linux") << u"a:b.txt"_s << false << u"a:b.txt"_s;
        QTest::newRow("trailing dot") << u"tail."_s << true << u"tail"_s;
        // Windows drops dots and spaces at the end of a name, so the file would otherwise be saved
        // under a different name than the one recorded.
        QTest::newRow("trailing dots and spaces") << u"tail. . "_s << true << u"tail"_s;
        QTest::newRow("nothing left") << u" . "_s << true << u"file"_s;
    }
    void localName() {
        QFETCH(QString, name);
        QFETCH(bool, windows);
        QFETCH(QString, expected);
        const QString local = Downloads::localName(name, windows);
        // Null, not merely empty, marks the rows that are checked by rule instead of by value.
        if (!expected.isNull()) {
            QCOMPARE(local, expected);
            return;
        }
        // Room for " (999).part" within 255 bytes, whole characters, the extension kept.
        const QByteArray bytes = (local + u" (999).part"_s).toUtf8();
        // The suffix takes 11 bytes, which leaves 244 for the name itself. The CJK row can fill
        // that exactly: 80 characters of three bytes plus ".txt".
        QVERIFY2(bytes.size() <= 255, bytes.constData());
        QVERIFY(local.toUtf8().size() > 230); // cut to the room, not far below it
        // A broken surrogate pair does not survive the way to UTF-8 and back, so equality shows
        // that no character was cut in two.
        QCOMPARE(QString::fromUtf8(bytes), local + u" (999).part"_s);
        const qsizetype dot = name.lastIndexOf(u'.');
        // With an extension the cut has to fall before the last dot; without one the result must
        // be a plain beginning of the name.
        if (dot > 0) QVERIFY(local.endsWith(name.mid(dot)));
        else QVERIFY(name.startsWith(local));
    }

    void initTestCase() {
        // Test mode and the two names come before the first QSettings(), because its default
        // constructor takes the organization and application from QCoreApplication. Clearing then
        // removes values left by an earlier run.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(u"PelloriaTests"_s);
        QCoreApplication::setApplicationName(u"transfer-rules"_s);
        QSettings().clear();
        // Nothing listens on the discard port: every upload fails fast and retries soon.
        config::setServiceOrigin(u"https://127.0.0.1:9"_s);
        // With a unit of one millisecond, the complete series of retries fits easily into the ten
        // seconds the tests wait for it.
        TransferTiming t;
        t.retryUnit = std::chrono::milliseconds(1);
        TransferTiming::set(t);
    }

    // Runs after every data row. Cancelling removes the records at once, but uploads already
    // running end later, in the event loop; without the wait they would still occupy slots when
    // the next test starts.
    void cleanup() {
        Desktop::cancelAll();
        QVERIFY(QTest::qWaitFor([] { return Desktop::_runningCount() == 0; }, 10'000));
    }

    void names_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // The backslash separates folders on every system, because the path need not come from the
        // machine's own conventions.
        QTest::newRow("windows path") << u"C:\\Photos\\img.jpg"_s << u"img.jpg"_s;
        QTest::newRow("mixed slashes, trailing") << u"/home/u/docs//a b.txt/"_s << u"a b.txt"_s;
        // Each control character becomes one underscore, the tab included.
        QTest::newRow("control characters") << u"/tmp/a\u0001b\tc"_s << u"a_b_c"_s;
        QTest::newRow("only spaces") << u"/tmp/   "_s << u"file"_s;
        // Unlike Downloads::localName with the Windows rules, upload names keep these characters;
        // only the spaces at both ends go.
        QTest::newRow("trimmed, other characters kept") << u"  a:*?<>|.txt "_s << u"a:*?<>|.txt"_s;
        QTest::newRow("leading dot kept") << u"/tmp/.env"_s << u".env"_s;
        QTest::newRow("nothing") << u""_s << u"file"_s;
    }
    void names() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(Desktop::safeName(Desktop::_baseName(path)), name);
    }

    void mime_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("upper-case extension") << u"IMG.JPG"_s << u"image/jpeg"_s;
        // Only the text after the last dot is looked up, so ".tar" plays no part here.
        QTest::newRow("last dot counts") << u"a.tar.7z"_s << u"application/x-7z-compressed"_s;
        QTest::newRow("docx")
            << u"cv.docx"_s
            << u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s;
        QTest::newRow("no dot") << u"Makefile"_s << u"application/octet-stream"_s;
        QTest::newRow("unknown") << u"a.xyz"_s << u"application/octet-stream"_s;
        // An empty extension is treated like an unknown one and gets the general binary type.
        QTest::newRow("trailing dot") << u"a."_s << u"application/octet-stream"_s;
    }
    void mime() {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QCOMPARE(Desktop::_mime(name), type);
    }

    // The limit is in units of 1024 bytes per second, times in microseconds. A charge is taken
    // from the budget at once, even below zero, and the answer is how long the caller must wait
    // for refills to bring it back to zero.
    void throttle_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<Charges>("charges");
        QTest::addColumn<Waits>("waits");
        // Zero means unlimited, so even a gigabyte costs no time.
        QTest::newRow("no limit never waits")
            << 0 << Charges{{1 << 30, 0}, {1 << 30, 1}} << Waits{0, 0};
        // 1024 * 1024 bytes per second: 65536 bytes are a sixteenth of that, or 62500 µs.
        QTest::newRow("first chunk at 1 MB/s") << 1024 << Charges{{65536, 0}} << Waits{62500};
        // The clock starts at 0, so the 100 µs before this charge have already earned budget:
        // 62500 - 100 = 62400.
        QTest::newRow("refill since the clock started")
            << 1024 << Charges{{65536, 100}} << Waits{62400};
        // Two uploads arriving together: the second waits for both chunks.
        QTest::newRow("shared debt")
            << 1024 << Charges{{65536, 0}, {65536, 10}} << Waits{62500, 124990};
        // The debt is repaid by later refills, not by the wait itself.
        QTest::newRow("debt repaid by refill")
            << 1024 << Charges{{65536, 0}, {65536, 62500}} << Waits{62500, 62500};
        // After an idle time the budget holds one second's worth, no more.
        QTest::newRow("burst capped at one second")
            << 1 << Charges{{0, 0}, {1024, 60'000'000}, {1, 60'000'000}} << Waits{0, 0, 977};
        // One byte takes 0.95 µs at this rate. Cutting it to 0 would let a stream of tiny chunks
        // pass without any wait.
        QTest::newRow("rounded to the microsecond") << 1024 << Charges{{1, 0}} << Waits{1};
    }
    void throttle() {
        QFETCH(int, limit);
        QFETCH(Charges, charges);
        QFETCH(Waits, waits);
        // One object takes all charges of a row, so debt carries over. In "shared debt" the second
        // charge finds 65536 bytes owed and adds as many: 125000 µs in total, less the 10 µs gone
        // by, gives 124990. In "burst capped" a minute of idling at 1024 bytes per second leaves
        // just 1024 to spend, so the one byte after that waits 1/1024 s, rounded to 977 µs.
        Throttle t;
        Waits got;
        for (const auto& [bytes, now] : charges)
            got << t.charge(bytes, limit, now);
        QCOMPARE(got, waits);
    }

    // The two figures use different steps: the first divides by 1024, the second multiplies by 8
    // and divides by 1000. For 3000 that gives 2.93 and 24, shown as "2.9 MB/s (24 Mbit/s)".
    void limitLabel_data() {
        QTest::addColumn<int>("kbps");
        QTest::addColumn<QString>("label");
        QTest::newRow("off") << 0 << u"Full speed"_s;
        // A negative value reads as no limit, the same as zero.
        QTest::newRow("negative") << -5 << u"Full speed"_s;
        QTest::newRow("10 MB/s") << 10240 << u"10 MB/s (82 Mbit/s)"_s;
        QTest::newRow("1 MB/s") << 1024 << u"1 MB/s (8.2 Mbit/s)"_s;
        QTest::newRow("256 KB/s") << 256 << u"256 KB/s (2.0 Mbit/s)"_s;
        QTest::newRow("not a choice") << 3000 << u"2.9 MB/s (24 Mbit/s)"_s;
    }
    void limitLabel() {
        QFETCH(int, kbps);
        QFETCH(QString, label);
        QCOMPARE(Desktop::uploadLimitLabel(kbps), label);
    }

    void limitIsStored() {
        // The negative value is turned into 0 before it is stored, so the settings file holds a
        // valid limit as well.
        QVERIFY(Desktop::uploadLimit.set(-5));
        QCOMPARE(Desktop::uploadLimit(), 0);
        QCOMPARE(QSettings().value(u"upload_limit_kbps"_s).toInt(), 0);
        // Writes past the engine, as another process could, to show that the value in memory stays
        // until reload() is called.
        QSettings().setValue(u"upload_limit_kbps"_s, 3000);
        QCOMPARE(Desktop::uploadLimit(), 0); // read once: the senders never go to the disk
        Desktop::uploadLimit.reload();
        QCOMPARE(Desktop::uploadLimit(), 3000);
        Desktop::uploadLimit.setForRun(0);
        QCOMPARE(QSettings().value(u"upload_limit_kbps"_s).toInt(), 3000); // the run's choice only
        // Text that is no number falls back to no limit instead of keeping the value read earlier.
        QSettings().setValue(u"upload_limit_kbps"_s, u"fast"_s);
        Desktop::uploadLimit.reload();
        QCOMPARE(Desktop::uploadLimit(), 0);
    }

    void freeName_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("inUse");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{} << QStringList{} << u"report.pdf"_s
                              << u"report.pdf"_s;
        // The first free number is taken, counting up from 1.
        QTest::newRow("third copy") << QStringList{u"report.pdf"_s, u"report (1).pdf"_s}
                                    << QStringList{} << u"report.pdf"_s << u"report (2).pdf"_s;
        // The number goes before the extension, but a dot in first place starts none; otherwise
        // the copy would be called " (1).env".
        QTest::newRow("leading dot is no extension")
            << QStringList{u".env"_s} << QStringList{} << u".env"_s << u".env (1)"_s;
        QTest::newRow("no extension")
            << QStringList{u"README"_s} << QStringList{} << u"README"_s << u"README (1)"_s;
        // A running download holds its name before any file exists under it.
        QTest::newRow("held by a running download") << QStringList{} << QStringList{u"report.pdf"_s}
                                                    << u"report.pdf"_s << u"report (1).pdf"_s;
        // Only the final name decides, so a leftover partial file does not push the download to
        // another name.
        QTest::newRow("a stale .part takes nothing")
            << QStringList{u"report.pdf.part"_s} << QStringList{} << u"report.pdf"_s
            << u"report.pdf"_s;
    }
    void freeName() {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, inUse);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        for (const QString& e : existing)
            touch(dir.filePath(e));
        // Names in use are compared as full paths, so a download running into another folder would
        // not block the name here.
        QSet<QString> held;
        for (const QString& n : inUse)
            held.insert(QDir(dir.path()).filePath(n));
        QCOMPARE(Downloads::_freeName(dir.path(), name, held), expected);
    }

    // The download writer's thread: every byte lands in order whatever the piece sizes and
    // the recycling of its buffers, and a device that refuses bytes is reported, not hidden.
    void backgroundWriter() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.bin"_s);
        QByteArray expected;
        {
            BackgroundFileWriter out(path);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            QByteArray buffer;
            for (int i = 0; i < 200; ++i) {
                // Sizes run from 1 to 70000 in a scattered but repeatable order (1, 7920, 15839,
                // ...), and the letter changes with each piece, so pieces that were swapped or
                // lost would change the content.
                const QByteArray piece((i * 7919) % 70'000 + 1, char('a' + i % 26));
                buffer.append(piece);
                expected.append(piece);
                // Pieces are gathered until 64 KiB are reached, so the blocks handed over differ
                // in size and may be larger than that.
                if (buffer.size() < 64 * 1024) continue;
                QVERIFY(out.write(buffer));
                // write() takes the bytes over and hands back an empty buffer. The loop depends on
                // it: a buffer still holding data would be written twice.
                QVERIFY(buffer.isEmpty());
            }
            // The rest below 64 KiB, which the loop has not passed on.
            QVERIFY(out.write(buffer));
            // Success is known only once close() returns true, as the writing happens on another
            // thread. The file is therefore read back after this.
            QVERIFY(out.close());
            QVERIFY(!out.isOpen());
        }
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll() == expected);

        // On Linux every write to this device fails as if the disk were full.
        BackgroundFileWriter full(u"/dev/full"_s);
        QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        bool refused = false;
        // A write may return true before the thread has met the error, so several are tried and
        // the loop stops at the first refusal. Which call notices it is left open; the fixed rule
        // is that close() reports it.
        for (int i = 0; i < 10 && !refused; ++i) {
            QByteArray bytes(256 * 1024, 'x');
            refused = !full.write(bytes);
        }
        QVERIFY(!full.close());
    }

    // Times are passed in as milliseconds, so the test needs no real waiting. The first sample
    // with bytes sets the starting point, and later ones count once 500 ms have gone by.
    void speedSamples() {
        DownloadTask t;
        t.total = 10'000;
        t._sample(1000); // no bytes yet: nothing starts
        QVERIFY(!t.lastSampleTime);
        t.received = 1000;
        t._sample(1000); // first bytes start the clock
        QCOMPARE(t.samples, 0);
        t.received = 2000;
        t._sample(1499); // too soon
        QCOMPARE(t.samples, 0);
        // Exactly 500 ms after the start: 1000 bytes in half a second make 2000 bytes per second.
        t._sample(1500);
        QCOMPARE(t.speed, 2000.0);
        QVERIFY(!t.left()); // one sample is not enough
        t.received = 4000;
        // 2000 bytes in one second is the same speed again, so the weighted mean of old and new
        // stays at 2000.
        t._sample(2500);
        QCOMPARE(t.speed, 2000 * 0.6 + 2000 * 0.4);
        QCOMPARE(t.left(), std::optional<qint64>(3)); // 6000 / 2000
        QCOMPARE(t.fraction(), std::optional<double>(0.4));
        // A total of 0 means the size is unknown, so neither a share nor a remaining time can be
        // given, however many samples exist.
        t.total = 0;
        QVERIFY(!t.fraction());
        QVERIFY(!t.left());
    }

    void queueSlotsAndCancel() {
        // The files do not exist, and still all three are accepted: a file is opened when its
        // upload runs, not when it is queued.
        const int n = Desktop::enqueueFiles(
            {u"/nowhere/a.txt"_s, u"/nowhere/b.txt"_s, u"/nowhere/c.txt"_s}, {});
        QCOMPARE(n, 3);
        const auto records = Desktop::visible();
        QCOMPARE(records.size(), 3);
        QCOMPARE(remotePaths(records), (QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}));
        // An id is one leading character followed by a number; consecutive numbers show that the
        // records were created in the order given.
        QCOMPARE(records[1]->id.mid(1).toLongLong(), records[0]->id.mid(1).toLongLong() + 1);
        QCOMPARE(records[2]->id.mid(1).toLongLong(), records[1]->id.mid(1).toLongLong() + 1);
        // Checked before the event loop has had a chance to run, so two uploads start within the
        // enqueue call itself and the third waits for a slot.
        QCOMPARE(records[0]->state, u"RUNNING"_s);
        QCOMPARE(records[1]->state, u"RUNNING"_s);
        QCOMPARE(records[2]->state, u"ENQUEUED"_s);
        QCOMPARE(Desktop::_runningCount(), 2);

        // The list is empty at once, while the two running uploads still have to wind down. The
        // local copies of the shared pointers keep the records readable afterwards.
        Desktop::cancelAll();
        QVERIFY(Desktop::visible().isEmpty());
        QVERIFY(QTest::qWaitFor([] { return Desktop::_runningCount() == 0; }, 10'000));
        QVERIFY(Desktop::visible().isEmpty());      // late completions bring nothing back
        QCOMPARE(records[2]->state, u"ENQUEUED"_s); // never started
    }

    void failedRecordsStayUntilCancelled() {
        Desktop::enqueueFiles({u"/nowhere/gone.bin"_s}, u"Docs"_s);
        const auto record = Desktop::visible().value(0);
        // value(0) gives a null pointer for an empty list, so this check has to come before the
        // record is used.
        QVERIFY(record);
        QCOMPARE(record->remotePath, u"Docs/gone.bin"_s);
        // An unreadable file is a passing failure: the whole ladder, then FAILED.
        QVERIFY(QTest::qWaitFor([&] { return record->state == "FAILED"_L1; }, 10'000));
        // A failed record stays visible, and is also present in the JSON rows, until it is
        // cancelled.
        QCOMPARE(Desktop::visible().size(), 1);
        QCOMPARE(Desktop::_visibleRows().at(0).toObject().value("state"_L1).toString(),
                 u"FAILED"_s);
        Desktop::cancelAll();
        QVERIFY(Desktop::visible().isEmpty());
    }

    // --- readers of outside input: headers, the upload host's answers, the stores ---

    void contentRange_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<qint64>("first"); // -1: refused
        QTest::addColumn<qint64>("last");
        QTest::addColumn<qint64>("total"); // -1: "*"
        // Spaces around the header are ignored. Both ends are inclusive, so this is 100 bytes.
        QTest::newRow("range") << QByteArray(" bytes 100-199/1000 ") << 100LL << 199LL << 1000LL;
        QTest::newRow("unknown total") << QByteArray("bytes 0-0/*") << 0LL << 0LL << -1LL;
        QTest::newRow("last before first") << QByteArray("bytes 5-3/10") << -1LL << 0LL << 0LL;
        // With 10 bytes in total the last valid position is 9.
        QTest::newRow("last at total") << QByteArray("bytes 0-10/10") << -1LL << 0LL << 0LL;
        QTest::newRow("negative total") << QByteArray("bytes 0-1/-5") << -1LL << 0LL << 0LL;
        // Ordinary number parsing would accept the sign; the header's grammar allows digits only.
        QTest::newRow("signed first") << QByteArray("bytes +1-2/5") << -1LL << 0LL << 0LL;
        QTest::newRow("spaces in a number") << QByteArray("bytes 1- 2/5") << -1LL << 0LL << 0LL;
        QTest::newRow("no last") << QByteArray("bytes 1-/5") << -1LL << 0LL << 0LL;
        // This is the form a server uses to say that the requested range does not exist; it
        // describes no bytes.
        QTest::newRow("unsatisfied") << QByteArray("bytes */5") << -1LL << 0LL << 0LL;
        // The number is about ten times the largest signed 64-bit value and must be refused, not
        // wrapped or clipped.
        QTest::newRow("over 64 bits") << QByteArray("bytes 0-1/99999999999999999999") << -1LL << 0LL << 0LL;
        QTest::newRow("other unit") << QByteArray("items 0-1/5") << -1LL << 0LL << 0LL;
    }

    void contentRange() {
        QFETCH(QByteArray, header);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        QFETCH(qint64, total);
        const auto range = parseContentRange(header);
        // For refused headers the last and total columns hold fillers and are not looked at.
        if (first < 0) {
            QVERIFY2(!range, header.constData());
            return;
        }
        QVERIFY(range);
        QCOMPARE(range->first, first);
        QCOMPARE(range->last, last);
        QCOMPARE(range->total.value_or(-1), total);
    }

    void uploadHostAnswers() {
        // A tag under another part's number would complete the upload with the wrong parts.
        QCOMPARE(upload_answers::partTag(R"({"etag":"t3","part_number":3})", 3), u"t3"_s);
        // The number is optional in the answer. When present it has to be the number of the part
        // just sent, as a whole JSON number, as the bodies below show by breaking this one by one.
        QCOMPARE(upload_answers::partTag(R"({"etag":"t3"})", 3), u"t3"_s);
        for (const QByteArray body : {QByteArray(R"({"etag":"t","part_number":4})"),
                                      QByteArray(R"({"etag":"t","part_number":3.5})"),
                                      QByteArray(R"({"etag":"t","part_number":"3"})"),
                                      QByteArray(R"({"etag":""})"), QByteArray("[]")})
            QVERIFY_THROWS_EXCEPTION(PelloriaError, (void)upload_answers::partTag(body, 3));
        // Listed parts with numbers that are no part numbers are left out, not cast.
        const auto held = upload_answers::heldParts(QJsonDocument::fromJson(R"({"uploaded":[
            {"part_number":1,"etag":"a","size":5},{"part_number":1e300,"etag":"b","size":5},
            {"part_number":-2,"etag":"c"},{"part_number":2,"etag":"d","size":1e300}]})").object());
        // Parts 1 and 2 remain. The latter has an impossible size but a usable number and tag, so
        // it is kept with -1 for an unknown size.
        QCOMPARE(held.keys().size(), 2);
        QCOMPARE(held.value(1), std::make_pair(u"a"_s, qint64(5)));
        QCOMPARE(held.value(2), std::make_pair(u"d"_s, qint64(-1)));
        try {
            (void)upload_answers::exchange(409, R"({"error":"busy"})");
            // Reached only when the call returns normally; a 409 must leave through the handler,
            // carrying its status and the text of "error".
            QFAIL("a 409 is a refusal");
        } catch (const ApiException& e) {
            QCOMPARE(e.status, 409);
            QCOMPARE(e.message(), u"busy"_s);
        }
        QVERIFY_THROWS_EXCEPTION(PelloriaError, (void)upload_answers::uploadId({}));
    }

    void storedRecords_data() {
        QTest::addColumn<QByteArray>("upload"); // a stored upload's "multipart" member
        QTest::addColumn<bool>("resumes");
        // The members the rows have in common, without braces, so that each row can add its own
        // size and start time.
        const QByteArray sound = R"("base":"https://up.test","uploadId":"m","modifiedMs":1,"partSize":8,"parts":[{"n":1,"etag":"e"}])";
        QTest::newRow("sound") << QByteArray("{" + sound + R"(,"size":20,"startedMs":1699999000000})") << true;
        QTest::newRow("size past 64 bits") << QByteArray("{" + sound + R"(,"size":1e300,"startedMs":1699999000000})") << false;
        QTest::newRow("start far in the past") << QByteArray("{" + sound + R"(,"size":20,"startedMs":-9.2e18})") << false;
        // Its age comes out negative, so a check for "too old" alone would let it through.
        QTest::newRow("start in the future") << QByteArray("{" + sound + R"(,"size":20,"startedMs":9.2e18})") << false;
        QTest::newRow("started too long ago") << QByteArray("{" + sound + R"(,"size":20,"startedMs":1600000000000})") << false;
    }

    void storedRecords() {
        QFETCH(QByteArray, upload);
        QFETCH(bool, resumes);
        // A fixed clock keeps the rows from ageing. The sound upload started 1000 seconds before
        // it, the one that is too old about 1157 days before.
        const qint64 now = 1'700'000'000'000;
        QJsonObject record{{"file"_L1, u"/x/a.bin"_s}, {"remotePath"_L1, u"a.bin"_s}};
        record.insert("multipart"_L1, QJsonDocument::fromJson(upload).object());
        const auto u = decodeStoredUpload(record, now);
        QVERIFY(u);
        // A bad multipart member costs the stored progress, not the record: the upload still
        // decodes and can begin again from the first part.
        QCOMPARE(u->multipart.has_value(), resumes);

        // Byte counts out of range read as nothing received rather than as a cast's garbage.
        const auto d = decodeStoredDownload(QJsonDocument::fromJson(
            R"({"name":"a","state":"failed","received":1e300,"total":-5})").object());
        QVERIFY(d);
        QCOMPARE(d->received, 0);
        QCOMPARE(d->total, 0);
    }

    void folderWalk_data() {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QStringList>("expected");
        // The leading slash lets both destinations derive from one list: "Trips" is put in front
        // of it, and for the root it is cut off.
        const QStringList under{u"/Photos/2024/img.jpg"_s, u"/Photos/a.txt"_s, u"/Photos/sub.d/x"_s,
                                u"/Photos/deep/er/f"_s};
        QStringList inTrips, atRoot;
        for (const QString& p : under) {
            inTrips << u"Trips"_s + p;
            atRoot << p.mid(1);
        }
        inTrips.sort();
        atRoot.sort();
        QTest::newRow("into a folder") << u"Trips"_s << u"Photos"_s << inTrips;
        QTest::newRow("at the root") << QString() << u"Photos"_s << atRoot;
        // The rule about leading dots applies to what is found inside the chosen folder, not to
        // the folder the user picked.
        QTest::newRow("chosen folder hidden itself")
            << QString() << u".config"_s
            << QStringList{u".config/2024/img.jpg"_s, u".config/a.txt"_s, u".config/deep/er/f"_s,
                           u".config/sub.d/x"_s};
    }
    void folderWalk() {
        QFETCH(QString, destination);
        QFETCH(QString, top);
        QFETCH(QStringList, expected);
        QTemporaryDir tmp;
        const QString root = tmp.filePath(top);
        for (const char* p : {"2024/img.jpg", "a.txt", "sub.d/x", "deep/er/f",      // uploaded
                              ".hidden", ".cache/x", "sub.d/.x", "deep/.git/er/f"}) // skipped
            touch(root + u'/' + QString::fromLatin1(p));
        // An empty folder has no file to upload, so nothing stands for it in the queue.
        QVERIFY(QDir().mkpath(root + u"/empty"_s));
        QVERIFY(QFile::link(root + u"/a.txt"_s, root + u"/link.txt"_s));
        // Following this link would queue deep/er/f a second time under another name; a link to a
        // parent folder could make the walk endless.
        QVERIFY(QFile::link(root + u"/deep"_s, root + u"/linked-dir"_s));

        // Returns once the walk is complete, so the count covers all files. The uploads themselves
        // go on failing in the background, which does not change the names.
        const int queued = runTask(Desktop::enqueueDirectory(root, destination, std::nullopt));
        QCOMPARE(queued, expected.size());
        QCOMPARE(remotePaths(Desktop::transfers()), expected);
    }

    void droppedPaths() {
        QTemporaryDir tmp;
        touch(tmp.filePath(u".dotfile"_s));
        touch(tmp.filePath(u"dir/inner.txt"_s));
        touch(tmp.filePath(u"dir/.skip"_s));
        // The missing path is passed over without an error, and the entries after it are still
        // queued.
        const QStringList dropped{tmp.filePath(u".dotfile"_s), tmp.filePath(u"missing"_s),
                                  tmp.filePath(u"dir"_s)};
        const int queued = runTask(Desktop::enqueuePaths(dropped, u"In"_s));
        QCOMPARE(queued, 2);
        // A file given directly is uploaded even when its name starts with a dot.
        QCOMPARE(remotePaths(Desktop::transfers()),
                 (QStringList{u"In/.dotfile"_s, u"In/dir/inner.txt"_s}));
    }

    void pickers() {
        // Must come before a picker is installed, since the installed one stays in place for later
        // calls.
        QCOMPARE(runTask(Desktop::pickAndUpload(u"X"_s, std::nullopt)), 0); // no dialogs: nothing
        auto picker = std::make_shared<FakePicker>();
        Desktop::setUploadPicker(picker);
        QCOMPARE(runTask(Desktop::pickAndUpload(u"X"_s, std::nullopt)), 0); // cancelled
        QCOMPARE(runTask(Desktop::pickFolderAndUpload(u"X"_s, std::nullopt)), 0);

        QTemporaryDir tmp;
        touch(tmp.filePath(u"dir/in.txt"_s));
        // These paths do not exist; the names are queued as picked, dot file included.
        picker->files = {u"/p/.env"_s, u"/p/b.txt"_s};
        picker->folder = tmp.filePath(u"dir"_s);
        QCOMPARE(runTask(Desktop::pickAndUpload(u"X"_s, u"owner-1"_s)), 2);
        QCOMPARE(runTask(Desktop::pickFolderAndUpload(u"Y"_s, u"owner-2"_s)), 1);
        // Records keep the order of enqueuing, so index 0 belongs to the first call and index 2 to
        // the second. The sorting in remotePaths works on its own list of names.
        const auto records = Desktop::transfers();
        QCOMPARE(remotePaths(records), (QStringList{u"X/.env"_s, u"X/b.txt"_s, u"Y/dir/in.txt"_s}));
        QCOMPARE(records[0]->owner, std::optional<QString>(u"owner-1"_s));
        QCOMPARE(records[2]->owner, std::optional<QString>(u"owner-2"_s));
        // The picker is shared state that cleanup() does not reset, so it is removed here.
        Desktop::setUploadPicker(nullptr);
    }

    void vanishedFolderFails() {
        QTemporaryDir tmp;
        PELLORIA_EXPECT_THROW(
            runTask(Desktop::enqueueDirectory(tmp.filePath(u"gone"_s), {}, std::nullopt)),
            FileSystemError, [](const FileSystemError&) {});
        // The error reaches the caller and leaves nothing half queued.
        QVERIFY(Desktop::transfers().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTransferRules)
#include "test_transfer_rules.moc"
