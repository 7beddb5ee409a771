/*
 * Checks how drive items are ordered, first on bare list models and then in live file and search
 * screens working against a development service. The model tests turn short text entries into
 * items and compare the row names with an expected order. The screen tests sign in a new account,
 * build a window from the returned cookie, send mouse clicks or keys to the header, and read the
 * result back from the model. The sort choice is kept in QSettings, which outlives a window and a
 * test, so saved choices have to be cleared before a test relies on the default order.
 */
#include "devservice.h"
#include "nav/nav.h"
#include "screens/files/file_list_model.h"
#include "screens/files/file_list_view.h"
#include "screens/files/files_screen.h"
#include "screens/files/list_header.h"
#include "screens/search_screen.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using file_sort::Choice;
using file_sort::Key;

// QTest passes a Choice from the data function to the test through QVariant, so the type must be
// known to the meta-type system. The macro has to stand at global scope, ahead of the addColumn
// and QFETCH that use it.
Q_DECLARE_METATYPE(file_sort::Choice)

namespace {

// "name", "name/" for a folder, with an optional size and age in days after a colon:
// "a.txt:5:2" is 5 bytes, modified two days ago; "b.txt:5" has no date.
QList<DriveItem> listing(const QStringList& entries) {
    // A fixed moment in place of the clock makes equal ages give exactly equal dates, which the
    // "same date by name" row depends on.
    const QDateTime now = QDateTime::fromString(u"2026-06-01T12:00:00Z"_s, Qt::ISODate);
    QList<DriveItem> out;
    for (const QString& entry : entries) {
        const QStringList fields = entry.split(u':');
        DriveItem i;
        // The trailing slash marks a folder and stays in the key, while the name drops it: "Docs/"
        // gives the key "Docs/" and the name "Docs". Expected lists hold names, so they have no
        // slash.
        i.isFolder = fields[0].endsWith(u'/');
        i.key = fields[0];
        i.name = i.isFolder ? fields[0].chopped(1) : fields[0];
        i.path = i.key;
        if (fields.size() > 1) i.size = fields[1].toLongLong();
        // Ages count backwards: "old:1:30" is dated 2 May 2026 and "new:1:1" 31 May. An entry with
        // fewer than three fields leaves the date unset, which is how the undated rows are made.
        if (fields.size() > 2) i.modified = now.addDays(-fields[2].toInt());
        out << i;
    }
    return out;
}

QStringList shown(const FileListModel& m) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << m.item(r).name;
    return out;
}

} // namespace

// One signed-in files screen in a window of a given width, against a real service.
struct Screen {
    // The window is what this struct owns and frees; nav and files are plain pointers that must
    // not be used once it is gone.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* nav = nullptr;
    FilesScreen* files = nullptr;

    Screen(const QString& cookie, int width) {
        window->resize(width, 700);
        nav = new Navigator(window.get());
        nav->resize(width, 700);
        files = new FilesScreen(Api(cookie), [] {});
        nav->push(files);
        window->show();
    }
    // Waits up to ten seconds for loading to end with something listed. An empty folder would
    // therefore time out and give false, so the account needs at least one item in its root.
    bool settled() const {
        return QTest::qWaitFor([&] { return !files->loading() && files->items().size() > 0; },
                               10000);
    }
    FileListModel* model() const { return files->listView()->fileModel(); }
    QStringList rows() const { return shown(*model()); }
    // Gives null when the header has no button for that key, as for Modified in a narrow window,
    // so callers check before they click.
    QAbstractButton* label(Key key) const { return files->listHeader()->sortButton(key); }
    // Tells the current item by name, because its row number changes with a sort. With no current
    // row the result is an empty string.
    QString currentName() const {
        const QModelIndex cur = files->listView()->currentIndex();
        return cur.isValid() ? model()->item(cur.row()).name : QString();
    }
    // No layout ties the navigator to the window, so both are sized here. Handling the pending
    // events lets the header and list take on the new width before a test looks at them.
    void resize(int width) {
        window->resize(width, 700);
        nav->resize(width, 700);
        QApplication::processEvents();
    }
};

// One service runs for the whole class, while the tests that open a screen get their own account
// on it. Files added by one test, such as the 120 bulk items, thus stay out of another test's
// listing.
class TestFileSort : public QObject {
    Q_OBJECT
    DevService m_service;
    // Counts up to give every account a different address. The latest one is kept in m_email so
    // that a test can add files to the account it is signed in to.
    int m_accounts = 0;
    QString m_email;

    // A fresh account whose root holds two folders and files of several sizes.
    QString account() {
        m_email = u"sort%1@pelloria.test"_s.arg(++m_accounts);
        m_service.createAccount(m_email, u"pw-123456"_s);
        m_service.putFile(m_email, u"Photos/a.png"_s, "x");
        m_service.putFile(m_email, u"docs/b.txt"_s, "x");
        // The sizes are chosen against the names: "report 10.pdf" is the largest at 300 bytes and
        // "report 9.pdf" the smallest at 100. The two files of 200 bytes make a tie that has to be
        // settled by name.
        m_service.putFile(m_email, u"report 10.pdf"_s, QByteArray(300, 'x'));
        m_service.putFile(m_email, u"report 9.pdf"_s, QByteArray(100, 'x'));
        m_service.putFile(m_email, u"Notes.txt"_s, QByteArray(200, 'x'));
        m_service.putFile(m_email, u"apple.txt"_s, QByteArray(200, 'x'));
        return m_service.signIn(m_email);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_service.start());
        theme::install();
    }
    // Runs before each test function and each data row, so a sort left by an earlier click does
    // not become the starting order of the next test. The search screen's choice has a separate
    // key and is cleared in its own test.
    void init() {
        QSettings().remove(u"sort.files"_s);
    }

    void orderings_data() {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<QStringList>("expected");
        const Choice nameUp{Key::Name, Qt::AscendingOrder};
        const Choice nameDown{Key::Name, Qt::DescendingOrder};
        // Comparing raw character codes would put "Cherry" first, as capitals come before small
        // letters.
        QTest::newRow("mixed case") << QStringList{u"banana"_s, u"Cherry"_s, u"apple"_s} << nameUp
                                    << QStringList{u"apple"_s, u"banana"_s, u"Cherry"_s};
        // Digit runs count as numbers, so 2 comes before 10; "file 100" leads because the space
        // after "file" sorts ahead of a digit.
        QTest::newRow("numbers in names")
            << QStringList{u"file10.txt"_s, u"file2.txt"_s, u"File1.txt"_s, u"file 100"_s}
            << nameUp
            << QStringList{u"file 100"_s, u"File1.txt"_s, u"file2.txt"_s, u"file10.txt"_s};
        QTest::newRow("folders first, also descending")
            << QStringList{u"a.txt"_s, u"Zeta/"_s, u"b.txt"_s, u"alpha/"_s} << nameDown
            << QStringList{u"Zeta"_s, u"alpha"_s, u"b.txt"_s, u"a.txt"_s};
        QTest::newRow("size ascending, folders first")
            << QStringList{u"big:900"_s, u"Docs/"_s, u"small:10"_s, u"mid:50"_s}
            << Choice{Key::Size, Qt::AscendingOrder}
            << QStringList{u"Docs"_s, u"small"_s, u"mid"_s, u"big"_s};
        // The direction applies to the size alone: 9 comes before the 5s, but the three files of 5
        // bytes still run a, B, c upwards by name.
        QTest::newRow("equal sizes by name either way")
            << QStringList{u"c:5"_s, u"big:9"_s, u"a:5"_s, u"B:5"_s}
            << Choice{Key::Size, Qt::DescendingOrder}
            << QStringList{u"big"_s, u"a"_s, u"B"_s, u"c"_s};
        QTest::newRow("newest first, undated last")
            << QStringList{u"old:1:30"_s, u"undated:1"_s, u"new:1:1"_s, u"also undated:1"_s}
            << Choice{Key::Modified, Qt::DescendingOrder}
            << QStringList{u"new"_s, u"old"_s, u"also undated"_s, u"undated"_s};
        // Together with the row before, this shows that a missing date is not simply the smallest
        // or largest value: it ends up last in both directions.
        QTest::newRow("oldest first, undated still last")
            << QStringList{u"undated:1"_s, u"new:1:1"_s, u"old:1:30"_s}
            << Choice{Key::Modified, Qt::AscendingOrder}
            << QStringList{u"old"_s, u"new"_s, u"undated"_s};
        // "Dir/" is nine days old and the files three, yet it leads a newest-first list, since the
        // folder rule comes before the date.
        QTest::newRow("same date by name")
            << QStringList{u"b:1:3"_s, u"A:1:3"_s, u"Dir/:0:9"_s, u"c:1:3"_s}
            << Choice{Key::Modified, Qt::DescendingOrder}
            << QStringList{u"Dir"_s, u"A"_s, u"b"_s, u"c"_s};
        // When names differ in case alone, capitals go first. Without such a last tie-break the
        // order would depend on how the listing arrived.
        QTest::newRow("names equal but for case keep one order")
            << QStringList{u"report"_s, u"Report"_s, u"REPORT"_s} << nameUp
            << QStringList{u"REPORT"_s, u"Report"_s, u"report"_s};
    }
    // Takes two routes to the same order: one model knows its sort before it gets items, the other
    // is filled first and sorted afterwards.
    void orderings() {
        QFETCH(QStringList, items);
        QFETCH(Choice, choice);
        QFETCH(QStringList, expected);
        FileListModel model(FileListModel::Kind::Files);
        model.setSort(choice);
        model.setItems(listing(items));
        QCOMPARE(shown(model), expected);
        // The same order whatever the listing's own order, and after a re-sort to it.
        QList<DriveItem> reversed = listing(items);
        std::reverse(reversed.begin(), reversed.end());
        FileListModel other(FileListModel::Kind::Files);
        other.setItems(reversed);
        // Sorting by a different key first makes the final setSort a real change of order: a Name
        // case passes through Size, and the others through Name.
        other.setSort({choice.key == Key::Name ? Key::Size : Key::Name, Qt::DescendingOrder});
        other.setSort(choice);
        QCOMPARE(shown(other), expected);
    }

    // Clicking the real header's labels sorts; the selection and the current row stay on
    // their items; the choice outlives the screen.
    void headerSortsByMouseAndIsRemembered() {
        const QString cookie = account();
        {
            // The inner block destroys this screen before the second one is built, so the later
            // screen can know the choice only from what was saved.
            Screen s(cookie, 1180);
            QVERIFY(s.settled());
            QCOMPARE(s.rows(), (QStringList{u"docs"_s, u"Photos"_s, u"apple.txt"_s, u"Notes.txt"_s,
                                            u"report 9.pdf"_s, u"report 10.pdf"_s}));
            QVERIFY(s.files->listHeader()->hasColumns());
            const int notes = s.model()->rowOfKey(u"Notes.txt"_s);
            // Selection and current row are put on different items so that each is followed
            // separately. The sort moves "report 9.pdf" from row 4 to 5 and "Notes.txt" from 3 to
            // 4, so state tied to row numbers would land on the wrong file.
            s.files->_toggle(s.model()->item(s.model()->rowOfKey(u"report 9.pdf"_s)));
            s.files->listView()->setCurrentIndex(s.model()->index(notes));

            QAbstractButton* size = s.label(Key::Size);
            QVERIFY(size && size->isVisible());
            // A first click on Size starts with the largest: 300, 200, 200, 100 bytes, with
            // "apple.txt" ahead of "Notes.txt" in the tie.
            QTest::mouseClick(size, Qt::LeftButton);
            QCOMPARE(s.rows(), (QStringList{u"docs"_s, u"Photos"_s, u"report 10.pdf"_s,
                                            u"apple.txt"_s, u"Notes.txt"_s, u"report 9.pdf"_s}));
            QCOMPARE(s.currentName(), u"Notes.txt"_s);
            QCOMPARE(s.files->selected(), QSet<QString>{u"report 9.pdf"_s});
            QVERIFY(s.model()->isSelected(s.model()->rowOfKey(u"report 9.pdf"_s)));
            QVERIFY(!s.model()->isSelected(s.model()->rowOfKey(u"report 10.pdf"_s)));
            QCOMPARE(size->accessibleName(), u"Size, sorted descending"_s);

            QTest::mouseClick(size, Qt::LeftButton); // again: the other way round
            QCOMPARE(s.rows(), (QStringList{u"docs"_s, u"Photos"_s, u"report 9.pdf"_s,
                                            u"apple.txt"_s, u"Notes.txt"_s, u"report 10.pdf"_s}));

            // A refresh of the folder (uploads landing) keeps order, selection and current row.
            m_service.putFile(m_email, u"middle.bin"_s, QByteArray(150, 'x'));
            // The reload finishes later, hence the wait for the count to go from six to seven. At
            // 150 bytes the new file belongs between the 100 and the 200 byte files, so appending
            // it at the end would fail.
            s.files->refreshAfterChange();
            QVERIFY(QTest::qWaitFor([&] { return s.model()->rowCount() == 7; }, 10000));
            QCOMPARE(s.rows(), (QStringList{u"docs"_s, u"Photos"_s, u"report 9.pdf"_s,
                                            u"middle.bin"_s, u"apple.txt"_s, u"Notes.txt"_s,
                                            u"report 10.pdf"_s}));
            QCOMPARE(s.currentName(), u"Notes.txt"_s);
            QCOMPARE(s.files->selected(), QSet<QString>{u"report 9.pdf"_s});
        }
        Screen again(cookie, 1180);
        QVERIFY(again.settled());
        QCOMPARE(again.files->listHeader()->sort(), (Choice{Key::Size, Qt::AscendingOrder}));
        QCOMPARE(again.rows().mid(2, 2), (QStringList{u"report 9.pdf"_s, u"middle.bin"_s}));
    }

    // The header from the keyboard: Tab reaches it, arrows move and choose the direction,
    // Enter sorts; below the column width the one label opens the menu, driven by keys.
    void headerAnswersTheKeyboard() {
        Screen s(account(), 1180);
        QVERIFY(s.settled());
        QAbstractButton* name = s.label(Key::Name);
        name->setFocus(Qt::TabFocusReason);
        // Down sets descending on the label's own key. Folders turn round among themselves, Photos
        // before docs, but stay above the files.
        QTest::keyClick(name, Qt::Key_Down);
        QCOMPARE(s.files->listHeader()->sort(), (Choice{Key::Name, Qt::DescendingOrder}));
        QCOMPARE(s.rows().mid(0, 3), (QStringList{u"Photos"_s, u"docs"_s, u"report 10.pdf"_s}));
        // Keys go where the focus is, as they do for a user.
        auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        QVERIFY(s.label(Key::Modified)->hasFocus());
        press(Qt::Key_Right); // the last label keeps the focus
        QVERIFY(s.label(Key::Modified)->hasFocus());
        press(Qt::Key_Left);
        QVERIFY(s.label(Key::Size)->hasFocus());
        // Enter on a label that is not the current key starts it descending, as a click does; Up
        // then turns the same key to ascending.
        press(Qt::Key_Return);
        QCOMPARE(s.files->listHeader()->sort(), (Choice{Key::Size, Qt::DescendingOrder}));
        press(Qt::Key_Up);
        QCOMPARE(s.files->listHeader()->sort(), (Choice{Key::Size, Qt::AscendingOrder}));
        QCOMPARE(s.rows().mid(2, 1), QStringList{u"report 9.pdf"_s});

        s.resize(640);
        QVERIFY(!s.files->listHeader()->hasColumns());
        QVERIFY(!s.files->listView()->showsColumns());
        // In the narrow layout the single button answers to the current sort key, which is Size at
        // this point, and the other keys have none.
        QAbstractButton* only = s.label(Key::Size);
        QVERIFY(only && only->isVisible());
        QVERIFY(!s.label(Key::Modified));
        only->setFocus(Qt::TabFocusReason);
        QTest::keyClick(only, Qt::Key_Space);
        QMenu* menu = nullptr;
        // The assignment inside the condition is intended: it stores the popup as soon as one is
        // active, and a null result keeps the wait going.
        QVERIFY(QTest::qWaitFor(
            [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 3000));
        // Name, Size, Modified, then the directions: from the top, down to Modified.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(menu->activeAction()->text(), u"Modified"_s);
        QTest::keyClick(menu, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 3000));
        // Picking a key in the menu keeps the direction, here ascending from the earlier Up,
        // whereas choosing a new label in the wide header started descending.
        QCOMPARE(s.files->listHeader()->sort(), (Choice{Key::Modified, Qt::AscendingOrder}));
        QCOMPARE(s.model()->sortChoice(), (Choice{Key::Modified, Qt::AscendingOrder}));
        QCOMPARE(only->accessibleName(), u"Sorted by Modified, ascending"_s);
        s.resize(1180);
        QVERIFY(s.files->listHeader()->hasColumns());
        QVERIFY(s.files->listView()->showsColumns());
    }

    // Search results sort from their own header, remembered apart from the files list.
    void searchResultsSortOnTheirOwn() {
        const QString cookie = account();
        QSettings().remove(u"sort.search"_s);
        SearchScreen::setDebounceMs(0);
        // Builds a whole search window, types the query and hands over once both reports are
        // found. The window is local, so it is gone before the next run, which can then show the
        // sort only if it was saved.
        auto run = [&](auto&& check) {
            QWidget window;
            window.resize(1180, 700);
            auto* nav = new Navigator(&window);
            nav->resize(1180, 700);
            auto* search = new SearchScreen(Api(cookie));
            nav->push(search);
            window.show();
            auto* field = search->findChild<QLineEdit*>(u"searchField"_s);
            QTest::keyClicks(field, u"report"_s);
            FileListModel* m = search->listView()->fileModel();
            QVERIFY(QTest::qWaitFor([&] { return m->rowCount() == 2; }, 10000));
            check(search, m);
        };
        run([](SearchScreen* search, FileListModel* m) {
            QCOMPARE(shown(*m), (QStringList{u"report 9.pdf"_s, u"report 10.pdf"_s}));
            QTest::mouseClick(search->listHeader()->sortButton(Key::Size), Qt::LeftButton);
            QCOMPARE(shown(*m), (QStringList{u"report 10.pdf"_s, u"report 9.pdf"_s}));
        });
        run([](SearchScreen* search, FileListModel* m) {
            QCOMPARE(search->listHeader()->sort(), (Choice{Key::Size, Qt::DescendingOrder}));
            QCOMPARE(shown(*m), (QStringList{u"report 10.pdf"_s, u"report 9.pdf"_s}));
        });
        // Sorting the search results must leave the files list at its default choice.
        QCOMPARE(file_sort::load(u"files"_s), Choice{});
        QSettings().remove(u"sort.search"_s);
    }

    // In a long folder, the current row keeps its place on screen across a re-sort.
    void reSortKeepsTheCurrentRowInPlace() {
        const QString cookie = account();
        for (int i = 0; i < 120; ++i)
            m_service.putFile(m_email, u"bulk/item %1.txt"_s.arg(i), QByteArray(i % 7 + 1, 'x'));
        Screen s(cookie, 1180);
        QVERIFY(s.settled());
        s.files->_open(u"bulk/"_s);
        // The root has seven rows here, the usual six and the bulk folder, so waiting for 120
        // cannot be satisfied by the old listing.
        QVERIFY(QTest::qWaitFor([&] { return s.model()->rowCount() == 120; }, 10000));
        FileListView* view = s.files->listView();
        const QModelIndex target = s.model()->index(s.model()->rowOfKey(u"bulk/item 60.txt"_s));
        view->setCurrentIndex(target);
        // Centring leaves room to scroll either way, so the view can make up for the row's move
        // without hitting an end of the list.
        view->scrollTo(target, QAbstractItemView::PositionAtCenter);
        QApplication::processEvents();
        const int y = view->visualRect(view->currentIndex()).top();
        QVERIFY(view->verticalScrollBar()->value() > 0);
        QTest::mouseClick(s.label(Key::Size), Qt::LeftButton);
        QCOMPARE(s.currentName(), u"item 60.txt"_s);
        // Guards against an empty proof: the row must really have moved. Sizes are i % 7 + 1, so
        // item 60 has 5 bytes; the 34 files of 7 and 6 bytes and eight of its own size go first,
        // taking it from row 60 to 42. The old index still holds the earlier row number.
        QVERIFY(s.model()->rowOfKey(u"bulk/item 60.txt"_s) != target.row());
        QCOMPARE(view->visualRect(view->currentIndex()).top(), y);
    }
};

// Supplies main with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestFileSort)
#include "test_file_sort.moc"
