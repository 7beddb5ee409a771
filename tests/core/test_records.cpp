/*
 * Checks how JSON answers of the service turn into records, how response bytes turn into text, and
 * how listings are sorted. A method ending in _data fills a table, and Qt Test then runs the
 * method of the same name once for each row, fetching columns by name and type. Most tables hold
 * the expected values themselves. Sorting, dates and raw listing bytes are instead checked against
 * a second, plainer computation of the same result, and for listings outcome() turns both results,
 * errors included, into text that can be compared.
 */
#include "service/api.h"
#include "net/config.h"
#include "net/http.h"
#include "service/json_read.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <functional>

using namespace Qt::StringLiterals;

namespace {
// Text that doesn't parse, or whose top level isn't an object, gives an empty object here and no
// error, so a typo in a test's JSON shows up as default values.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }

// What reading an answer came to: the items with each date's kind of time zone, or the error.
QString outcome(const std::function<QList<DriveItem>()>& read) {
    // The reading has to run inside this try, which is why callers pass a function and not a
    // finished list. An exception then becomes text like any other result, and two readings that
    // fail agree only if they fail with the same kind of error and the same message.
    try {
        QStringList out;
        for (const DriveItem& i : read()) {
            // Each item becomes one line with its fields joined by "|". The number of the time
            // spec is added because it tells apart dates that name the same moment but were read
            // as different kinds of time.
            out << QStringList{i.key, i.name, QString::number(i.size), i.isFolder ? u"folder"_s : u"file"_s, i.path,
                               i.modified ? i.modified->toString(Qt::ISODateWithMs) + u' '
                                                + QString::number(i.modified->timeSpec())
                                          : u"no date"_s}
                       .join(u'|');
        }
        return out.join(u'\n');
    } catch (const ApiException& e) {
        // The status is part of the text, so two refusals with the same message but different
        // codes still count as different.
        return u"refused %1: %2"_s.arg(e.status).arg(e.message());
    } catch (const TypeError& e) {
        return u"type error: "_s + e.message();
    }
}
} // namespace

// How answers of the service become records: defaults, lenient numbers, strict types.
class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void listedItem_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        // Qt Test checks the type of each streamed value against its column, so the rows write
        // qint64(0); a plain 0 would be an int and abort the run.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("hasDate");
        // The trailing slash is dropped before the last segment is taken, so "docs/reports/" gives
        // "reports", while the path falls back to the whole key with its slash.
        QTest::newRow("folder named from key")
            << QByteArray(R"({"key":"docs/reports/","isFolder":true})") << "reports" << qint64(0) << true
            << "docs/reports/" << false;
        // An empty name counts as a missing one, and a fractional size is cut, not rounded: 12.9
        // gives 12.
        QTest::newRow("empty name derived")
            << QByteArray(R"({"key":"a/b.txt","name":"","size":12.9,"lastModified":"2024-03-01T10:00:00Z"})")
            << "b.txt" << qint64(12) << false << "a/b.txt" << true;
        // The text "true" doesn't make a folder; only the JSON value does. A date that can't be
        // read leaves the item without one and raises nothing.
        QTest::newRow("given name and path")
            << QByteArray(R"({"key":"k1","name":"Nice","path":"/x/Nice","isFolder":"true","lastModified":"soon"})")
            << "Nice" << qint64(0) << false << "/x/Nice" << false;
        // A null member must act just like an absent one, even for the size, where a text value
        // raises an error.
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
        // Only the presence of a date is checked here; its value is covered by the date and
        // listing tests below.
        QTEST(item.modified.has_value(), "hasDate");
    }

    // The limits of the leniency above: a key must be there and be text, and a size must be a
    // number even if its text would convert.
    void badMembersRaise_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("nameRequired");
        QTest::newRow("no key") << QByteArray(R"({"name":"a"})") << false;
        QTest::newRow("numeric key") << QByteArray(R"({"key":5})") << false;
        QTest::newRow("size as text") << QByteArray(R"({"key":"a","size":"12"})") << false;
        // The same JSON is a valid listed item, with the name taken from the key. It fails only
        // because this row sets nameRequired.
        QTest::newRow("search hit without name") << QByteArray(R"({"key":"a"})") << true;
    }
    void badMembersRaise() {
        QFETCH(QByteArray, json);
        QFETCH(bool, nameRequired);
        QVERIFY_THROWS_EXCEPTION(TypeError, DriveItem::fromJson(QJsonDocument::fromJson(json).object(), nameRequired));
    }

    void sortsFoldersFirstCaseInsensitive() {
        // Name, key and path are all the same text, so the checked order can't come from one of
        // them differing from the name.
        auto item = [](QString name, bool folder) {
            DriveItem i;
            i.key = i.name = i.path = name;
            i.isFolder = folder;
            return i;
        };
        QList<DriveItem> items{item("b", false),     item("a", false),     item("B", true),
                               item("Zeta", true),   item("alpha", true),  item("_x", false),
                               item("C", false),     item(u"\u00c9mile"_s, false), item("A", false),
                               item(u"\u00e9lan"_s, false)};
        DriveItem::sort(items);
        QStringList names;
        for (const auto& i : items) names << i.name;
        // "_" (0x5F) sorts after upper-case letters but before lower-case ones once lowered;
        // names equal once lowered keep their order; "\u00e9" comes after every ASCII letter.
        QCOMPARE(names, QStringList({"alpha", "B", "Zeta", "_x", "a", "A", "b", "C", u"\u00e9lan"_s, u"\u00c9mile"_s}));
    }

    // The first row gives all names the same nine leading characters, so the order is decided only
    // after them; the second lets names differ from their first character and also yields some
    // that are empty.
    void sortMatchesAPlainComparison_data() {
        QTest::addColumn<QString>("start");
        QTest::newRow("names sharing a long start") << u"IMG_2024-"_s;
        QTest::newRow("names sharing nothing") << QString();
    }
    void sortMatchesAPlainComparison() {
        // Many names, some the same once lowered, some ending within a few characters of the
        // start they share, some differing only far past it: the order must be that of
        // comparing the lowered names, folders first, ties in the service's order.
        QFETCH(QString, start);
        const QString alphabet = u"aAbB01_\u00e9\u00c9 "_s;
        QList<DriveItem> items;
        // A fixed seed gives the same names on each run, so a failure can be repeated.
        std::uint32_t seed = 12345;
        const auto next = [&seed](std::uint32_t bound) {
            seed = seed * 1664525u + 1013904223u;
            // The generator wraps modulo 2^32, which unsigned arithmetic defines. The low eight
            // bits are dropped because the low bits of such a generator repeat after short cycles.
            return (seed >> 8) % bound;
        };
        for (int i = 0; i < 3000; ++i) {
            QString name = start;
            // Lengths run from 0 to 13, so some names are nothing but the shared start.
            const int length = int(next(14));
            for (int c = 0; c < length; ++c)
                name += alphabet[int(next(std::uint32_t(alphabet.size())))];
            if (next(4) == 0) name += u"-the same long ending for many"_s;
            DriveItem item;
            item.key = item.path = item.name = name;
            // The number is unique to the item, so two items with equal names can still be told
            // apart and a swapped tie is noticed.
            item.size = i; // the service's order
            item.isFolder = next(5) == 0;
            items.append(item);
        }
        // The copy must be taken before DriveItem::sort, which reorders the list in place;
        // otherwise the expected order would start from an already sorted list and ties would
        // prove nothing.
        QList<DriveItem> expected = items;
        // A stable sort is needed for the expected order, since std::sort may swap items whose
        // lowered names are equal.
        std::stable_sort(expected.begin(), expected.end(), [](const DriveItem& a, const DriveItem& b) {
            if (a.isFolder != b.isFolder) return a.isFolder;
            return a.name.toLower().compare(b.name.toLower(), Qt::CaseSensitive) < 0;
        });
        DriveItem::sort(items);
        QCOMPARE(items.size(), expected.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            // Size is compared as well as name because it carries the input position. The first
            // difference ends the test and is reported with both items.
            if (items[i].name != expected[i].name || items[i].size != expected[i].size)
                QFAIL(qPrintable(u"at %1: %2 (%3), expected %4 (%5)"_s.arg(i).arg(items[i].name).arg(items[i].size)
                                     .arg(expected[i].name).arg(expected[i].size)));
        }
    }

    // Listings and search hits are read straight from the bytes; whatever the answer holds,
    // that reading must come to exactly what the envelope's object and the record readers
    // make of it.
    void bytesReadAsTheGeneralReading_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        const QByteArray json = "application/json; charset=utf-8";
        // Rows default to status 200 and a JSON type without a charset, so only rows about the
        // encoding or a refusal need to say more.
        const auto row = [&](const char* name, const QByteArray& body, const QByteArray& type = "application/json") {
            QTest::newRow(name) << 200 << type << body;
        };
        row("listing", R"({"data":[{"key":"a/","isFolder":true},{"key":"a/b.txt","name":"b.txt","size":12,)"
                       R"("lastModified":"2024-03-01T10:00:00.120Z","path":"/a/b.txt"},{"key":"Zed","size":0}]})",
            json);
        row("escapes and non-ASCII",
            "{\"d\\u0061ta\":[{\"k\\u0065y\":\"caf\\u00e9 \\ud83d\\ude00\\n\\\"q\\\"\",\"name\":\"\\u00c9t\\u00e9\"}]}\n");
        // Members repeat at both levels. The middle list holds a numeric key and a text size that
        // later duplicates replace, and a third list then replaces that one whole, so a reader
        // that checks types too early would raise an error.
        row("last duplicate wins", R"({"data":5,"data":[{"key":1,"key":"k","size":"x","size":3,"isFolder":false,)"
                                   R"("isFolder":true,"name":"n","name":null}],"data":[{"key":"a","key":"b"}]})");
        // The first list has a numeric key, which would raise an error if it were read before the
        // later null took its place.
        row("earlier duplicate list ignored", R"({"data":[{"key":2}],"data":null})");
        // 9007199254740993 is 2^53 + 1, which a double can't hold, so a reading that goes through
        // double would be off by one. 9.21e18 lies just below the 64-bit limit of about 9.223e18.
        row("fractions and exponents", R"({"data":[{"key":"a","size":12.5},{"key":"b","size":-12.5},)"
                                       R"({"key":"c","size":1e18},{"key":"d","size":9.21e18},{"key":"e","size":-0},)"
                                       R"({"key":"f","size":9007199254740993},{"key":"g","size":1E2}]})");
        // Long answers: read in place where the array has room behind the bytes, else from a
        // kept copy, which a shorter answer then reuses.
        QByteArray roomy = "{\"data\":[";
        for (int i = 0; i < 20000; ++i)
            roomy += QByteArray(i ? "," : "") + "{\"key\":\"folder/file number " + QByteArray::number(i) +
                     ".txt\",\"size\":" + QByteArray::number(i * 7) + ",\"lastModified\":\"2024-03-01T10:00:00Z\"}";
        roomy += "]}";
        // The reserve leaves at least 4096 free bytes behind the text. Copies of a QByteArray
        // share their storage, so the row keeps that room when it's stored and fetched.
        roomy.reserve(roomy.size() + 4096);
        // Building from pointer and length copies the bytes into an array of their own, which
        // doesn't take over the reserve; a plain copy of roomy would share it.
        const QByteArray exact(roomy.constData(), roomy.size());
        row("long answer with room behind it", roomy, json);
        row("long answer without room", exact, json);
        // The place in the table matters: rows run in the order they're added, so this one has to
        // follow the long answers to meet whatever they left in a kept copy.
        row("short answer after long ones", R"({"data":[{"key":"x","size":1}]})", json);
        // This is 2^63, one more than the largest qint64.
        row("past 64 bits", R"({"data":[{"key":"a","size":9223372036854775808}]})");
        row("past 64 bits as a fraction", R"({"data":[{"key":"a","size":1.5e300}]})");
        // 1e400 is beyond the largest double, about 1.8e308, unlike the 1.5e300 of the row above,
        // which a double holds but a 64-bit integer doesn't.
        row("past any double", R"({"data":[{"key":"a","size":1e400}]})");
        row("huge integer", R"({"data":[{"key":"a","size":99999999999999999999999}]})");
        row("size as text", R"({"data":[{"key":"a","size":"12"}]})");
        row("no key", R"({"data":[{"name":"a"}]})");
        // The first element is valid, so this tells whether one bad element spoils the whole list
        // in both readings alike.
        row("element not an object", R"({"data":[{"key":"a"},[1]]})");
        row("data not a list", R"({"data":{"key":"a"}})");
        row("no data", R"({"other":[]})");
        // Besides impossible days and values that aren't text, this has an offset and a time
        // without a zone, two cases where the kind of time written by outcome() matters.
        row("odd dates", R"({"data":[{"key":"a","lastModified":"2024-03-01T24:00:00Z"},)"
                         R"({"key":"b","lastModified":"2024-03-01T10:00:00+02:00"},)"
                         R"({"key":"c","lastModified":"2024-03-01T10:00:00"},)"
                         R"({"key":"d","lastModified":" 2024-03-01T10:00:00Z "},)"
                         R"({"key":"e","lastModified":"2024-02-30T10:00:00Z"},)"
                         R"({"key":"f","lastModified":20240301},{"key":"g","lastModified":true},)"
                         R"({"key":"h","lastModified":{"at":"2024-03-01T10:00:00Z"}},{"key":"i","lastModified":null}]})");
        row("empty names", R"({"data":[{"key":"x/y/","name":""},{"key":"x/z","name":7}]})");
        row("malformed", R"({"data":[{"key":"a"},]})");
        row("garbage after", R"({"data":[]} x)");
        row("not an object", R"([{"key":"a"}])");
        row("empty body", "");
        row("byte order mark", "\xef\xbb\xbf{\"data\":[{\"key\":\"a\"}]}");
        // Qt's reading drops a mark at the start of a string only when the string has no escapes.
        row("byte order marks inside strings",
            "{\"data\":[{\"key\":\"\xef\xbb\xbf\xef\xbb\xbf" "a\",\"name\":\"\xef\xbb\xbf\",\"path\":\"x\xef\xbb\xbf\"},"
            "{\"key\":\"b\",\"path\":\"\xef\xbb\xbf" "b\\\\c\",\"\xef\xbb\xbfsize\":3}]}");
        row("invalid UTF-8", "{\"data\":[{\"key\":\"a\xff\"}]}");
        row("lone surrogate", "{\"data\":[{\"key\":\"\\ud800\"},{\"key\":\"\\udc00x\"}]}");
        row("control character", "{\"data\":[{\"key\":\"a\x01z\"}]}");
        row("Latin-1 answer", "{\"data\":[{\"key\":\"caf\xe9\"}]}", "application/json; charset=iso-8859-1");
        // The body is plain ASCII and would parse well; only the charset name is unusable.
        row("unknown charset", R"({"data":[{"key":"a"}]})", "application/json; charset=x-nonsense");
        // The 600 nested arrays sit in a member called "x", inside three more levels, so even a
        // value that is skipped has to be walked to its end.
        row("deep member",
            QByteArray(R"({"data":[{"key":"a","x":)") + QByteArray(600, '[') + QByteArray(600, ']') + "}]}");
        // The body also holds a readable list, so a reader that ignored the status would come out
        // with an empty listing and no error.
        QTest::newRow("refusal") << 404 << json << QByteArray(R"({"error":"Not found","data":[]})");
        QTest::newRow("blank refusal") << 401 << json << QByteArray(R"({"error":" "})");
    }
    void bytesReadAsTheGeneralReading() {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        // The right-hand side goes the long way, first to the envelope's object and then to the
        // records. The calls are wrapped in lambdas so that what they throw is caught inside
        // outcome().
        QCOMPARE(outcome([&] { return Api::_listAnswer(status, contentType, body); }),
                 outcome([&] { return Api::_readList(Api::_answer(status, contentType, body)); }));
        // The same bodies are read as search hits too, where rules such as a required name can
        // turn a good listing into an error; both ways must then give the same one.
        QCOMPARE(outcome([&] { return Api::_searchAnswer(status, contentType, body); }),
                 outcome([&] { return Api::_readSearch(Api::_answer(status, contentType, body)); }));
    }

    // The service's own date form has a quicker reading; every near miss must still read
    // as the general ISO parser reads it.
    void datesReadAsTheIsoParser_data() {
        QTest::addColumn<QString>("text");
        // The near misses include a letter O in the year, one digit too few or too many in the
        // fraction, and an Arabic-Indic two, which Unicode counts as a digit. That last literal is
        // split because the digits after "\xa2" would otherwise be taken into the hex escape.
        for (const char* t : {"2024-03-01T10:00:00Z", "2024-03-01T10:00:00.123Z", "2024-02-29T23:59:59.999Z",
                              "1970-01-01T00:00:00.000Z", "2023-02-29T10:00:00Z", "2024-13-01T10:00:00Z",
                              "2024-03-01T24:00:00Z", "2024-03-01T10:60:00Z", "2024-03-01T10:00:60Z",
                              "0000-01-01T00:00:00Z", "2024-03-01t10:00:00Z", "2024-03-01T10:00:00.12Z",
                              "2024-03-01T10:00:00.1234Z", "2024-03-01T10:00:00+00:00", "2024-3-01T10:00:00.000Z",
                              "2O24-03-01T10:00:00Z", "2024-03-01T10:00:00,123Z", "\xd9\xa2" "024-03-01T10:00:00Z"})
            QTest::newRow(t) << QString::fromUtf8(t);
    }
    void datesReadAsTheIsoParser() {
        QFETCH(QString, text);
        QDateTime expected = QDateTime::fromString(text, Qt::ISODateWithMs);
        // The form with milliseconds is tried first and the plain one only if that fails, and this
        // order defines the expected result.
        if (!expected.isValid()) expected = QDateTime::fromString(text, Qt::ISODate);
        // Both overloads are run, one on UTF-16 text and one on UTF-8 bytes, so neither can drift
        // from the other.
        for (const auto& got : {json_read::parseIsoDate(text), json_read::parseIsoDate(text.toStdString())}) {
            QCOMPARE(got.has_value(), expected.isValid());
            if (!got) continue;
            QCOMPARE(*got, expected);
            // Two QDateTime values are equal when they name the same moment, so the kind of time
            // needs a check of its own.
            QCOMPARE(got->timeSpec(), expected.timeSpec());
        }
    }

    void pendingImport() {
        // An empty record is valid: the file name becomes "Link", the status is empty and no error
        // is set.
        const PendingImport d = PendingImport::fromJson(obj("{}"));
        QCOMPARE(d.filename, u"Link"_s);
        QVERIFY(d.status.isEmpty());
        QVERIFY(!d.error);
        const PendingImport p =
            PendingImport::fromJson(obj(R"({"filename":42,"status":"running","error":"Nope","downloaded":5.7,"total":10})"));
        // A numeric file name is turned into text, not refused, and the fraction of 5.7 downloaded
        // is cut to 5.
        QCOMPARE(p.filename, u"42"_s);
        QCOMPARE(p.status, u"running"_s);
        QCOMPARE(p.error.value_or(QString()), u"Nope"_s);
        QCOMPARE(p.downloaded, 5);
        QCOMPARE(p.total, 10);
    }

    void shareLink_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("url"); // after the origin
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hasPassword");
        QTest::addColumn<qint64>("views");
        QTest::addColumn<bool>("expired");
        QTest::newRow("bare record is an enabled file link")
            << QByteArray(R"({"id":7,"token":"t1"})") << "/s/t1" << true << false << qint64(0) << false;
        // The target type picks the path, "/sf/" for folders and "/s/" otherwise. A null for
        // enabled leaves the link enabled, and 2.9 views become 2.
        QTest::newRow("folder link with password")
            << QByteArray(R"({"targetType":"folder","token":"f_-9","hasPassword":true,"views":2.9,"enabled":null})")
            << "/sf/f_-9" << true << true << qint64(2) << false;
        // Neither 0 nor "yes" is converted to a boolean, so both members keep their defaults:
        // enabled, and without a password.
        QTest::newRow("only exact false disables, only exact true protects")
            << QByteArray(R"({"token":"x","enabled":0,"hasPassword":"yes"})") << "/s/x" << true << false
            << qint64(0) << false;
        QTest::newRow("disabled and expired")
            << QByteArray(R"({"token":"x","enabled":false,"expiresAt":"2001-01-01T00:00:00Z"})") << "/s/x"
            << false << false << qint64(0) << true;
        QTest::newRow("unparsable expiry never expires")
            << QByteArray(R"({"token":"x","expiresAt":"tomorrow"})") << "/s/x" << true << false << qint64(0)
            << false;
    }
    void shareLink() {
        QFETCH(QByteArray, json);
        QFETCH(QString, url);
        // The origin is set before the record is read because the link's address starts with it.
        // It's shared state that this test doesn't set back afterwards.
        config::setServiceOrigin(u"https://drive.example"_s);
        const ShareLink l = ShareLink::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(l.url, u"https://drive.example"_s + url);
        QTEST(l.enabled, "enabled");
        QTEST(l.hasPassword, "hasPassword");
        QTEST(l.views, "views");
        QTEST(l.expired(), "expired");
    }

    void collaborator_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("hasAccount");
        QTest::newRow("snake case")
            << QByteArray(R"({"id":"c1","grantee_email":"a@x.io","role":"editor","grantee_id":"u1"})")
            << "a@x.io" << "editor" << true;
        // The role is lowered, so "Editor" and "editor" give the same value, and camel case names
        // are accepted in place of snake case ones.
        QTest::newRow("camel case, capital role")
            << QByteArray(R"({"granteeEmail":"b@x.io","role":"Editor","granteeId":"u2"})") << "b@x.io"
            << "editor" << true;
        // The account is judged by the grantee's id, so null means the person has none yet. The
        // missing role comes from the default passed to fromJson.
        QTest::newRow("pending: grantee null")
            << QByteArray(R"({"grantee_email":"c@x.io","grantee_id":null})") << "c@x.io" << "viewer" << false;
        QTest::newRow("snake wins over camel")
            << QByteArray(R"({"grantee_email":"d@x.io","granteeEmail":"other@x.io"})") << "d@x.io" << "viewer"
            << false;
    }
    void collaborator() {
        QFETCH(QByteArray, json);
        const Collaborator c =
            Collaborator::fromJson(QJsonDocument::fromJson(json).object(), u"viewer"_s);
        QTEST(c.granteeEmail, "email");
        QTEST(c.role, "role");
        QTEST(c.hasAccount, "hasAccount");
    }

    void sharedWithMe_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("role");
        // The name is the last segment of the folder's path, without its trailing slash:
        // "team/plans/" gives "plans".
        QTest::newRow("folder by its last segment")
            << QByteArray(R"({"target_type":"folder","folder_path":"team/plans/","owner_name":"Ann","role":"EDITOR"})")
            << "plans" << "Ann" << "editor";
        // A path of "/" has no segment to show, so the name is "Folder", and an empty owner name
        // gives way to the email address.
        QTest::newRow("folder without a path")
            << QByteArray(R"({"targetType":"folder","folderPath":"/","ownerEmail":"b@x.io","ownerName":""})")
            << "Folder" << "b@x.io" << "viewer";
        QTest::newRow("file in camel case")
            << QByteArray(R"({"targetType":"file","fileName":"a.pdf","ownerName":"Cy","role":"viewer"})") << "a.pdf"
            << "Cy" << "viewer";
        // Without a target type the record counts as a file, and without a role it comes out as
        // "viewer".
        QTest::newRow("file without a name") << QByteArray(R"({"owner_email":"d@x.io"})") << "File" << "d@x.io"
                                             << "viewer";
    }
    void sharedWithMe() {
        QFETCH(QByteArray, json);
        const SharedWithMe s = SharedWithMe::fromJson(QJsonDocument::fromJson(json).object());
        QTEST(s.name(), "name");
        QTEST(s.owner(), "owner");
        QTEST(s.role, "role");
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
        // Only a JSON type brings the UTF-8 default, so a missing header falls to Latin-1, in
        // which any byte can be decoded.
        QTest::newRow("no content type is latin1") << QByteArray() << QByteArray("\xe9") << true << QString::fromUtf8("é");
        QTest::newRow("explicit latin1 json") << QByteArray("application/json; charset=ISO-8859-1")
                                              << QByteArray("\"\xe9\"") << true << QString::fromUtf8("\"é\"");
        QTest::newRow("quoted charset") << QByteArray("text/plain; charset=\"utf-8\"") << QByteArray("\xc3\xa9") << true
                                        << QString::fromUtf8("é");
        // In windows-1252 the bytes 0x80, 0x93 and 0x94 are the euro sign and curly quotes;
        // Latin-1 has control characters there, so the two charsets can't be treated as one.
        QTest::newRow("windows-1252") << QByteArray("application/json; charset=windows-1252")
                                      << QByteArray("\"\x80 \x93x\x94 \xe9\"") << true
                                      << QString::fromUtf8("\"€ “x” é\"");
        QTest::newRow("us-ascii with stray bytes") << QByteArray("application/json;charset=US-ASCII")
                                                   << QByteArray("\"Caf\xe9\"") << true << QString::fromUtf8("\"Café\"");
        QTest::newRow("iso-8859-15") << QByteArray("text/plain; charset=iso-8859-15") << QByteArray("\xa4\xbd")
                                     << true << QString::fromUtf8("€œ");
        // The length is given because the text holds zero bytes; without it the array would end
        // after the first brace.
        QTest::newRow("utf-16le") << QByteArray("application/json; charset=utf-16le") << QByteArray("{\0}\0", 4)
                                  << true << QString::fromUtf8("{}");
        // Bytes that don't fit the charset give no text at all, not a text with replacement
        // characters.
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
        // The comparison above has already ended the test if the two disagree, so the text is
        // there whenever it's dereferenced here.
        if (ok) QTEST(*text, "text");
    }

    // An answer is read off its reply into an array with room behind the bytes, so that a
    // long listing is parsed where it lies.
    void readBodyKeepsRoomBehind_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("short") << QByteArray(R"({"data":[]})");
        // The extra 17 bytes keep the length from being a whole number of kilobytes, so the last
        // read is likely to be a partial one.
        QByteArray longer(3 * 1024 * 1024 + 17, '\0');
        // The pattern repeats every 23 bytes, which doesn't divide a power of two. A lost block of
        // 16384 bytes would shift what follows by 8 letters and be noticed.
        for (qsizetype i = 0; i < longer.size(); ++i) longer[i] = char('a' + i % 23);
        QTest::newRow("several megabytes") << longer;
    }
    void readBodyKeepsRoomBehind() {
        QFETCH(QByteArray, bytes);
        // The buffer works directly on this array and doesn't copy it, so the array must outlive
        // the device and stay unchanged until the comparison below.
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        const QByteArray body = http::readBody(&device);
        QCOMPARE(body, bytes);
        // At least 64 spare bytes must follow a body that isn't empty; an empty one has nothing to
        // parse in place and is exempt.
        if (!body.isEmpty()) QVERIFY(body.capacity() >= body.size() + 64);
        QCOMPARE(device.bytesAvailable(), 0);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
