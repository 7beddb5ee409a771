/*
 * Tests the reading of ZIP archives through byte-range requests, using a transport that serves an
 * archive from memory. A typical test builds archive bytes by hand or runs zip or 7-Zip, wraps the
 * result in a Reader, calls open to list the entries and then reads content by path. The transport
 * records its requests, so tests can also check how many round trips a step costs, and it can be
 * scripted to answer with chosen statuses or to cut its data into pieces. Failures are told apart
 * by exception type and often by message. A few tests call the codec, format, window and browser
 * helpers directly, without opening an archive.
 */
#include "test_util.h"
#include "zip/memory_transport.h"
#include "zip/range_window.h"
#include "zip/remote_zip.h"
#include "zip/zip_codec.h"
#include "zip/zip_format.h"
#include "zip_fixtures.h"
#include "zip/zip_browser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <ctime>
#include <map>

using namespace Qt::StringLiterals;
using zipfx::Layout;
using zipfx::Record;

namespace {

// A reader over an archive in memory, with a URL source that counts its calls and hands
// out a new address each time.
struct Reader {
    // Shared with the RemoteZip, so a test can script answers, alter archive bytes after opening
    // and inspect the recorded requests while the reader goes on using the same object.
    std::shared_ptr<MemoryTransport> transport;
    // The default initializer runs before the constructor body, so the lambda made there copies a
    // valid pointer. Reader and lambda then share one counter.
    std::shared_ptr<int> urlCalls = std::make_shared<int>(0);
    std::unique_ptr<RemoteZip> zip;

    explicit Reader(const QByteArray& archive)
        : transport(std::make_shared<MemoryTransport>(archive)) {
        zip = std::make_unique<RemoteZip>(
            [calls = urlCalls]() -> QCoro::Task<QString> {
                // The counter goes up before it is used: the first address ends in sig=1, the next
                // in sig=2. That makes a retry at a refreshed address distinguishable from a retry
                // at the old one.
                co_return u"https://files.test/a.zip?sig=%1"_s.arg(++*calls);
            },
            transport);
    }
    // The size is passed in because the reader starts from the archive's tail and must know where
    // the file ends. Entries can be looked up only after this call.
    void open() { runTask(zip->open(transport->archive.size())); }
    QByteArray read(const QString& path, const std::optional<QString>& password = {}) {
        return runTask(zip->read(entry(path), password));
    }
    // The same content through readTo, which hands it on in slices of bounded size.
    QByteArray readStreamed(const QString& path, const std::optional<QString>& password = {}) {
        // The callback writes to these two locals by reference, so it must not run after this
        // method returns. Appending in call order also makes the comparison with the original
        // content fail if slices arrive out of order.
        QByteArray out;
        qint64 largest = 0;
        RemoteZip::Output output = [&](const char* data, qint64 length) {
            out.append(data, length);
            largest = std::max(largest, length);
        };
        runTask(zip->readTo(entry(path), password, std::move(output)));
        // A slice of exactly 1,048,576 bytes still passes; one byte more fails the test through
        // this exception.
        if (largest > 1024 * 1024) throw std::runtime_error("a slice of more than 1 MiB");
        return out;
    }
    // Returns a copy, which a test may alter without touching the listing. With duplicate paths
    // the first one in directory order is found, and a missing path throws, so a wrong listing
    // cannot be mistaken for empty content.
    ZipEntry entry(const QString& path) const {
        for (const ZipEntry& e : zip->entries())
            if (e.path == path) return e;
        throw std::runtime_error("no entry " + path.toStdString());
    }
    // Keeps the order of the central directory and includes folder entries, so comparisons against
    // this list check the order as well.
    QStringList paths() const {
        QStringList out;
        for (const ZipEntry& e : zip->entries())
            out << e.path;
        return out;
    }
};

// The files every archiver test packs: text, a compressible and an incompressible file,
// an empty one, a folder, a non-ASCII name.
std::map<QString, QByteArray> sampleTree() {
    // The map sorts by name, which need not be the order an archiver packs in. That is why
    // archivers() sorts both lists before comparing them.
    return {
        {u"hello.txt"_s, "Hello, archive!\n"},
        {u"docs/readme.md"_s, zipfx::sampleBytes(40'000, 1, true)},
        {u"data/random.bin"_s, zipfx::sampleBytes(100'000, 2, false)},
        {u"empty.txt"_s, {}},
        {u"ünïcode ✓.txt"_s, "utf-8 name"},
    };
}

void writeTree(const QString& root, const std::map<QString, QByteArray>& files) {
    for (const auto& [path, bytes] : files) {
        // For docs/readme.md this creates docs below the root. For a plain name such as hello.txt,
        // path() gives ".", which stands for the root itself.
        QDir(root).mkpath(QFileInfo(path).path());
        zipfx::writeFile(root + u'/' + path, bytes);
    }
}

// Decodes what() as UTF-8, so that messages can be compared with the QString literals in the test
// rows.
QString message(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

} // namespace

// Qt Test runs the private slots as tests in the order declared. A slot with the suffix _data
// fills the rows for the slot of the same name, which then runs once per row, so both names must
// be changed together.
class RemoteZipTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void archivers_data();
    void archivers();
    void streamedEntries_data();
    void streamedEntries();
    void zip64ManyEntries();
    void zip64Records_data();
    void zip64Records();
    void endRecordSearch_data();
    void endRecordSearch();
    void firstRequestOfLargeArchive();
    void rangeStatuses_data();
    void rangeStatuses();
    void rangeWindow_data();
    void rangeWindow();
    void refusalsStartAgainOnNextCall();
    void entryReadAfterRefusal();
    void openFailures_data();
    void openFailures();
    void directoryRecords();
    void entryCountBound();
    void dosDates_data();
    void dosDates();
    void readRefusedBeforeAnyRequest_data();
    void readRefusedBeforeAnyRequest();
    void readLayouts_data();
    void readLayouts();
    void zipCryptoWrongPasswordPassingCheckByte();
    void aesTampering_data();
    void aesTampering();
    void aesDataTooShort_data();
    void aesDataTooShort();
    void inflateBeyondLimit();
    void aesBeyondLimit_data();
    void aesBeyondLimit();
    void largeEncryptedEntries_data();
    void largeEncryptedEntries();
    void framingSplitAcrossPieces_data();
    void framingSplitAcrossPieces();
    void crc();
    void isZip_data();
    void isZip();
};

// Local times are read in a zone with daylight saving, so that its gap can be tested.
void RemoteZipTest::initTestCase() {
    // initTestCase runs before the other tests and their data functions, so the local times built
    // in dosDates_data already use this zone. Setting the variable is not enough: tzset makes the
    // C library read it again.
    qputenv("TZ", "Europe/Berlin");
    tzset();
}

void RemoteZipTest::archivers_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("aesStrength");
    // Without 7-Zip this is empty. The rows are still created, and the check at the start of
    // archivers() then reports the missing tool by name.
    const QString sevenZip = zipfx::sevenZip();
    // The last column is the strength code from the AES extra field: 1 for AES-128, 3 for AES-256,
    // and 0 where the entry uses no AES. The password column is null for plain archives.
    QTest::newRow("info-zip deflate")
        << u"zip"_s << QStringList{u"-q"_s, u"-r"_s} << QString() << 0;
    QTest::newRow("info-zip stored")
        << u"zip"_s << QStringList{u"-q"_s, u"-r"_s, u"-0"_s} << QString() << 0;
    // The password has a non-ASCII letter, so the reader must turn it into the same bytes that the
    // zip tool received on its command line.
    QTest::newRow("info-zip zipcrypto")
        << u"zip"_s << QStringList{u"-q"_s, u"-r"_s, u"-P"_s, u"s3cret ü"_s} << u"s3cret ü"_s << 0;
    QTest::newRow("7z zipcrypto") << sevenZip
                                  << QStringList{u"a"_s, u"-tzip"_s, u"-mem=ZipCrypto"_s,
                                                 u"-pvault"_s}
                                  << u"vault"_s << 0;
    QTest::newRow("7z aes128") << sevenZip
                               << QStringList{u"a"_s, u"-tzip"_s, u"-mem=AES128"_s, u"-pvault"_s}
                               << u"vault"_s << 1;
    QTest::newRow("7z aes256") << sevenZip
                               << QStringList{u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-pvault"_s}
                               << u"vault"_s << 3;
}

// Every listing and every extracted byte is what the archiver was given.
void RemoteZipTest::archivers() {
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    QFETCH(QString, password);
    QFETCH(int, aesStrength);
    QVERIFY2(!tool.isEmpty(), "7-Zip is not installed");
    QTemporaryDir dir;
    const auto files = sampleTree();
    writeTree(dir.filePath(u"in"_s), files);
    // The tool runs inside the input folder and packs ".", so the stored names are relative to it
    // and can match the keys of the map. The archive is written outside that folder and so cannot
    // end up packing itself.
    zipfx::run(tool, args << dir.filePath(u"out.zip"_s) << u"."_s, dir.filePath(u"in"_s));
    Reader r(zipfx::readFile(dir.filePath(u"out.zip"_s)));
    r.open();

    QStringList expected;
    for (const auto& [path, bytes] : files)
        expected << path;
    QStringList listed;
    // Archivers may add entries of their own for folders such as docs/. The sample tree has only
    // files, so folder entries are left out of the comparison.
    for (const ZipEntry& e : r.zip->entries())
        if (!e.isFolder()) listed << e.path;
    expected.sort();
    listed.sort();
    QCOMPARE(listed, expected);

    for (const auto& [path, bytes] : files) {
        const ZipEntry e = r.entry(path);
        QCOMPARE(e.size, bytes.size());
        // This holds for AES entries too: their header says method 99, and the listing is expected
        // to replace it with the real method from the extra field.
        QVERIFY(e.method == 0 || e.method == 8);
        // The files were written a moment ago, so an early year would point to a DOS date decoded
        // wrongly.
        QVERIFY(e.modified && e.modified->date().year() >= 2020);
        // An archiver may leave an empty file unencrypted even when given a password. The checks
        // below expect encryption to match the row's password, so such an entry is read plainly
        // and skipped.
        if (bytes.isEmpty() && !e.encrypted()) {
            QCOMPARE(r.read(path), QByteArray());
            continue;
        }
        QCOMPARE(e.encrypted(), !password.isEmpty());
        QCOMPARE(e.aesStrength, aesStrength);
        // Both ways of reading must give the same bytes: read returns the content whole,
        // readStreamed collects the slices from readTo.
        QCOMPARE(r.read(path, password), bytes);
        QCOMPARE(r.readStreamed(path, password), bytes);
        // An empty entry under the traditional encryption holds nothing but the header, whose
        // one check byte lets one wrong password in 256 through, to read the (right) empty
        // content: there is nothing to tell it by. AES checks a key of its own.
        if (password.isEmpty()) continue;
        // An encrypted entry read without a password must report WrongPassword, not a damaged
        // archive, and this holds for the empty entry as well.
        PELLORIA_EXPECT_THROW(r.read(path), WrongPassword, [](auto&) {});
        if (bytes.isEmpty() && aesStrength == 0) continue;
        PELLORIA_EXPECT_THROW(r.read(path, u"not the password"_s), WrongPassword, [](auto&) {});
        PELLORIA_EXPECT_THROW(r.readStreamed(path, u"not the password"_s), WrongPassword,
                              [](auto&) {});
    }
}

void RemoteZipTest::streamedEntries_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QString();
    QTest::newRow("zipcrypto") << u"pipe-pw"_s;
}

// Input from a pipe into a pipe: the entry carries a data descriptor (bit 3), and the
// check byte of its traditional encryption is the high byte of the DOS time.
void RemoteZipTest::streamedEntries() {
    QFETCH(QString, password);
    QTemporaryDir dir;
    const QByteArray content = zipfx::sampleBytes(70'000, 7, true);
    QStringList args{u"-q"_s};
    if (!password.isEmpty()) args << u"-P"_s << password;
    // The first "-" sends the archive to standard output, the second takes the content from
    // standard input. zip cannot go back to fill in the local header, which forces the data
    // descriptor.
    const QByteArray archive = zipfx::run(u"zip"_s, args << u"-"_s << u"-"_s, dir.path(), content);
    Reader r(archive);
    r.open();
    QCOMPARE(r.paths(), QStringList{u"-"_s});
    const ZipEntry e = r.entry(u"-"_s);
    // Confirms that the tool really produced the streamed form. With this flag the local header
    // need not hold the sizes or the CRC, so the reader has to take them from the central
    // directory.
    QVERIFY(e.flags & 0x8);
    QCOMPARE(r.read(u"-"_s, password), content);
}

// More than 65,535 entries: Info-ZIP writes the ZIP64 end record and locator; the
// directory lies before the tail and costs its own request.
void RemoteZipTest::zip64ManyEntries() {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(u"in"_s));
    // 65,600 is 65 more than the end record's 16-bit count can hold. At 46 bytes or more per
    // record the directory exceeds 3,000,000 bytes, far more than fits in the tail of 65,557.
    constexpr int kCount = 65'600;
    QByteArray names;
    for (int i = 0; i < kCount; ++i) {
        const QString name = u"f%1"_s.arg(i);
        // Every thousandth file holds its own name and the others are empty. The read of f65000
        // below therefore proves that an entry near the end of the directory leads to its own
        // data.
        zipfx::writeFile(dir.filePath(u"in/"_s + name),
                         i % 1000 == 0 ? name.toUtf8() : QByteArray());
        names += name.toUtf8() + '\n';
    }
    // With -@ the names come from standard input, one per line, which avoids a command line of
    // 65,600 arguments.
    zipfx::run(u"zip"_s, {u"-q"_s, u"-0"_s, u"../many.zip"_s, u"-@"_s}, dir.filePath(u"in"_s),
               names);
    Reader r(zipfx::readFile(dir.filePath(u"many.zip"_s)));
    r.open();
    QCOMPARE(r.zip->entries().size(), kCount);
    QCOMPARE(r.transport->requests.size(), 3); // tail, ZIP64 end record, directory
    const auto& zip64 = r.transport->requests.at(1);
    // The size of the fixed ZIP64 end record: the reader fetches just these bytes at the offset
    // that the locator gives.
    QCOMPARE(zip64.end - zip64.start + 1, 56);
    QCOMPARE(r.read(u"f65000"_s), QByteArray("f65000"));
}

namespace {

// An archive of `records` whose end record saturates its count and is preceded by a ZIP64
// locator and record (or only the saturated count, without `locator`).
QByteArray zip64Archive(const QList<Record>& records, bool locator, quint32 recordSignature) {
    // The archive must end with a bare 22-byte end record, so build() is used without a comment.
    // In that record the directory size is at offset 12 and the directory offset at 16.
    QByteArray a = zipfx::build({records});
    const qint64 end = a.size() - 22;
    const quint32 dirSize = qFromLittleEndian<quint32>(a.constData() + end + 12);
    const quint32 dirOffset = qFromLittleEndian<quint32>(a.constData() + end + 16);
    QByteArray eocd = a.mid(end);
    QByteArray body = a.left(end);
    // Offset 8 holds two 16-bit counts side by side, the entries on this disk and the total.
    // 0xFFFF in them means that the real value is in the ZIP64 record.
    eocd.replace(8, 4, zipfx::le16(0xFFFF) + zipfx::le16(0xFFFF));
    // Here the size and offset fields stay correct, so the reader can still find the directory
    // although the count is saturated and nothing precedes the end record.
    if (!locator) return body + eocd;
    // Make the 32-bit values useless so that only the ZIP64 record can lead to the entries.
    eocd.replace(12, 8, zipfx::le32(0xFFFFFFFF) + zipfx::le32(0xFFFFFFFF));
    // The record goes between the directory and the end record. Nothing before it moves, so the
    // directory offset read above stays right.
    const qint64 recordAt = body.size();
    // The size field counts what follows it: the whole record has 56 bytes, less 4 for the
    // signature and 8 for the field itself, which leaves 44.
    const QByteArray record = zipfx::le32(recordSignature) + zipfx::le64(44) + zipfx::le16(45) +
                              zipfx::le16(45) + zipfx::le32(0) + zipfx::le32(0) +
                              zipfx::le64(records.size()) + zipfx::le64(records.size()) +
                              zipfx::le64(dirSize) + zipfx::le64(dirOffset);
    const QByteArray loc =
        zipfx::le32(0x07064B50) + zipfx::le32(0) + zipfx::le64(recordAt) + zipfx::le32(1);
    return body + record + loc + eocd;
}

} // namespace

// The last column counts the requests made by open alone. These archives are small enough for the
// directory to lie in the tail, so a ZIP64 record costs one request more, and a bad signature is
// noticed only after that record was fetched.
void RemoteZipTest::zip64Records_data() {
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("requests");
    const QList<Record> records{{"a.txt", "alpha"}, {"b.txt", "beta"}};
    QTest::newRow("locator and record")
        << zip64Archive(records, true, 0x06064B50) << QString() << 2;
    QTest::newRow("saturated count, no locator")
        << zip64Archive(records, false, 0) << QString() << 1;
    QTest::newRow("record signature wrong")
        << zip64Archive(records, true, 0x06064B51) << u"Damaged ZIP64 file"_s << 2;
}

void RemoteZipTest::zip64Records() {
    QFETCH(QByteArray, archive);
    QFETCH(QString, error);
    QFETCH(int, requests);
    Reader r(archive);
    if (error.isEmpty()) {
        r.open();
        QCOMPARE(r.paths(), (QStringList{u"a.txt"_s, u"b.txt"_s}));
        QCOMPARE(r.read(u"b.txt"_s), QByteArray("beta"));
        // The read adds two requests to those of open, one for the local header and one for the
        // data.
        QCOMPARE(r.transport->requests.size(), requests + 2);
    } else {
        PELLORIA_EXPECT_THROW(r.open(), ZipException,
                              [&](auto& e) { QCOMPARE(message(e), error); });
        QCOMPARE(r.transport->requests.size(), requests);
    }
}

// In the first row the text after the signature is read as record fields. The directory size sits
// 12 bytes from the signature, where the letters "ijkl" give 0x6C6B6A69, about 1.8 billion bytes.
// The literal is split before "abc" because those letters would otherwise be taken as more digits
// of the \x06 escape.
void RemoteZipTest::endRecordSearch_data() {
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<QString>("error");
    // A whole fake record in the comment is nearer the end than the real one and wins; its
    // text bytes claim a directory far over the limit.
    QTest::newRow("fake record in comment") << QByteArray("hello PK\x05\x06"
                                                          "abcdefghijklmnopqrstuvwxyz0123")
                                            << u"This ZIP has too many files to list"_s;
    // A signature in the last 21 bytes cannot start a record and is passed over.
    QTest::newRow("signature too near the end") << QByteArray("note PK\x05\x06xy") << QString();
}

void RemoteZipTest::endRecordSearch() {
    QFETCH(QByteArray, comment);
    QFETCH(QString, error);
    QTemporaryDir dir;
    zipfx::writeFile(dir.filePath(u"a.txt"_s), "comment test");
    zipfx::run(u"zip"_s, {u"-q"_s, u"c.zip"_s, u"a.txt"_s}, dir.path());
    zipfx::run(u"zip"_s, {u"-q"_s, u"-z"_s, u"c.zip"_s}, dir.path(), comment);
    const QByteArray archive = zipfx::readFile(dir.filePath(u"c.zip"_s));
    // With -z the tool reads the comment from standard input. If it changed the bytes, the
    // signature could end up at another distance from the end and the rows would no longer test
    // what they name.
    QVERIFY(archive.endsWith(comment));
    Reader r(archive);
    if (error.isEmpty()) {
        r.open();
        QCOMPARE(r.read(u"a.txt"_s), QByteArray("comment test"));
    } else {
        PELLORIA_EXPECT_THROW(r.open(), ZipException,
                              [&](auto& e) { QCOMPARE(message(e), error); });
    }
}

// 100,000 bytes: the tail is read from 100,000 − 65,557; the directory lies inside it, so
// `open` costs exactly one request.
void RemoteZipTest::firstRequestOfLargeArchive() {
    Layout layout{{{"big.bin", {}}, {"small.txt", "tail"}}};
    // Built first with big.bin empty, this measures the headers, the directory and the four bytes
    // of small.txt. The header sizes do not depend on the data length, so filling up the rest
    // gives exactly 100,000 bytes.
    const qint64 overhead = zipfx::build(layout).size();
    layout.records[0].data = zipfx::sampleBytes(100'000 - overhead, 3, false);
    const QByteArray archive = zipfx::build(layout);
    QCOMPARE(archive.size(), 100'000);
    Reader r(archive);
    r.open();
    QCOMPARE(r.transport->requests.size(), 1);
    // 100,000 − 65,557 = 34,443. The tail is the 22-byte end record plus the longest possible
    // comment of 65,535 bytes, so a valid end record must begin inside it.
    QCOMPARE(r.transport->requests.at(0).start, 34'443);
    QCOMPARE(r.transport->requests.at(0).end, 99'999);
    QCOMPARE(*r.urlCalls, 1);
    QCOMPARE(r.read(u"small.txt"_s), QByteArray("tail"));
    QCOMPARE(*r.urlCalls, 1); // the address is kept between calls
}

// The script lists the statuses for the next requests in order; once it is used up, the transport
// answers normally. A 401, 403 or 410 is retried once at a new address, a second refusal ends the
// call, and other errors are reported at once without asking for an address.
void RemoteZipTest::rangeStatuses_data() {
    QTest::addColumn<QList<int>>("script");
    QTest::addColumn<bool>("ignoreRange");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("urlCalls");
    QTest::addColumn<int>("requests");
    QTest::newRow("206") << QList<int>{} << false << QString() << 1 << 1;
    QTest::newRow("200 whole file") << QList<int>{} << true << QString() << 1 << 1;
    QTest::newRow("403 then fresh address") << QList<int>{403} << false << QString() << 2 << 2;
    QTest::newRow("401 then fresh address") << QList<int>{401} << false << QString() << 2 << 2;
    QTest::newRow("410 then fresh address") << QList<int>{410} << false << QString() << 2 << 2;
    QTest::newRow("403 twice") << QList<int>{403, 403} << false << u"Couldn't read the file"_s << 2
                               << 2;
    QTest::newRow("410 then 401") << QList<int>{410, 401} << false << u"Couldn't read the file"_s
                                  << 2 << 2;
    QTest::newRow("404, no refresh")
        << QList<int>{404} << false << u"Download failed (error 404)"_s << 1 << 1;
    QTest::newRow("500") << QList<int>{500} << false << u"Download failed (error 500)"_s << 1 << 1;
    QTest::newRow("403 then 404") << QList<int>{403, 404} << false
                                  << u"Download failed (error 404)"_s << 2 << 2;
}

void RemoteZipTest::rangeStatuses() {
    QFETCH(QList<int>, script);
    QFETCH(bool, ignoreRange);
    QFETCH(QString, error);
    QFETCH(int, urlCalls);
    QFETCH(int, requests);
    Reader r(zipfx::sampleBytes(1000, 9, false));
    r.transport->script.assign(script.begin(), script.end());
    r.transport->ignoreRange = ignoreRange;
    if (error.isEmpty()) {
        // Both ends of a range are inclusive, so 100 to 199 is 100 bytes. With ignoreRange the
        // transport sends the whole file, and the reader must cut out the same 100 bytes itself.
        QCOMPARE(runTask(r.zip->_range(100, 199)), r.transport->archive.mid(100, 100));
        // The end lies past the 1000-byte file, so just the last 10 bytes come back and no error
        // is raised.
        QCOMPARE(runTask(r.zip->_range(990, 1500)), r.transport->archive.mid(990));
        // The second range costs one request and, as the check of urlCalls below shows, no new
        // address: after a refusal the refreshed one stays in use.
        QCOMPARE(r.transport->requests.size(), requests + 1);
        QCOMPARE(r.transport->requests.last().url, r.zip->url().value());
    } else {
        PELLORIA_EXPECT_THROW(runTask(r.zip->_range(100, 199)), ZipException,
                              [&](auto& e) { QCOMPARE(message(e), error); });
        QCOMPARE(r.transport->requests.size(), requests);
    }
    QCOMPARE(*r.urlCalls, urlCalls);
    // The rows with two requests are those with a refusal first, so the second request must go to
    // a different address.
    if (requests == 2) QVERIFY(r.transport->requests.at(0).url != r.transport->requests.at(1).url);
}

void RemoteZipTest::rangeWindow_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<bool>("sent"); // whether the answer carries the range at all
    // The HTTPS transport asks for bytes 100-199 of a 1000-byte file.
    QTest::newRow("206") << 206 << QByteArray("bytes 100-199/1000") << true;
    QTest::newRow("200 whole file") << 200 << QByteArray() << true;
    QTest::newRow("206 of another range") << 206 << QByteArray("bytes 0-99/1000") << false;
    QTest::newRow("206 without Content-Range") << 206 << QByteArray() << false;
    QTest::newRow("206 with a damaged one") << 206 << QByteArray("bytes 100-99/1000") << false;
}

// Checks RangeWindow without a transport. Given the status, the Content-Range value and the length
// of each piece, it says which part of the piece to keep and whether more is wanted.
void RemoteZipTest::rangeWindow() {
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(bool, sent);
    QByteArray file(1000, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, so bytes 0 to 99 differ from bytes 100 to 199, and a
    // window placed at the wrong offset would show up in the comparison.
    for (int i = 0; i < file.size(); ++i) file[i] = char(i % 251);
    const QByteArray body = status == 200 ? file : file.mid(100, 100);
    RangeWindow window(100, 199);
    QByteArray kept;
    try {
        // Pieces of 60 bytes, as the network might deliver them, until the window has enough.
        for (qsizetype at = 0; at < body.size(); at += 60) {
            const QByteArray piece = body.mid(at, 60);
            // For the whole file, the piece at 0 gives nothing, the one at 60 its last 20 bytes,
            // the one at 120 all 60 and the one at 180 its first 20. That makes 100, so the loop
            // stops without the remaining pieces. For a 206, the pieces give 60 and 40.
            const RangeWindow::Piece p = window.take(status, contentRange, piece.size());
            kept += piece.mid(p.from, p.length);
            if (!p.more) break;
        }
        QVERIFY2(sent, "a 206 of another range was taken as the one asked for");
    } catch (const ZipException& e) {
        // The exception is right only for rows whose answer does not carry the requested range. A
        // 206 must prove its range through Content-Range, so a missing or damaged header is
        // refused too.
        QVERIFY(!sent);
        QCOMPARE(message(e), u"The server sent another part of the file"_s);
        return;
    }
    QCOMPARE(kept, file.mid(100, 100));
    QCOMPARE(window.kept(), 100);
}

void RemoteZipTest::refusalsStartAgainOnNextCall() {
    Reader r(zipfx::sampleBytes(100, 4, false));
    // The first call uses two of these, one at the original address and one at the refreshed one,
    // and gives up. The third meets the second call, which refreshes once more and succeeds, so
    // four addresses are handed out in all.
    r.transport->script = {403, 403, 403};
    PELLORIA_EXPECT_THROW(runTask(r.zip->_range(0, 9)), ZipException, [](auto&) {});
    // After giving up, the refused address must be forgotten, or the next call would begin by
    // trying it again.
    QVERIFY(!r.zip->url());
    QCOMPARE(runTask(r.zip->_range(0, 9)), r.transport->archive.left(10));
    QCOMPARE(*r.urlCalls, 4);
}

// The entry's data streams into the decoder; a refused attempt must leave nothing in it.
void RemoteZipTest::entryReadAfterRefusal() {
    const QByteArray content = zipfx::sampleBytes(50'000, 15, true);
    Reader r(
        zipfx::build({{{"doc", zipfx::deflateRaw(content), 8, 0, zip_codec::crc32(content)}}}));
    r.open();
    // Set after open, so that the script applies to the read alone and the tail request is not
    // affected.
    r.transport->script = {206, 403}; // the local header passes, the data is refused once
    QCOMPARE(r.read(u"doc"_s), content);
    // One address for open and one after the refusal. The local header request reuses the first.
    QCOMPARE(*r.urlCalls, 2);
}

void RemoteZipTest::openFailures_data() {
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("requests");
    // The rows below each change a few bytes of this sound archive. Offsets from `end` address
    // fields of the end record; offsets from `dirOffset` address the first directory record.
    const QByteArray good = zipfx::build({{{"a.txt", "alpha"}, {"b.txt", "beta"}}});
    const qint64 end = good.size() - 22;
    const qint64 dirOffset = qFromLittleEndian<quint32>(good.constData() + end + 16);

    // One byte less than the smallest possible archive, which is a bare end record of 22 bytes, so
    // the size alone rules it out and no request is made.
    QTest::newRow("21 bytes") << QByteArray(21, 'P') << u"This isn't a valid ZIP file"_s << 0;
    QTest::newRow("no end record")
        << zipfx::sampleBytes(5000, 5, false) << u"This isn't a valid ZIP file"_s << 1;
    QByteArray huge = good;
    // 0x4000001 is one byte over 64 MiB. The offset is set to 0 as well, and the size limit must
    // be what stops the reader, before it asks for a directory that large.
    huge.replace(end + 12, 4, zipfx::le32(0x4000001));
    huge.replace(end + 16, 4, zipfx::le32(0));
    QTest::newRow("directory over 64 MiB") << huge << u"This ZIP has too many files to list"_s << 1;
    QByteArray pastTail = good;
    // The directory now claims to be as long as the whole archive while starting after the
    // entries, so it would run past the end of the file.
    pastTail.replace(end + 12, 4, zipfx::le32(static_cast<quint32>(good.size())));
    QTest::newRow("directory past the tail") << pastTail << u"Damaged ZIP file"_s << 1;
    QByteArray longName = good;
    // Offset 28 of a directory record is the name length and offset 30 the extra field length.
    // Both new values reach beyond the directory's last byte, so the walk must check lengths
    // before it uses them.
    longName.replace(dirOffset + 28, 2, zipfx::le16(0xFFF0));
    QTest::newRow("name past the directory") << longName << u"Damaged ZIP file"_s << 1;
    QByteArray longExtra = good;
    longExtra.replace(dirOffset + 30, 2, zipfx::le16(400));
    QTest::newRow("extra field past the directory") << longExtra << u"Damaged ZIP file"_s << 1;
    // A ZIP64 locator and an end record alone (42 bytes) or with a little before them: the
    // 56-byte ZIP64 record cannot fit, whatever offset the locator names.
    const QByteArray locatorAndEnd =
        zipfx::le32(0x07064B50) + zipfx::le32(0) + zipfx::le64(0) + zipfx::le32(1) +
        zipfx::le32(0x06054B50) + zipfx::le32(0) + zipfx::le16(0xFFFF) + zipfx::le16(0xFFFF) +
        zipfx::le32(0) + zipfx::le32(0) + zipfx::le16(0);
    QTest::newRow("ZIP64 locator in 42 bytes")
        << locatorAndEnd << u"Damaged ZIP64 file"_s << 1;
    // 13 bytes of padding and the 42 of locator and end record make 55, one fewer than a ZIP64
    // record needs.
    QTest::newRow("ZIP64 locator in 55 bytes")
        << QByteArray(13, '\0') + locatorAndEnd << u"Damaged ZIP64 file"_s << 1;
}

void RemoteZipTest::openFailures() {
    QFETCH(QByteArray, archive);
    QFETCH(QString, error);
    QFETCH(int, requests);
    Reader r(archive);
    PELLORIA_EXPECT_THROW(r.open(), ZipException, [&](auto& e) { QCOMPARE(message(e), error); });
    QCOMPARE(r.transport->requests.size(), requests);
}

// What the walk keeps and how it names it.
void RemoteZipTest::directoryRecords() {
    const QByteArray deflated = zipfx::deflateRaw("aes payload stand-in");
    // Method 99 marks an AES entry, and flag 1 marks it as encrypted. The real method is in the
    // extra field built next.
    Record aes{"secret.txt", QByteArray(40, 'x'), 99, 1};
    // The field holds its id, a length of 7, version 2, the vendor letters "AE", strength 3 and
    // the real method 8. The listing must therefore show method 8 and strength 3.
    aes.centralExtra = zipfx::le16(0x9901) + zipfx::le16(7) + zipfx::le16(2) + "AE" +
                       QByteArray(1, 3) + zipfx::le16(8);
    Record zip64{"z64.bin", "zip64 fields"};
    // All ones in the 32-bit size sends the reader to the extra field with id 1, whose single
    // 8-byte value is 12, the length of "zip64 fields".
    zip64.size = 0xFFFFFFFF;
    zip64.centralExtra = zipfx::le16(0x0001) + zipfx::le16(8) + zipfx::le64(12);
    Record undated{"undated.txt", "x"};
    undated.dosDate = 0;
    const Layout layout{{{"dir\\file.txt", "back"},
                         {"__MACOSX/._dir", "mac"},
                         {"__macosx/kept", "kept"},
                         {"caf\xE9.txt", "latin-1"},
                         aes,
                         zip64,
                         undated,
                         {"\xEF\xBB\xBF" "bom.txt", "bom"},
                         {"folder/", {}}}};
    Reader r(zipfx::build(layout));
    r.open();
    // Entries keep their directory order. Backslashes become slashes, the __MACOSX folder is
    // dropped by an exact-case match, a byte that is not valid UTF-8 becomes U+FFFD, and a leading
    // byte order mark stays part of the name.
    QCOMPARE(r.paths(),
             (QStringList{u"dir/file.txt"_s, u"__macosx/kept"_s, u"caf\uFFFD.txt"_s,
                          u"secret.txt"_s, u"z64.bin"_s, u"undated.txt"_s, u"\uFEFFbom.txt"_s,
                          u"folder/"_s}));
    QCOMPARE(r.read(u"dir/file.txt"_s), QByteArray("back"));
    const ZipEntry s = r.entry(u"secret.txt"_s);
    QCOMPARE(s.method, 8);
    QCOMPARE(s.aesStrength, 3);
    QCOMPARE(r.entry(u"z64.bin"_s).size, 12);
    QCOMPARE(r.read(u"z64.bin"_s), QByteArray("zip64 fields"));
    // A DOS date of zero has month 0 and day 0 and counts as no date, unlike the out-of-range
    // fields in dosDates_data, which are carried over.
    QVERIFY(!r.entry(u"undated.txt"_s).modified);
    QCOMPARE(*r.entry(u"dir/file.txt"_s).modified, QDateTime(QDate(2025, 1, 1), QTime(12, 0)));
    const ZipEntry folder = r.entry(u"folder/"_s);
    QVERIFY(folder.isFolder());
    // The path keeps its trailing slash, which marks a folder, but name() leaves it out.
    QCOMPARE(folder.name(), u"folder"_s);
    QCOMPARE(r.entry(u"dir/file.txt"_s).name(), u"file.txt"_s);

    // A record without its signature ends the walk without an error.
    QByteArray broken = zipfx::build(layout);
    // Local headers have a different signature, so these two searches find the first and second
    // directory records. Changing the third byte of the second signature leaves just the first
    // entry listed.
    const qint64 second = broken.indexOf("PK\x01\x02", broken.indexOf("PK\x01\x02") + 1);
    broken[second + 2] = 9;
    Reader cut(broken);
    cut.open();
    QCOMPARE(cut.paths(), QStringList{u"dir/file.txt"_s});

    Reader empty(zipfx::build({}));
    // An archive without entries is a bare end record, the smallest size that gets past the length
    // check. It opens with one request and an empty list.
    QCOMPARE(empty.transport->archive.size(), 22);
    empty.open();
    QVERIFY(empty.zip->entries().isEmpty());
    QCOMPARE(empty.transport->requests.size(), 1);
}

// 50 records behind an end record that claims 2: the walk stops once 13 are listed.
void RemoteZipTest::entryCountBound() {
    Layout layout;
    for (int i = 0; i < 50; ++i)
        layout.records.append({u"n%1"_s.arg(i).toUtf8(), "x"});
    // Makes the end record understate the count while the directory still holds 50 complete
    // records. The claim alone does not end the walk, but it does bound how many entries can be
    // listed.
    layout.claimedCount = 2;
    Reader r(zipfx::build(layout));
    r.open();
    QCOMPARE(r.zip->entries().size(), 13);
}

// DOS time counts seconds in steps of two, so a stored 29 means 58. The bit fields can hold values
// outside the calendar, and these carry over: month 13 of 2024 is January 2025, day 0 of March
// 2024 is 29 February, and a stored second of 31 means 62, which turns 10:59 into 11:00:02.
void RemoteZipTest::dosDates_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second2");
    QTest::addColumn<QDateTime>("expected");
    const auto at = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
    };
    QTest::newRow("plain") << 2024 << 2 << 29 << 23 << 59 << 29 << at(2024, 2, 29, 23, 59, 58);
    QTest::newRow("month 0") << 2024 << 0 << 15 << 8 << 0 << 0 << at(2023, 12, 15, 8, 0, 0);
    QTest::newRow("month 13") << 2024 << 13 << 2 << 8 << 0 << 0 << at(2025, 1, 2, 8, 0, 0);
    QTest::newRow("day 0") << 2024 << 3 << 0 << 8 << 0 << 0 << at(2024, 2, 29, 8, 0, 0);
    QTest::newRow("day 31 of April") << 2023 << 4 << 31 << 8 << 0 << 0 << at(2023, 5, 1, 8, 0, 0);
    QTest::newRow("minute 60") << 2024 << 5 << 5 << 10 << 60 << 0 << at(2024, 5, 5, 11, 0, 0);
    QTest::newRow("hour 24") << 2024 << 12 << 31 << 24 << 30 << 0 << at(2025, 1, 1, 0, 30, 0);
    QTest::newRow("second 62") << 2024 << 5 << 5 << 10 << 59 << 31 << at(2024, 5, 5, 11, 0, 2);
    // 02:00 to 03:00 of that day do not exist in Berlin: moved on like the rest.
    QTest::newRow("daylight-saving gap")
        << 2024 << 3 << 31 << 2 << 30 << 0 << at(2024, 3, 31, 3, 30, 0);
}

void RemoteZipTest::dosDates() {
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second2);
    QFETCH(QDateTime, expected);
    // The date packs the years since 1980 from bit 9, the month from bit 5 and the day below. The
    // first row gives 44 × 512 + 2 × 32 + 29 = 22,621.
    const auto date = static_cast<quint16>(((year - 1980) << 9) | (month << 5) | day);
    // The hour starts at bit 11 and the minute at bit 5, so 23:59 with a stored second of 29 is
    // 47,104 + 1,888 + 29 = 49,021.
    const auto time = static_cast<quint16>((hour << 11) | (minute << 5) | second2);
    QCOMPARE(zip_format::dosDateTime(date, time).value(), expected);
    // A zero date gives no value whatever the time says.
    QVERIFY(!zip_format::dosDateTime(0, time));
}

// 0x10000001 is one byte over 256 MiB, and the limit applies to the declared and to the compressed
// size separately. Method 99 is refused when no AES extra field has replaced it with a real
// method.
void RemoteZipTest::readRefusedBeforeAnyRequest_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("compressedSize");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error"); // empty: WrongPassword
    QTest::newRow("bzip2") << 12 << 10LL << 10LL << false << QString()
                           << u"This file uses a compression type the app can't open"_s;
    QTest::newRow("method 99 left") << 99 << 10LL << 10LL << true << u"pw"_s
                                    << u"This file uses a compression type the app can't open"_s;
    QTest::newRow("size over 256 MiB") << 8 << 0x10000001LL << 10LL << false << QString()
                                       << u"This file is too big to open inside the ZIP"_s;
    QTest::newRow("compressed over 256 MiB") << 0 << 10LL << 0x10000001LL << false << QString()
                                             << u"This file is too big to open inside the ZIP"_s;
    QTest::newRow("encrypted, no password") << 8 << 10LL << 10LL << true << QString() << QString();
    QTest::newRow("encrypted, empty password") << 8 << 10LL << 10LL << true << u""_s << QString();
}

void RemoteZipTest::readRefusedBeforeAnyRequest() {
    QFETCH(int, method);
    QFETCH(qint64, size);
    QFETCH(qint64, compressedSize);
    QFETCH(bool, encrypted);
    QFETCH(QString, password);
    QFETCH(QString, error);
    Reader r(zipfx::build({{{"a", "x"}}}));
    // Built by hand rather than taken from a listing, so impossible sizes and methods reach read
    // directly. The archive behind it is never opened.
    ZipEntry e;
    e.path = u"a"_s;
    e.method = method;
    e.size = size;
    e.compressedSize = compressedSize;
    e.flags = encrypted ? 1 : 0;
    // A null string in the row stands for no password at all, while a non-null one is passed on
    // even when it is empty.
    const std::optional<QString> pw =
        password.isNull() ? std::nullopt : std::optional<QString>(password);
    if (error.isEmpty())
        PELLORIA_EXPECT_THROW(runTask(r.zip->read(e, pw)), WrongPassword,
                              [](auto& w) { QCOMPARE(message(w), u"Wrong password"_s); });
    else
        PELLORIA_EXPECT_THROW(runTask(r.zip->read(e, pw)), ZipException,
                              [&](auto& x) { QCOMPARE(message(x), error); });
    // The checks need only the entry and the password, so nothing may be fetched before they have
    // failed.
    QVERIFY(r.transport->requests.isEmpty());
}

// The last column counts the requests of the read without those of open. Normally there are two,
// for the local header and the data. An empty file has no data to fetch, and a bad local signature
// stops the read before the second one.
void RemoteZipTest::readLayouts_data() {
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("readRequests");
    const QByteArray text = zipfx::sampleBytes(5000, 11, true);
    const QByteArray deflated = zipfx::deflateRaw(text);

    QTest::newRow("empty stored file")
        << zipfx::build({{{"t", {}, 0, 0, 0}}}) << QByteArray() << QString() << 1;
    Record localExtra{"t", deflated, 8, 0, zip_codec::crc32(text)};
    // The local extra field has 300 bytes and the central one 6. An offset computed from the
    // directory would land in the wrong place, so the data start has to come from the local
    // header.
    localExtra.localExtra = QByteArray(300, '\x7F');
    localExtra.centralExtra = zipfx::le16(0xCAFE) + zipfx::le16(2) + "ce";
    QTest::newRow("local extra differs from central")
        << zipfx::build({{localExtra}}) << text << QString() << 2;
    Record wrongSize{"t", deflated, 8, 0, zip_codec::crc32(text)};
    // A wrong size in the directory must neither cut the 5000 bytes of content short nor fail the
    // read.
    wrongSize.size = 17;
    QTest::newRow("declared size wrong") << zipfx::build({{wrongSize}}) << text << QString() << 2;
    QByteArray badLocal = zipfx::build({{{"t", "stored"}}});
    badLocal[1] = 'X';
    QTest::newRow("local signature wrong")
        << badLocal << QByteArray() << u"Damaged ZIP file"_s << 1;
    QByteArray corrupt = deflated;
    corrupt[10] = static_cast<char>(corrupt[10] ^ 0x55);
    QTest::newRow("corrupt deflate stream")
        << zipfx::build({{{"t", corrupt, 8, 0, zip_codec::crc32(text)}}}) << QByteArray()
        << u"Damaged file inside the ZIP"_s << 2;
    QTest::newRow("truncated deflate stream")
        << zipfx::build({{{"t", deflated.left(100), 8, 0, zip_codec::crc32(text)}}}) << QByteArray()
        << u"Damaged file inside the ZIP"_s << 2;
    QTest::newRow("crc mismatch") << zipfx::build({{{"t", "stored", 0, 0, 0xDEADBEEF}}})
                                  << QByteArray() << u"Damaged file inside the ZIP"_s << 2;
    QTest::newRow("crc 0 skips the check")
        << zipfx::build({{{"t", "stored", 0, 0, 0}}}) << QByteArray("stored") << QString() << 2;
}

void RemoteZipTest::readLayouts() {
    QFETCH(QByteArray, archive);
    QFETCH(QByteArray, expected);
    QFETCH(QString, error);
    QFETCH(int, readRequests);
    Reader r(archive);
    r.open();
    // Taken after open, so that the difference at the end covers the read alone.
    const qsizetype before = r.transport->requests.size();
    if (error.isEmpty())
        QCOMPARE(r.read(u"t"_s), expected);
    else
        PELLORIA_EXPECT_THROW(r.read(u"t"_s), ZipException,
                              [&](auto& e) { QCOMPARE(message(e), error); });
    QCOMPARE(r.transport->requests.size() - before, readRequests);
}

// About one wrong password in 256 passes the one-byte check; inflate or the CRC must still
// turn it into WrongPassword, never into damaged-looking output.
void RemoteZipTest::zipCryptoWrongPasswordPassingCheckByte() {
    QTemporaryDir dir;
    const QByteArray content = zipfx::sampleBytes(20'000, 12, true);
    zipfx::writeFile(dir.filePath(u"doc.txt"_s), content);
    zipfx::run(u"zip"_s, {u"-q"_s, u"-P"_s, u"right"_s, u"p.zip"_s, u"doc.txt"_s}, dir.path());
    Reader r(zipfx::readFile(dir.filePath(u"p.zip"_s)));
    r.open();
    const ZipEntry e = r.entry(u"doc.txt"_s);
    const QByteArray& a = r.transport->archive;
    // The encryption header is the first 12 bytes of the data. dataOffset finds it from the 30
    // fixed bytes of the local header, which hold the lengths of the name and extra field that
    // follow.
    const QByteArray header = a.mid(zip_format::dataOffset(a.mid(e.offset, 30), e.offset), 12);
    QString lucky;
    for (int i = 0; i < 20'000 && lucky.isEmpty(); ++i) {
        try {
            (void)RemoteZip::_zipCrypto(e, header, u"wrong%1"_s.arg(i));
            lucky = u"wrong%1"_s.arg(i);
        } catch (const WrongPassword&) {
        }
    }
    QVERIFY(!lucky.isEmpty());
    PELLORIA_EXPECT_THROW(r.read(u"doc.txt"_s, lucky), WrongPassword, [](auto&) {});
    // The right password must still work after the failed read, so no state of the wrong key may
    // stay behind in the reader.
    QCOMPARE(r.read(u"doc.txt"_s, u"right"_s), content);
}

void RemoteZipTest::aesTampering_data() {
    QTest::addColumn<QString>("part");
    QTest::newRow("ciphertext") << u"ciphertext"_s;
    QTest::newRow("authentication code") << u"code"_s;
    QTest::newRow("verifier") << u"verifier"_s;
}

// AE-2 entries carry no CRC: the authentication code alone must catch altered data.
void RemoteZipTest::aesTampering() {
    QFETCH(QString, part);
    const QString sevenZip = zipfx::sevenZip();
    QVERIFY(!sevenZip.isEmpty());
    QTemporaryDir dir;
    const QByteArray content = zipfx::sampleBytes(3000, 13, false);
    zipfx::writeFile(dir.filePath(u"x.bin"_s), content);
    zipfx::run(
        sevenZip,
        {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-pkey"_s, u"-mx=0"_s, u"e.zip"_s, u"x.bin"_s},
        dir.path());
    Reader r(zipfx::readFile(dir.filePath(u"e.zip"_s)));
    r.open();
    const ZipEntry e = r.entry(u"x.bin"_s);
    QCOMPARE(e.crc, 0u); // AE-2
    // The untouched archive is read first, which shows that the failure below comes from the
    // single changed bit and not from the setup.
    QCOMPARE(r.read(u"x.bin"_s, u"key"_s), content);
    QByteArray& a = r.transport->archive;
    const qint64 data = zip_format::dataOffset(a.mid(e.offset, 30), e.offset);
    // AES-256 data is a 16-byte salt, a 2-byte verifier, the ciphertext and a 10-byte
    // authentication code. The choices hit byte 100 of the ciphertext, the third byte from the
    // end, which lies in the code, and the first byte of the verifier.
    const qint64 at = part == "ciphertext"_L1 ? data + 16 + 2 + 100
                      : part == "code"_L1     ? data + e.compressedSize - 3
                                              : data + 16;
    // The transport serves this same array, so the next request already delivers the changed byte.
    // Flipping one bit guarantees a different value.
    a[at] = static_cast<char>(a[at] ^ 1);
    PELLORIA_EXPECT_THROW(r.read(u"x.bin"_s, u"key"_s), WrongPassword, [](auto&) {});
}

// The smallest AES-256 entry is 16 + 2 + 10 = 28 bytes and the smallest AES-128 one 8 + 2 + 10 =
// 20. At 28 bytes the framing is complete, so the verifier is checked and the password is blamed
// instead. Strength 7 with 27 bytes must count as too short, which shows that the 16-byte salt is
// assumed. The traditional header needs 12 bytes.
void RemoteZipTest::aesDataTooShort_data() {
    QTest::addColumn<int>("strength");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("AES-256, 27 bytes") << 3 << 27 << true;
    QTest::newRow("AES-256, 28 bytes") << 3 << 28 << false;
    QTest::newRow("AES-128, 19 bytes") << 1 << 19 << true;
    QTest::newRow("strength 7 clamps to AES-256") << 7 << 27 << true;
    QTest::newRow("ZipCrypto, 11 bytes") << 0 << 11 << true;
}

void RemoteZipTest::aesDataTooShort() {
    QFETCH(int, strength);
    QFETCH(int, length);
    QFETCH(bool, damaged);
    ZipEntry e;
    e.flags = 1;
    e.aesStrength = strength;
    const QByteArray data(length, '\x01');
    const auto call = [&] {
        return strength == 0 ? RemoteZip::_zipCrypto(e, data, u"pw"_s)
                             : RemoteZip::_aes(e, data, u"pw"_s);
    };
    if (damaged)
        PELLORIA_EXPECT_THROW(call(), ZipException, [](auto& x) {
            QCOMPARE(message(x), u"Damaged file inside the ZIP"_s);
        });
    else
        PELLORIA_EXPECT_THROW(call(), WrongPassword, [](auto&) {});
}

// An entry that claims 100 bytes but inflates past 256 MiB stops at the limit.
void RemoteZipTest::inflateBeyondLimit() {
    // Zeros compress so well that one byte more than the limit fits in under 2 MB, which keeps the
    // compressed size far below its own limit.
    const QByteArray bomb = zipfx::deflateRaw(QByteArray(zip_codec::kMaxEntrySize + 1, '\0'), 1);
    QVERIFY(bomb.size() < 2'000'000);
    Record r{"bomb.bin", bomb, 8, 0, 0};
    // The declared size passes the check made before any request, so the limit has to be enforced
    // again on the bytes that inflate really produces.
    r.size = 100;
    Reader reader(zipfx::build({{r}}));
    reader.open();
    PELLORIA_EXPECT_THROW(reader.read(u"bomb.bin"_s), ZipException, [](auto& e) {
        QCOMPARE(message(e), u"This file is too big to open inside the ZIP"_s);
    });
}

void RemoteZipTest::aesBeyondLimit_data() {
    QTest::addColumn<bool>("tampered");
    QTest::addColumn<QString>("error"); // empty: WrongPassword
    QTest::newRow("sound") << false << u"This file is too big to open inside the ZIP"_s;
    QTest::newRow("authentication code altered") << true << QString();
}

// An AES entry that inflates past the cap: its authentication code still decides whether it
// is damaged (a wrong password) or sound and merely too big.
void RemoteZipTest::aesBeyondLimit() {
    QFETCH(bool, tampered);
    QFETCH(QString, error);
    const QString sevenZip = zipfx::sevenZip();
    QVERIFY(!sevenZip.isEmpty());
    QTemporaryDir dir;
    {
        QFile big(dir.filePath(u"big.bin"_s));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // Growing the file by resize fills it with zeros without writing 256 MiB from memory, and
        // the zeros compress to a small archive.
        QVERIFY(big.resize(zip_codec::kMaxEntrySize + 4096));
    }
    zipfx::run(sevenZip,
               {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-pkey"_s, u"-mx=1"_s, u"b.zip"_s,
                u"big.bin"_s},
               dir.path());
    Reader r(zipfx::readFile(dir.filePath(u"b.zip"_s)));
    r.open();
    const ZipEntry e = r.entry(u"big.bin"_s);
    QCOMPARE(e.size, zip_codec::kMaxEntrySize + 4096);
    ZipEntry lying = e; // a directory that understates the size gets past the first check
    // With its true size the entry would be refused before any data was fetched, and the
    // authentication code would never be looked at.
    lying.size = 1000;
    if (tampered) {
        QByteArray& a = r.transport->archive;
        const qint64 data = zip_format::dataOffset(a.mid(e.offset, 30), e.offset);
        // The second byte from the end lies in the 10-byte authentication code. The content still
        // inflates past the limit as before, so the code must be checked even after the limit is
        // reached.
        a[data + e.compressedSize - 2] = static_cast<char>(a[data + e.compressedSize - 2] ^ 1);
    }
    if (error.isEmpty())
        PELLORIA_EXPECT_THROW(runTask(r.zip->read(lying, u"key"_s)), WrongPassword, [](auto&) {});
    else
        PELLORIA_EXPECT_THROW(runTask(r.zip->read(lying, u"key"_s)), ZipException,
                              [&](auto& x) { QCOMPARE(message(x), error); });
}

// The name "7z" is only a marker here; the test replaces it with the path of the installed tool.
void RemoteZipTest::largeEncryptedEntries_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("ZipCrypto, deflated") << u"zip"_s << QStringList{u"-q"_s, u"-P"_s, u"pw"_s};
    QTest::newRow("AES-256, deflated")
        << u"7z"_s << QStringList{u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-ppw"_s};
    QTest::newRow("AES-128, stored")
        << u"7z"_s << QStringList{u"a"_s, u"-tzip"_s, u"-mem=AES128"_s, u"-ppw"_s, u"-mx=0"_s};
}

// Entries of several MiB are decrypted on a second thread ahead of the inflate: the content
// comes out whole and in order, and a wrong password or an altered byte anywhere in the
// middle still fails the read.
void RemoteZipTest::largeEncryptedEntries() {
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    if (tool == "7z"_L1) tool = zipfx::sevenZip();
    QVERIFY(!tool.isEmpty());
    QTemporaryDir dir;
    // The 5,000,000 incompressible bytes keep the compressed entry above 4 MiB in the deflated
    // rows too, and the 3,000,000 compressible ones after them give inflate real work to do.
    QByteArray content = zipfx::sampleBytes(5'000'000, 21, false);
    content += zipfx::sampleBytes(3'000'000, 22, true);
    zipfx::writeFile(dir.filePath(u"big.bin"_s), content);
    zipfx::run(tool, args << u"e.zip"_s << u"big.bin"_s, dir.path());
    Reader r(zipfx::readFile(dir.filePath(u"e.zip"_s)));
    r.open();
    const ZipEntry e = r.entry(u"big.bin"_s);
    // Makes sure the entry has the size this test is about, however well the tool compresses.
    QVERIFY(e.compressedSize > 4 * 1024 * 1024);
    QVERIFY(r.read(u"big.bin"_s, u"pw"_s) == content);
    QVERIFY(r.readStreamed(u"big.bin"_s, u"pw"_s) == content);
    PELLORIA_EXPECT_THROW(r.read(u"big.bin"_s, u"not-pw"_s), WrongPassword, [](auto&) {});

    QByteArray& a = r.transport->archive;
    const qint64 data = zip_format::dataOffset(a.mid(e.offset, 30), e.offset);
    // Half way through the data is far from the salt, the verifier and the final code, so the
    // change goes unnoticed at the start. With AES the authentication code must catch it, with
    // ZipCrypto inflate or the CRC.
    const qint64 at = data + e.compressedSize / 2;
    a[at] = static_cast<char>(a[at] ^ 0x10);
    PELLORIA_EXPECT_THROW(r.readStreamed(u"big.bin"_s, u"pw"_s), WrongPassword, [](auto&) {});
}

// The traditional header is bytes 0 to 11, and cuts at 11 and 12 deliver its check byte in a piece
// of its own. For AES-256 the salt ends at 16 and the verifier at 18, while the code begins 10
// bytes before the end, so −4 splits the code and −1 leaves its last byte alone.
void RemoteZipTest::framingSplitAcrossPieces_data() {
    QTest::addColumn<QString>("scheme");
    // Offsets from the start of the entry's data; negative ones count from its end.
    QTest::addColumn<QList<qint64>>("cuts");
    QTest::addColumn<bool>("ignoreRange");
    QTest::newRow("ZipCrypto header") << u"zipcrypto"_s << QList<qint64>{6} << false;
    QTest::newRow("ZipCrypto check byte alone") << u"zipcrypto"_s << QList<qint64>{11, 12} << false;
    QTest::newRow("AES salt") << u"aes"_s << QList<qint64>{7} << false;
    QTest::newRow("AES verifier") << u"aes"_s << QList<qint64>{17} << false;
    QTest::newRow("AES authentication code") << u"aes"_s << QList<qint64>{-4} << false;
    QTest::newRow("AES, every boundary, whole file sent")
        << u"aes"_s << QList<qint64>{3, 16, 17, 18, -10, -1} << true;
    QTest::newRow("ZipCrypto, whole file sent") << u"zipcrypto"_s << QList<qint64>{5} << true;
}

// The streaming decryptors must not care where the network splits the framing.
void RemoteZipTest::framingSplitAcrossPieces() {
    QFETCH(QString, scheme);
    QFETCH(QList<qint64>, cuts);
    QFETCH(bool, ignoreRange);
    QTemporaryDir dir;
    const QByteArray content = zipfx::sampleBytes(30'000, 16, true);
    zipfx::writeFile(dir.filePath(u"doc.txt"_s), content);
    if (scheme == "aes"_L1) {
        const QString sevenZip = zipfx::sevenZip();
        QVERIFY(!sevenZip.isEmpty());
        zipfx::run(sevenZip,
                   {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-pkey"_s, u"s.zip"_s, u"doc.txt"_s},
                   dir.path());
    } else {
        zipfx::run(u"zip"_s, {u"-q"_s, u"-P"_s, u"key"_s, u"s.zip"_s, u"doc.txt"_s}, dir.path());
    }
    Reader r(zipfx::readFile(dir.filePath(u"s.zip"_s)));
    r.open();
    const ZipEntry e = r.entry(u"doc.txt"_s);
    const QByteArray& a = r.transport->archive;
    const qint64 data = zip_format::dataOffset(a.mid(e.offset, 30), e.offset);
    for (const qint64 cut : cuts)
        r.transport->cuts << (cut >= 0 ? data + cut : data + e.compressedSize + cut);
    // The entry then arrives inside an answer with the whole file, so the decryptor must also
    // begin in the right place when bytes before and after the entry are sent along.
    r.transport->ignoreRange = ignoreRange;
    QCOMPARE(r.read(u"doc.txt"_s, u"key"_s), content);
    // A split verifier or header must still be put together correctly for a wrong password to be
    // recognised.
    PELLORIA_EXPECT_THROW(r.read(u"doc.txt"_s, u"nope"_s), WrongPassword, [](auto&) {});
}

// The first value is the standard CRC-32 of "abc", and the two table entries belong to the same
// reflected polynomial. Empty input gives 0.
void RemoteZipTest::crc() {
    QCOMPARE(RemoteZip::_crc32("abc"), 0x352441C2u);
    QCOMPARE(RemoteZip::_crc32(""), 0u);
    QCOMPARE(RemoteZip::_table()[1], 0x77073096u);
    QCOMPARE(RemoteZip::_table()[255], 0x2D02EF8Du);
    // 100,003 leaves a remainder of 3 when divided by 4, 8, 16 or 32, so code that works on blocks
    // of such sizes also has to handle a tail.
    const QByteArray sample = zipfx::sampleBytes(100'003, 14, false);
    // _crcByte works on the raw register: it starts with all bits set, and the result is inverted
    // once at the end. Folding byte by byte must agree with the function that takes the whole
    // array.
    quint32 folded = 0xFFFFFFFF;
    for (const char c : sample)
        folded = RemoteZip::_crcByte(folded, static_cast<quint8>(c));
    QCOMPARE(RemoteZip::_crc32(sample), folded ^ 0xFFFFFFFF);
}

// The name must end in .zip in upper or lower case. A longer suffix such as .zipx or a .zip in the
// middle does not count, and neither does a folder of that name.
void RemoteZipTest::isZip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("expected");
    QTest::newRow("zip") << u"a.zip"_s << false << true;
    QTest::newRow("upper case") << u"BACKUP.ZIP"_s << false << true;
    QTest::newRow("folder named .zip") << u"b.zip"_s << true << false;
    QTest::newRow("zipx") << u"c.zipx"_s << false << false;
    QTest::newRow("zip in the middle") << u"a.zip.txt"_s << false << false;
}

void RemoteZipTest::isZip() {
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(bool, expected);
    DriveItem item;
    item.name = name;
    item.isFolder = folder;
    QCOMPARE(zip_browser::isZip(item), expected);
}

// Creates a main function that needs no graphical platform. The moc output is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(RemoteZipTest)
#include "test_remote_zip.moc"
