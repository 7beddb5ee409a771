#include "app_driver.h"
#include "devservice.h"
#include "format.h"
#include "screens/files/file_list_view.h"
#include "screens/files/files_screen.h"
#include "screens/home/home_screen.h"
#include "screens/home/tab_bar.h"
#include "screens/settings/settings_screen.h"
#include "shell/app_main.h"
#include "transfers/upload_limit.h"
#include "transfers/downloads.h"
#include "widgets/ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

// One whole path through the app with the keyboard alone: every key goes to the widget
// that has the focus, as it would from a user, and nothing is clicked or called. The only
// step outside the main window is the service's web form, which runs in the sign-in
// program's own process and is filled through its test channel.
class TestKeyboardFlow : public QObject {
    Q_OBJECT
    DevService m_service;
    QTemporaryDir m_local;
    std::unique_ptr<QWidget> m_window;

    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : m_window.get(), key, mods);
        QTest::qWait(30);
    }

    // Presses Tab until the focus is on a widget that passes `accept`, at most `limit`
    // times: the control must be in the focus chain of what the screen shows.
    bool tabTo(const std::function<bool(QWidget*)>& accept, int limit = 40) {
        for (int i = 0; i <= limit; ++i) {
            if (QWidget* w = QApplication::focusWidget(); w && w->isVisible() && accept(w))
                return true;
            press(Qt::Key_Tab);
        }
        return false;
    }

    static QString currentName(FileListView* list) {
        return list->currentIndex().data(Qt::DisplayRole).toString();
    }

    // Moves the list's current row down to the row named `name`.
    bool arrowTo(FileListView* list, const QString& name) {
        for (int i = 0; i <= list->model()->rowCount() && currentName(list) != name; ++i)
            press(Qt::Key_Down);
        return currentName(list) == name;
    }

private slots:
    void initTestCase() {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        driver::useSignInProgram();
        QVERIFY(m_service.start({u"--demo"_s}));
        m_service.putFile(u"alice@pelloria.test"_s, u"Keyboard/report.pdf"_s, QByteArray(70000, 'r'));
        Downloads::setFolder(m_local.filePath(u"downloads"_s));
        m_window = std::make_unique<QWidget>();
        m_window->setGeometry(10, 10, 1180, 780);
        QCOMPARE(app::startUp(m_window.get(), {u"--origin"_s, m_service.origin(), u"--ca-file"_s,
                                               m_service.caFile()}),
                 QString());
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void signInOpenAFolderAndDownloadAFile() {
        // The sign-in screen: its window opens by itself; once closed, the keyboard opens it
        // again from the screen's button.
        auto* login = driver::waitFor<LoginScreen>(m_window.get());
        QVERIFY(login);
        QVERIFY(driver::waitForSignInWindow(login));
        login->signInProcess()->close();
        QVERIFY(QTest::qWaitFor([&] { return !login->isWindowOpen(); }, 20000));
        QVERIFY(tabTo([](QWidget* w) {
            auto* b = qobject_cast<QAbstractButton*>(w);
            return b && b->text() == u"Open sign-in window"_s;
        }));
        press(Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return login->isWindowOpen(); }, 5000));
        QVERIFY(driver::submitSignInForm(login, u"alice@pelloria.test"_s, u"alice-demo"_s));

        // The files screen: the list is reached with Tab and a folder opened with Enter.
        auto* files = driver::waitFor<FilesScreen>(m_window.get(), {}, 30000);
        QVERIFY(files);
        QVERIFY(QTest::qWaitFor([&] { return !files->loading() && !files->items().isEmpty(); }, 15000));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        FileListView* list = files->listView();
        QVERIFY(tabTo([&](QWidget* w) { return w == list; }));
        QVERIFY(arrowTo(list, u"Keyboard"_s));
        press(Qt::Key_Return);
        QVERIFY(QTest::qWaitFor(
            [&] { return !files->loading() && files->prefix() == u"Keyboard/"_s && !files->items().isEmpty(); },
            15000));

        // The item sheet: the menu key on the file's row, then Download from its rows.
        QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() == files->listView(); }, 5000));
        list = files->listView();
        QVERIFY(arrowTo(list, u"report.pdf"_s));
        QCOMPARE(list->currentIndex().data(Qt::AccessibleTextRole).toString(),
                 u"report.pdf, PDF file, "_s + util::formatBytes(70000));
        press(Qt::Key_Menu);
        QWidget* sheet = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (sheet = m_window->findChild<QWidget*>(u"menuSheet"_s)) && sheet->isVisible(); },
            5000));
        QVERIFY(tabTo([&](QWidget* w) {
            auto* row = qobject_cast<ui::MenuRow*>(w);
            return row && sheet->isAncestorOf(row) && row->label() == u"Download"_s;
        }));
        press(Qt::Key_Return);

        QVERIFY(QTest::qWaitFor(
            [] {
                const auto& tasks = Downloads::list().value();
                return !tasks.isEmpty() && tasks.first()->state == DownloadState::Done;
            },
            20000));
        const auto task = Downloads::list().value().first();
        QCOMPARE(task->name, u"report.pdf"_s);
        QFile saved(*task->path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray(70000, 'r'));
        // The sheet closed and the keyboard is back on the list, where it was.
        QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() == files->listView(); }, 5000));
    }

    // The section tabs, a setting row that opens a sheet, a choice in that sheet, and a
    // switch, all from the keyboard; the focus comes back to the row the sheet came from,
    // though the screen rebuilt it with the new value.
    void settingsByKeyboardAlone() {
        QVERIFY(tabTo([](QWidget* w) { return qobject_cast<TabBar*>(w) != nullptr; }));
        press(Qt::Key_End);
        SettingsScreen* settings = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                settings = m_window->findChild<SettingsScreen*>();
                return settings && settings->isVisible() && settings->findChild<QWidget*>(u"speedRow"_s);
            },
            15000));
        QVERIFY(tabTo([](QWidget* w) { return w->objectName() == u"speedRow"_s; }));
        press(Qt::Key_Space);
        QWidget* picker = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (picker = m_window->findChild<QWidget*>(u"speedPicker"_s)) && picker->isVisible(); },
            5000));
        QWidget* sheet = picker->window() == m_window.get() ? picker->parentWidget() : nullptr;
        while (sheet && !sheet->property("pelloriaOverlay").toBool()) sheet = sheet->parentWidget();
        QVERIFY(sheet);
        QVERIFY(sheet->isAncestorOf(QApplication::focusWidget()));
        const int chosen = Desktop::uploadLimitChoices().value(1);
        const QString choice = u"speed_%1"_s.arg(chosen);
        QVERIFY(tabTo([&](QWidget* w) { return w->objectName() == choice && sheet->isAncestorOf(w); }, 12));
        press(Qt::Key_Return);
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto* label = settings->findChild<ui::Text*>(u"speedLabel"_s);
                return label && label->isVisible() && label->text() == Desktop::uploadLimitLabel(chosen);
            },
            10000));
        QVERIFY(QTest::qWaitFor(
            [] {
                QWidget* w = QApplication::focusWidget();
                return w && w->isVisible() && w->objectName() == u"speedRow"_s;
            },
            5000));

        // The panel rebuilds its rows while the system answers: the switch is looked up
        // each time, and the focus stays on its row through both rebuilds.
        auto startSwitch = [&]() -> QAbstractButton* {
            for (auto* b : settings->findChildren<QAbstractButton*>(u"startSwitch"_s))
                if (b->isVisible() && b->isEnabled()) return b;
            return nullptr;
        };
        QVERIFY(QTest::qWaitFor([&] { return startSwitch() != nullptr; }, 10000));
        const bool was = startSwitch()->isChecked();
        for (int i = 0; i < 20 && QApplication::focusWidget()->objectName() != u"startWithSystem"_s; ++i)
            press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), u"startWithSystem"_s);
        press(Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return startSwitch() && startSwitch()->isChecked() != was; }, 10000));
        QVERIFY(QTest::qWaitFor(
            [] { return QApplication::focusWidget()->objectName() == u"startWithSystem"_s; }, 5000));
    }
};

QTEST_MAIN(TestKeyboardFlow)
#include "test_keyboard_flow.moc"
