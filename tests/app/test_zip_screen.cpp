/*
 * Drives the ZIP browser against a local DevService: archives are made once in initTestCase, put
 * into one account, and opened in a ZipScreen on a Navigator in a shown window. Browser holds that
 * stack and turns row names into mouse clicks and model rows into lists of names, so a test
 * clicks, waits and compares. Dialogs, sheets and the busy card are found by liveOverlay through a
 * widget property and object names. Toasts, service faults and the stored sort choice outlive a
 * single Browser, so they are cleared apart from it. metaLine needs no window and calls the
 * formatter directly.
 */
#include "devservice.h"
#include "nav/nav.h"
#include "screens/files/files_screen.h"
#include "screens/files/list_header.h"
#include "screens/viewer/viewer_bar.h"
#include "screens/viewer/zoom_image.h"
#include "screens/zip/zip_list_model.h"
#include "screens/zip/zip_preview.h"
#include "screens/zip/zip_screen.h"
#include "test_util.h"
#include "transfers/downloads.h"
#include "ui/theme.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"
#include "zip_fixtures.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Makes a blue PNG of the given size with an orange top-left quarter; for 64 by 48 that quarter is
// 32 by 24. previews() draws the same picture again and compares its byte count, so equal sizes
// must keep giving equal bytes.
QByteArray png(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 200));
    // The painter is a temporary that ends with this statement, so it has let go of the image
    // before save() reads it.
    QPainter(&image).fillRect(QRect(QPoint(0, 0), size / 2), QColor(250, 120, 20));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The overlay (dialog, sheet, busy card) that is open and not on its way out, if any.
QWidget* liveOverlay(QWidget* window, const QString& name = {}) {
    // Searches the whole tree below the window and returns the first widget that passes the tests.
    // Without a name, whichever live overlay comes first is taken.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->property("pelloriaOverlay").toBool()) continue;
        // A closing overlay is still in the tree with its property set, so without this test a
        // wait for the overlay to go would also sit through its closing.
        if (w->testAttribute(Qt::WA_TransparentForMouseEvents)) continue; // closing
        if (!name.isEmpty() && w->objectName() != name) continue;
        return w;
    }
    return nullptr;
}

// The open password dialog's parts.
struct PasswordDialog {
    // The pointers belong to the window's widget tree, not to this struct. Title and message are
    // copies taken when the dialog was found, so a dialog that follows needs a new call.
    QWidget* scrim = nullptr;
    QString title;
    QString message;
    QLineEdit* field = nullptr;
    QPushButton* open = nullptr;
    QPushButton* cancel = nullptr;
};

// Polls for up to 20 seconds until the live overlay contains a password field; an overlay without
// one doesn't end the wait. Gives nullopt when the time runs out.
std::optional<PasswordDialog> waitForPasswordDialog(QWidget* window) {
    QWidget* scrim = nullptr;
    waitUntil(
        [&] {
            scrim = liveOverlay(window);
            return scrim && scrim->findChild<QLineEdit*>(u"dialogField"_s);
        },
        20000);
    // The result of the wait isn't kept, so the same condition is tested again on the overlay the
    // last poll found.
    if (!scrim || !scrim->findChild<QLineEdit*>(u"dialogField"_s)) return std::nullopt;
    PasswordDialog d;
    d.scrim = scrim;
    d.title = scrim->findChild<QLabel*>(u"dialogTitle"_s)->text();
    d.message = scrim->findChild<QLabel*>(u"dialogMessage"_s)->text();
    d.field = scrim->findChild<QLineEdit*>(u"dialogField"_s);
    d.open = scrim->findChild<QPushButton*>(u"dialogConfirm"_s);
    d.cancel = scrim->findChild<QPushButton*>(u"dialogCancel"_s);
    return d;
}

} // namespace

// A ZIP browser over a navigator in a window, as the files screen pushes it.
struct Browser {
    // Owns the whole stack: the navigator is a child of this window and is deleted with it, so nav
    // and screen are plain pointers valid as long as the Browser.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* nav = nullptr;
    ZipScreen* screen = nullptr;

    Browser(const Api& api, const DriveItem& item) {
        window->resize(900, 700);
        nav = new Navigator(window.get());
        nav->resize(900, 700);
        // An empty page at the bottom gives the back action somewhere to go. Depth 1 therefore
        // means that the ZIP screen has been left, which several tests wait for.
        nav->push(new QWidget);
        screen = new ZipScreen(api, item);
        nav->push(screen);
        // Shown after the pages are in place; the row clicks need a laid-out list with real
        // coordinates.
        window->show();
    }
    // The toast is reached through util and not through the window, so one left up would be read
    // by whoever asks for currentToast() next.
    ~Browser() { util::hideToast(); }
    // True as soon as loading has ended, whether the archive opened or not. A test that needs an
    // open archive also has to look at error().
    bool loaded() const {
        return waitUntil([&] { return !screen->loading(); });
    }
    // The rows under the notice: folders end with "/".
    QStringList rows() const {
        // Keeps the model's order and copies only Folder and File rows, so the expected lists need
        // no entry for other kinds such as End.
        QStringList out;
        ZipListModel* m = screen->model();
        for (int i = 0; i < m->rowCount(); ++i) {
            const auto kind = m->row(i).kind;
            if (kind == ZipListModel::RowKind::Folder) out << m->rowName(i) + u'/';
            if (kind == ZipListModel::RowKind::File) out << m->rowName(i);
        }
        return out;
    }
    // False when the stack shows another page, such as the one for an empty folder.
    bool showsList() const { return screen->body()->currentIndex() == ZipScreen::ListPage; }
    // Clicks the row of that name, as the user does.
    bool click(const QString& name) const {
        ZipListModel* m = screen->model();
        for (int i = 0; i < m->rowCount(); ++i) {
            // The kind is tested first, so rowName() is not asked for an End row.
            if (m->row(i).kind == ZipListModel::RowKind::End || m->rowName(i) != name) continue;
            QListView* list = screen->listView();
            // visualRect() gives a point inside the viewport only for a row that is in view, so a
            // row further down has to be scrolled to before the click. Returning true means that
            // the click was sent, not that anything has opened.
            list->scrollTo(m->index(i));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(m->index(i)).center());
            return true;
        }
        return false;
    }
    // Formats the entry held by the row itself, so the result shows what the archive's directory
    // delivered. Folder rows are passed over, and an unknown name gives an empty string.
    QString meta(const QString& name) const {
        ZipListModel* m = screen->model();
        for (int i = 0; i < m->rowCount(); ++i)
            if (m->row(i).kind == ZipListModel::RowKind::File && m->rowName(i) == name)
                return zip_browser::meta(m->row(i).entry);
        return {};
    }
    // found is overwritten on each poll, so a timeout with some other page on top returns nullptr.
    // W has to be a Q_OBJECT class for qobject_cast.
    template <typename W> W* waitForTop(int ms = 20000) const {
        W* found = nullptr;
        waitUntil([&] { return (found = qobject_cast<W*>(nav->top())) != nullptr; }, ms);
        return found;
    }
    // Looks only below the page that is showing, so an EmptyState on a hidden page of the stack is
    // not picked up. No such widget gives an empty string.
    QString emptyTitle() const {
        auto* state = screen->body()->currentWidget()->findChild<ui::EmptyState*>();
        return state ? state->titleText() : QString();
    }
    QString emptyMessage() const {
        auto* state = screen->body()->currentWidget()->findChild<ui::EmptyState*>();
        return state ? state->messageText() : QString();
    }
    // The text of the information sheet that opened, after waiting for it.
    QString infoMessage() const {
        // Gives an empty string both when no sheet comes up and when a sheet opens without the
        // information paragraph, so comparing with the expected message covers both.
        QWidget* sheet = nullptr;
        waitUntil([&] { return (sheet = liveOverlay(window.get(), u"menuSheet"_s)) != nullptr; });
        auto* text = sheet ? sheet->findChild<ui::Paragraph*>(u"zipInfoMessage"_s) : nullptr;
        return text ? text->text() : QString();
    }
    // The platform back action: Escape where the keyboard focus is (the navigator's own
    // entry point when no window is active).
    void backKey() const {
        if (QWidget* focus = QApplication::focusWidget())
            QTest::keyClick(focus, Qt::Key_Escape);
        else
            nav->back();
    }
};

// One service, one account and one set of archives serve all tests. QtTest calls initTestCase
// before the first test and cleanup after each, while every Browser is local to the test that
// opens it.
class TestZipScreen : public QObject {
    Q_OBJECT
    DevService m_service;
    // Holds the source folders and the finished archives; m_downloads is the folder that saving
    // writes to. Both are removed from disk with this object.
    QTemporaryDir m_work;
    QTemporaryDir m_downloads;
    const QString m_email = u"zip@pelloria.test"_s;
    Api m_api;
    // Archive sizes in bytes by key, recorded by put() and handed on by item(). A key that was
    // never put counts as 0.
    QMap<QString, qint64> m_sizes;
    // Content of clip.mp4, kept so that save() can compare the file streamed to disk byte for
    // byte.
    QByteArray m_clip;

    // Archives go through here rather than straight to the service; otherwise item() would report
    // size 0 for them.
    void put(const QString& key, const QByteArray& bytes) {
        m_service.putFile(m_email, key, bytes);
        m_sizes[key] = bytes.size();
    }
    // Key, name and path are one string because the archives lie at the top of the drive, with no
    // folder in front.
    DriveItem item(const QString& key) {
        DriveItem i;
        i.key = key;
        i.name = key;
        i.path = key;
        i.size = m_sizes.value(key);
        return i;
    }
    // Makes `files` under a fresh folder and archives them with `program` run there; the
    // argument equal to `name` is where the archive goes (beside the folder, not inside).
    QByteArray archive(const QString& name, const QMap<QString, QByteArray>& files,
                       const QString& program, QStringList args) {
        // For "tree.zip" the sources go into "tree.zip.d" and the archive appears next to that
        // folder as "tree.zip".
        const QString dir = m_work.filePath(name + u".d"_s);
        QDir().mkpath(dir);
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            const QString path = QDir(dir).filePath(it.key());
            // A key ending in "/" asks for a folder with nothing in it, and its value is ignored.
            if (it.key().endsWith(u'/')) {
                QDir().mkpath(path);
                continue;
            }
            // The parent comes first: "docs/img/b.png" needs docs/img before the file can be
            // written.
            QDir().mkpath(QFileInfo(path).path());
            zipfx::writeFile(path, it.value());
        }
        // Only an argument equal to the whole name is changed: "tree.zip" becomes "../tree.zip",
        // since the program runs inside the source folder, while "." and the switches stay as
        // given.
        for (QString& a : args)
            if (a == name) a = u"../"_s + name;
        zipfx::run(program, args, dir);
        return zipfx::readFile(m_work.filePath(name));
    }

private slots:
    // The steps build on each other: the account needs the running service, m_api needs the
    // sign-in, and put() needs the account.
    void initTestCase() {
        QVERIFY(m_service.start());
        theme::install();
        m_service.createAccount(m_email, u"pw-123456"_s);
        m_api = Api(m_service.signIn(m_email));
        // Sends saved files to a temporary folder, so the tests stay out of the user's own
        // downloads and the free names in save() start from known content.
        Downloads::setFolder(m_downloads.path());
        const QString sevenZip = zipfx::sevenZip();
        QVERIFY2(!sevenZip.isEmpty(), "7z is needed to make the AES archive");

        QByteArray big;
        while (big.size() < 2 * 1024 * 1024)
            big += "line of a long log file, over and over\n";
        // 2 MiB is no multiple of the 39-byte line: the loop ends at 53,774 lines or 2,097,186
        // bytes, and the last 34 bytes are cut. The text is plain ASCII, so bytes and characters
        // count the same in previews().
        big.truncate(2 * 1024 * 1024);
        m_clip = zipfx::sampleBytes(40000, 7, false);
        // Only files: every folder is made up from the paths (-D writes no folder entries).
        put(u"tree.zip"_s, archive(u"tree.zip"_s,
                                   {{u"docs/a.txt"_s, "alpha text"},
                                    {u"docs/img/b.png"_s, png({64, 48})},
                                    {u"Beta/x.txt"_s, "b"},
                                    {u"alpha/x.txt"_s, "a"},
                                    {u"Gamma/x.txt"_s, "g"},
                                    {u"clip.mp4"_s, m_clip},
                                    {u"big.txt"_s, big},
                                    {u"empty.txt"_s, {}}},
                                   u"zip"_s, {u"-q"_s, u"-r"_s, u"-D"_s, u"tree.zip"_s, u"."_s}));
        // Without -D, zip writes an entry for the folder itself. This is the opposite of tree.zip:
        // here the folder exists only through its own entry and nothing lies below it.
        put(u"folder-only.zip"_s, archive(u"folder-only.zip"_s, {{u"docs/"_s, {}}}, u"zip"_s,
                                          {u"-q"_s, u"-r"_s, u"folder-only.zip"_s, u"docs"_s}));
        // One entry at the root and one in a folder, so password() can show that a password given
        // for the first also opens the second.
        const QMap<QString, QByteArray> secret{{u"notes.txt"_s, "the secret notes"},
                                               {u"inner/c.txt"_s, "inner secret"}};
        // 7z takes the password joined to its switch, so -psecret means "secret". The folder name
        // inner brings in the file below it.
        put(u"aes.zip"_s, archive(u"aes.zip"_s, secret, sevenZip,
                                  {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-psecret"_s,
                                   u"aes.zip"_s, u"notes.txt"_s, u"inner"_s}));
        // -P selects zip's traditional encryption and takes the password as the next argument.
        // Files and password equal those of aes.zip, so one test body serves both archives.
        put(u"zipcrypto.zip"_s, archive(u"zipcrypto.zip"_s, secret, u"zip"_s,
                                        {u"-q"_s, u"-r"_s, u"-P"_s, u"secret"_s, u"zipcrypto.zip"_s,
                                         u"notes.txt"_s, u"inner"_s}));
        // Laid out by hand: a 1,000-byte entry that takes 375 bytes zipped, beside a stored one.
        zipfx::Layout sizes;
        // The 375 bytes of 'x' are no real deflate data. That does no harm, because metaOnRows
        // reads only the directory and never opens the entry.
        sizes.records << zipfx::Record{.name = "shrunk.txt",
                                       .data = QByteArray(375, 'x'),
                                       .method = 8,
                                       .size = 1000u}
                      << zipfx::Record{.name = "stored.txt", .data = QByteArray(1000, 'y')};
        put(u"sizes.zip"_s, zipfx::build(sizes));
        // Entries the browser must not try to extract: another method, and above 256 MiB.
        zipfx::Layout odd;
        // Method 12 is bzip2 in the ZIP format. 268,435,457 is 256 × 1024 × 1024 + 1, one byte
        // over the limit; only the declared size matters, so 64 bytes of filler are enough.
        odd.records << zipfx::Record{.name = "bz.txt", .data = "BZh9", .method = 12}
                    << zipfx::Record{.name = "huge.txt",
                                     .data = QByteArray(64, 'z'),
                                     .method = 8,
                                     .size = 268435457u};
        put(u"odd.zip"_s, zipfx::build(odd));
        // A stored entry whose bytes were changed after its CRC was taken.
        QByteArray damaged = archive(u"damaged.zip"_s, {{u"d.txt"_s, "MARKER-0123456789"}},
                                     u"zip"_s, {u"-q"_s, u"-0"_s, u"damaged.zip"_s, u"d.txt"_s});
        // -0 stored the text uncompressed, so it can be found in the archive as it is. MARKER
        // turns into MAXKER; the length and all offsets stay, which leaves the CRC as the only
        // thing that no longer fits.
        damaged[damaged.indexOf("MARKER") + 2] = 'X';
        put(u"damaged-entry.zip"_s, damaged);
        put(u"not-a.zip"_s, "this is plain text and not an archive at all, sorry");
    }
    // Runs after a failed test too, where QVERIFY has returned early. cancelledRead() relies on it
    // to take away its 30-second delay before the next test reads anything.
    void cleanup() {
        m_service.clearFaults();
        util::hideToast();
    }

    // Folders come from the paths below them, sorted without regard to case; the subtitle
    // follows the folder; the back action climbs one level at a time and then leaves.
    void foldersFromPaths() {
        Browser b(m_api, item(u"tree.zip"_s));
        QVERIFY(b.loaded());
        QVERIFY(!b.screen->error());
        QCOMPARE(b.screen->titleText(), u"tree.zip"_s);
        QCOMPARE(b.screen->subtitleText(), u"ZIP · "_s + util::formatBytes(m_sizes[u"tree.zip"_s]));
        // A plain byte order would put Beta and Gamma before alpha and docs, so this list fails if
        // case starts to count.
        QCOMPARE(b.rows(), (QStringList{u"alpha/"_s, u"Beta/"_s, u"docs/"_s, u"Gamma/"_s,
                                        u"big.txt"_s, u"clip.mp4"_s, u"empty.txt"_s}));
        QVERIFY(!b.screen->model()->notice());
        QVERIFY(b.click(u"docs"_s));
        QCOMPARE(b.screen->prefix(), u"docs/"_s);
        QCOMPARE(b.rows(), (QStringList{u"img/"_s, u"a.txt"_s}));
        QCOMPARE(b.screen->subtitleText(), u"/docs"_s);
        QVERIFY(b.click(u"img"_s));
        QCOMPARE(b.rows(), QStringList{u"b.png"_s});
        QCOMPARE(b.screen->subtitleText(), u"/docs/img"_s);

        b.backKey();
        QCOMPARE(b.screen->prefix(), u"docs/"_s);
        // The screen is still on top: this step changed the folder within the page and popped
        // nothing.
        QCOMPARE(b.nav->top(), b.screen);
        b.backKey();
        QCOMPARE(b.screen->prefix(), QString());
        QCOMPARE(b.rows().size(), 7);
        b.backKey();
        // Leaving pops the page, which is waited for, whereas the climbs above are compared at
        // once.
        QVERIFY(waitUntil([&] { return b.nav->depth() == 1; }));
    }

    // The header's sort label opens the real "Sort by" menu; a choice made there by mouse
    // or keys reorders files (folders stay first, by name when their sizes tie) and is kept
    // for the next archive opened.
    void sortsFromTheHeaderMenu() {
        // The choice lives in QSettings and outlasts the Browser, so it is removed here to start
        // from the default and again at the end for whatever opens an archive later.
        QSettings().remove(u"sort.zip"_s);
        // Clicks the label of the key now in use, finds the action by its text, picks it and waits
        // for the popup to close. The first step that fails returns false.
        auto choose = [](ListHeader* header, const QString& action, bool byKeys) {
            QTest::mouseClick(header->sortButton(header->sort().key), Qt::LeftButton);
            QMenu* menu = nullptr;
            if (!waitUntil([&] {
                    return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()));
                }))
                return false;
            QAction* target = nullptr;
            for (QAction* a : menu->actions())
                if (a->text() == action) target = a;
            if (!target) return false;
            // Down is pressed until the wanted action is highlighted and Return then picks it, so
            // the menu's own key handling does the choosing.
            if (byKeys) {
                while (menu->activeAction() != target) QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(target).center());
            }
            return waitUntil([] { return !QApplication::activePopupWidget(); });
        };
        {
            // This Browser is gone at the end of the block, so the next one can only learn the
            // order from the settings.
            Browser b(m_api, item(u"tree.zip"_s));
            QVERIFY(b.loaded());
            // Ascending sizes: the 0-byte empty.txt, then clip.mp4, then the 2 MiB big.txt. The
            // folders tie and so stay in name order.
            QVERIFY(choose(b.screen->listHeader(), u"Size"_s, false));
            QCOMPARE(b.rows(), (QStringList{u"alpha/"_s, u"Beta/"_s, u"docs/"_s, u"Gamma/"_s,
                                            u"empty.txt"_s, u"clip.mp4"_s, u"big.txt"_s}));
            // Only the files turn round; a descending order must not reverse the tied folders.
            QVERIFY(choose(b.screen->listHeader(), u"Descending"_s, true));
            QCOMPARE(b.rows(), (QStringList{u"alpha/"_s, u"Beta/"_s, u"docs/"_s, u"Gamma/"_s,
                                            u"big.txt"_s, u"clip.mp4"_s, u"empty.txt"_s}));
        }
        Browser again(m_api, item(u"tree.zip"_s));
        QVERIFY(again.loaded());
        QCOMPARE(again.screen->listHeader()->sort(),
                 (file_sort::Choice{file_sort::Key::Size, Qt::DescendingOrder}));
        // Skips the four folders and compares the files alone.
        QCOMPARE(again.rows().mid(4), (QStringList{u"big.txt"_s, u"clip.mp4"_s, u"empty.txt"_s}));
        QSettings().remove(u"sort.zip"_s);
    }

    // A folder known only by its own entry must still get a row, and opening it shows the empty
    // page instead of a list with no rows.
    void explicitEmptyFolder() {
        Browser b(m_api, item(u"folder-only.zip"_s));
        QVERIFY(b.loaded());
        QCOMPARE(b.rows(), QStringList{u"docs/"_s});
        QVERIFY(b.click(u"docs"_s));
        QCOMPARE(b.emptyTitle(), u"Empty"_s);
        QCOMPARE(b.emptyMessage(), u"There is nothing in here."_s);
        // The back arrow climbs too, and closes the screen from the root.
        auto* back = b.screen->findChild<QAbstractButton*>(u"backButton"_s);
        back->click();
        // Being back on the list page shows that the first click climbed out of docs; only the
        // second one leaves the screen.
        QVERIFY(b.showsList());
        back->click();
        QVERIFY(waitUntil([&] { return b.nav->depth() == 1; }));
    }

    // The saving is (size - compressed) / size in percent, with halves rounded up: (1000 - 375) /
    // 1000 is 62.5%, shown as 63%. When nothing was saved, the line holds the size alone.
    void metaLine_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("compressed");
        QTest::addColumn<QString>("meta");
        QTest::newRow("62.5 rounds up") << 1000LL << 375LL << u"1000 B · 63% smaller zipped"_s;
        QTest::newRow("stored") << 1000LL << 1000LL << u"1000 B"_s;
        QTest::newRow("grew") << 10LL << 22LL << u"10 B"_s;
        // Deflating nothing still takes 2 bytes. With size 0 there is no share to work out, so the
        // row also guards the division.
        QTest::newRow("empty") << 0LL << 2LL << u"0 B"_s;
        QTest::newRow("nothing left") << 4096LL << 0LL << u"4.0 KB · 100% smaller zipped"_s;
        QTest::newRow("just under half")
            << 1000LL << 505LL << u"1000 B · 50% smaller zipped"_s; // 49.5 rounds away
    }
    // Only the path and the two sizes are set, so the whole line can be compared. For an entry
    // from an archive the line goes on after a further dot, which is why metaOnRows compares just
    // its start.
    void metaLine() {
        QFETCH(qint64, size);
        QFETCH(qint64, compressed);
        QFETCH(QString, meta);
        ZipEntry e;
        e.path = u"f.txt"_s;
        e.size = size;
        e.compressedSize = compressed;
        QCOMPARE(zip_browser::meta(e), meta);
    }

    // The sizes in the archive's directory reach the rows as they are.
    void metaOnRows() {
        Browser b(m_api, item(u"sizes.zip"_s));
        QVERIFY(b.loaded());
        QVERIFY(b.meta(u"shrunk.txt"_s).startsWith(u"1000 B · 63% smaller zipped · "_s));
        QVERIFY(!b.meta(u"stored.txt"_s).contains(u"smaller"_s));
    }

    // The notice, a cancelled first dialog, a refusal, then the right password; the stored
    // password opens the next entry without asking.
    void password_data() {
        QTest::addColumn<QString>("archive");
        QTest::newRow("AES") << u"aes.zip"_s;
        QTest::newRow("ZipCrypto") << u"zipcrypto.zip"_s;
    }
    void password() {
        QFETCH(QString, archive);
        Browser b(m_api, item(archive));
        QVERIFY(b.loaded());
        // value_or makes a missing notice an empty string, so the comparison fails with a readable
        // difference instead of reading an empty optional.
        QCOMPARE(
            b.screen->model()->notice().value_or(QString()),
            u"Password protected. You can see the file names; opening a file asks for the password."_s);

        QVERIFY(b.click(u"notes.txt"_s));
        auto d = waitForPasswordDialog(b.window.get());
        QVERIFY(d);
        QCOMPARE(d->title, u"Password needed"_s);
        QCOMPARE(d->message, archive + u" is password protected."_s);
        QCOMPARE(d->field->echoMode(), QLineEdit::Password);
        QCOMPARE(d->field->placeholderText(), u"ZIP password"_s);
        QAction* eye = d->field->findChild<QAction*>(u"passwordEye"_s);
        QVERIFY(eye);
        // This text is thrown away by Cancel below: password() has to be unset afterwards, and the
        // next click has to ask again.
        d->field->setText(u"peek"_s);
        eye->trigger();
        QCOMPARE(d->field->echoMode(), QLineEdit::Normal);
        eye->trigger();
        QCOMPARE(d->field->echoMode(), QLineEdit::Password);
        d->cancel->click();
        QVERIFY(waitUntil([&] { return !liveOverlay(b.window.get()); }));
        QVERIFY(!b.screen->password());
        QCOMPARE(b.nav->top(), b.screen);
        QVERIFY(b.screen->model()->notice()->contains(u"asks for the password"_s));
        // Giving up is the user's own choice and not an error, so no message may appear.
        QCOMPARE(util::currentToast(), QString());

        QVERIFY(b.click(u"notes.txt"_s));
        d = waitForPasswordDialog(b.window.get());
        QVERIFY(d);
        QCOMPARE(d->title, u"Password needed"_s);
        d->field->setText(u"not it"_s);
        // The first dialog may still be live just after this click. The wait that follows
        // therefore looks for the new title, since any password field would also match the old
        // dialog.
        d->open->click();
        // A refusal asks again, with an empty field.
        QVERIFY(waitUntil([&] {
            QWidget* s = liveOverlay(b.window.get());
            auto* t = s ? s->findChild<QLabel*>(u"dialogTitle"_s) : nullptr;
            return t && t->text() == u"Wrong password"_s;
        }));
        // Fetched anew, because the parts in d belong to the dialog that was refused.
        d = waitForPasswordDialog(b.window.get());
        QCOMPARE(d->message, u"That password didn't work. Try again."_s);
        QCOMPARE(d->field->text(), QString());
        d->field->setText(u"secret"_s);
        // Return in the field has to do the same as the Open button, which the refused attempt
        // used.
        QTest::keyClick(d->field, Qt::Key_Return);
        auto* preview = b.waitForTop<ZipPreview>();
        QVERIFY(preview);
        QCOMPARE(preview->findChild<QPlainTextEdit*>(u"textContent"_s)->toPlainText(),
                 u"the secret notes"_s);
        QCOMPARE(b.screen->password(), std::optional<QString>(u"secret"_s));
        QCOMPARE(b.screen->model()->notice(),
                 std::optional<QString>(u"Password protected. Unlocked for now."_s));

        b.nav->pop();
        QVERIFY(b.click(u"inner"_s));
        QVERIFY(!b.screen->model()->notice()); // only at the root
        QVERIFY(b.click(u"c.txt"_s));
        preview = b.waitForTop<ZipPreview>();
        QVERIFY(preview);
        // The path counts from the archive's root, not from the folder on screen.
        QCOMPARE(preview->entry().path, u"inner/c.txt"_s);
        // The preview is up and no dialog is open, so the stored password was used without asking.
        QVERIFY(!liveOverlay(b.window.get()));
    }

    void previews() {
        Browser b(m_api, item(u"tree.zip"_s));
        QVERIFY(b.loaded());
        QVERIFY(b.click(u"docs"_s));
        QVERIFY(b.click(u"img"_s));
        QVERIFY(b.click(u"b.png"_s));
        auto* image = b.waitForTop<ZipPreview>();
        QVERIFY(image);
        QVERIFY(image->zoomArea());
        QCOMPARE(image->zoomArea()->image().size(), QSize(64, 48));
        QCOMPARE(image->zoomArea()->maxZoom(), 8.0);
        QCOMPARE(image->bar()->title(), u"b.png"_s);
        // The subtitle gives the entry's unpacked size, worked out here by encoding the same
        // picture once more.
        QCOMPARE(image->bar()->subtitle(),
                 util::formatBytes(png({64, 48}).size()) + u" · in ZIP"_s);
        b.backKey();
        QVERIFY(waitUntil([&] { return b.nav->top() == b.screen; }));
        QCOMPARE(b.screen->prefix(), u"docs/img/"_s); // the preview's back leaves the folder be

        // Two steps up, from docs/img/ through docs/ to the root, where big.txt lies.
        b.screen->findChild<QAbstractButton*>(u"backButton"_s)->click();
        b.screen->findChild<QAbstractButton*>(u"backButton"_s)->click();
        QVERIFY(b.click(u"big.txt"_s));
        auto* text = b.waitForTop<ZipPreview>();
        QVERIFY(text);
        QCOMPARE(text->note(),
                 u"Showing the first 1 MB of "_s + util::formatBytes(2 * 1024 * 1024) + u"."_s);
        // Exactly half of the 2 MiB file: the text is cut at 1,048,576 characters, and the note
        // names the full size.
        QCOMPARE(text->findChild<QPlainTextEdit*>(u"textContent"_s)->toPlainText().size(),
                 1024 * 1024);
        b.nav->pop();
        QVERIFY(b.click(u"empty.txt"_s));
        text = b.waitForTop<ZipPreview>();
        QVERIFY(text);
        // An empty file shows this placeholder instead of a blank page, and no note, since nothing
        // was left out.
        QCOMPARE(text->findChild<QPlainTextEdit*>(u"textContent"_s)->toPlainText(),
                 u"(empty file)"_s);
        QVERIFY(text->note().isEmpty());
        b.nav->pop();
    }

    // Entries that are not extracted get the information sheet with the reason.
    void informationSheet_data() {
        // Each row meets a different reason: the file type for clip.mp4, the method for bz.txt and
        // the declared size for huge.txt. The last two have a text name, so their type alone would
        // not stop them.
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("message");
        QTest::newRow("video") << u"tree.zip"_s << u"clip.mp4"_s
                               << u"This file type can't be previewed inside a ZIP."_s;
        QTest::newRow("other method") << u"odd.zip"_s << u"bz.txt"_s
                                      << u"This file uses a compression type the app can't open."_s;
        QTest::newRow("over 256 MiB") << u"odd.zip"_s << u"huge.txt"_s
                                      << u"This file is too big to preview inside the ZIP."_s;
    }
    void informationSheet() {
        QFETCH(QString, archive);
        QFETCH(QString, entry);
        QFETCH(QString, message);
        Browser b(m_api, item(archive));
        QVERIFY(b.loaded());
        // Opening the archive already fetched from /dl/, so the log is emptied once it has loaded.
        // Any request found at the end then comes from the click.
        m_service.clearRequests();
        QVERIFY(b.click(entry));
        QCOMPARE(b.infoMessage(), message);
        QCOMPARE(b.nav->top(), b.screen);
        QVERIFY(m_service.requests(u"/dl/"_s).isEmpty()); // nothing was fetched
    }

    // Saving takes the download folder's next free name, from a preview (bytes at hand) and
    // from the information sheet (streamed from the archive).
    void save() {
        // Takes the plain name beforehand, so the first save has to become "a (1).txt" and the
        // second "a (2).txt", with this file left untouched.
        zipfx::writeFile(QDir(m_downloads.path()).filePath(u"a.txt"_s), "already here");
        Browser b(m_api, item(u"tree.zip"_s));
        QVERIFY(b.loaded());
        QVERIFY(b.click(u"docs"_s));
        QVERIFY(b.click(u"a.txt"_s));
        auto* preview = b.waitForTop<ZipPreview>();
        QVERIFY(preview);
        auto* save = preview->findChild<QAbstractButton*>(u"saveButton"_s);
        save->click();
        // Compared without a wait, because the preview already holds the bytes. The save from the
        // sheet further down streams from the service and has to be waited for.
        QCOMPARE(util::currentToast(), u"Saved a (1).txt"_s);
        QCOMPARE(util::currentToastAction(), u"Show in folder"_s);
        save->click();
        QCOMPARE(util::currentToast(), u"Saved a (2).txt"_s);
        const QDir dir(m_downloads.path());
        QCOMPARE(zipfx::readFile(dir.filePath(u"a.txt"_s)), QByteArray("already here"));
        QCOMPARE(zipfx::readFile(dir.filePath(u"a (1).txt"_s)), QByteArray("alpha text"));
        QCOMPARE(zipfx::readFile(dir.filePath(u"a (2).txt"_s)), QByteArray("alpha text"));

        b.nav->pop();
        b.screen->findChild<QAbstractButton*>(u"backButton"_s)->click();
        QVERIFY(b.click(u"clip.mp4"_s));
        QVERIFY(!b.infoMessage().isEmpty());
        QWidget* sheet = liveOverlay(b.window.get(), u"menuSheet"_s);
        auto* row = sheet->findChild<ui::MenuRow*>();
        QVERIFY(row);
        QCOMPARE(row->label(), u"Save to Downloads"_s);
        row->click();
        QVERIFY(waitUntil([&] { return util::currentToast() == u"Saved clip.mp4"_s; }));
        QCOMPARE(zipfx::readFile(dir.filePath(u"clip.mp4"_s)), m_clip);
        // A finished download must leave no partial file beside the result.
        QVERIFY(!QFileInfo::exists(dir.filePath(u"clip.mp4.part"_s)));
    }

    // Cancel on the busy card gives up at once and leaves the list as it was.
    void cancelledRead() {
        Browser b(m_api, item(u"tree.zip"_s));
        QVERIFY(b.loaded());
        // Set only after the archive has loaded, so just the entry's read is held up. 30 seconds
        // keep the busy card open through all the steps below.
        m_service.fault({{u"path"_s, u"/dl/"_s}, {u"action"_s, u"delay"_s}, {u"delayMs"_s, 30000}});
        QVERIFY(b.click(u"empty.txt"_s));
        QWidget* busy = nullptr;
        QVERIFY(waitUntil([&] { return (busy = liveOverlay(b.window.get(), u"busyDialog"_s)); }));
        // Neither Escape nor a click beside the card closes it.
        QTest::keyClick(busy, Qt::Key_Escape);
        // The point lies in the overlay's top-left corner, well away from the card.
        QTest::mouseClick(busy, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(liveOverlay(b.window.get(), u"busyDialog"_s), busy);
        busy->findChild<QPushButton*>(u"busyCancel"_s)->click();
        QVERIFY(waitUntil([&] { return !liveOverlay(b.window.get()); }));
        // Leaves time for a late result of the cancelled read; a preview or a toast arriving after
        // all would fail the checks below.
        QTest::qWait(100);
        QCOMPARE(b.nav->top(), b.screen);
        QCOMPARE(util::currentToast(), QString());
        QVERIFY(b.showsList());
    }

    // Failures at two levels: an unreadable archive replaces the list with an error page, while
    // one damaged entry gives a toast and leaves the list usable.
    void failures() {
        {
            Browser b(m_api, item(u"not-a.zip"_s));
            QVERIFY(b.loaded());
            QCOMPARE(b.screen->error(), std::optional<QString>(u"This isn't a valid ZIP file"_s));
            QCOMPARE(b.emptyTitle(), u"Couldn't open this ZIP"_s);
            QCOMPARE(b.emptyMessage(), u"This isn't a valid ZIP file"_s);
            // Try again reads the archive again.
            const auto before = m_service.requests(u"/dl/"_s).size();
            b.screen->body()->currentWidget()->findChild<QPushButton*>(u"retryButton"_s)->click();
            QVERIFY(b.loaded());
            // The error page looks the same before and after, so only the grown request count
            // proves that the archive was read again.
            QVERIFY(m_service.requests(u"/dl/"_s).size() > before);
            QCOMPARE(b.emptyTitle(), u"Couldn't open this ZIP"_s);
        }
        {
            Browser b(m_api, item(u"damaged-entry.zip"_s));
            QVERIFY(b.loaded());
            QVERIFY(b.click(u"d.txt"_s));
            QVERIFY(waitUntil([] { return !util::currentToast().isEmpty(); }));
            QCOMPARE(util::currentToast(), u"Damaged file inside the ZIP"_s);
            QCOMPARE(b.nav->top(), b.screen);
            QCOMPARE(b.rows(), QStringList{u"d.txt"_s});
        }
    }

    // A .zip in the files screen opens the browser.
    void opensFromTheFilesScreen() {
        // Builds its own window because the files screen has to be the bottom page here and push
        // the ZIP screen itself.
        QWidget window;
        window.resize(900, 700);
        auto* nav = new Navigator(&window);
        nav->resize(900, 700);
        auto* files = new FilesScreen(m_api, [] {});
        nav->push(files);
        window.show();
        QVERIFY(waitUntil([&] { return !files->loading(); }));
        const auto items = files->items();
        const auto it = std::find_if(items.cbegin(), items.cend(),
                                     [](const DriveItem& i) { return i.name == u"tree.zip"_s; });
        QVERIFY(it != items.cend());
        // Runs the task to its end, so the page it pushed can be read from the navigator on the
        // next line.
        runTask(files->_openFile(*it));
        auto* zip = qobject_cast<ZipScreen*>(nav->top());
        QVERIFY(zip);
        QCOMPARE(zip->item().key, u"tree.zip"_s);
        QVERIFY(waitUntil([&] { return !zip->loading(); }));
        QVERIFY(!zip->error());
    }
};

QTEST_MAIN(TestZipScreen)
#include "test_zip_screen.moc"
