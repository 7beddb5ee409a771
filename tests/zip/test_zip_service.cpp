/*
 * Runs the ZIP reader and the command line tool end to end against a local HTTPS service and
 * compares what they return with bytes kept in memory. Setup builds five archives with external
 * tools, uploads them and keeps their plain contents for the later comparisons. A test then gets a
 * download address from the API, lets RemoteZip fetch through it, and often checks the service's
 * request log as well as the bytes. The log and the injected faults are emptied before each test,
 * since exact request counts depend on it.
 */
#include "service/api.h"
#include "devservice.h"
#include "test_util.h"
#include "zip/https_transport.h"
#include "zip/remote_zip.h"
#include "zip/streamed_file.h"
#include "zip/zip_codec.h"
#include "zip_fixtures.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

// The reader against the stand-in service over HTTPS: signed download addresses, their
// renewal, real byte ranges; and `pelloria-cli zip` on the same archives.
class ZipServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readsOverHttps_data();
    void readsOverHttps();
    void refusedAddressIsRenewed();
    void notFoundIsNotRetried();
    void serverIgnoringRange();
    void slowDiskHoldsTheReadBack_data();
    void slowDiskHoldsTheReadBack();
    void cliList();
    void cliCat_data();
    void cliCat();

private:
    // Standard output stays as raw bytes because `cat` prints file contents that must match
    // exactly. An exit code of -1 stands for a run that timed out or crashed, so it matches
    // neither 0 nor 1 in the tests.
    struct CliResult {
        int exitCode = -1;
        QByteArray out;
        QString err;
    };
    CliResult cli(const QStringList& args);
    QString downloadUrl(const QString& key);

    // Started once and shared by all tests: uploaded files stay from one test to the next, while
    // init() drops faults and logged requests.
    DevService m_service;
    // Holds the input trees, the archives and whatever the tests write. The directory goes away
    // with the test object, so nothing needs its own cleanup.
    QTemporaryDir m_dir;
    QString m_cookie;
    const QString m_email = u"zip@pelloria.test"_s;
    QMap<QString, QByteArray> m_files; // what every archive holds
    // Archive bytes by file name, as uploaded. Their sizes are what RemoteZip::open() is given and
    // what the expected byte range is worked out from.
    QMap<QString, QByteArray> m_archives;
    QMap<QString, QByteArray> m_bigFiles; // entries of big.zip and big-aes.zip
};

// The order matters: the service must run before the account exists, the account before the
// sign-in, and the archives must be built before they are read back and uploaded. A missing tool
// fails here, before any test runs.
void ZipServiceTest::initTestCase() {
    QVERIFY(m_service.start());
    m_service.createAccount(m_email, u"zip-pass-1"_s);
    m_cookie = m_service.signIn(m_email);

    m_files = {{u"readme.txt"_s, "Read me over HTTPS.\n"},
               {u"docs/long.md"_s, zipfx::sampleBytes(300'000, 21, true)},
               {u"bin/noise.bin"_s, zipfx::sampleBytes(150'000, 22, false)}};
    // The archivers run inside this folder and write to "../", so the archives land beside it and
    // never become part of their own input.
    const QString in = m_dir.filePath(u"in"_s);
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        // writeFile() does not create folders, so the parent is made first: "docs/long.md" needs
        // "docs", while "readme.txt" gives "." and needs nothing more.
        QDir(in).mkpath(QFileInfo(it.key()).path());
        zipfx::writeFile(in + u'/' + it.key(), it.value());
    }
    const QString sevenZip = zipfx::sevenZip();
    QVERIFY(!sevenZip.isEmpty());
    zipfx::run(u"zip"_s, {u"-q"_s, u"-r"_s, u"../plain.zip"_s, u"."_s}, in);
    zipfx::run(u"zip"_s, {u"-q"_s, u"-r"_s, u"-P"_s, u"pw-zc"_s, u"../crypto.zip"_s, u"."_s}, in);
    zipfx::run(sevenZip,
               {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-ppw-aes"_s, u"../aes.zip"_s, u"."_s}, in);
    // Entries far larger than every buffer on the way, for a disk slower than the network.
    m_bigFiles = {{u"random.bin"_s, zipfx::sampleBytes(8 << 20, 31, false)},
                  {u"text.md"_s, zipfx::sampleBytes(12 << 20, 32, true)}};
    const QString big = m_dir.filePath(u"big"_s);
    QDir().mkpath(big);
    for (auto it = m_bigFiles.cbegin(); it != m_bigFiles.cend(); ++it)
        zipfx::writeFile(big + u'/' + it.key(), it.value());
    // The -n .bin option makes zip store that suffix uncompressed. The "stored" row relies on it,
    // expecting method 0 for random.bin and 8 for text.md.
    zipfx::run(u"zip"_s, {u"-q"_s, u"-n"_s, u".bin"_s, u"../big.zip"_s, u"random.bin"_s, u"text.md"_s},
               big);
    zipfx::run(sevenZip, {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-ppw-big"_s, u"../big-aes.zip"_s,
                          u"random.bin"_s, u"text.md"_s},
               big);
    for (const QString& name : {u"plain.zip"_s, u"crypto.zip"_s, u"aes.zip"_s, u"big.zip"_s,
                                u"big-aes.zip"_s}) {
        m_archives[name] = zipfx::readFile(m_dir.filePath(name));
        m_service.putFile(m_email, u"Archives/"_s + name, m_archives[name]);
    }
}

// Qt Test calls this before every data row too, not just before every function, so a row can
// expect exactly one logged request whatever the row before it did.
void ZipServiceTest::init() {
    m_service.clearFaults();
    m_service.clearRequests();
}

QString ZipServiceTest::downloadUrl(const QString& key) {
    return runTask(Api(m_cookie).downloadUrl(key));
}

void ZipServiceTest::readsOverHttps_data() {
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("password");
    QTest::newRow("deflated") << u"plain.zip"_s << QString();
    QTest::newRow("zipcrypto") << u"crypto.zip"_s << u"pw-zc"_s;
    QTest::newRow("aes-256") << u"aes.zip"_s << u"pw-aes"_s;
}

// The directory lies in the tail: one ranged GET opens the archive; each entry costs two.
void ZipServiceTest::readsOverHttps() {
    QFETCH(QString, archive);
    QFETCH(QString, password);
    const Api api(m_cookie);
    const QString key = u"Archives/"_s + archive;
    // The reader gets a way to ask for addresses rather than one fixed address, which is what
    // allows it to replace a refused one.
    RemoteZip zip([api, key] { return api.downloadUrl(key); });
    runTask(zip.open(m_archives[archive].size()));
    QCOMPARE(m_service.requests(u"/dl/"_s).size(), 1);
    // Both ends of an HTTP range are inclusive, so this asks for exactly the last 65,557 bytes.
    // Each archive here is larger than that because of the 150,000 bytes of incompressible noise,
    // so the start cannot go negative.
    QCOMPARE(m_service.requests(u"/dl/"_s)
                 .at(0)
                 .toObject()
                 .value("headers"_L1)
                 .toObject()
                 .value("range"_L1)
                 .toString(),
             u"bytes=%1-%2"_s.arg(m_archives[archive].size() - 65'557)
                 .arg(m_archives[archive].size() - 1));
    int files = 0;
    for (const ZipEntry& e : zip.entries()) {
        if (e.isFolder()) continue;
        ++files;
        // A null optional means that no password was given, which differs from passing an empty
        // one.
        QCOMPARE(runTask(zip.read(e, password.isEmpty() ? std::nullopt
                                                        : std::optional<QString>(password))),
                 m_files.value(e.path));
    }
    QCOMPARE(files, m_files.size());
    // With three files this is 1 + 2 * 3 = 7. Folders are skipped above, so they add no requests.
    QCOMPARE(m_service.requests(u"/dl/"_s).size(), 1 + 2 * files);
    // All seven downloads went through one address: the reader keeps it instead of asking the
    // service again for each range.
    QCOMPARE(m_service.requests(u"/api/download"_s).size(), 1);
    // The session cookie belongs to the API calls alone and must not travel with requests to a
    // download address.
    for (const QJsonValue& r : m_service.requests(u"/dl/"_s))
        QVERIFY(!r.toObject().value("headers"_L1).toObject().contains("cookie"_L1));
}

// An address the server refuses once is replaced by a fresh one from the service.
void ZipServiceTest::refusedAddressIsRenewed() {
    const Api api(m_cookie);
    RemoteZip zip([api] { return api.downloadUrl(u"Archives/plain.zip"_s); });
    // The fault applies to a single download request: the first GET gets 403, the reader fetches a
    // second address, and the next GET succeeds. That makes two requests of each kind.
    m_service.fault(QJsonObject{
        {"path"_L1, "/dl/"_L1}, {"action"_L1, "status"_L1}, {"status"_L1, 403}, {"count"_L1, 1}});
    runTask(zip.open(m_archives[u"plain.zip"_s].size()));
    QCOMPARE(m_service.requests(u"/api/download"_s).size(), 2);
    QCOMPARE(m_service.requests(u"/dl/"_s).size(), 2);
    QCOMPARE(zip.entries().size(), 5); // three files and two folders

    // Two refusals use up both the kept address and its one replacement, so the read has to give
    // up with an error instead of renewing forever. The log still holds the two address requests
    // from open(), hence three below.
    m_service.fault(QJsonObject{
        {"path"_L1, "/dl/"_L1}, {"action"_L1, "status"_L1}, {"status"_L1, 410}, {"count"_L1, 2}});
    PELLORIA_EXPECT_THROW(runTask(zip.read(zip.entries().first(), std::nullopt)), ZipException,
                          [](auto& e) { QCOMPARE(e.message(), u"Couldn't read the file"_s); });
    // The kept address was tried first, then one fresh address: three in all.
    QCOMPARE(m_service.requests(u"/api/download"_s).size(), 3);
}

// A 404 says the file is missing, which a fresh address would not cure. Unlike 403 and 410 it ends
// the call at once, leaving one address request and one download in the log.
void ZipServiceTest::notFoundIsNotRetried() {
    const Api api(m_cookie);
    RemoteZip zip([api] { return api.downloadUrl(u"Archives/plain.zip"_s); });
    m_service.fault(QJsonObject{
        {"path"_L1, "/dl/"_L1}, {"action"_L1, "status"_L1}, {"status"_L1, 404}, {"count"_L1, 1}});
    PELLORIA_EXPECT_THROW(runTask(zip.open(m_archives[u"plain.zip"_s].size())), ZipException,
                          [](auto& e) { QCOMPARE(e.message(), u"Download failed (error 404)"_s); });
    QCOMPARE(m_service.requests(u"/api/download"_s).size(), 1);
    QCOMPARE(m_service.requests(u"/dl/"_s).size(), 1);
}

// A 200 with the whole body: the HTTPS transport keeps only the bytes asked for.
void ZipServiceTest::serverIgnoringRange() {
    const QByteArray whole = "0123456789abcdefghijklmnopqrstuvwxyz";
    m_service.putFile(m_email, u"whole.bin"_s, whole);
    const Api api(m_cookie);
    RemoteZip zip([api] { return api.downloadUrl(u"whole.bin"_s); });
    // The count of 3 covers the two _range() calls and the direct transport call below, one GET
    // each. The path limits the fault to downloads, so addresses are still handed out normally.
    const QJsonObject fault{{"path"_L1, "/dl/"_L1},
                            {"action"_L1, "status"_L1},
                            {"status"_L1, 200},
                            {"body"_L1, QString::fromLatin1(whole)},
                            {"contentType"_L1, "application/octet-stream"_L1},
                            {"count"_L1, 3}};
    m_service.fault(fault);
    // Offsets are inclusive and zero-based: after ten digits, 10 is "a" and 15 is "f", giving six
    // bytes.
    QCOMPARE(runTask(zip._range(10, 15)), QByteArray("abcdef"));
    // The end lies past the 36-byte body, so the result is cut to bytes 30 to 35 and is no error.
    QCOMPARE(runTask(zip._range(30, 99)), QByteArray("uvwxyz"));

    // Streaming, as entries are read: the sink gets the range alone.
    const QString url = runTask(api.downloadUrl(u"whole.bin"_s));
    QByteArray streamed;
    const RangeSink sink = [&streamed](char* data, qint64 length) { streamed.append(data, length); };
    // Bytes 12 to 20 are nine characters, "c" to "k". The status stays 200, so a caller can still
    // see that the server ignored the range.
    const RangeAnswer answer = runTask(httpsTransport()->get(url, 12, 20, sink));
    QCOMPARE(answer.status, 200);
    QCOMPARE(streamed, QByteArray("cdefghijk"));
}

void ZipServiceTest::slowDiskHoldsTheReadBack_data() {
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("method"); // -1: whichever the archiver chose
    QTest::newRow("stored") << u"big.zip"_s << u"random.bin"_s << QString() << 0;
    QTest::newRow("deflated") << u"big.zip"_s << u"text.md"_s << QString() << 8;
    // Incompressible, so that its stored bytes are many enough to be decrypted ahead.
    QTest::newRow("aes-256, decrypted ahead") << u"big-aes.zip"_s << u"random.bin"_s << u"pw-big"_s << -1;
}

// A disk much slower than loopback HTTPS: the read is paused whenever the file's writer has
// no room, so the bytes it holds stay within the writer's queue and the decrypt-ahead's jobs
// whatever the entry's size, and the file still comes out whole.
void ZipServiceTest::slowDiskHoldsTheReadBack() {
    QFETCH(QString, archive);
    QFETCH(QString, entry);
    QFETCH(QString, password);
    QFETCH(int, method);
    const Api api(m_cookie);
    const QString key = u"Archives/"_s + archive;
    RemoteZip zip([api, key] { return api.downloadUrl(key); });
    runTask(zip.open(m_archives[archive].size()));
    // The iterator points into the reader's own entry list and is used until the read below, so
    // the archive must not be opened again in between.
    const auto it = std::find_if(zip.entries().cbegin(), zip.entries().cend(),
                                 [&](const ZipEntry& e) { return e.path == entry; });
    QVERIFY(it != zip.entries().cend());
    if (method >= 0) QCOMPARE(it->method, method);
    QCOMPARE(it->encrypted(), !password.isEmpty());

    // The delay is a static setting shared by every writer in the process. The guard resets it
    // even when a failed check returns early or the read throws; otherwise later tests would run
    // slowly.
    BackgroundFileWriter::setWriteDelay(std::chrono::milliseconds(15));
    const auto fast = qScopeGuard([] { BackgroundFileWriter::setWriteDelay({}); });
    // Both peaks are static as well, so they are cleared to keep an earlier row's maximum out of
    // this row's limits.
    BackgroundFileWriter::resetPeakQueued();
    zip_codec::resetPeakDecryptAhead();
    const QString path = m_dir.filePath(u"slow-"_s + QTest::currentDataTag()).replace(u' ', u'-');
    StreamedFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const RemoteZip::Output out = file.output([] { throw std::runtime_error("write failed"); });
    // The file is passed beside its output so that the read can be held back while the writer is
    // full; the output alone only delivers bytes.
    runTask(zip.readTo(*it, password.isEmpty() ? std::nullopt : std::optional<QString>(password),
                       out, &file));
    // The file has to be finished before it is read back below, as its bytes are written in the
    // background.
    QVERIFY(file.finish());

    // Without at least one pause the limits below would prove nothing, since the disk would have
    // kept up with the network.
    QVERIFY2(file.pauses() > 0, "the read was never held back");
    QVERIFY2(BackgroundFileWriter::peakQueued() <= 2 * StreamedFile::kChunk,
             qPrintable(QString::number(BackgroundFileWriter::peakQueued())));
    QVERIFY2(zip_codec::peakDecryptAhead() <= zip_codec::kDecryptAheadBound,
             qPrintable(QString::number(zip_codec::peakDecryptAhead())));
    // An encrypted row must really have decrypted ahead; a peak of zero would meet the upper limit
    // without testing it.
    if (!password.isEmpty()) QVERIFY(zip_codec::peakDecryptAhead() > 0);
    QVERIFY(zipfx::readFile(path) == m_bigFiles.value(entry));
}

// Runs the tool with the service's origin, its CA file and the session cookie ahead of the given
// arguments. A run longer than 60 seconds returns the default result with exit code -1. Error text
// is trimmed so that tests can compare it without its line ending.
ZipServiceTest::CliResult ZipServiceTest::cli(const QStringList& args) {
    QProcess p;
    QStringList all{u"--origin"_s,      m_service.origin(), u"--ca-file"_s,
                    m_service.caFile(), u"--cookie"_s,      m_cookie};
    p.start(QStringLiteral(PELLORIA_CLI_BIN), all + args);
    if (!p.waitForFinished(60'000)) return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

// `zip ls --json` on any https:// address lists what the reader lists, field by field.
void ZipServiceTest::cliList() {
    const QString url = downloadUrl(u"Archives/aes.zip"_s);
    const CliResult r = cli({u"zip"_s, u"ls"_s, url, u"--json"_s});
    QCOMPARE(r.exitCode, 0);
    const QJsonArray listed = QJsonDocument::fromJson(r.out).array();

    // The return type must be spelled out for the lambda to be a coroutine. It hands back the same
    // address each time, so both sides read through the address the tool was given.
    RemoteZip zip([url]() -> QCoro::Task<QString> { co_return url; });
    runTask(zip.open(m_archives[u"aes.zip"_s].size()));
    QCOMPARE(listed.size(), zip.entries().size());
    // Entries are compared by position, so the tool must also keep the reader's order.
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const QJsonObject o = listed.at(i).toObject();
        const ZipEntry& e = zip.entries().at(i);
        QCOMPARE(o.value("path"_L1).toString(), e.path);
        QCOMPARE(o.value("method"_L1).toInt(), e.method);
        QCOMPARE(o.value("flags"_L1).toInt(), int(e.flags));
        // A CRC can exceed the range of a signed int, so it is compared as a 64-bit value.
        QCOMPARE(o.value("crc"_L1).toInteger(), qint64(e.crc));
        QCOMPARE(o.value("compressedSize"_L1).toInteger(), e.compressedSize);
        QCOMPARE(o.value("size"_L1).toInteger(), e.size);
        QCOMPARE(o.value("offset"_L1).toInteger(), e.offset);
        QCOMPARE(o.value("aesStrength"_L1).toInt(), e.aesStrength);
        QCOMPARE(o.value("encrypted"_L1).toBool(), e.encrypted());
        QCOMPARE(QDateTime::fromString(o.value("modified"_L1).toString(), Qt::ISODate),
                 e.modified.value());
    }

    const CliResult text = cli({u"zip"_s, u"ls"_s, url});
    QCOMPARE(text.exitCode, 0);
    QVERIFY(text.out.contains("docs/long.md"));
}

void ZipServiceTest::cliCat_data() {
    QTest::addColumn<QString>("source"); // "url" or "key"
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("password"); // "file:" and the text: given by --password-file
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::newRow("plain from address")
        << u"url"_s << u"plain.zip"_s << QString() << false << 0 << QString();
    QTest::newRow("aes from key, to a file")
        << u"key"_s << u"aes.zip"_s << u"pw-aes"_s << true << 0 << QString();
    QTest::newRow("zipcrypto from key")
        << u"key"_s << u"crypto.zip"_s << u"pw-zc"_s << false << 0 << QString();
    QTest::newRow("aes, password from a file")
        << u"url"_s << u"aes.zip"_s << u"file:pw-aes\n"_s << false << 0 << QString();
    QTest::newRow("wrong password")
        << u"url"_s << u"aes.zip"_s << u"nope"_s << false << 1 << u"Wrong password"_s;
    QTest::newRow("wrong password from a file")
        << u"key"_s << u"crypto.zip"_s << u"file:nope"_s << false << 1 << u"Wrong password"_s;
    QTest::newRow("no password") << u"key"_s << u"crypto.zip"_s << QString() << false << 1
                                 << u"Wrong password"_s;
}

// Each row turns into one command line. Success needs exit code 0, an empty error stream and the
// exact contents of docs/long.md; failure needs the exact message.
void ZipServiceTest::cliCat() {
    QFETCH(QString, source);
    QFETCH(QString, archive);
    QFETCH(QString, password);
    QFETCH(bool, toFile);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    const QString key = u"Archives/"_s + archive;
    QStringList args{u"zip"_s, u"cat"_s, source == "url"_L1 ? downloadUrl(key) : u"key:"_s + key,
                     u"docs/long.md"_s};
    if (password.startsWith(u"file:"_s)) {
        const QString path = m_dir.filePath(u"password-%1"_s.arg(QTest::currentDataTag()).replace(u' ', u'-'));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Drops the five characters of "file:" and writes the rest unchanged. The "pw-aes\n" row
        // therefore leaves a line break in the file, which the tool must not count as part of the
        // password.
        file.write(password.mid(5).toUtf8());
        file.close();
        args << u"--password-file"_s << path;
    } else if (!password.isNull()) {
        args << u"--password"_s << password;
    }
    const QString target =
        m_dir.filePath(u"out-%1.md"_s.arg(QTest::currentDataTag()).replace(u' ', u'-'));
    if (toFile) args << u"-o"_s << target;
    const CliResult r = cli(args);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.err, error);
    if (exitCode != 0) return;
    QCOMPARE(toFile ? zipfx::readFile(target) : r.out, m_files.value(u"docs/long.md"_s));
    // With -o the contents go to the file alone, and standard output must stay empty.
    if (toFile) QVERIFY(r.out.isEmpty());
}

// Runs on a QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ZipServiceTest)
#include "test_zip_service.moc"
