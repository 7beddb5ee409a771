/*
 * Checks the texts for sizes and dates, the look chosen for a file name, and how the theme choice
 * is read from and written to settings. Each slot ending in _data fills a table, and the slot of
 * the same name runs once per row, fetching columns by name. The time zone, the settings location
 * and the current theme mode are process-wide, so initTestCase fixes the first two before other
 * slots run, and the theme tests set the mode themselves before relying on it.
 */
#include "format.h"
#include "theme_choice.h"

#include <QSettings>
#include <QTest>
#include <ctime>

using namespace Qt::StringLiterals;

class TestFormat : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A zone with a daylight-saving switch, fixed so dates near midnight are deterministic.
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library reread TZ, so local times follow the zone just set.
        tzset();
        // A default-constructed QSettings finds its storage by these two names, so they must be
        // set before the theme tests create one.
        QCoreApplication::setOrganizationName(u"PelloriaTests"_s);
        QCoreApplication::setApplicationName(u"test_app_format"_s);
    }

    void formatBytes_data() {
        // A row value must have exactly its column's type, hence the qint64 casts; string literals
        // are converted to QString.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("negative") << qint64(-5) << "0 B";
        QTest::newRow("one") << qint64(1) << "1 B";
        QTest::newRow("below KB") << qint64(1023) << "1023 B";
        QTest::newRow("1 KB") << qint64(1024) << "1.0 KB";
        QTest::newRow("1.5 KB") << qint64(1536) << "1.5 KB";
        // 102359 / 1024 is about 99.96: below 100, so one decimal is kept, and rounding then gives
        // 100.0. The number of decimals follows the unrounded value.
        QTest::newRow("99.96 KB keeps a decimal") << qint64(102359) << "100.0 KB";
        QTest::newRow("100 KB") << qint64(102400) << "100 KB";
        // The unit is also picked before rounding: 1023.999 KB stays in KB and rounds to 1024.
        QTest::newRow("just under 1 MB") << qint64(1048575) << "1024 KB";
        // The leading qint64 makes the whole product 64-bit; in int it would overflow.
        QTest::newRow("5 TB") << qint64(5) * 1024 * 1024 * 1024 * 1024 << "5.0 TB";
        QTest::newRow("1024 TB stays TB") << qint64(1024) * 1024 * 1024 * 1024 * 1024 << "1024 TB";
    }
    void formatBytes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(util::formatBytes(bytes), text);
    }

    void formatDate_data() {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        // Passed in as the current time, so the expected texts don't depend on the real clock.
        const QDateTime now(QDate(2024, 3, 5), QTime(14, 0));
        QTest::newRow("earlier today")
            << QDateTime(QDate(2024, 3, 5), QTime(9, 5)) << now << "09:05";
        QTest::newRow("later today")
            << QDateTime(QDate(2024, 3, 5), QTime(23, 41)) << now << "23:41";
        // Only 14 hours and 1 minute before now, yet shown as a date: the calendar day decides,
        // not the elapsed time.
        QTest::newRow("yesterday") << QDateTime(QDate(2024, 3, 4), QTime(23, 59)) << now << "Mar 4";
        QTest::newRow("same day last year")
            << QDateTime(QDate(2023, 3, 5), QTime(14, 0)) << now << "Mar 5, 2023";
        QTest::newRow("December this year")
            << QDateTime(QDate(2024, 12, 25), QTime(8, 0)) << now << "Dec 25";
        // 23:30 UTC on Mar 4 is 00:30 on Mar 5 in Berlin: today, so a time.
        QTest::newRow("utc after local midnight")
            << QDateTime(QDate(2024, 3, 4), QTime(23, 30), Qt::UTC) << now << "00:30";
        // 23:30 UTC is 00:30 on Mar 6 in Berlin, so the UTC day matches now but the local day
        // doesn't, and a date is expected.
        QTest::newRow("utc before local midnight")
            << QDateTime(QDate(2024, 3, 5), QTime(23, 30), Qt::UTC) << now << "Mar 6";
    }
    void formatDate() {
        QFETCH(QDateTime, when);
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QCOMPARE(util::formatDate(when, now), text);
    }

    // A missing date and an invalid QDateTime both give empty text.
    void formatDateNone() {
        QCOMPARE(util::formatDate(std::nullopt), QString());
        QCOMPARE(util::formatDate(QDateTime()), QString());
    }

    void fileVisual_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint32>("color");
        // The folder flag wins over the extension.
        QTest::newRow("folder named like a video")
            << "movie.mp4" << true << "folder" << 0xFF3B82F6u;
        QTest::newRow("upper-case extension") << "Photo.JPG" << false << "image" << 0xFF22C55Eu;
        QTest::newRow("video") << "clip.m4v" << false << "video" << 0xFFA855F7u;
        QTest::newRow("audio") << "song.flac" << false << "audio" << 0xFFF97316u;
        QTest::newRow("document") << "report.pdf" << false << "document" << 0xFFEF4444u;
        QTest::newRow("spreadsheet") << "data.csv" << false << "spreadsheet" << 0xFF14B8A6u;
        QTest::newRow("presentation") << "deck.pptx" << false << "presentation" << 0xFFEC4899u;
        QTest::newRow("last extension wins")
            << "backup.tar.gz" << false << "archive" << 0xFFCA8A04u;
        QTest::newRow("code") << "main.cpp" << false << "code" << 0xFF06B6D4u;
        QTest::newRow("data") << "config.yaml" << false << "data" << 0xFF71717Au;
        QTest::newRow("text") << "notes.md" << false << "text" << 0xFF71717Au;
        QTest::newRow("no dot") << "Makefile" << false << "other" << 0xFFA1A1AAu;
        // Nothing follows the last dot, so the extension is empty and the name falls to "other".
        QTest::newRow("trailing dot") << "draft." << false << "other" << 0xFFA1A1AAu;
        QTest::newRow("dot file is its extension") << ".md" << false << "text" << 0xFF71717Au;
        QTest::newRow("unknown") << "disk.iso" << false << "other" << 0xFFA1A1AAu;
    }
    void fileVisual() {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(QString, kind);
        QFETCH(quint32, color);
        const util::FileVisual v = util::fileVisual(name, folder);
        QCOMPARE(v.kind, kind);
        QCOMPARE(v.color, color);
    }

    void documentAndTextShareTheGlyph() {
        QCOMPARE(util::fileVisual(u"a.txt"_s, false).glyph,
                 util::fileVisual(u"a.pdf"_s, false).glyph);
    }

    void themeChoiceReadsOnlyExactNames_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("mode");
        QTest::newRow("nothing stored") << QVariant() << int(ThemeMode::System);
        QTest::newRow("dark") << QVariant(u"dark"_s) << int(ThemeMode::Dark);
        QTest::newRow("light") << QVariant(u"light"_s) << int(ThemeMode::Light);
        QTest::newRow("letter case differs")
            << QVariant(u"Dark"_s) << int(ThemeMode::System);
        QTest::newRow("unknown name")
            << QVariant(u"sepia"_s) << int(ThemeMode::System);
    }
    void themeChoiceReadsOnlyExactNames() {
        QFETCH(QVariant, stored);
        QFETCH(int, mode);
        QSettings settings;
        // An invalid QVariant stands for no stored value; removing the key keeps an earlier row's
        // value from leaking into this one.
        if (stored.isValid())
            settings.setValue(QLatin1StringView(ThemeChoice::settingsKey), stored);
        else
            settings.remove(QLatin1StringView(ThemeChoice::settingsKey));
        settings.sync();
        // Starts from a mode other than the expected one (Dark when Light is expected, otherwise
        // Light), so the check passes only if load() really assigns the mode.
        ThemeChoice::mode().set(ThemeMode::Light == ThemeMode(mode) ? ThemeMode::Dark
                                                                    : ThemeMode::Light);
        QCoro::waitFor(ThemeChoice::load());
        QCOMPARE(int(ThemeChoice::mode().value()), mode);
    }

    void themeChoiceSwitchesFirstThenPersists() {
        // Starting from System makes the switch to Dark a real change that observers can be told
        // about.
        ThemeChoice::mode().set(ThemeMode::System);
        {
            // The observer captures this counter by reference and expects Dark, so the block ends
            // context and counter before the mode is set to Light below.
            int notified = 0;
            QObject context;
            ThemeChoice::mode().onChange(&context, [&] {
                // Observers see the new mode before anything else happens.
                QCOMPARE(ThemeChoice::mode().value(), ThemeMode::Dark);
                // A failed QCOMPARE above returns from the lambda only; the count then stays at 0
                // and the check after set() fails too.
                ++notified;
            });
            QCoro::waitFor(ThemeChoice::set(ThemeMode::Dark));
            QCOMPARE(notified, 1);
        }
        QCOMPARE(QSettings().value(QLatin1StringView(ThemeChoice::settingsKey)).toString(),
                 u"dark"_s);
        // Moves the mode away from the stored value, so only reading it back can restore Dark.
        ThemeChoice::mode().set(ThemeMode::Light);
        QCoro::waitFor(ThemeChoice::load());
        QCOMPARE(ThemeChoice::mode().value(), ThemeMode::Dark);
        QSettings().remove(QLatin1StringView(ThemeChoice::settingsKey));
    }
};

// Supplies a main() with a QCoreApplication and no GUI, which gives QCoro::waitFor an event loop
// to run.
QTEST_GUILESS_MAIN(TestFormat)
#include "test_format.moc"

