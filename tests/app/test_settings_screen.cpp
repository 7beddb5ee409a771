/*
 * Builds a real SettingsScreen, or the folder picker alone, in a window per test and works it
 * through object names and button texts. One DevService account serves the whole run, so files
 * added by one test stay for the next, while the window, the sync state and the uploads are
 * cleared after each. Configuration goes to a temporary folder, and links go to a recording
 * function instead of a browser. Since answers arrive through the event loop, nearly every step
 * polls for a visible widget before it reads or clicks.
 */
#include "build_info.h"
#include "desktop/desktop_sync.h"
#include "devservice.h"
#include "opener.h"
#include "screens/files/pull_to_refresh.h"
#include "screens/settings/desktop_sync_settings.h"
#include "screens/settings/folder_picker.h"
#include "screens/settings/settings_screen.h"
#include "shell/app_main.h"
#include "task_util.h"
#include "test_util.h"
#include "service/session.h"
#include "transfers/upload_limit.h"
#include "transfers/upload_queue.h"
#include "ui/theme.h"
#include "widgets/overlay.h"
#include "widgets/setting_row.h"
#include "widgets/ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QWheelEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

// The settings screen, its auto-upload panel and the remote folder picker, driven as a
// user does against a real service.
class TestSettingsScreen : public QObject {
    Q_OBJECT
    DevService m_service;
    // Holds the configuration folder, the auto-upload state file and the local folder that gets
    // uploaded, and removes them when the test object goes.
    QTemporaryDir m_dir;
    QString m_cookie;
    // Owns the screen or picker inside it as child widgets; resetting it destroys them all, so
    // pointers from find() end with it.
    std::unique_ptr<QWidget> m_window;
    // Runs on across tests and is not reset, so a test compares it with the value it read at its
    // start.
    int m_signOuts = 0;
    QList<QUrl> m_opened;

    // Polls until a visible widget of this type and name exists and returns null if none turns up
    // in time. Hidden ones are skipped because a widget on its way out can still carry the name.
    // Callers pass 0 inside their own polling, or to check that something is gone.
    template <typename W> W* find(const QString& name, int ms = 10'000) {
        W* found = nullptr;
        waitUntil(
            [&] {
                for (W* w : m_window->findChildren<W*>(name))
                    if (w->isVisible()) {
                        found = w;
                        return true;
                    }
                return false;
            },
            ms);
        return found;
    }
    // The returned screen belongs to m_window. It comes back once the storage figure is visible,
    // so tests start with the first usage answer already shown.
    SettingsScreen* screen() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(760, 1400);
        auto* s = new SettingsScreen(Api(m_cookie), [this] { ++m_signOuts; }, m_window.get());
        s->resize(m_window->size());
        m_window->show();
        waitUntil([&] { return find<ui::Text>(u"storageUsed"_s, 0) != nullptr; });
        return s;
    }
    // Text of a ui::Text by object name.
    QString text(const QString& name) {
        // Waits up to the default 10 seconds; a missing text gives an empty string, which then
        // fails the caller's comparison.
        auto* t = find<ui::Text>(name);
        return t ? t->text() : QString();
    }

private slots:
    void initTestCase() {
        // The dialogs are Qt's own, as where the desktop offers none.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        // Set before any screen exists, so the autostart entry lands under this temporary folder
        // and the user's own configuration stays untouched.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(u"config"_s)));
        QVERIFY(m_service.start());
        theme::install();
        m_service.createAccount(u"ann@pelloria.test"_s, u"pw-123456"_s);
        for (const char* key : {"Backups/PC/a.txt", "Backups/Laptop/b.txt", "Photos/c.jpg"})
            m_service.putFile(u"ann@pelloria.test"_s, QString::fromLatin1(key), "x");
        m_cookie = m_service.signIn(u"ann@pelloria.test"_s);
        Desktop::_setCookie(m_cookie);
        // Stands in for the browser: it records the address and reports success unless the address
        // contains "fail".
        SettingsScreen::_setUrlOpener([this](const QUrl& u) {
            m_opened << u;
            return !u.toString().contains("fail"_L1);
        });
    }
    void init() {
        DesktopSync::_reset();
        DesktopSync::_open(m_dir.filePath(u"auto-upload.json"_s));
    }
    void cleanup() {
        // The window goes first, so no settings widget is alive while the sync state and the
        // uploads behind it are cleared.
        m_window.reset();
        DesktopSync::_reset();
        Desktop::cancelAll();
    }

    // Pulling the page down past its top (the wheel pushed up there) fetches the storage
    // figure again; the accent indicator turns until the answer is in.
    void pullRefreshesStorage() {
        SettingsScreen* s = screen();
        // The figure before the upload; a change from it is the sign that the second answer was
        // drawn.
        const QString before = text(u"storageUsed"_s);
        m_service.putFile(u"ann@pelloria.test"_s, u"big.bin"_s, QByteArray(3 * 1024 * 1024, 'b'));
        // Set after the screen has loaded, so it slows the refresh and not the first fetch. The
        // 600 ms keep the refresh running long enough for the checks on the indicator.
        m_service.fault(QJsonObject{{"path", "/api/usage"}, {"action", "delay"}, {"delayMs", 600}});
        auto* scroll = s->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // Four notches of 120 each, 480 in all, scroll upwards while the page is already at its
        // top. That surplus is what counts as the pull.
        for (int notch = 0; notch < 4; ++notch) {
            const QPointF at(100, 100);
            QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(scroll->viewport(), &wheel);
        }
        // Checked without waiting: the last wheel event itself must have started the refresh.
        QVERIFY(s->pull()->refreshing());
        ui::Spinner* indicator = s->pull()->indicator();
        QVERIFY(indicator->isVisible());
        QCOMPARE(indicator->role(), ui::Role::Accent);
        QCOMPARE(indicator->stroke(), 2.5);
        QVERIFY(waitUntil([&] { return text(u"storageUsed"_s) != before; }));
        // 3 × 1024 × 1024 bytes plus the three one-byte files from initTestCase make 3145731
        // bytes, which still reads as 3.0 MB.
        QVERIFY(text(u"storageUsed"_s).startsWith(u"3.0 MB"_s));
        QVERIFY(waitUntil([&] { return !s->pull()->refreshing() && !indicator->isVisible(); }));
        m_service.clearFaults();
    }

    void clean_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("clean");
        // Empty parts go, spaces around a name are trimmed, and ".." is dropped rather than
        // resolved: it does not take PC away with it.
        QTest::newRow("messy") << u"/Backups// PC /../"_s << u"Backups/PC"_s;
        QTest::newRow("only dots") << u"/./../"_s << u""_s;
        QTest::newRow("plain") << u"Backups/PC"_s << u"Backups/PC"_s;
    }
    void clean() {
        QFETCH(QString, path);
        QFETCH(QString, clean);
        QCOMPARE(FolderBrowser::_clean(path), clean);
    }

    void storageBar_data() {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("quota");
        QTest::addColumn<qreal>("fraction");
        QTest::addColumn<QRgb>("color");
        // A quota of 0 must give an empty bar instead of a division by zero.
        QTest::newRow("no quota") << qint64(5) << qint64(0) << 0.0 << theme::accentRgb;
        QTest::newRow("95 %") << qint64(95) << qint64(100) << 0.95 << QRgb(0xFFEF4444);
        QTest::newRow("80 %") << qint64(80) << qint64(100) << 0.8 << QRgb(0xFFFB923C);
        // 300 of 100 would be 3.0; the fraction stops at 1.0 so the bar can't outgrow its track,
        // and the colour is the same as at 95 %.
        QTest::newRow("over") << qint64(300) << qint64(100) << 1.0 << QRgb(0xFFEF4444);
    }
    void storageBar() {
        QFETCH(qint64, used);
        QFETCH(qint64, quota);
        QFETCH(qreal, fraction);
        QFETCH(QRgb, color);
        QCOMPARE(SettingsScreen::storageFraction(used, quota), fraction);
        QCOMPARE(SettingsScreen::storageColor(fraction).rgba(), color);
    }

    // Start path Backups/PC opens Backups with PC among its siblings; the button's label
    // follows the name field; the pick completes with the target.
    void folderPicker() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(700, 800);
        m_window->show();
        // Two layers: the outer one is filled when the picker has finished, the inner one carries
        // the folder picked, if there is one.
        std::optional<std::optional<QString>> result;
        // The lambda captures nothing and takes its values as parameters, because a coroutine
        // keeps its parameters while captures would die with the temporary lambda. The out pointer
        // refers to this function's local, so the picker has to finish before the test returns.
        spawn([](QWidget* w, QString cookie, auto* out) -> QCoro::Task<void> {
            *out = co_await showFolderPicker(w, Api(cookie), u"Backups/PC"_s);
        }(m_window.get(), m_cookie, &result));
        auto* browser = find<FolderBrowser>(u"folderBrowser"_s);
        QVERIFY(browser);
        QVERIFY(waitUntil([&] { return !browser->loading(); }));
        QCOMPARE(browser->currentPrefix(), u"Backups/"_s);
        QCOMPARE(browser->folderNames(), (QStringList{u"Laptop"_s, u"PC"_s}));
        QCOMPARE(browser->pickButton()->text(), u"Use /Backups"_s);
        // A name of spaces counts as no name, so the label stays on the open folder.
        browser->nameField()->setText(u"   "_s);
        QCOMPARE(browser->pickButton()->text(), u"Use /Backups"_s);
        // The typed name is cleaned before it is joined to the open folder: ".." is dropped and
        // Backups/x remains, so a name can't lead out of Backups.
        browser->nameField()->setText(u"../x"_s);
        QCOMPARE(browser->target(), u"Backups/x"_s);

        // The root crumb: at the root an empty name disables the button.
        browser->nameField()->clear();
        spawn(browser->_load(QString()));
        QVERIFY(waitUntil([&] { return !browser->loading(); }));
        QCOMPARE(browser->pickButton()->text(), u"Choose a folder"_s);
        QVERIFY(!browser->pickButton()->isEnabled());
        // A name typed at the root is a target by itself, without a leading slash in the result
        // though the label shows one.
        browser->nameField()->setText(u"Photos"_s);
        QCOMPARE(browser->pickButton()->text(), u"Use /Photos"_s);
        QVERIFY(browser->pickButton()->isEnabled());
        browser->pickButton()->click();
        QVERIFY(waitUntil([&] { return result.has_value(); }));
        QCOMPARE(*result, std::optional<QString>(u"Photos"_s));
    }

    void accountAndLinks() {
        screen();
        // Fetched apart from the screen, so the texts are compared with what the service says
        // about the account.
        const std::optional<Account> account = runTask(Api(m_cookie).account());
        QVERIFY(account);
        QCOMPARE(text(u"accountName"_s),
                 account->name.isEmpty() ? u"Pelloria account"_s : account->name);
        QCOMPARE(find<QWidget>(u"avatar"_s)->accessibleName(), SettingsScreen::initial(account));
        // Without a name the initial comes from the address, in upper case; without an account it
        // is a question mark.
        QCOMPARE(SettingsScreen::initial(Account{QString(), u"ann@x"_s}), u"A"_s);
        QCOMPARE(SettingsScreen::initial(std::nullopt), u"?"_s);
        QVERIFY(text(u"storageUsed"_s).endsWith(u" used"_s));
        // The footer also says which build this is, as `--version` does.
        QCOMPARE(text(u"footer"_s), u"Pelloria for "_s + DesktopSyncSettings::systemName() + u' '
                                        + build_info::version()
                                        + u" (build %1)"_s.arg(build_info::buildNumber()));
        find<QAbstractButton>(u"linksRow"_s)->click();
        // Read straight after the click, so the link has to be opened during the click itself.
        QCOMPARE(m_opened.last().toString(), m_service.origin() + u"/dashboard/settings"_s);
    }

    // With no browser that can start, "Change plan" says so in a message; the desktop's
    // handler (a stand-in here) was handed the page.
    void noBrowserIsSaid() {
        QTemporaryDir bin;
        const QString handler = bin.filePath(u"xdg-open"_s);
        {
            // The inner scope closes the file before it is run: the script has to be written out
            // in full, and Linux refuses to execute a file still open for writing.
            QFile f(handler);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The script writes its first argument to a file beside itself and then exits with 3,
            // which plays a desktop handler that got the page but could not open it.
            f.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.args\"\nexit 3\n");
        }
        QVERIFY(QFile::setPermissions(handler, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        opener::_setProgram(handler);
        SettingsScreen::_setUrlOpener({});
        // A failed check returns from the function early, so the shared opener settings are put
        // back by a guard. It is declared after the temporary folder and therefore runs before
        // that folder is deleted.
        auto restore = qScopeGuard([this] {
            opener::_setProgram({});
            SettingsScreen::_setUrlOpener([this](const QUrl& u) {
                m_opened << u;
                return !u.toString().contains("fail"_L1);
            });
        });
        screen();
        app::showOpenerFailures(m_window.get());
        QPushButton* plan = nullptr;
        // This button is looked up by its text; the last visible match is kept.
        QVERIFY(waitUntil([&] {
            for (QPushButton* b : m_window->findChildren<QPushButton*>())
                if (b->text() == u"Change plan"_s && b->isVisible()) plan = b;
            return plan != nullptr;
        }));
        QTest::mouseClick(plan, Qt::LeftButton);
        QVERIFY(waitUntil([] { return util::currentToast() == u"Couldn't start a web browser to open the page."_s; }));
        // The script writes this file before it exits, so once its failure has been reported the
        // address is there to read.
        QFile args(handler + u".args"_s);
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(args.readAll()), m_service.origin() + u"/dashboard/settings"_s);
    }

    void speedPicker() {
        screen();
        QCOMPARE(text(u"speedLabel"_s), u"Full speed"_s);
        find<QAbstractButton>(u"speedRow"_s)->click();
        auto* choice = find<QAbstractButton>(u"speed_1024"_s);
        QVERIFY(choice);
        choice->click();
        QVERIFY(waitUntil([&] { return Desktop::uploadLimit() == 1024; }));
        // The label gives the rate in both units: 1024 × 8 / 1000 is 8.192, shown as 8.2 Mbit/s.
        QVERIFY(waitUntil([&] { return text(u"speedLabel"_s) == u"1 MB/s (8.2 Mbit/s)"_s; }));
        // The limit is shared by the whole process and outlives the window, so it is put back to 0
        // for the tests that follow.
        Desktop::uploadLimit.setForRun(0);
    }

    void signOutAsks_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancelled") << false;
        QTest::newRow("confirmed") << true;
    }
    void signOutAsks() {
        QFETCH(bool, confirm);
        screen();
        const int before = m_signOuts;
        find<QAbstractButton>(u"signOut"_s)->click();
        // Reading the message also waits for the dialog, so its buttons exist before the next
        // lookup.
        QCOMPARE(text(u"dialogMessage"_s),
                 u"Uploads in progress will pause until you sign in again."_s);
        find<QAbstractButton>(confirm ? u"dialogConfirm"_s : u"dialogCancel"_s)->click();
        // The count is read only when the dialog is gone; by then a confirmed sign-out must have
        // called back once and a cancelled one not at all.
        QVERIFY(waitUntil([&] { return find<ui::Text>(u"dialogMessage"_s, 0) == nullptr; }));
        QCOMPARE(m_signOuts, before + (confirm ? 1 : 0));
    }

    // Add a folder without its present files: they count as backed up at once; remove it.
    void autoUploadPanel() {
        const QString local = m_dir.filePath(u"My Photos"_s);
        QDir().mkpath(local);
        // Two files exist before the folder is added; they are the "2 files" in the note further
        // down.
        for (const char* n : {"a.jpg", "b.jpg"}) {
            QFile f(local + u'/' + QLatin1StringView(n));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("data");
        }
        screen();
        QCOMPARE(text(u"syncNote"_s),
                 u"New files in the folders you add upload by themselves, sub-folders included."_s);
        find<QAbstractButton>(u"addSyncFolder"_s)->click();

        // The real folder chooser: the path typed into its name field, its own button pressed.
        QFileDialog* chooser = nullptr;
        // The chooser is a window of its own and no child of m_window, so find() can't see it and
        // the top-level windows are searched.
        QVERIFY(waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) chooser = d;
            return chooser != nullptr;
        }));
        // The object name comes from Qt's own file dialog, which is why initTestCase turns native
        // dialogs off.
        auto* name = chooser->findChild<QLineEdit*>(u"fileNameEdit"_s);
        QVERIFY(name);
        // Typed whole into the name field, as pasted: the field's completion would otherwise
        // take over part-way through a typed absolute path.
        name->clear();
        name->insert(local);
        QTest::keyClick(name, Qt::Key_End);
        QPushButton* accept = nullptr;
        // The accept button is known by the text the screen gave it, which also checks that text.
        for (QPushButton* b : chooser->findChildren<QPushButton*>())
            if (b->text() == u"Auto-upload this folder"_s) accept = b;
        QVERIFY(accept);
        QVERIFY(accept->isEnabled());
        // Clicked from inside the event loop, where a user's click arrives: what the dialog
        // frees on closing is freed in that same round of events.
        QTimer::singleShot(0, accept, [accept] { QTest::mouseClick(accept, Qt::LeftButton); });

        // This lookup keeps events running, so the click queued above happens here and the add
        // dialog opens within the same wait.
        auto* dest = find<QAbstractButton>(u"uploadTo"_s);
        QVERIFY(dest);
        // The suggested target is the local folder's name under PC Backup. The label has a leading
        // slash; the stored remote path checked below has none.
        QCOMPARE(dest->text(), u"/PC Backup/My Photos"_s);
        // With this off, the files already present are recorded as done: the note counts 2 while
        // nothing is in flight.
        find<QCheckBox>(u"uploadExisting"_s)->setChecked(false);
        find<QAbstractButton>(u"dialogConfirm"_s)->click();
        QVERIFY(waitUntil([] { return DesktopSync::folders().size() == 1; }));
        QCOMPARE(DesktopSync::folders().first().remote, u"PC Backup/My Photos"_s);
        QVERIFY(waitUntil([] { return util::currentToast() == u"Auto-upload is on for My Photos"_s; }));
        QVERIFY(waitUntil([&] { return text(u"syncNote"_s).startsWith(u"2 files backed up."_s); }));
        QVERIFY(DesktopSync::_inFlight().empty());

        // The add dialog is gone before the next one opens.
        QVERIFY(waitUntil([&] { return find<QAbstractButton>(u"dialogConfirm"_s, 0) == nullptr; }));
        find<QAbstractButton>(u"stopAutoUpload"_s)->click();
        // The stop dialog uses the same object name for its button as the add dialog did, so the
        // text is checked before it is clicked.
        auto* stop = find<QAbstractButton>(u"dialogConfirm"_s);
        QVERIFY(stop);
        QCOMPARE(stop->text(), u"Stop"_s);
        QCOMPARE(stop->property("variant").toString(), u"danger"_s); // destructive: asked in red
        stop->click();
        QVERIFY(waitUntil([] { return DesktopSync::folders().isEmpty(); }));
    }

    void startWithTheSystemSwitch() {
        screen();
        auto* toggle = find<ui::Switch>(u"startSwitch"_s);
        QVERIFY(toggle);
        // The switch is looked up again on every poll because a redraw replaces it and would leave
        // an old pointer dangling. It becomes enabled once its state is known.
        QVERIFY(waitUntil([&] {
            toggle = find<ui::Switch>(u"startSwitch"_s, 0);
            return toggle && toggle->isEnabled();
        }));
        QVERIFY(!toggle->isChecked());
        // The entry is written off the UI thread, and the pressed switch flips at once: the
        // state shown after the entry changed is the one read back.
        const QString entry = m_dir.filePath(u"config/autostart/pelloria.desktop"_s);
        // A QPointer turns null when its widget is deleted, which is how the test notices the
        // redraw.
        QPointer<ui::Switch> pressed = toggle;
        toggle->click();
        // Held while the system is asked, then showing what it answered.
        QVERIFY(!find<ui::Switch>(u"startSwitch"_s, 0)->isEnabled());
        QVERIFY(waitUntil([&] { return QFile::exists(entry); }));
        QVERIFY(waitUntil([&] { return pressed.isNull(); })); // redrawn with the state read back
        QVERIFY(waitUntil([&] {
            auto* t = find<ui::Switch>(u"startSwitch"_s, 0);
            return t && t->isEnabled() && t->isChecked();
        }));
        // The redrawn switch is a new widget, so it is fetched again before it is pressed;
        // switching off must delete the entry.
        pressed = find<ui::Switch>(u"startSwitch"_s);
        pressed->click();
        QVERIFY(waitUntil([&] { return !QFile::exists(entry); }));
        QVERIFY(waitUntil([&] { return pressed.isNull(); }));
        QVERIFY(waitUntil([&] {
            auto* t = find<ui::Switch>(u"startSwitch"_s, 0);
            return t && t->isEnabled() && !t->isChecked();
        }));
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "test_settings_screen.moc"
