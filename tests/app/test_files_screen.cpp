/*
 * Drives a real files screen, shown in a window, against a local service and checks what the user
 * would see: the listing, crumbs, dialogs, toasts, keyboard focus and selection. A test makes a
 * fresh account, builds a Screen from its cookie, waits for the first listing, then acts through
 * clicks, keys or the screen's own methods and waits for the outcome with a time limit. The
 * service is shared by the whole run, so faults and the request log are wiped after each test.
 * Waiting for the first listing before setting a fault matters, because otherwise that listing
 * could be the request that meets it.
 */
#include "devservice.h"
#include "nav/nav.h"
#include "screens/files/file_list_view.h"
#include "screens/files/files_actions.h"
#include "screens/files/files_screen.h"
#include "screens/files/list_header.h"
#include "task_util.h"
#include "ui/theme.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>
#include <memory>

using namespace Qt::StringLiterals;

// One signed-in files screen in a window, against its own account of a real service.
struct Screen {
    // Owns the whole tree: the navigator is a child of this window, and the dialogs and sheets are
    // looked up among the window's descendants. The raw pointers below are only for reaching into
    // it and must not be deleted by a test.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* nav = nullptr;
    FilesScreen* files = nullptr;
    // Counted by the callback given to the files screen, which captures this object's address, so
    // a Screen has to stay where it was built for as long as its window lives.
    int signOuts = 0;

    explicit Screen(const QString& cookie) {
        window->resize(900, 700);
        window->setWindowTitle(u"files"_s);
        nav = new Navigator(window.get());
        nav->resize(900, 700);
        files = new FilesScreen(Api(cookie), [this] { ++signOuts; });
        nav->push(files);
        window->show();
    }
    // False if the listing is still loading after ten seconds. The condition is tried before any
    // waiting, so a screen that is already idle returns at once.
    bool settled() {
        return QTest::qWaitFor([&] { return !files->loading(); }, 10000);
    }
    // Waits for both conditions, since the prefix alone doesn't tell that its listing has arrived.
    // For a folder visited before, a cached listing is enough to satisfy it, so it doesn't prove
    // that the names are fresh.
    bool shows(const QString& prefix) {
        return QTest::qWaitFor([&] { return files->prefix() == prefix && !files->loading(); },
                               10000);
    }
    QStringList crumbs() {
        QTest::qWait(20); // replaced crumbs are deleted on the next turn of the loop
        QStringList out;
        // A crumb that can't take the focus is marked with "*", which is how the tests tell the
        // current folder from those that can be clicked: in Photos/2024/ the result is "My files",
        // "Photos", "2024*".
        for (QAbstractButton* b : files->crumbs()->findChildren<QAbstractButton*>(u"crumb"_s))
            out << b->text() + (b->focusPolicy() == Qt::NoFocus ? u"*"_s : QString());
        return out;
    }
    QStringList names() const {
        QStringList out;
        for (const DriveItem& i : files->items())
            out << i.name;
        return out;
    }
};

// The text field of the dialog that is open over the screen's window, once it is there.
QLineEdit* waitForDialogField(Screen& s) {
    // Assigned inside the waiting condition, so it keeps the result of the last lookup. It is
    // still null if no dialog came within five seconds, and callers have to check it before use.
    QLineEdit* field = nullptr;
    QTest::qWaitFor(
        [&] { return (field = s.window->findChild<QLineEdit*>(u"dialogField"_s)) != nullptr; },
        5000);
    return field;
}

// Looks only for the text field, so it tells nothing about a dialog that has none, such as the one
// that confirms a move to the trash.
bool dialogGone(Screen& s) {
    return QTest::qWaitFor([&] { return !s.window->findChild<QLineEdit*>(u"dialogField"_s); },
                           5000);
}

// Qt Test runs the private slots one by one; a slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once for each row. A Screen is a local of its test,
// so its window is gone before cleanup() runs.
class TestFilesScreen : public QObject {
    Q_OBJECT
    DevService m_service;
    // Number of the newest account. Tests that add files later rebuild the address from it, which
    // works as long as no other account has been made in between.
    int m_accounts = 0;

    // A fresh account with a small tree; returns its session cookie.
    QString account() {
        // Counts up before use, so the first account is user1, the second user2. A new address for
        // each call keeps one test's changes to the drive out of the next.
        const QString email = u"user%1@pelloria.test"_s.arg(++m_accounts);
        m_service.createAccount(email, u"pw-123456"_s);
        // No folder is created as such; they follow from the keys. The root then lists folders
        // first: 0 Docs, 1 Folder1, 2 Photos, 3 one.txt, 4 two.txt. Many tests address rows by
        // these numbers, so adding or renaming an entry here shifts them.
        for (const char* key : {"Photos/2024/a.png", "Photos/b.png", "Docs/x.pdf", "one.txt",
                                "two.txt", "Folder1/inner.txt"})
            m_service.putFile(email, QString::fromLatin1(key), "hello");
        return m_service.signIn(email);
    }

private slots:
    void initTestCase() {
        // If this fails, Qt Test skips the test functions, none of which could do anything without
        // the service.
        QVERIFY(m_service.start());
        theme::install();
    }
    // Runs after each test function and each data row, also after a failed one, so a fault that
    // was set but not lifted can't reach the next test.
    void cleanup() {
        m_service.clearFaults();
        m_service.clearRequests();
    }

    void walksFoldersByCrumbsAndBack() {
        Screen s(account());
        QVERIFY(s.shows(QString()));
        QCOMPARE(s.crumbs(), QStringList{u"My files*"_s});
        QVERIFY(!s.files->topBar()->leading());
        QCOMPARE(s.names(),
                 (QStringList{u"Docs"_s, u"Folder1"_s, u"Photos"_s, u"one.txt"_s, u"two.txt"_s}));
        // Counts only what lies directly in the folder: the files inside Docs, Folder1 and Photos
        // don't add to the two.
        QCOMPARE(s.files->listHeader()->rightText(), u"3 folders · 2 files"_s);

        // Jumps two levels at once. Photos/ has not been visited, yet it must have a crumb, so the
        // crumbs have to come from the path and not from the folders walked through.
        s.files->_open(u"Photos/2024/"_s);
        QVERIFY(s.shows(u"Photos/2024/"_s));
        QCOMPARE(s.crumbs(), (QStringList{u"My files"_s, u"Photos"_s, u"2024*"_s}));
        QCOMPARE(s.files->_title(), u"2024"_s);
        QVERIFY(s.files->topBar()->leading());
        QCOMPARE(s.files->listHeader()->rightText(), u"1 file"_s);

        // The loop goes on after the click. It walks a list taken beforehand, and replaced crumbs
        // are deleted only on a later turn of the event loop, so the remaining pointers can still
        // be read.
        for (QAbstractButton* b : s.files->crumbs()->findChildren<QAbstractButton*>(u"crumb"_s))
            if (b->text() == u"Photos"_s) b->click();
        QVERIFY(s.shows(u"Photos/"_s));
        QVERIFY(s.nav->back()); // the platform back action goes up, not out
        QVERIFY(s.shows(QString()));
        QVERIFY(!s.nav->back()); // at the root it may leave
    }

    void narrowCrumbsKeepTheCurrentFolderInView() {
        const QString cookie = account();
        const QString deep = u"A rather long folder name/Another long folder name/Current/"_s;
        // Stored before the Screen is built, so the first listing already knows the long folder.
        m_service.putFile(u"user%1@pelloria.test"_s.arg(m_accounts), deep + u"x.txt"_s, "x");
        Screen s(cookie);
        QVERIFY(s.settled());
        // Screen puts no layout between the window and the navigator, so the tests give both their
        // new size.
        s.nav->resize(640, 600);
        s.window->resize(640, 600);
        s.files->_open(deep);
        QVERIFY(s.shows(deep));
        // A widget inside a scroll area is a child of the viewport, and the viewport is a child of
        // the area, hence two steps up. A change in that nesting makes the cast give null, which
        // the next check catches.
        auto* line =
            qobject_cast<QAbstractScrollArea*>(s.files->crumbs()->parentWidget()->parentWidget());
        QVERIFY(line);
        QAbstractButton* current = nullptr;
        for (QAbstractButton* b : s.files->crumbs()->findChildren<QAbstractButton*>(u"crumb"_s))
            if (b->text() == u"Current"_s) current = b;
        QVERIFY(current);
        auto inView = [&] {
            // The button's rectangle in the viewport's coordinates. It must lie wholly inside, so
            // a crumb cut off at the edge doesn't count as shown.
            const QRect r(current->mapTo(line->viewport(), QPoint(0, 0)), current->size());
            return line->viewport()->rect().contains(r);
        };
        QVERIFY(QTest::qWaitFor(inView, 5000));
        QVERIFY(line->horizontalScrollBar()->maximum() > 0); // the line is too long to fit
        // A narrower window still shows it.
        s.window->resize(560, 600);
        s.nav->resize(560, 600);
        QVERIFY(QTest::qWaitFor(inView, 5000));
        // The ordinary wheel scrolls the line back to its start.
        for (int i = 0; i < 20; ++i) {
            // One notch upwards, 120 units, on the vertical axis. The line scrolls sideways, so it
            // has to turn the vertical wheel into horizontal movement for the value to reach 0.
            QWheelEvent wheel(QPointF(20, 10), line->viewport()->mapToGlobal(QPointF(20, 10)), {},
                              QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(line->viewport(), &wheel);
        }
        QCOMPARE(line->horizontalScrollBar()->value(), 0);
    }

    void revisitedFolderShowsTheCacheThenRefreshes() {
        Screen s(account());
        QVERIFY(s.settled());
        // The first visit fills the cache for Photos/, and going back to the root leaves it. The
        // new file is then stored behind the screen's back, so the cached and the real listing
        // differ by c.png.
        s.files->_open(u"Photos/"_s);
        QVERIFY(s.shows(u"Photos/"_s));
        s.files->_open(QString());
        QVERIFY(s.shows(QString()));
        m_service.putFile(u"user%1@pelloria.test"_s.arg(m_accounts), u"Photos/c.png"_s, "new");
        m_service.clearRequests();
        s.files->_open(u"Photos/"_s);
        // At once, without a spinner: the cached listing.
        QVERIFY(!s.files->loading());
        // The event loop has not run since _open(), so no answer from the service can have been
        // handled yet. These names, without c.png, can only be the old ones.
        QCOMPARE(s.names(), (QStringList{u"2024"_s, u"b.png"_s}));
        QVERIFY(QTest::qWaitFor([&] { return s.names().contains(u"c.png"_s); }, 10000));
        // The log was cleared just before the folder was reopened, so the one request is the
        // refresh: the cache neither replaces it nor causes a second one.
        QCOMPARE(m_service.requests(u"/api/files"_s).size(), 1);
    }

    void aListingForAFolderLeftBehindIsCachedNotShown() {
        Screen s(account());
        QVERIFY(s.settled());
        // The delay keeps the listing of Docs/ on its way while the next two calls open that
        // folder and leave it again.
        m_service.fault(QJsonObject{{"path", "/api/files"}, {"action", "delay"}, {"delayMs", 800}});
        s.files->_open(u"Docs/"_s);
        s.files->_open(QString());
        // The entry in the cache is the sign that the late answer has been handled. The short wait
        // after it gives a wrong switch of the list time to show.
        QVERIFY(QTest::qWaitFor([&] { return s.files->hasCached(u"Docs/"_s); }, 10000));
        QTest::qWait(100);
        QCOMPARE(s.files->prefix(), QString());
        QVERIFY(s.names().contains(u"one.txt"_s));
    }

    void failedListingShowsTheErrorAndPullRefreshes_data() {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("message");
        // The two rows take different paths to the message: an answer with an error body shows the
        // text of its "error" field, while a dropped connection has no body and gets the screen's
        // own wording.
        QTest::newRow("service error") << QJsonObject{{"path", "/api/files"},
                                                      {"action", "status"},
                                                      {"status", 500},
                                                      {"body", R"({"error":"Disk on fire"})"},
                                                      {"contentType", "application/json"}}
                                       << u"Disk on fire"_s;
        QTest::newRow("no answer") << QJsonObject{{"path", "/api/files"}, {"action", "drop"}}
                                   << u"Couldn't load your files. Check your connection."_s;
    }
    void failedListingShowsTheErrorAndPullRefreshes() {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, message);
        Screen s(account());
        QVERIFY(s.settled());
        m_service.fault(fault);
        // The root is already on screen at this point, so the failure has to replace a listing
        // that was shown, not just an empty page. The call is only started here; its outcome is
        // awaited below.
        spawn(s.files->_load());
        QVERIFY(QTest::qWaitFor([&] { return s.files->error().has_value(); }, 10000));
        QCOMPARE(*s.files->error(), message);
        // The enumerator is cast because QCOMPARE wants both sides to have the same type.
        QCOMPARE(s.files->body()->currentIndex(), int(FilesScreen::StatePage));
        auto* state = s.files->body()->currentWidget()->findChild<ui::EmptyState*>();
        QVERIFY(state);
        QCOMPARE(state->titleText(), u"Couldn't load files"_s);
        QCOMPARE(state->messageText(), message);
        // A server error or a lost connection must not end the session; only a refusal does, as
        // refusedSessionSignsOut() checks.
        QCOMPARE(s.signOuts, 0);

        // Turning the wheel past the top of the error body refreshes it.
        m_service.clearFaults();
        // The error page is itself a scroll area, and wheel events are handled at its viewport, so
        // they are sent there. The fault is lifted first, or the refresh would fail again.
        QWidget* viewport =
            static_cast<QAbstractScrollArea*>(s.files->body()->currentWidget())->viewport();
        for (int i = 0; i < 4; ++i) {
            QWheelEvent wheel(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), {},
                              QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(viewport, &wheel);
        }
        QVERIFY(QTest::qWaitFor(
            [&] { return s.files->body()->currentIndex() == FilesScreen::ListPage; }, 10000));
        QVERIFY(!s.files->error());
    }

    void refusedSessionSignsOut_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
    }
    void refusedSessionSignsOut() {
        QFETCH(int, status);
        Screen s(account());
        QVERIFY(s.settled());
        m_service.fault(QJsonObject{{"path", "/api/files"},
                                    {"action", "status"},
                                    {"status", status},
                                    {"body", R"({"error":"Please sign in again."})"},
                                    {"contentType", "application/json"}});
        // Docs/ has not been listed yet, so opening it needs a request, and that request meets the
        // refusal.
        s.files->_open(u"Docs/"_s);
        QVERIFY(QTest::qWaitFor([&] { return s.signOuts == 1; }, 10000));
        // Signing out takes the place of the error page, so the message in the refusal's body is
        // not kept as a listing error.
        QVERIFY(!s.files->error());
    }

    void bulkTrashReportsAPartialFailure() {
        Screen s(account());
        QVERIFY(s.settled());
        // Compared by name, which has no slash at the end; the key of the same folder is
        // "Folder1/", and keys are what selected() holds.
        for (const DriveItem& i : s.files->items())
            if (i.name == u"one.txt"_s || i.name == u"two.txt"_s || i.name == u"Folder1"_s)
                s.files->_toggle(i);
        QCOMPARE(s.files->selected().size(), 3);
        QCOMPARE(s.files->listHeader()->rightText(), u"Tap items to select"_s);
        // The batch of the two files fails; the folder goes.
        m_service.fault(QJsonObject{{"path", "/api/trash"},
                                    {"action", "status"},
                                    {"status", 500},
                                    {"body", R"({"error":"nope"})"},
                                    {"contentType", "application/json"}});
        // Only started, not waited for: it can't finish until the dialog is answered, and the test
        // itself has to click the button further down.
        spawn(s.files->_trashSelected());
        ui::Text* title = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (title = s.window->findChild<ui::Text*>(u"dialogTitle"_s)); }, 5000));
        QCOMPARE(title->text(), u"Move 3 items to trash?"_s);
        QVERIFY(s.window->findChild<ui::Text*>(u"dialogMessage"_s)
                    ->text()
                    .startsWith(u"Folders are moved"_s));
        s.window->findChild<QPushButton*>(u"dialogConfirm"_s)->click();
        // The count is in items, not requests: three were selected, the single refused batch held
        // two files, so one moved and two failed.
        QVERIFY(QTest::qWaitFor(
            [&] { return util::currentToast() == u"Moved 1 to trash, 2 failed"_s; }, 10000));
        QVERIFY(s.files->selected().isEmpty());
        // The toast may come before the list is refreshed, so the folder's disappearance is waited
        // for separately. The file still there shows that the refused batch was not dropped from
        // the list.
        QVERIFY(QTest::qWaitFor([&] { return !s.names().contains(u"Folder1"_s); }, 10000));
        QVERIFY(s.names().contains(u"one.txt"_s));
    }

    void desktopKeys() {
        Screen s(account());
        QVERIFY(s.settled());
        FileListView* list = s.files->listView();
        // The opened folder's list has the keyboard at once, on its first row.
        QVERIFY(QTest::qWaitFor([&] { return s.window->focusWidget() == list; }, 5000));
        QCOMPARE(list->currentIndex().row(), 0);
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(s.files->selected().size(), s.files->items().size());
        // Back is consumed by the selection, so the screen stays at the root. A second call with
        // nothing selected would be refused, as walksFoldersByCrumbsAndBack() shows.
        QVERIFY(s.nav->back()); // clears the selection first
        QVERIFY(s.files->selected().isEmpty());

        QTest::keyClick(list, Qt::Key_Return); // first row: Docs
        QVERIFY(s.shows(u"Docs/"_s));
        QVERIFY(QTest::qWaitFor([&] { return s.window->focusWidget() == list; }, 5000));
        QCOMPARE(list->currentIndex().row(), 0);
        QTest::keyClick(list, Qt::Key_Backspace);
        QVERIFY(s.shows(QString()));
        // Back in the parent, the folder just left is the current row.
        QVERIFY(QTest::qWaitFor([&] { return list->currentIndex().row() == 0; }, 5000));
        QCOMPARE(s.files->items().at(list->currentIndex().row()).key, u"Docs/"_s);

        // F2 renames the current item.
        list->setCurrentIndex(list->model()->index(4, 0)); // two.txt
        QTest::keyClick(list, Qt::Key_F2);
        QLineEdit* field = waitForDialogField(s);
        QVERIFY(field);
        QCOMPARE(s.window->findChild<ui::Text*>(u"dialogTitle"_s)->text(), u"Rename"_s);
        QCOMPARE(field->text(), u"two.txt"_s);
        // Only the part before the extension is selected, so typing at once replaces "two" and
        // keeps ".txt".
        QCOMPARE(field->selectedText(), u"two"_s);
        QTest::keyClick(field, Qt::Key_Escape);
        // The dialog has to be gone before the next one opens, because both are found by the same
        // object names and a lookup could return the old one.
        QVERIFY(dialogGone(s));

        // Delete with nothing selected asks about the current row by its name, and Enter
        // confirms the dialog's default button.
        list->setCurrentIndex(list->model()->index(3, 0)); // one.txt
        QTest::keyClick(list, Qt::Key_Delete);
        ui::Text* title = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (title = s.window->findChild<ui::Text*>(u"dialogTitle"_s)); }, 5000));
        QCOMPARE(title->text(), u"Move to trash?"_s);
        QCOMPARE(s.window->findChild<ui::Text*>(u"dialogMessage"_s)->text(),
                 u"\"one.txt\" will be moved to Trash. You can restore it from the website."_s);
        auto* confirm = s.window->findChild<QPushButton*>(u"dialogConfirm"_s);
        QCOMPARE(confirm->text(), u"Move to trash"_s);
        // The key goes to whatever holds the focus in the window, not to the button directly, so
        // this also checks that the dialog took the keyboard from the list.
        QTest::keyClick(s.window->focusWidget(), Qt::Key_Return);
        QVERIFY(
            QTest::qWaitFor([&] { return util::currentToast() == u"Moved to trash"_s; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return !s.names().contains(u"one.txt"_s); }, 10000));
        // Five entries at the start, less one.txt.
        QCOMPARE(s.names().size(), 4);
    }

    // After each dialog the keyboard is back in the list, on the item the dialog acted on
    // (or, for one moved to the trash, the row that took its place), so End and Down work
    // at once.
    void focusReturnsToTheItemActedOn_data() {
        // An empty "typed" means Escape for a dialog with a field, and is not used for the trash.
        // "current" is a key, not a name, which is why the new folder is expected as "Alpha/".
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("current");
        QTest::newRow("rename") << u"rename"_s << u"zed.txt"_s << u"zed.txt"_s;
        QTest::newRow("rename cancelled") << u"rename"_s << QString() << u"one.txt"_s;
        QTest::newRow("new folder") << u"folder"_s << u"Alpha"_s << u"Alpha/"_s;
        // one.txt is row 3 and two.txt row 4; with the first gone, two.txt moves up to row 3 and
        // becomes current.
        QTest::newRow("trash") << u"trash"_s << QString() << u"two.txt"_s;
    }
    void focusReturnsToTheItemActedOn() {
        QFETCH(QString, action);
        QFETCH(QString, typed);
        QFETCH(QString, current);
        Screen s(account());
        QVERIFY(s.settled());
        // The checks below use QApplication::focusWidget(), which is null unless a window of the
        // program is active.
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        FileListView* list = s.files->listView();
        QVERIFY(QTest::qWaitFor([&] { return s.window->focusWidget() == list; }, 5000));
        list->setCurrentIndex(list->model()->index(3, 0)); // one.txt
        if (action == "rename"_L1) QTest::keyClick(list, Qt::Key_F2);
        else if (action == "trash"_L1) QTest::keyClick(list, Qt::Key_Delete);
        else spawn(files_actions::_newFolder(s.files));
        QVERIFY(QTest::qWaitFor(
            [&] { return s.window->findChild<ui::Text*>(u"dialogTitle"_s) != nullptr; }, 5000));
        QWidget* inDialog = QApplication::focusWidget();
        QVERIFY(inDialog && inDialog != list);
        if (action == "trash"_L1) {
            QTest::keyClick(inDialog, Qt::Key_Return);
        } else if (typed.isEmpty()) {
            QTest::keyClick(inDialog, Qt::Key_Escape);
        } else {
            auto* field = qobject_cast<QLineEdit*>(inDialog);
            QVERIFY(field);
            // The rename dialog preselects only the name without its extension. Without this,
            // typing "zed.txt" over "one" in "one.txt" would give "zed.txt.txt".
            field->selectAll();
            QTest::keyClicks(field, typed);
            QTest::keyClick(field, Qt::Key_Return);
        }
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QModelIndex at = list->currentIndex();
                // All three must hold at the same moment. While the list is being reloaded the row
                // may not match the items yet; value() then gives an empty item for a row out of
                // range, where at() would abort.
                return QApplication::focusWidget() == list && at.isValid()
                       && s.files->items().value(at.row()).key == current;
            },
            10000));
        // Sent to the focus widget and not to the list by name, so the keys prove that the list
        // really has the keyboard and can be used without a click.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QCOMPARE(list->currentIndex().row(), list->model()->rowCount() - 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 1);
    }

    // A right-click on a row, and the menu key, open the item's sheet and nothing else.
    void oneMenuPerRightClick() {
        Screen s(account());
        QVERIFY(s.settled());
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        FileListView* list = s.files->listView();
        const QRect row = list->visualRect(list->model()->index(3, 0)); // one.txt
        // Through the window, as the platform delivers it: that is where Qt makes the
        // context menu event of a right-click.
        QTest::mouseClick(s.window->windowHandle(), Qt::RightButton, {},
                          list->viewport()->mapTo(s.window.get(), row.center()));
        auto sheets = [&] { return s.window->findChildren<QWidget*>(u"menuSheet"_s).size(); };
        QVERIFY(QTest::qWaitFor([&] { return sheets() == 1; }, 5000));
        // One sheet is already there; the pause leaves time for a second one, opened by another
        // event of the same click, to appear before the count is taken again.
        QTest::qWait(100);
        QCOMPARE(sheets(), 1);
        // A sheet is a child widget of the window, whereas a QMenu would be a popup, so this
        // catches an ordinary context menu opened beside it.
        QVERIFY(!QApplication::activePopupWidget());
        QStringList rows;
        for (ui::MenuRow* r : s.window->findChildren<ui::MenuRow*>(u"itemAction"_s)) rows << r->label();
        QCOMPARE(rows.first(), u"Open"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // The first sheet must be gone, or the count for the menu key below would start at one and
        // prove nothing.
        QVERIFY(QTest::qWaitFor([&] { return sheets() == 0; }, 5000));

        QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() == list; }, 5000));
        QTest::keyClick(list, Qt::Key_Menu);
        QVERIFY(QTest::qWaitFor([&] { return sheets() == 1; }, 5000));
        QTest::qWait(100);
        QCOMPARE(sheets(), 1);
        QVERIFY(!QApplication::activePopupWidget());
    }

    // Names with a separator, "." or ".." never reach the service: on the drive they would
    // file the item in another folder.
    void refusedNamesSendNothing_data() {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("toast");
        const QString slash = u"A name can't contain / or \\."_s;
        const QString dots = u"That name isn't allowed."_s;
        // Two operations with four names each give eight rows, as both dialogs have to refuse the
        // same names.
        for (bool rename : {true, false}) {
            const char* op = rename ? "rename" : "new folder";
            QTest::addRow("%s slash", op) << rename << u"a/b.png"_s << slash;
            QTest::addRow("%s backslash", op) << rename << u"a\\b.png"_s << slash;
            QTest::addRow("%s dot", op) << rename << u"."_s << dots;
            QTest::addRow("%s dot-dot", op) << rename << u".."_s << dots;
        }
    }
    void refusedNamesSendNothing() {
        QFETCH(bool, rename);
        QFETCH(QString, name);
        QFETCH(QString, toast);
        Screen s(account());
        QVERIFY(s.settled());
        // Leaves the first listing out of the log, so what is checked below came after the dialog
        // was asked for.
        m_service.clearRequests();
        if (rename)
            spawn(files_actions::_rename(s.files, s.files->items().at(3)));
        else
            spawn(files_actions::_newFolder(s.files));
        QLineEdit* field = waitForDialogField(s);
        QVERIFY(field);
        field->setText(name);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return util::currentToast() == toast; }, 5000));
        // Gives a request sent in spite of the toast time to reach the log. Reads are allowed,
        // since a listing changes nothing; any other method fails the test and prints its target.
        QTest::qWait(200);
        for (const QJsonValue& r : m_service.requests())
            QVERIFY2(r[u"method"_s].toString() == u"GET"_s, qPrintable(r[u"target"_s].toString()));
    }

    // A reload that shortens the list must not leave the Shift-click anchor or a pending
    // long press pointing past its end.
    void rowNumbersDoNotOutliveAReload() {
        const QString cookie = account();
        Screen s(cookie);
        QVERIFY(s.settled());
        FileListView* list = s.files->listView();
        auto rowAt = [&](int row) {
            return list->visualRect(list->model()->index(row, 0)).center();
        };
        // Picks the last row, two.txt, and with it sets the anchor from which a later Shift-click
        // extends. Clearing the selection afterwards leaves nothing selected, so whatever is
        // selected later comes from the steps below.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowAt(4));
        QCOMPARE(s.files->selected(), QSet<QString>{u"two.txt"_s});
        s.files->_clearSelection();
        // The button stays down until after the reload, so the long press on row 4 is pending
        // while that row vanishes.
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, rowAt(4));
        // Elsewhere the two loose files go; the folder is listed again.
        QList<DriveItem> files;
        for (const DriveItem& i : s.files->items())
            if (!i.isFolder) files << i;
        // Goes straight to the service with the same session, so the screen learns nothing of the
        // change until it lists the folder again.
        QCOMPARE(QCoro::waitFor(Api(cookie).trashMany(files)), 0);
        spawn(s.files->_load());
        // Five entries less two files leaves rows 0 to 2, so both the anchor and the pressed row 4
        // now lie past the end.
        QVERIFY(QTest::qWaitFor([&] { return s.files->items().size() == 3; }, 10000));
        QTest::qWait(FileListView::longPressMs + 200); // the long press would have fired
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, rowAt(4));
        QVERIFY(s.files->selected().isEmpty());

        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowAt(1));
        // With the old anchor the range would run from row 1 towards row 4 and take in Photos/ as
        // well. Without an anchor only the clicked row is selected.
        QCOMPARE(s.files->selected(), QSet<QString>{u"Folder1/"_s});
    }

    void longPressEntersSelection() {
        Screen s(account());
        QVERIFY(s.settled());
        FileListView* list = s.files->listView();
        // Row 1 is Folder1, a folder on purpose: a plain tap would open it, so the unchanged
        // prefix below shows that the release was swallowed.
        const QPoint row = list->visualRect(list->model()->index(1, 0)).center();
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, row);
        // Reached while the button is still down, so it is the time held, and not the release,
        // that selects the row.
        QVERIFY(QTest::qWaitFor([&] { return s.files->selected().size() == 1; }, 3000));
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, row);
        QCOMPARE(s.files->prefix(), QString()); // the release did not open the folder
        // Tapping another row now toggles it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(3, 0)).center());
        QCOMPARE(s.files->selected().size(), 2);
        // Works as a switch: with two of five selected it takes all, and called again with
        // everything selected it clears the selection.
        s.files->_selectAll();
        QCOMPARE(s.files->selected().size(), s.files->items().size());
        s.files->_selectAll();
        QVERIFY(s.files->selected().isEmpty());
    }
};

// Supplies main() with an application object and runs the slots above. The .moc include after it
// is needed because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestFilesScreen)
#include "test_files_screen.moc"
