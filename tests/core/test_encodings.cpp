/*
 * Checks four string conversions: query-value encoding, key-path encoding, the name given to an
 * imported file, and the parent folder of a drive path. Qt Test pairs each test slot with the slot
 * of the same name ending in _data, which fills a table of named rows; the test then runs once per
 * row and fetches its columns by name. No state passes between rows, so they can be added or
 * reordered freely.
 */
#include "service/api.h"

#include <QTest>

// The encodings the service relies on to find keys: a wrong byte here trashes or lists
// the wrong item, so every class of character is pinned.
class TestEncodings : public QObject {
    Q_OBJECT
private slots:
    void query_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("unreserved") << "aZ09-._~" << "aZ09-._~";
        QTest::newRow("space is plus") << "a b" << "a+b";
        // A literal plus becomes %2B, because a bare plus already stands for a space.
        QTest::newRow("reserved") << "a/b?c=d&e+f#" << "a%2Fb%3Fc%3Dd%26e%2Bf%23";
        QTest::newRow("sub-delims") << "!*'()" << "%21%2A%27%28%29";
        QTest::newRow("percent") << "100%" << "100%25";
        // Each UTF-8 byte is escaped separately: é gives two groups and € gives three.
        QTest::newRow("utf8 upper hex") << QString::fromUtf8("é€") << "%C3%A9%E2%82%AC";
    }
    void query() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(Api::_query(in), out);
    }

    void segments_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("out");
        // Differs from the query form: a space is %20, and the slash stays because it separates
        // segments.
        QTest::newRow("space and hash") << "a b/c#d.txt" << "a%20b/c%23d.txt";
        QTest::newRow("kept marks") << "x/!*'()-_.~" << "x/!*'()-_.~";
        QTest::newRow("plus and query") << "a+b?c" << "a%2Bb%3Fc";
        QTest::newRow("utf8") << QString::fromUtf8("fotos/été.jpg") << "fotos/%C3%A9t%C3%A9.jpg";
        QTest::newRow("empty segments kept") << "a//b/" << "a//b/";
    }
    void segments() {
        QFETCH(QString, key);
        QFETCH(QString, out);
        QCOMPARE(Api::_seg(key), out);
    }

    void importName_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("out");
        QTest::newRow("given name trimmed") << "https://x.test/a.bin" << "  mine.bin " << "mine.bin";
        QTest::newRow("decoded last segment") << "https://x.test/files/My%20Photo.jpg" << "" << "My Photo.jpg";
        // A name of spaces only counts as not given, so the address supplies it.
        QTest::newRow("trailing slash") << "https://x.test/files/report.pdf/" << " " << "report.pdf";
        QTest::newRow("query ignored") << "https://x.test/dl/song.mp3?token=1" << "" << "song.mp3";
        QTest::newRow("no path") << "https://x.test" << "" << "imported-file";
        QTest::newRow("root path") << "https://x.test/" << "" << "imported-file";
        // An address that does not parse falls back to the same fixed name as one without a path.
        QTest::newRow("unparsable") << "http://[bad" << "" << "imported-file";
        QTest::newRow("unencoded space") << "https://x.test/files/My Photo.jpg" << "" << "My Photo.jpg";
        QTest::newRow("unencoded marks") << "https://x.test/a/<b>{c}|d.txt" << "" << "<b>{c}|d.txt";
        QTest::newRow("encoded and unencoded") << "https://x.test/a/My%20Photo copy.jpg" << "" << "My Photo copy.jpg";
    }
    void importName() {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QFETCH(QString, out);
        QCOMPARE(Api::_importName(url, name), out);
    }

    void parent_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("parent");
        QTest::newRow("nested file") << "docs/2024/a.pdf" << "docs/2024/";
        // The closing slash belongs to the folder itself, so the search for the parent has to
        // start before it.
        QTest::newRow("folder") << "docs/2024/" << "docs/";
        QTest::newRow("root file") << "a.pdf" << "";
        QTest::newRow("root folder") << "docs/" << "";
        QTest::newRow("leading slash") << "/docs/a.pdf" << "docs/";
        QTest::newRow("empty") << "" << "";
    }
    void parent() {
        QFETCH(QString, path);
        QFETCH(QString, parent);
        DriveItem item;
        item.path = path;
        QCOMPARE(item.parent(), parent);
    }
};

QTEST_GUILESS_MAIN(TestEncodings)
#include "test_encodings.moc"
