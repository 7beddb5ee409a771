/*
 * Runs a real files screen against a local DevService and checks the outcome both in the widgets
 * and in the service's own listings. One service is shared by the whole run, but each test signs
 * in to a fresh account with the same four files, so moves made by one test can't be seen by
 * another. A Screen opens the folder, key presses go to whatever widget has the focus, and
 * dragging is simulated by sending drag events from inside a replaced drag runner. Much of the
 * work under test finishes later, so most steps poll with waitUntil before the next key is sent.
 */
#include "devservice.h"
#include "nav/nav.h"
#include "screens/files/file_list_model.h"
#include "screens/files/file_list_view.h"
#include "screens/files/files_screen.h"
#include "screens/files/move_to.h"
#include "screens/settings/folder_picker.h"
#include "service/session.h"
#include "test_util.h"
#include "ui/theme.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One signed-in files screen in a window of its own, the keyboard in it.
struct Screen {
    // Owns the widgets: the Navigator is made as its child, so destroying a Screen at the end of a
    // test takes the Navigator with it.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // A plain pointer, handed to the Navigator by push; Screen never deletes it itself.
    FilesScreen* files = nullptr;

    // The cookie goes to Desktop before the screen is built, and the same cookie goes into the
    // screen's Api, so both act for one account. The window is activated because press() and
    // tabTo() work on the application's focus widget, which needs an active window.
    explicit Screen(const QString& cookie) {
        Desktop::_setCookie(cookie);
        window->resize(900, 700);
        auto* nav = new Navigator(window.get());
        nav->resize(900, 700);
        files = new FilesScreen(Api(cookie), [] {});
        nav->push(files);
        window->show();
        window->activateWindow();
    }
    // Waits for a non-empty list as well as for the prefix, so an old or half-loaded list is not
    // taken for the new one. An empty folder therefore counts as not opened: the wait runs out
    // after 10 seconds and gives false.
    bool opened(const QString& prefix) {
        files->_open(prefix);
        return waitUntil([&] {
            return files->prefix() == prefix && !files->loading() && !files->items().isEmpty();
        }, 10000);
    }
    // Looks the name up in the view's own model, so the result is a row usable with index() and
    // visualRect(). The first match wins, and -1 means the name is not listed.
    int row(const QString& name) const {
        const QList<DriveItem>& items = files->listView()->fileModel()->items();
        for (int i = 0; i < items.size(); ++i)
            if (items.at(i).name == name) return i;
        return -1;
    }
    // Read from the screen's items rather than the view's model, in the order the screen holds
    // them.
    QStringList names() const {
        QStringList out;
        for (const DriveItem& i : files->items())
            out << i.name;
        return out;
    }
};

// A failed QVERIFY here marks the test as failed but returns only from this helper, not from the
// test that called it. The short wait runs the event loop, so focus changes and queued work caused
// by the key happen before the next step.
void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, key, mods);
    QTest::qWait(20);
}

// Presses Tab until the focus is on a widget that passes `accept`.
bool tabTo(const std::function<bool(QWidget*)>& accept, int limit = 40) {
    // The limit keeps a widget that can't be reached by Tab from looping for ever: with 40, the
    // focus is tested at most 41 times.
    for (int i = 0; i <= limit; ++i) {
        // Tested before the key is sent, so a widget that already has the focus is accepted
        // without a Tab.
        if (QWidget* w = QApplication::focusWidget(); w && w->isVisible() && accept(w)) return true;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::qWait(20);
    }
    return false;
}

// The text must match exactly, and the button must lie within `inside`. The screen behind the
// picker stays in the same window and may show the same words, for example a folder's name in its
// crumbs.
bool tabToButton(QWidget* inside, const QString& text) {
    return tabTo([&](QWidget* w) {
        auto* b = qobject_cast<QAbstractButton*>(w);
        return b && inside->isAncestorOf(b) && b->text() == text;
    });
}

} // namespace

// Moving items out of the folder shown: "Move to…" from the item menu and the folder picker,
// driven by the keyboard, and rows dragged onto a folder row or a crumb; each time checked
// against the service's own tree.
class TestMoveItems : public QObject {
    Q_OBJECT
    DevService m_service;
    // Raised before use, so the first account is mover1, the next mover2, and each data row of a
    // test gets one of its own.
    int m_accounts = 0;

    // Returns the session cookie. No folder is created explicitly: Inbox, Inbox/Trips and Archive
    // come from the keys of the files in them. notes.txt is in both Inbox and Archive on purpose,
    // to give the name clash in the keyboard test. Each file's content is simply its key.
    QString account() {
        const QString email = u"mover%1@pelloria.test"_s.arg(++m_accounts);
        m_service.createAccount(email, u"pw-123456"_s);
        for (const char* key : {"Inbox/report.pdf", "Inbox/notes.txt", "Inbox/Trips/day1.txt",
                                "Archive/notes.txt"})
            m_service.putFile(email, QString::fromLatin1(key), key);
        return m_service.signIn(email);
    }
    // Asks the service through an Api of its own, so the answer doesn't depend on what the screen
    // has loaded. Sorting makes comparisons independent of the listing order; it goes by code
    // unit, so "Archive/Trips/" comes before "Archive/notes.txt".
    static QStringList keysIn(const QString& cookie, const QString& prefix) {
        QStringList out;
        for (const DriveItem& i : runTask(Api(cookie).list(prefix)))
            out << i.key;
        out.sort();
        return out;
    }

private slots:
    // If the service does not start, the failed check makes Qt Test skip all the test functions.
    void initTestCase() {
        QVERIFY(m_service.start());
        theme::install();
    }
    // Runs after each test and each data row, also after a failed one. The drag runner holds
    // references to a test's local variables, so it must not outlive that test, and a toast left
    // showing could be read by the next row's check.
    void cleanup() {
        move_to::setDragRunner({});
        util::hideToast();
    }

    // Three items chosen with the keyboard, "Move to…" from the menu key's sheet, and the
    // destination picked in the real picker, which first refuses the items' own folder and
    // the inside of the folder being moved. The file whose name the destination holds stays
    // and is listed with the service's reason; the other two move.
    void moveToByKeyboardWithOneNameTaken() {
        const QString cookie = account();
        Screen s(cookie);
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        QVERIFY(s.opened(u"Inbox/"_s));
        FileListView* list = s.files->listView();
        list->setFocus();
        // press() sends to the focus widget, so the first Space must wait until the list really
        // has the focus.
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == list; }, 5000));
        // Rows are found by name each time, so the test does not depend on how the list is sorted.
        // Space adds the current row to the selection.
        for (const QString& name : {u"Trips"_s, u"notes.txt"_s, u"report.pdf"_s}) {
            list->setCurrentIndex(list->model()->index(s.row(name), 0));
            press(Qt::Key_Space);
        }
        QCOMPARE(s.files->selected().size(), 3);

        press(Qt::Key_Menu);
        QWidget* sheet = nullptr;
        // The sheet is looked up again on each poll, since it may not exist yet when the key press
        // returns.
        QVERIFY(waitUntil([&] {
            sheet = s.window->findChild<QWidget*>(u"menuSheet"_s);
            return sheet && sheet->isVisible();
        }, 5000));
        QVERIFY(tabTo([&](QWidget* w) {
            auto* row = qobject_cast<ui::MenuRow*>(w);
            return row && sheet->isAncestorOf(row) && row->label() == u"Move to\u2026"_s;
        }));
        press(Qt::Key_Return);

        FolderBrowser* picker = nullptr;
        // Waiting for loading to end matters here and after each step below: the refusal and the
        // button are then those of the folder just entered.
        QVERIFY(waitUntil([&] {
            picker = s.window->findChild<FolderBrowser*>(u"moveBrowser"_s);
            return picker && picker->isVisible() && !picker->loading();
        }, 10000));
        QCOMPARE(picker->findChild<ui::Text*>(u"pickerTitle"_s)->text(), u"Move 3 items to"_s);
        // It opens where the items are: a move there would do nothing.
        QCOMPARE(picker->currentPrefix(), u"Inbox/"_s);
        QCOMPARE(picker->refusal(), u"They're already in this folder."_s);
        QVERIFY(!picker->pickButton()->isEnabled());
        QVERIFY(tabToButton(picker, u"Trips"_s));
        press(Qt::Key_Space);
        QVERIFY(waitUntil([&] { return picker->currentPrefix() == u"Inbox/Trips/"_s && !picker->loading(); }));
        // Inbox/Trips/ is itself one of the three chosen items, so it is refused as a destination
        // for the whole set.
        QCOMPARE(picker->refusal(), u"A folder can't be moved into itself or a folder inside it."_s);
        QVERIFY(!picker->pickButton()->isEnabled());
        // "My files" is the root, whose prefix is the empty string.
        QVERIFY(tabToButton(picker, u"My files"_s));
        press(Qt::Key_Space);
        QVERIFY(waitUntil([&] { return picker->currentPrefix().isEmpty() && !picker->loading(); }));
        QVERIFY(tabToButton(picker, u"Archive"_s));
        press(Qt::Key_Space);
        QVERIFY(waitUntil([&] { return picker->currentPrefix() == u"Archive/"_s && !picker->loading(); }));
        // The picker lets Archive through although it already holds a notes.txt. That clash only
        // comes out later, in the service's answer for the single item.
        QVERIFY(picker->refusal().isEmpty());
        QVERIFY(tabToButton(picker, u"Move to /Archive"_s));
        press(Qt::Key_Space);

        // The refusal sheet names the item that stayed and why.
        QWidget* refusals = nullptr;
        // The longest wait of the test, as the sheet sums up the results of all three moves.
        QVERIFY(waitUntil([&] {
            refusals = s.window->findChild<QWidget*>(u"moveRefusals"_s);
            return refusals && refusals->isVisible();
        }, 15000));
        QCOMPARE(refusals->findChild<ui::Text*>(u"sheetTitle"_s)->text(), u"1 item couldn't be moved"_s);
        QCOMPARE(refusals->findChild<ui::Text*>(u"moveRefusalSummary"_s)->text(),
                 u"2 items moved to /Archive."_s);
        const QList<QWidget*> rows = refusals->findChildren<QWidget*>(u"moveRefusal"_s);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->findChild<ui::Text*>(u"moveRefusalName"_s)->text(), u"notes.txt"_s);
        QCOMPARE(rows.first()->findChild<ui::Text*>(u"moveRefusalReason"_s)->text(),
                 u"An item with this name exists."_s);

        // A moved folder is listed by its key with the slash at the end. notes.txt appears once,
        // as the file that was there before.
        QCOMPARE(keysIn(cookie, u"Archive/"_s),
                 (QStringList{u"Archive/Trips/"_s, u"Archive/notes.txt"_s, u"Archive/report.pdf"_s}));
        // The folder took its content along: day1.txt is now under the new prefix.
        QCOMPARE(keysIn(cookie, u"Archive/Trips/"_s), QStringList{u"Archive/Trips/day1.txt"_s});
        QCOMPARE(keysIn(cookie, u"Inbox/"_s), QStringList{u"Inbox/notes.txt"_s});
        // The list follows; what stayed is still selected, for another try.
        QVERIFY(waitUntil([&] { return s.names() == QStringList{u"notes.txt"_s}; }, 10000));
        // The selection is kept as full keys, not as names.
        QCOMPARE(s.files->selected(), QSet<QString>{u"Inbox/notes.txt"_s});

        // Without this wait the Space could go to a widget behind the sheet instead of to the
        // sheet's button.
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() &&
                                       refusals->isAncestorOf(QApplication::focusWidget()); }, 5000));
        press(Qt::Key_Space);
        // Checks that the sheet is gone from the window's children, not merely hidden.
        QVERIFY(waitUntil([&] { return !s.window->findChild<QWidget*>(u"moveRefusals"_s); }, 5000));
    }

    // With nothing selected, Ctrl+Shift+M moves the row the keyboard is on; Escape in the
    // picker sends nothing.
    void shortcutMovesTheCurrentRowAndEscapeSendsNothing() {
        Screen s(account());
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        QVERIFY(s.opened(u"Inbox/"_s));
        FileListView* list = s.files->listView();
        list->setFocus();
        list->setCurrentIndex(list->model()->index(s.row(u"report.pdf"_s), 0));
        // Cleared once the folder is open, so the check at the end sees only requests made from
        // the shortcut on.
        m_service.clearRequests();
        press(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        FolderBrowser* picker = nullptr;
        QVERIFY(waitUntil([&] {
            picker = s.window->findChild<FolderBrowser*>(u"moveBrowser"_s);
            return picker && picker->isVisible() && !picker->loading();
        }, 10000));
        QCOMPARE(picker->findChild<ui::Text*>(u"pickerTitle"_s)->text(),
                 u"Move \u201Creport.pdf\u201D to"_s);
        QCOMPARE(picker->refusal(), u"It's already in this folder."_s);
        press(Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return !s.window->findChild<FolderBrowser*>(u"moveBrowser"_s); }, 5000));
        // That nothing is sent can't be waited for as an event, so a late request gets a fixed
        // time to show up.
        QTest::qWait(200);
        // Only PATCH, the method looked for as a move, is ruled out; the picker may well list
        // folders through the same path.
        for (const QJsonValue& v : m_service.requests(u"/api/files"_s))
            QVERIFY(v.toObject().value(u"method"_s).toString() != u"PATCH"_s);
        QVERIFY(s.names().contains(u"report.pdf"_s));
    }

    // A row pressed and dragged with the mouse; the drag's data is dropped where a row or a
    // crumb is, through the drop area that the platform hands drags to.
    void dragOntoAFolderRowOrACrumb_data() {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");  // a row's name, or "crumb:" and a crumb's label
        QTest::addColumn<bool>("cancel");     // Escape: the drag leaves without a drop
        // False for the cancelled row too, though its target is valid. `moves || cancel` below
        // therefore stands for "the target accepts this item".
        QTest::addColumn<bool>("moves");
        // The prefix of the new folder. Empty means the root in the row that moves to "My files";
        // in the rows with `moves` false it is not used.
        QTest::addColumn<QString>("landsIn");
        QTest::newRow("file onto a folder row") << u"report.pdf"_s << u"Trips"_s << false << true << u"Inbox/Trips/"_s;
        QTest::newRow("folder onto a crumb") << u"Trips"_s << u"crumb:My files"_s << false << true << QString();
        QTest::newRow("onto itself") << u"Trips"_s << u"Trips"_s << false << false << QString();
        QTest::newRow("onto its own folder's crumb") << u"report.pdf"_s << u"crumb:Inbox"_s << false << false << QString();
        QTest::newRow("onto a file") << u"report.pdf"_s << u"notes.txt"_s << false << false << QString();
        QTest::newRow("cancelled") << u"report.pdf"_s << u"Trips"_s << true << false << QString();
    }
    void dragOntoAFolderRowOrACrumb() {
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(bool, cancel);
        QFETCH(bool, moves);
        QFETCH(QString, landsIn);
        const QString cookie = account();
        Screen s(cookie);
        QVERIFY(s.opened(u"Inbox/"_s));
        FileListView* list = s.files->listView();
        // The events go to the parent of the drop overlay, so every position below is in that
        // widget's coordinates.
        QWidget* area = s.window->findChild<QWidget*>(u"dropOverlay"_s)->parentWidget();
        // Folder keys end in a slash: "Trips" gives "Inbox/Trips/", while "report.pdf" gives
        // "Inbox/report.pdf".
        const QString key = u"Inbox/"_s + dragged + (dragged == u"Trips"_s ? u"/"_s : QString());

        // Where the pointer goes, in the drop area, and what must light up there.
        QPoint at;
        // Stays null when the target is a row; the checks below use it to choose between the
        // crumb's property and the list's dropRow().
        QWidget* crumb = nullptr;
        if (target.startsWith(u"crumb:"_s)) {
            // mid(6) cuts off "crumb:", so "crumb:My files" is compared as "My files".
            for (QWidget* c : s.files->crumbs()->findChildren<QWidget*>(u"crumb"_s))
                if (qobject_cast<QAbstractButton*>(c)->text() == target.mid(6)) crumb = c;
            QVERIFY(crumb);
            at = crumb->mapTo(area, crumb->rect().center());
        } else {
            // visualRect() is in the viewport's coordinates and has to be mapped to the drop area.
            at = list->viewport()->mapTo(
                area, list->visualRect(list->model()->index(s.row(target), 0)).center());
        }
        bool ran = false, lit = false;
        // The runner is handed the QDrag, and the test plays the platform's part by sending the
        // events itself with the drag's own mime data. `ran` shows later that the mouse movement
        // really led here, as otherwise none of the checks inside would have run.
        move_to::setDragRunner([&](QDrag* drag) {
            ran = true;
            // Enters 200 pixels above the target. The enter is accepted in every row, even where
            // the target refuses; the verdict on the target comes with the move event.
            QDragEnterEvent enter(at - QPoint(0, 200), Qt::MoveAction, drag->mimeData(),
                                  Qt::LeftButton, {});
            QApplication::sendEvent(area, &enter);
            QVERIFY(enter.isAccepted());
            QDragMoveEvent move(at, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, {});
            QApplication::sendEvent(area, &move);
            QCOMPARE(move.isAccepted(), moves || cancel);
            // Read between the move and the drop or leave, because either of those must clear the
            // mark again.
            lit = crumb ? crumb->property("dropTarget").toBool() : list->dropRow() == s.row(target);
            if (cancel) {
                QDragLeaveEvent leave;
                QApplication::sendEvent(area, &leave);
            } else {
                QDropEvent drop(at, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, {});
                QApplication::sendEvent(area, &drop);
                QCOMPARE(drop.isAccepted(), moves);
            }
        });

        const QPoint from = list->visualRect(list->model()->index(s.row(dragged), 0)).center();
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, from);
        // The first move is already 12 pixels to the side, beyond Qt's default drag distance of
        // 10; the second carries on with the button still down.
        QTest::mouseMove(list->viewport(), from + QPoint(12, 2));
        QTest::mouseMove(list->viewport(), from + QPoint(40, 4));
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, from + QPoint(40, 4));
        QVERIFY(ran);
        // Has to hold both ways: a target that accepts is lit, and one that refuses stays dark.
        QCOMPARE(lit, moves || cancel);
        // -1 means no row is marked. This holds after a drop as well as after a leave.
        QCOMPARE(list->dropRow(), -1);
        if (crumb) QVERIFY(!crumb->property("dropTarget").toBool());
        // The release ended the drag: it opened nothing.
        QCOMPARE(s.files->prefix(), u"Inbox/"_s);

        if (moves) {
            QVERIFY(waitUntil([&] { return !s.names().contains(dragged); }, 10000));
            // mid(6) removes "Inbox/" from the old key. The folder "Inbox/Trips/" dropped on the
            // root is thus expected as "Trips/", and "Inbox/report.pdf" dropped on Trips as
            // "Inbox/Trips/report.pdf".
            QVERIFY(keysIn(cookie, landsIn).contains(landsIn + key.mid(6)));
            QVERIFY(util::currentToast().startsWith(u"Moved 1 item to "_s));
        } else {
            // A move made by mistake gets time to reach the service before the item is looked for
            // in its old place.
            QTest::qWait(300);
            QVERIFY(keysIn(cookie, u"Inbox/"_s).contains(key));
        }
    }
};

QTEST_MAIN(TestMoveItems)
#include "test_move_items.moc"
