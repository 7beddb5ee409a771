// The quick keys of printable ASCII names must order them exactly as the locale's collator
// does (case-insensitive, numbers as numbers), and names they cannot handle must still come
// out in the collated order.
#include "screens/files/file_sort.h"

#include <QCollator>
#include <QLocale>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

// The reference: the collator itself, ties by the exact text, then by position.
QStringList collated(const QStringList& names, const QLocale& locale) {
    // Must have the same settings as the collator in quickKeysAgreeWithTheCollator, or the two
    // checks there would measure against different orders.
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::vector<qsizetype> rows(static_cast<size_t>(names.size()));
    std::iota(rows.begin(), rows.end(), qsizetype{0});
    // Row numbers are sorted instead of the texts, so position can serve as the last tie-break.
    // "apple" and "APPLE" are equal to the collator; the exact comparison then puts "APPLE" first,
    // as capitals have lower codes.
    std::sort(rows.begin(), rows.end(), [&](qsizetype a, qsizetype b) {
        if (const int c = collator.compare(names[a], names[b]); c != 0) return c < 0;
        if (const int c = names[a].compare(names[b]); c != 0) return c < 0;
        return a < b;
    });
    QStringList out;
    for (qsizetype r : rows) out << names[r];
    return out;
}

// nameRanks() gives each name its place in the order: for {"b", "a"} the ranks 1 and 0 give {"a",
// "b"}. The ranks must be a permutation of 0 to n-1. If two names shared a rank, one would
// overwrite the other and leave an empty string, which makes the comparison with collated() fail.
QStringList ranked(const QStringList& names) {
    const std::vector<std::uint32_t> ranks = file_sort::nameRanks(names, {});
    QStringList out(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) out[ranks[static_cast<size_t>(i)]] = names[i];
    return out;
}

// Names drawn from the characters where collation and code order part ways: case,
// punctuation, spaces, and digit runs with leading zeros.
QStringList generated(int n) {
    static const char16_t alphabet[] = u"aAbBzZ0011279 -_.,()~!$'[]+=#@";
    // One less than the array's size, to leave out the terminating null.
    const qsizetype letters = std::size(alphabet) - 1;
    // The fixed seed gives the same names on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    QStringList out;
    for (int i = 0; i < n; ++i) {
        QString name;
        // The upper bound is exclusive: names have 1 to 8 characters. With names this short, equal
        // ones can occur, which tries the tie-breaks too.
        const int length = random.bounded(1, 9);
        for (int c = 0; c < length; ++c) name += QChar(alphabet[random.bounded(letters)]);
        out << name;
    }
    return out;
}

} // namespace

// Checks the quick keys at two levels: key against key, where the byte order must have the
// collator's sign, and the finished ranking against collated(). The locale reaches file_sort
// through QLocale's default, so each test sets that first.
class TestNameOrder : public QObject {
    Q_OBJECT
private slots:
    // Runs before every data row, and so undoes the default locale that the language test sets.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

    void quickKeysAgreeWithTheCollator_data() {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("case") << QStringList{u"banana"_s, u"Cherry"_s, u"apple"_s, u"APPLE"_s,
                                             u"Apple"_s, u"b"_s, u"B"_s};
        // The two 20-digit numbers differ only in the last digit and lie above the signed 64-bit
        // maximum of about 9.2 * 10^18, so keys built by parsing into such an integer would fail
        // here. The names with 0, 00, 01 and 001 try leading zeros.
        QTest::newRow("numbers") << QStringList{u"file10.txt"_s, u"file2.txt"_s, u"File1.txt"_s,
                                                u"file 100"_s, u"file01.txt"_s, u"file001"_s,
                                                u"file0"_s, u"file00"_s, u"file"_s, u"10"_s,
                                                u"9"_s, u"1.5"_s, u"1.10"_s, u"v2.10.3"_s,
                                                u"v2.9.12"_s, u"12345678901234567890"_s,
                                                u"12345678901234567891"_s, u"9999999999"_s};
        QTest::newRow("punctuation and spaces")
            << QStringList{u"co-op"_s,  u"coop"_s,   u"co op"_s, u"co_op"_s, u"co.op"_s,
                           u"(draft)"_s, u"[old]"_s, u"~tmp"_s,  u"$cash"_s, u"#1"_s,
                           u"@home"_s,  u"a+b"_s,    u"a=b"_s,   u"a'b"_s,   u"a\"b"_s,
                           u"a/b"_s,    u"a\\b"_s,   u"a&b"_s,   u"a%b"_s,   u"a`b"_s,
                           u"a^b"_s,    u"a<b"_s,    u"a>b"_s,   u"a|b"_s,   u"a;b"_s,
                           u"a:b"_s,    u"a?b"_s,    u"a!b"_s,   u"a*b"_s,   u"a{b}"_s,
                           u" lead"_s,  u"trail "_s, u"a"_s,     u"a1"_s,    u"a!"_s};
        QTest::newRow("digits beside symbols and letters")
            << QStringList{u"x9"_s, u"x!"_s, u"x~"_s, u"xa"_s, u"x 9"_s, u"x09a"_s, u"x9a"_s,
                           u"x9 a"_s, u"x9-a"_s, u"x10"_s};
        // Far above the limit of 100 for comparing every pair, which would take 400 million
        // comparisons, so this row rests on the ranking check.
        QTest::newRow("generated, several slices") << generated(20000);
    }
    void quickKeysAgreeWithTheCollator() {
        QFETCH(QStringList, names);
        // Picks up the default locale set by init().
        const QLocale locale;
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(true);
        std::vector<QByteArray> keys;
        for (const QString& name : std::as_const(names)) {
            // Every name in these tables must have a key. An empty result would mean the name is
            // left to the collator, and the row would no longer test the keys.
            const std::optional<QByteArray> key = file_sort::quickNameKey(name);
            QVERIFY2(key, qPrintable(name));
            keys.push_back(*key);
        }
        // Every pair for a short table; neighbours in the collated order for a long one.
        if (names.size() <= 100) {
            // Takes each pair in both directions and each name with itself, so a key order that is
            // not symmetric shows up.
            for (qsizetype a = 0; a < names.size(); ++a)
                for (qsizetype b = 0; b < names.size(); ++b) {
                    const int byKey = keys[size_t(a)].compare(keys[size_t(b)]);
                    const int byCollator = collator.compare(names[a], names[b]);
                    // Equality has to agree as well as order: names that differ only in case need
                    // identical keys, or the exact-text tie-break would never be reached.
                    QVERIFY2((byKey < 0) == (byCollator < 0) && (byKey == 0) == (byCollator == 0),
                             qPrintable(names[a] + u" | "_s + names[b]));
                }
        }
        // Adds what the keys alone can't show: how names with equal keys are put in order.
        QCOMPARE(ranked(names), collated(names, locale));
    }

    // Names the quick keys leave alone, alone or among thousands of quick ones, still come
    // out in the collated order.
    void otherNamesUseTheCollator_data() {
        QTest::addColumn<QStringList>("names");
        // One name from the list that must get no key, proving that the row really leaves the
        // quick path.
        QTest::addColumn<QString>("slow");
        const QString longNumber = u"n"_s + QString(300, u'7');
        // Plain names such as "elan", "ab" and "n8" are mixed in, since the two kinds must be
        // ordered correctly among each other and not as separate groups.
        const QStringList slow{u"Élan"_s, u"élan"_s, u"elan"_s, u"Zoë 2"_s, u"zoe 10"_s,
                               u"日本"_s, u"a\tb"_s, u"ab"_s, longNumber, u"n8"_s};
        QTest::newRow("few") << slow << u"Élan"_s;
        QTest::newRow("among many") << generated(20000) + slow << u"日本"_s;
        QTest::newRow("control character") << QStringList{u"a\u0001b"_s, u"ab"_s, u"aa"_s}
                                           << u"a\u0001b"_s;
        QTest::newRow("very long number") << QStringList{longNumber, u"n8"_s, longNumber + u'1'}
                                          << longNumber;
    }
    void otherNamesUseTheCollator() {
        QFETCH(QStringList, names);
        QFETCH(QString, slow);
        QVERIFY(!file_sort::quickNameKey(slow));
        QCOMPARE(ranked(names), collated(names, QLocale()));
    }

    // A language that orders ASCII letters its own way gets the collator's order.
    void languagesWithTheirOwnLettersUseTheCollator_data() {
        // In Danish "aa" is sorted as the letter å, after z; in Czech "ch" is a letter of its own
        // between h and i. Comparing character by character would get both wrong.
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("probe");
        QTest::newRow("Danish aa") << QLocale(QLocale::Danish, QLocale::Denmark) << u"aa"_s;
        QTest::newRow("Czech ch") << QLocale(QLocale::Czech, QLocale::CzechRepublic) << u"ch"_s;
    }
    void languagesWithTheirOwnLettersUseTheCollator() {
        QFETCH(QLocale, locale);
        QFETCH(QString, probe);
        // Must come before the calls below: quickNameKey() takes only the name, so the language
        // can reach it only through the default locale.
        QLocale::setDefault(locale);
        QVERIFY(!file_sort::quickNameKey(probe));
        // Holds the neighbours that tell the orders apart: "aa" with "ab" and "z", and "ch" with
        // "ci", "h" and "i".
        const QStringList names{u"aa"_s, u"ab"_s, u"z"_s, u"ch"_s, u"ci"_s, u"h"_s, u"i"_s};
        QCOMPARE(ranked(names), collated(names, locale));
    }
};

QTEST_GUILESS_MAIN(TestNameOrder)
#include "test_name_order.moc"
