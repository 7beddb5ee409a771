/*
 * Runs the files screen's actions end to end under Qt Test. A test creates a new account on the
 * development service, builds a window around the real screen with that account's cookie, triggers
 * an action, and reads the result from widgets, the toast, the service's request log, the transfer
 * queue or the disk. Dialog flows are coroutines: they are spawned, so the test carries on and
 * answers the dialog itself. Transfers, the picker, faults and the request log outlive a single
 * test, so they are reset after each one.
 */
#include "a11y_check.h"
#include "devservice.h"
#include "nav/nav.h"
#include "screens/files/file_list_model.h"
#include "screens/files/file_list_view.h"
#include "screens/files/files_actions.h"
#include "screens/files/files_screen.h"
#include "screens/sharing/share_screen.h"
#include "screens/viewer/viewer_screen.h"
#include "task_util.h"
#include "test_util.h"
#include "service/session.h"
#include "transfers/upload_queue.h"
#include "transfers/desktop_transfer.h"
#include "transfers/downloads.h"
#include "transfers/upload_picker.h"
#include "ui/theme.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Answers both picker calls at once from preset fields, so the upload flows run without a file
// dialog. Leaving folder unset stands for a dismissed dialog, which differs from a path that is
// set but empty.
class ListPicker : public UploadPicker {
public:
    QStringList files;
    std::optional<QString> folder;
    QCoro::Task<QStringList> pickFiles() override { co_return files; }
    QCoro::Task<std::optional<QString>> pickFolder() override { co_return folder; }
};

// Creates the parent folders first, because QFile does not make them; "two/sub/b.txt" would
// otherwise fail to open. A failed QVERIFY here marks the test as failed but returns only from
// this helper, so the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// One signed-in files screen in a window; the engine uses the same session.
struct Screen {
    // The window is the Qt parent of the Navigator, so destroying it at the end of a test also
    // takes the Navigator down.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    FilesScreen* files = nullptr;

    explicit Screen(const QString& cookie) {
        Desktop::_setCookie(cookie);
        window->resize(900, 700);
        auto* nav = new Navigator(window.get());
        nav->resize(900, 700);
        files = new FilesScreen(Api(cookie), [] {});
        nav->push(files);
        // find() accepts only visible widgets, and children of a window that was never shown do
        // not count as visible.
        window->show();
    }
    // Waits for the folder and for the end of loading together. Tests dereference item() right
    // afterwards, so the prefix alone would not be enough: the rows of the new folder have to be
    // there too.
    bool shows(const QString& prefix) {
        return waitUntil([&] { return files->prefix() == prefix && !files->loading(); }, 10000);
    }
    // Returns a copy of the first loaded item with this name. It looks once and does not wait, so
    // call shows() or lists() before dereferencing the result.
    std::optional<DriveItem> item(const QString& name) const {
        for (const DriveItem& i : files->items())
            if (i.name == name) return i;
        return std::nullopt;
    }
    // Waits for a row to appear without asking for a refresh; a test that wants one calls
    // refreshAfterChange() first.
    bool lists(const QString& name) {
        return waitUntil([&] { return item(name).has_value(); }, 15000);
    }
    // Looks the widget up afresh on each poll, since dialogs and sheets may be built after the
    // action returns. After a timeout the result is null if nothing has the name, but a widget
    // that exists and stays hidden is still returned.
    template <typename W> W* find(const QString& name) {
        W* found = nullptr;
        waitUntil([&] { return (found = window->findChild<W*>(name)) && found->isVisible(); },
                  5000);
        return found;
    }
    // Gives the labels in the order findChildren() finds the rows, so a comparison also checks
    // their order. An empty list means that no row turned up within five seconds.
    QStringList sheetRows(const QString& objectName) {
        QStringList out;
        waitUntil([&] { return !window->findChildren<ui::MenuRow*>(objectName).isEmpty(); },
                  5000);
        for (ui::MenuRow* r : window->findChildren<ui::MenuRow*>(objectName))
            out << r->label();
        return out;
    }
    // Clicks near the sheet widget's top left corner and waits until the widget is gone, so that a
    // later lookup by name cannot find the old sheet. With no sheet open it returns at once.
    void closeSheet() {
        if (auto* sheet = window->findChild<QWidget*>(u"menuSheet"_s))
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
        waitUntil([&] { return !window->findChild<QWidget*>(u"menuSheet"_s); }, 5000);
    }
    // Compares the whole text. Where the end of a message varies, as with a temporary path, a test
    // polls currentToast() with startsWith() instead.
    bool toasted(const QString& text) {
        return waitUntil([&] { return util::currentToast() == text; }, 20000);
    }
};

// The files screen's actions against a real service: the item sheet, rename, trash, new
// folder, the upload menu, the import dialog, the drop zone, and a download to disk.
class TestFilesActions : public QObject {
    Q_OBJECT
    DevService m_service;
    // Holds the downloads folder and is removed with the test object, so saved files do not stay
    // on the machine.
    QTemporaryDir m_local;
    // Numbers the accounts, so each call of account() gets a drive of its own and files left by an
    // earlier test cannot show up in a listing.
    int m_accounts = 0;
    // The account created last; tests use it to put more files on the drive after account() has
    // returned.
    QString m_email;

    // Creates and fills a new account and returns its session cookie. The five keys give a root of
    // two folders, Docs and Photos, and three files. Each file holds "hello", which is where the
    // "5 B" subtitles and the later content checks come from.
    QString account() {
        m_email = u"act%1@pelloria.test"_s.arg(++m_accounts);
        m_service.createAccount(m_email, u"pw-123456"_s);
        for (const char* key : {"Photos/b.png", "Docs/x.pdf", "one.txt", "a\"b.txt", "tool.bin"})
            m_service.putFile(m_email, QString::fromLatin1(key), "hello");
        return m_service.signIn(m_email);
    }
    // Narrows the service's log to one HTTP method. The log runs from the last clearRequests(), so
    // a test that counts requests clears it just before the action.
    QJsonArray requests(const QString& prefix, const QString& method) {
        QJsonArray out;
        for (const QJsonValue& v : m_service.requests(prefix))
            if (v.toObject().value(u"method"_s).toString() == method) out << v;
        return out;
    }

private slots:
    // Qt Test runs this once before the first test. The downloads folder is redirected here so
    // that no test saves into the user's own.
    void initTestCase() {
        QVERIFY(m_service.start());
        theme::install();
        Downloads::setFolder(m_local.filePath(u"downloads"_s));
    }
    // Qt Test runs this after each test function and each data row, also when it failed. Without
    // it, a running transfer, a preset picker or a fault would carry over into the next test.
    void cleanup() {
        Desktop::cancelAll();
        Desktop::setUploadPicker(nullptr);
        m_service.clearFaults();
        m_service.clearRequests();
    }

    // Each data row holds an item name, the full ordered list of menu labels and the start of the
    // subtitle. A folder has no open row, and a file the app cannot show offers "Open in browser"
    // in place of "Open".
    void sheetsListExactlyTheirRows_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("folder") << u"Docs"_s
                                << QStringList{u"Download"_s, u"Share"_s, u"Rename"_s, u"Move to\u2026"_s,
                                               u"Move to trash"_s}
                                << u"Folder"_s;
        QTest::newRow("file the app shows") << u"one.txt"_s
                                            << QStringList{u"Open"_s, u"Download"_s, u"Share"_s, u"Rename"_s,
                                                           u"Move to\u2026"_s, u"Move to trash"_s}
                                            << u"5 B"_s;
        QTest::newRow("other file") << u"tool.bin"_s
                                    << QStringList{u"Open in browser"_s, u"Download"_s, u"Share"_s,
                                                   u"Rename"_s, u"Move to\u2026"_s, u"Move to trash"_s}
                                    << u"5 B"_s;
    }
    void sheetsListExactlyTheirRows() {
        QFETCH(QString, name);
        QFETCH(QStringList, rows);
        QFETCH(QString, subtitle);
        Screen s(account());
        QVERIFY(s.shows(QString()));
        files_actions::_actions(s.files, *s.item(name));
        QCOMPARE(s.sheetRows(u"itemAction"_s), rows);
        auto* detail = s.find<ui::Text>(u"sheetSubtitle"_s);
        // Only the start is compared, so the subtitle may go on after the size or the kind.
        QVERIFY(detail && detail->text().startsWith(subtitle));
        s.closeSheet();
    }

    // The viewer opened from the list offers Share for the page it shows.
    void viewerSharesTheItemShown() {
        Screen s(account());
        QVERIFY(s.lists(u"one.txt"_s));
        files_actions::_actions(s.files, *s.item(u"one.txt"_s));
        QVERIFY(!s.sheetRows(u"itemAction"_s).isEmpty());
        for (ui::MenuRow* r : s.window->findChildren<ui::MenuRow*>(u"itemAction"_s))
            if (r->label() == u"Open"_s) r->click();
        auto* viewer = s.find<ViewerScreen>(u"viewerScreen"_s);
        QVERIFY(viewer);
        QVERIFY2(viewer->items().size() > 1, "the other text file is a page of its own");
        // The viewer holds several pages, so the current index has to point at the file whose
        // sheet was used. The share screen opened below must then carry that same key.
        QCOMPARE(viewer->items().at(viewer->current()).key, u"one.txt"_s);
        auto* share = s.find<QAbstractButton>(u"shareButton"_s);
        QVERIFY(share);
        share->click();
        auto* shareScreen = s.find<ShareScreen>(u"shareScreen"_s);
        QVERIFY(shareScreen);
        QCOMPARE(shareScreen->item().key, u"one.txt"_s);
    }

    // The sent column is the number of PATCH requests expected after confirming. Three spaces
    // count as no name, just like an empty field.
    void renameSendsNothingUnlessTheNameChanges_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("sent");
        QTest::newRow("same") << u"one.txt"_s << 0;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("blank") << u"   "_s << 0;
        QTest::newRow("new") << u"uno.txt"_s << 1;
    }
    void renameSendsNothingUnlessTheNameChanges() {
        QFETCH(QString, typed);
        QFETCH(int, sent);
        Screen s(account());
        QVERIFY(s.shows(QString()));
        m_service.clearRequests();
        bool done = false;
        // The values are passed as parameters and not captured: a coroutine copies its parameters
        // into its own frame, while captures live in the lambda object, a temporary that is gone
        // after this statement. The done flag is a pointer into the test, which waits for it
        // below.
        spawn([](FilesScreen* f, DriveItem i, bool* d) -> QCoro::Task<void> {
            co_await files_actions::_rename(f, i);
            *d = true;
        }(s.files, *s.item(u"one.txt"_s), &done));
        auto* title = s.find<ui::Text>(u"dialogTitle"_s);
        QVERIFY(title);
        QCOMPARE(title->text(), u"Rename"_s);
        auto* field = s.find<QLineEdit>(u"dialogField"_s);
        QCOMPARE(field->text(), u"one.txt"_s);
        // Only the stem is selected, so typing over it keeps the ".txt" ending.
        QCOMPARE(field->selectedText(), u"one"_s);
        field->setText(typed);
        s.find<QPushButton>(u"dialogConfirm"_s)->click();
        // When nothing is sent there is no toast or list change to wait for. The end of the
        // coroutine is the one point from which a count of zero means that no request will follow.
        QVERIFY(waitUntil([&] { return done; }, 15000));
        QCOMPARE(requests(u"/api/files"_s, u"PATCH"_s).size(), sent);
        if (sent) {
            QCOMPARE(util::currentToast(), u"Renamed"_s);
            QVERIFY(s.lists(u"uno.txt"_s));
        }
    }

    void trashQuotesTheNameAsItIs() {
        Screen s(account());
        QVERIFY(s.shows(QString()));
        // The flow stops at its confirmation dialog until a button is pressed, so it is spawned;
        // waiting for it here would block the click below.
        spawn(files_actions::_trash(s.files, *s.item(u"a\"b.txt"_s)));
        QCOMPARE(s.find<ui::Text>(u"dialogTitle"_s)->text(), u"Move to trash?"_s);
        QCOMPARE(s.find<ui::Text>(u"dialogMessage"_s)->text(),
                 u"\"a\"b.txt\" will be moved to Trash. You can restore it from the website."_s);
        s.find<QPushButton>(u"dialogConfirm"_s)->click();
        QVERIFY(s.toasted(u"Moved to trash"_s));
        QVERIFY(waitUntil([&] { return !s.item(u"a\"b.txt"_s); }, 10000));
    }

    void refusedChangeShowsTheServiceMessage() {
        Screen s(account());
        QVERIFY(s.shows(QString()));
        // The 409 comes from this fault, whatever name is typed. The toast has to show the text of
        // the body's error field and not a general message.
        m_service.fault(QJsonObject{{"path", "/api/folders"},
                                    {"action", "status"},
                                    {"status", 409},
                                    {"body", R"({"error":"That name is taken"})"},
                                    {"contentType", "application/json"}});
        spawn(files_actions::_newFolder(s.files));
        s.find<QLineEdit>(u"dialogField"_s)->setText(u"Docs"_s);
        s.find<QPushButton>(u"dialogConfirm"_s)->click();
        QVERIFY(s.toasted(u"That name is taken"_s));
    }

    void newFolderLandsInTheFolderShown() {
        Screen s(account());
        QVERIFY(s.shows(QString()));
        s.files->_open(u"Photos/"_s);
        QVERIFY(s.shows(u"Photos/"_s));
        spawn(files_actions::_newFolder(s.files));
        QCOMPARE(s.find<QLineEdit>(u"dialogField"_s)->placeholderText(), u"Folder name"_s);
        s.find<QLineEdit>(u"dialogField"_s)->setText(u"Trips"_s);
        s.find<QPushButton>(u"dialogConfirm"_s)->click();
        QVERIFY(s.toasted(u"Folder created"_s));
        QVERIFY(s.lists(u"Trips"_s));
        // A folder's key is its full path with a slash at the end: the open prefix "Photos/", then
        // "Trips", then "/".
        QCOMPARE(s.item(u"Trips"_s)->key, u"Photos/Trips/"_s);
    }

    void uploadMenuRows() {
        Screen s(account());
        QVERIFY(s.shows(QString()));
        s.files->_open(u"Photos/"_s);
        QVERIFY(s.shows(u"Photos/"_s));
        files_actions::_addMenu(s.files);
        // The list needs its own parentheses, because the preprocessor would otherwise split the
        // macro's arguments at the commas inside the braces.
        QCOMPARE(s.sheetRows(u"uploadAction"_s),
                 (QStringList{u"Files"_s, u"Upload folder"_s, u"From URL"_s, u"New folder"_s}));
        // The caption shows the open folder without its slash: the prefix "Photos/" becomes
        // "Photos".
        QCOMPARE(s.find<ui::Text>(u"menuCaption"_s)->text(), u"Add to Photos"_s);
        s.closeSheet();
    }

    void folderPickMessages_data() {
        QTest::addColumn<QString>("folder"); // relative to a fresh temporary folder
        QTest::addColumn<QString>("message");
        QTest::newRow("dismissed") << QString() << u"No files found in that folder"_s;
        QTest::newRow("empty") << u"empty"_s << u"No files found in that folder"_s;
        QTest::newRow("two files") << u"two"_s << u"Uploading 2 files in the background"_s;
        // The path is never created, so reading it fails. The expected text is only the beginning
        // of the message, since the temporary path differs on each run.
        QTest::newRow("unreadable") << u"missing"_s
                                    << u"Couldn't open that folder: Can't read the folder "_s;
    }
    void folderPickMessages() {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        QTemporaryDir tmp;
        QDir().mkpath(tmp.filePath(u"empty"_s));
        writeFile(tmp.filePath(u"two/a.txt"_s), "a");
        writeFile(tmp.filePath(u"two/sub/b.txt"_s), "b");
        auto picker = std::make_shared<ListPicker>();
        // The "dismissed" row has an empty string and leaves the optional unset, which is how the
        // picker reports that nothing was chosen.
        if (!folder.isEmpty()) picker->folder = tmp.filePath(folder);
        Desktop::setUploadPicker(picker);
        Screen s(account());
        QVERIFY(s.shows(QString()));
        spawn(files_actions::_uploadFolder(s.files));
        QVERIFY(waitUntil([&] { return util::currentToast().startsWith(message); }, 10000));
    }

    // The first row shows that white space around a copied address is trimmed. In the second the
    // text contains an address but does not begin with one, so the field stays empty. The third
    // shows that the scheme check is case-sensitive, both for the prefill and for the typed
    // address.
    void importDialogPrefillAndCheck_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("prefill");
        QTest::addColumn<QString>("typed"); // replaces the address before "Upload"
        QTest::addColumn<QString>("message");
        QTest::newRow("web address on the clipboard")
            << u"  https://127.0.0.1:1/a.zip \n"_s << u"https://127.0.0.1:1/a.zip"_s << QString()
            << u"Import started. Track it in Uploads."_s;
        QTest::newRow("other text") << u"hello https://x"_s << QString()
                                    << u"http://127.0.0.1:1/b.bin"_s
                                    << u"Import started. Track it in Uploads."_s;
        QTest::newRow("capital scheme") << u"HTTPS://127.0.0.1:1/c"_s << QString()
                                        << u"HTTPS://127.0.0.1:1/c"_s
                                        << u"Enter a link starting with http:// or https://"_s;
    }
    void importDialogPrefillAndCheck() {
        QFETCH(QString, clipboard);
        QFETCH(QString, prefill);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        Screen s(account());
        QVERIFY(s.shows(QString()));
        s.files->_open(u"Docs/"_s);
        QVERIFY(s.shows(u"Docs/"_s));
        // The clipboard has to be set before the dialog opens, because that is where the prefill
        // comes from.
        QApplication::clipboard()->setText(clipboard);
        m_service.clearRequests();
        spawn(files_actions::_uploadFromLink(s.files));
        auto* address = s.find<QLineEdit>(u"importAddress"_s);
        QVERIFY(address);
        QCOMPARE(s.find<ui::Text>(u"dialogTitle"_s)->text(), u"Upload from URL"_s);
        QCOMPARE(address->text(), prefill);
        QCOMPARE(s.find<QLineEdit>(u"importName"_s)->placeholderText(), u"File name (optional)"_s);
        // Focus in the address field only when it starts empty.
        QTRY_COMPARE(address->hasFocus(), prefill.isEmpty());
        QVERIFY(!s.find<QLineEdit>(u"importName"_s)->hasFocus());
        QTest::keyClick(address, Qt::Key_Return); // Enter does not submit
        QVERIFY(s.window->findChild<QLineEdit*>(u"importAddress"_s));
        if (!typed.isEmpty()) address->setText(typed);
        s.find<QLineEdit>(u"importName"_s)->setText(u"  "_s);
        s.find<QPushButton>(u"dialogConfirm"_s)->click();
        QVERIFY(s.toasted(message));
        const QJsonArray sent = requests(u"/api/files/import-url"_s, u"POST"_s);
        // The expected message decides the branch: the one starting with "Enter" is the rejection,
        // after which nothing may reach the service. The other rows must send exactly one request.
        if (message.startsWith(u"Enter"_s)) {
            QCOMPARE(sent.size(), 0);
        } else {
            QCOMPARE(sent.size(), 1);
            // A blank name is replaced by the address's last segment, inside the folder shown.
            QVERIFY(sent.at(0).toObject().value(u"body"_s).toString().contains(u"\"Docs/"_s));
        }
    }

    void dropQueuesFoldersAndFilesIntoTheFolderShown() {
        QTemporaryDir tmp;
        for (const char* name : {"album/1.txt", "album/2.txt", "album/deep/3.txt", "loose.txt"})
            writeFile(tmp.filePath(QString::fromLatin1(name)), name);
        Screen s(account());
        QVERIFY(s.shows(QString()));
        s.files->_open(u"Photos/"_s);
        QVERIFY(s.shows(u"Photos/"_s));
        QWidget* overlay = s.window->findChild<QWidget*>(u"dropOverlay"_s);
        QVERIFY(overlay);
        // The overlay is only the visual hint; its parent is the widget that takes the drag
        // events. sendEvent() delivers them synchronously, so the state can be checked right after
        // each call.
        QWidget* area = overlay->parentWidget();

        QMimeData text;
        text.setText(u"not files"_s);
        QDragEnterEvent refused(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton, {});
        QApplication::sendEvent(area, &refused);
        QVERIFY(!refused.isAccepted());
        QVERIFY(!files_actions::dragging(s.files));

        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(tmp.filePath(u"album"_s)),
                      QUrl::fromLocalFile(tmp.filePath(u"loose.txt"_s))});
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(area, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(files_actions::dragging(s.files));
        QVERIFY(overlay->isVisible());
        QDragLeaveEvent leave;
        QApplication::sendEvent(area, &leave);
        QVERIFY(!files_actions::dragging(s.files));
        QVERIFY(!overlay->isVisible());

        // The leave above ended the drag, so the area has to be entered again before the drop.
        QApplication::sendEvent(area, &enter);
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(area, &drop);
        QVERIFY(!files_actions::dragging(s.files));
        // Three files come from the album folder, one of them in a sub-folder, and one is loose:
        // four in all.
        QVERIFY(s.toasted(u"Uploading 4 files"_s));
        QStringList paths;
        for (const auto& r : Desktop::transfers())
            paths << r->remotePath;
        // Sorted so that the check does not depend on the order in which the queue holds them. The
        // dropped folder keeps its own name under the open one, as in "Photos/album/deep/3.txt".
        paths.sort();
        QCOMPARE(paths, (QStringList{u"Photos/album/1.txt"_s, u"Photos/album/2.txt"_s,
                                     u"Photos/album/deep/3.txt"_s, u"Photos/loose.txt"_s}));
        QVERIFY(waitUntil([] { return Desktop::visible().isEmpty(); }, 60000));
        s.files->refreshAfterChange();
        QVERIFY(s.lists(u"album"_s));
        QVERIFY(s.lists(u"loose.txt"_s));
    }

    // A batch of uploads through the queue into the folder on screen appears there without a
    // refresh, at no more than one listing a second, and the list keeps its selection, its
    // current row and the rows in view; uploads into a folder already listed refresh
    // nothing, and the first file of a new sub-folder makes that folder appear.
    void uploadsAppearInTheOpenFolder() {
        const QString cookie = account();
        // These go in before the screen is built, so the first listing already has them, and they
        // make the list long enough to scroll. The number is padded to two digits: 7 gives
        // "keep-07.txt".
        for (int i = 0; i < 30; ++i)
            m_service.putFile(m_email, u"keep-%1.txt"_s.arg(i, 2, 10, QChar(u'0')), "kept");
        Screen s(cookie);
        QVERIFY(s.shows(QString()));
        QVERIFY(s.lists(u"keep-29.txt"_s));
        FileListView* list = s.files->listView();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_End); // the last row is current, scrolled to the end
        QCOMPARE(list->currentIndex().data().toString(), u"tool.bin"_s);
        // The item's position in items() is used as its row in the model, so both must keep the
        // same order.
        const QModelIndex one = list->fileModel()->index(
            int(std::find_if(s.files->items().cbegin(), s.files->items().cend(),
                             [](const DriveItem& i) { return i.name == u"one.txt"_s; }) -
                s.files->items().cbegin()));
        // A click with Control toggles this row alone. The file sits right above the last row, so
        // it is in view after End and the Down key below moves on to tool.bin.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualRect(one).center());
        QCOMPARE(s.files->selected(), QSet<QString>{u"one.txt"_s});
        QTest::keyClick(list, Qt::Key_Down); // the current row is another one than the selected
        QCOMPARE(list->currentIndex().data().toString(), u"tool.bin"_s);
        QVERIFY(list->verticalScrollBar()->value() > 0);
        // Keeps the name of the first row in view together with its pixel offset, so that a shift
        // by part of a row is noticed as well.
        auto topRow = [&] {
            const QModelIndex top = list->indexAt(QPoint(list->viewport()->width() / 2, 0));
            return std::pair(top.data().toString(), list->visualRect(top).top());
        };
        const auto top = topRow();
        auto listings = [&] {
            QJsonArray out;
            // The lookup goes by path prefix, so the exact path is compared to count folder
            // listings alone.
            for (const QJsonValue& v : requests(u"/api/files"_s, u"GET"_s))
                if (v.toObject().value(u"path"_s).toString() == u"/api/files"_s) out << v;
            return out;
        };

        QTemporaryDir tmp;
        writeFile(tmp.filePath(u"elsewhere.txt"_s), "x");
        m_service.clearRequests();
        Desktop::enqueueFiles({tmp.filePath(u"elsewhere.txt"_s)}, u"Photos"_s);
        QVERIFY(waitUntil([] { return Desktop::visible().isEmpty(); }, 20000));
        QTest::qWait(1200); // a refresh it started would have been sent by now
        QCOMPARE(listings().size(), 0);

        // Each stored file takes a while, so that the batch lasts several seconds.
        m_service.fault(QJsonObject{{u"path"_s, u"/u/"_s}, {u"method"_s, u"PUT"_s},
                                    {u"action"_s, u"delay"_s}, {u"delayMs"_s, 40},
                                    {u"count"_s, 0}});
        QStringList batch;
        for (int i = 0; i < 100; ++i) {
            batch << tmp.filePath(u"batch-%1.txt"_s.arg(i, 3, 10, QChar(u'0')));
            writeFile(batch.last(), "batch");
        }
        // An empty folder name means the root, which is the folder on screen.
        Desktop::enqueueFiles(batch, QString());
        QVERIFY(waitUntil([] { return Desktop::visible().isEmpty(); }, 60000));
        QVERIFY(s.lists(u"batch-099.txt"_s));
        // Two folders, three files from account(), thirty kept files and the batch make 135. The
        // file sent to Photos earlier is not among them.
        QCOMPARE(s.files->items().size(), 2 + 3 + 30 + 100);
        m_service.clearFaults();

        const QJsonArray sent = listings();
        // With fewer than two listings the loop below would compare nothing and pass.
        QVERIFY2(sent.size() >= 2, qPrintable(QString::number(sent.size())));
        for (qsizetype i = 1; i < sent.size(); ++i) {
            const double gap = sent.at(i).toObject().value(u"atMs"_s).toDouble() -
                               sent.at(i - 1).toObject().value(u"atMs"_s).toDouble();
            // A little slack for how late the first of the two reached the service.
            QVERIFY2(gap >= 950, qPrintable(u"listings %1 ms apart"_s.arg(gap)));
        }
        QCOMPARE(s.files->selected(), QSet<QString>{u"one.txt"_s});
        // The new rows push one.txt a hundred places down. A selection held by row number would
        // now mark a different file, so each row's flag is checked against its name.
        for (int row = 0; row < list->model()->rowCount(); ++row)
            QCOMPARE(s.files->listView()->fileModel()->isSelected(row),
                     list->fileModel()->index(row).data().toString() == u"one.txt"_s);
        QCOMPARE(list->currentIndex().data().toString(), u"tool.bin"_s);
        // A hundred rows came in above: the rows in view stayed where they were.
        QCOMPARE(topRow(), top);

        writeFile(tmp.filePath(u"new/inner.txt"_s), "inner");
        // The target lies two levels down, and the root has to show the upper one, "Fresh".
        Desktop::enqueueFiles({tmp.filePath(u"new/inner.txt"_s)}, u"Fresh/new"_s);
        QVERIFY(s.lists(u"Fresh"_s));
    }

    // Files dropped onto a folder that already holds some of their names: the dialog comes
    // up for a clash and is answered with the keyboard alone, "Do this for all" settling
    // the clashes after it without asking. A skipped file leaves the drive's file as it was.
    void dropOntoTakenNamesAsksByKeyboard_data() {
        QTest::addColumn<QStringList>("answers"); // per dialog: "all" + a button, or a button
        QTest::addColumn<QStringList>("replaced"); // names holding the dropped bytes after
        QTest::addColumn<QStringList>("listed");   // the folder's files after
        const QStringList before{u"b.png"_s, u"c.txt"_s, u"d.txt"_s};
        // Three of the four names clash, but a single dialog settles them all. Only e.txt, which
        // has no clash, is uploaded.
        QTest::newRow("skip for all")
            << QStringList{u"all conflictSkip"_s} << QStringList{u"e.txt"_s}
            << QStringList{u"b.png"_s, u"c.txt"_s, u"d.txt"_s, u"e.txt"_s};
        // The first answer stores the dropped b.png as "b (1).png" and leaves the old file alone.
        // The second, given for c.txt, also covers d.txt, so all four files are uploaded.
        QTest::newRow("keep both, then replace for all")
            << QStringList{u"conflictKeepBoth"_s, u"all conflictReplace"_s}
            << QStringList{u"b (1).png"_s, u"c.txt"_s, u"d.txt"_s, u"e.txt"_s}
            << QStringList{u"b (1).png"_s, u"b.png"_s, u"c.txt"_s, u"d.txt"_s, u"e.txt"_s};
    }
    void dropOntoTakenNamesAsksByKeyboard() {
        QFETCH(QStringList, answers);
        QFETCH(QStringList, replaced);
        QFETCH(QStringList, listed);
        const QString cookie = account(); // Photos/ holds b.png
        for (const char* key : {"Photos/c.txt", "Photos/d.txt"})
            m_service.putFile(m_email, QString::fromLatin1(key), "hello");
        QTemporaryDir tmp;
        QList<QUrl> urls;
        for (const char* name : {"b.png", "c.txt", "d.txt", "e.txt"}) {
            // Each file's content names it, so the bytes found on the drive later show which
            // dropped file they came from.
            writeFile(tmp.filePath(QString::fromLatin1(name)), QByteArray("dropped ") + name);
            urls << QUrl::fromLocalFile(tmp.filePath(QString::fromLatin1(name)));
        }
        Screen s(cookie);
        // Keys are sent to the application's focus widget, and there is none until one of its
        // windows is active.
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        QVERIFY(s.shows(QString()));
        s.files->_open(u"Photos/"_s);
        QVERIFY(s.shows(u"Photos/"_s));
        m_service.clearRequests();
        QWidget* area = s.window->findChild<QWidget*>(u"dropOverlay"_s)->parentWidget();
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(area, &enter);
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(area, &drop);

        // Sends the key to whichever widget has the focus, then runs the event loop briefly so
        // that focus changes and clicks take effect before the next step.
        const auto press = [](Qt::Key key) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QTest::qWait(20);
        };
        // Tab until the control has the focus: it must be in the focus chain.
        const auto tabTo = [&](const QString& name) {
            // The focus is checked before Tab is pressed, so a control that already has it needs
            // no key. The limit of 40 ends the search when the control cannot be reached.
            for (int i = 0; i < 40; ++i) {
                if (QWidget* w = QApplication::focusWidget(); w && w->objectName() == name)
                    return true;
                press(Qt::Key_Tab);
            }
            return false;
        };
        // Each dialog's button has the same object name, so the last one is remembered to avoid
        // answering a closing dialog twice. QPointer becomes null once the button is deleted; a
        // plain pointer could equal a new button placed at the same address.
        QPointer<QWidget> previous;
        for (const QString& answer : answers) {
            // Each dialog opens with the focus on the choice that loses nothing.
            QVERIFY(waitUntil(
                [&] {
                    QWidget* w = QApplication::focusWidget();
                    return w && w != previous && w->objectName() == u"conflictKeepBoth"_s;
                },
                10000));
            previous = QApplication::focusWidget();
            QVERIFY(a11y_check::unnamed().isEmpty());
            if (answer.startsWith(u"all "_s)) {
                QVERIFY(tabTo(u"conflictForAll"_s));
                press(Qt::Key_Space);
                QVERIFY(qobject_cast<QAbstractButton*>(QApplication::focusWidget())->isChecked());
            }
            // Takes the last word, which is the button's object name: "all conflictSkip" gives
            // "conflictSkip", and an answer without "all" is used whole.
            QVERIFY(tabTo(answer.section(u' ', -1)));
            press(Qt::Key_Return);
        }
        // Skipped files are not counted: the first data row expects "Uploading 1 file", the second
        // "Uploading 4 files".
        QVERIFY(s.toasted(u"Uploading %1 file%2"_s.arg(replaced.size())
                              .arg(replaced.size() == 1 ? "" : "s")));
        // No further dialog: the answer for all settled the rest.
        QVERIFY(waitUntil([&] { return !s.window->findChild<QWidget*>(u"conflictKeepBoth"_s); },
                          5000));
        QVERIFY(waitUntil([] { return Desktop::visible().isEmpty(); }, 60000));

        s.files->refreshAfterChange();
        QVERIFY(waitUntil(
            [&] {
                QStringList names;
                for (const DriveItem& i : s.files->items())
                    names << i.name;
                names.sort();
                // The full sorted list is compared, so an extra copy fails the test just as a
                // missing file does.
                return names == listed;
            },
            15000));
        const Api api(cookie);
        for (const QString& name : listed) {
            QByteArray held;
            QVERIFY(runTask(
                [&]() -> QCoro::Task<bool> {
                    const QString url = co_await api.downloadUrl(u"Photos/"_s + name);
                    const QString path = co_await Desktop::download(
                        url, u"check"_s, [] { return false; }, [](qint64, qint64) {});
                    QFile f(path);
                    if (!f.open(QIODevice::ReadOnly)) co_return false;
                    held = f.readAll();
                    // Each pass downloads under the same name, so the file is removed before the
                    // next one.
                    f.remove();
                    co_return true;
                }(),
                std::chrono::seconds(30)));
            // A copy that was kept beside the old file still has the content of the original name:
            // "b (1).png" must hold "dropped b.png". Names not in the replaced list must still
            // hold the "hello" they started with.
            const QString local = QString(name).remove(u" (1)"_s);
            QCOMPARE(held, replaced.contains(name) ? "dropped " + local.toUtf8() : "hello");
        }
    }

    // Pick two files, see them listed, download one through its sheet and find it on disk.
    void pickedFilesUploadAndOneDownloadsBack() {
        QTemporaryDir tmp;
        QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char((i * 131) % 251);
        writeFile(tmp.filePath(u"big.bin"_s), big);
        writeFile(tmp.filePath(u"small.txt"_s), "small");
        auto picker = std::make_shared<ListPicker>();
        picker->files = {tmp.filePath(u"big.bin"_s), tmp.filePath(u"small.txt"_s)};
        Desktop::setUploadPicker(picker);
        Screen s(account());
        QVERIFY(s.shows(QString()));
        s.files->_open(u"Docs/"_s);
        QVERIFY(s.shows(u"Docs/"_s));
        files_actions::_addMenu(s.files);
        QVERIFY(!s.sheetRows(u"uploadAction"_s).isEmpty());
        // The first row is "Files", as uploadMenuRows() checks; clicking it asks the preset picker
        // for its two paths.
        s.window->findChildren<ui::MenuRow*>(u"uploadAction"_s).first()->click();
        QVERIFY(s.toasted(u"Uploading 2 files in the background"_s));
        QVERIFY(waitUntil([] { return Desktop::visible().isEmpty(); }, 60000));
        // The queue is empty by now, so this listing can already include both files.
        s.files->refreshAfterChange();
        QVERIFY(s.lists(u"big.bin"_s));
        QVERIFY(s.lists(u"small.txt"_s));

        files_actions::_actions(s.files, *s.item(u"big.bin"_s));
        QVERIFY(!s.sheetRows(u"itemAction"_s).isEmpty());
        for (ui::MenuRow* r : s.window->findChildren<ui::MenuRow*>(u"itemAction"_s))
            if (r->label() == u"Download"_s) r->click();
        QVERIFY(s.toasted(u"Downloading big.bin"_s));
        QCOMPARE(util::currentToastAction(), u"View"_s);
        QVERIFY(s.toasted(u"Saved big.bin"_s));
        QCOMPARE(util::currentToastAction(), u"Show in folder"_s);
        const auto task = Downloads::list().value().first();
        // The state is checked before the path is dereferenced below, since only a finished
        // download is expected to have one.
        QCOMPARE(task->state, DownloadState::Done);
        QFile saved(*task->path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll() == big);
    }
};

// Provides main() with a QApplication and runs the private slots as tests. The moc file has to be
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestFilesActions)
#include "test_files_actions.moc"
