#include "service/api.h"
#include "service/http.h"

#include <QJsonDocument>
#include <QTest>

namespace {
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }
} // namespace

// How answers of the service become records: defaults, lenient numbers, strict types.
class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void listedItem_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("hasDate");
        QTest::newRow("folder named from key")
            << QByteArray(R"({"key":"docs/reports/","isFolder":true})") << "reports" << qint64(0) << true
            << "docs/reports/" << false;
        QTest::newRow("empty name derived")
            << QByteArray(R"({"key":"a/b.txt","name":"","size":12.9,"lastModified":"2024-03-01T10:00:00Z"})")
            << "b.txt" << qint64(12) << false << "a/b.txt" << true;
        QTest::newRow("given name and path")
            << QByteArray(R"({"key":"k1","name":"Nice","path":"/x/Nice","isFolder":"true","lastModified":"soon"})")
            << "Nice" << qint64(0) << false << "/x/Nice" << false;
        QTest::newRow("null members default")
            << QByteArray(R"({"key":"f","name":null,"size":null,"path":null,"isFolder":null})") << "f"
            << qint64(0) << false << "f" << false;
    }
    void listedItem() {
        QFETCH(QByteArray, json);
        const DriveItem item = DriveItem::fromJson(QJsonDocument::fromJson(json).object());
        QTEST(item.name, "name");
        QTEST(item.size, "size");
        QTEST(item.isFolder, "isFolder");
        QTEST(item.path, "path");
        QTEST(item.modified.has_value(), "hasDate");
    }

    void badMembersRaise_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("nameRequired");
        QTest::newRow("no key") << QByteArray(R"({"name":"a"})") << false;
        QTest::newRow("numeric key") << QByteArray(R"({"key":5})") << false;
        QTest::newRow("size as text") << QByteArray(R"({"key":"a","size":"12"})") << false;
        QTest::newRow("search hit without name") << QByteArray(R"({"key":"a"})") << true;
    }
    void badMembersRaise() {
        QFETCH(QByteArray, json);
        QFETCH(bool, nameRequired);
        QVERIFY_THROWS_EXCEPTION(TypeError, DriveItem::fromJson(QJsonDocument::fromJson(json).object(), nameRequired));
    }

    void sortsFoldersFirstCaseInsensitive() {
        auto item = [](QString name, bool folder) {
            DriveItem i;
            i.key = i.name = i.path = name;
            i.isFolder = folder;
            return i;
        };
        QList<DriveItem> items{item("b", false), item("a", false), item("B", true), item("Zeta", true),
                               item("alpha", true), item("_x", false), item("C", false)};
        DriveItem::sort(items);
        QStringList names;
        for (const auto& i : items) names << i.name;
        // "_" (0x5F) sorts after upper-case letters but before lower-case ones once lowered.
        QCOMPARE(names, QStringList({"alpha", "B", "Zeta", "_x", "a", "b", "C"}));
    }

    void pendingImport() {
        const PendingImport d = PendingImport::fromJson(obj("{}"));
        QCOMPARE(d.filename, QStringLiteral("Link"));
        QVERIFY(d.status.isEmpty());
        QVERIFY(!d.error);
        const PendingImport p =
            PendingImport::fromJson(obj(R"({"filename":42,"status":"running","error":"Nope","downloaded":5.7,"total":10})"));
        QCOMPARE(p.filename, QStringLiteral("42"));
        QCOMPARE(p.status, QStringLiteral("running"));
        QCOMPARE(p.error.value_or(QString()), QStringLiteral("Nope"));
        QCOMPARE(p.downloaded, 5);
        QCOMPARE(p.total, 10);
    }

    void decodeBody_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::newRow("json defaults to utf8") << QByteArray("application/json") << QByteArray("\"\xc3\xa9\"") << true
                                               << QString::fromUtf8("\"é\"");
        QTest::newRow("other defaults to latin1") << QByteArray("text/html") << QByteArray("\xe9") << true
                                                  << QString::fromUtf8("é");
        QTest::newRow("no content type is latin1") << QByteArray() << QByteArray("\xe9") << true << QString::fromUtf8("é");
        QTest::newRow("explicit latin1 json") << QByteArray("application/json; charset=ISO-8859-1")
                                              << QByteArray("\"\xe9\"") << true << QString::fromUtf8("\"é\"");
        QTest::newRow("quoted charset") << QByteArray("text/plain; charset=\"utf-8\"") << QByteArray("\xc3\xa9") << true
                                        << QString::fromUtf8("é");
        QTest::newRow("windows-1252") << QByteArray("application/json; charset=windows-1252")
                                      << QByteArray("\"\x80 \x93x\x94 \xe9\"") << true
                                      << QString::fromUtf8("\"€ “x” é\"");
        QTest::newRow("us-ascii with stray bytes") << QByteArray("application/json;charset=US-ASCII")
                                                   << QByteArray("\"Caf\xe9\"") << true << QString::fromUtf8("\"Café\"");
        QTest::newRow("iso-8859-15") << QByteArray("text/plain; charset=iso-8859-15") << QByteArray("\xa4\xbd")
                                     << true << QString::fromUtf8("€œ");
        QTest::newRow("utf-16le") << QByteArray("application/json; charset=utf-16le") << QByteArray("{\0}\0", 4)
                                  << true << QString::fromUtf8("{}");
        QTest::newRow("invalid utf8") << QByteArray("application/json") << QByteArray("\"\xff\"") << false << QString();
        QTest::newRow("unknown charset") << QByteArray("application/json; charset=x-nonsense") << QByteArray("{}")
                                         << false << QString();
    }
    void decodeBody() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        const auto text = http::decodeBody(contentType, body);
        QCOMPARE(text.has_value(), ok);
        if (ok) QTEST(*text, "text");
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
