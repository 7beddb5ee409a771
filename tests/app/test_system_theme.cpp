#include "theme_choice.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

using namespace Qt::StringLiterals;

// Stands in for the desktop portal's settings on the test's session bus, on a connection
// of its own so that its signals travel through the bus like a real desktop's.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 1;
    int reads = 0;

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        ++reads;
        if (nameSpace != "org.freedesktop.appearance"_L1 || key != "color-scheme"_L1) return {};
        // The portal nests the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

signals:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);
};

// The "system" theme follows the desktop's light or dark preference while the app runs,
// and only while the user's choice is "system".
class TestSystemTheme : public QObject {
    Q_OBJECT

    FakePortal portal;
    QDBusConnection portalBus{QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"portal"_s)};

    void change(uint scheme) {
        portal.scheme = scheme;
        QDBusMessage signal = QDBusMessage::createSignal(u"/org/freedesktop/portal/desktop"_s,
                                                         u"org.freedesktop.portal.Settings"_s, u"SettingChanged"_s);
        signal << u"org.freedesktop.appearance"_s << u"color-scheme"_s
               << QVariant::fromValue(QDBusVariant(scheme));
        QVERIFY(portalBus.send(signal));
    }

private slots:
    void initTestCase() {
        // The suite runs on a private session bus; without one this test cannot show anything.
        QVERIFY2(portalBus.isConnected(), "no session bus");
        QVERIFY(portalBus.registerObject(u"/org/freedesktop/portal/desktop"_s, &portal,
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(portalBus.registerService(u"org.freedesktop.portal.Desktop"_s));
        qunsetenv("PELLORIA_SYSTEM_THEME");
        ThemeChoice::mode().set(ThemeMode::System);
        theme::install();
    }

    void followsTheDesktop() {
        // The first answer is read without blocking start-up.
        QTRY_COMPARE(theme::current(), Brightness::Dark);
        QCOMPARE(portal.reads, 1);
        QVERIFY(theme::systemPrefersDark());
        change(2);
        QTRY_COMPARE(theme::current(), Brightness::Light);
        change(1);
        QTRY_COMPARE(theme::current(), Brightness::Dark);
    }

    void anExplicitChoiceWins() {
        ThemeChoice::mode().set(ThemeMode::Light);
        QCOMPARE(theme::current(), Brightness::Light);
        change(2);
        change(1);
        QTest::qWait(300);
        QCOMPARE(theme::current(), Brightness::Light);
        ThemeChoice::mode().set(ThemeMode::System);
        QCOMPARE(theme::current(), Brightness::Dark);
    }

    void otherSettingsAreIgnored() {
        QDBusMessage signal = QDBusMessage::createSignal(u"/org/freedesktop/portal/desktop"_s,
                                                         u"org.freedesktop.portal.Settings"_s, u"SettingChanged"_s);
        signal << u"org.freedesktop.appearance"_s << u"accent-color"_s << QVariant::fromValue(QDBusVariant(2u));
        QVERIFY(portalBus.send(signal));
        QTest::qWait(300);
        QCOMPARE(theme::current(), Brightness::Dark);
    }
};

QTEST_MAIN(TestSystemTheme)
#include "test_system_theme.moc"
