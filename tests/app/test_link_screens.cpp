/*
 * Opens shared links in the app's screens while a local DevService answers, and checks what those
 * screens show, download and ask the service for. initTestCase runs first and makes one owner,
 * some files and seven links; the test functions then work from the tokens of those links. They
 * share the service, its clock, its request log and the download list, and cleanup empties the log
 * and the recorded launches between them. Answers come in through the event loop, so a check on
 * loaded content first waits for that content.
 */
#include "devservice.h"
#include "drive_item.h"
#include "links/links.h"
#include "nav/page.h"
#include "nav_window.h"
#include "screens/files/file_list_view.h"
#include "screens/links/link_file_screen.h"
#include "screens/links/link_folder_screen.h"
#include "screens/viewer/viewer_screen.h"
#include "screens/zip/zip_screen.h"
#include "service/api.h"
#include "net/config.h"
#include "shell/startup_steps.h"
#include "test_util.h"
#include "transfers/downloads.h"
#include "ui/theme.h"
#include "widgets/ui.h"

#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Finds a button by object name and passes over hidden ones, so a panel that is not showing cannot
// supply the match. isVisibleTo judges visibility relative to `root`, whatever the state of the
// window above it. The callers click the result without a null check, so wait for the state that
// shows the button before calling this.
QPushButton* button(QWidget* root, const QString& name) {
    for (auto* b : root->findChildren<QPushButton*>(name))
        if (b->isVisibleTo(root)) return b;
    return nullptr;
}

} // namespace

// The public link screens against the real service, as someone without an account opens
// them: a file link, a folder link behind a password, refused links, and the routing of
// each link form to its screen.
class TestLinkScreens : public QObject {
    Q_OBJECT
    DevService svc;
    // Holds the app data and the downloads of the run; QTemporaryDir deletes the folder when the
    // test object goes away.
    QTemporaryDir dir;
    QString pdf, photo, zip, trip, days, expired, disabled; // link tokens
    // Addresses the screens handed to the launcher set in initTestCase, in order of arrival.
    QList<QUrl> launched;

    // Takes what follows the last slash of the link's address: an address ending in "/s/abc" gives
    // "abc". The tests need the bare token because the screens are constructed from it.
    QString token(const ShareLink& link) { return link.url.mid(link.url.lastIndexOf(u'/') + 1); }

private slots:
    void initTestCase() {
        // Set before the app code below runs, so that a data folder looked up through the XDG
        // variable falls inside the temporary folder and not in the user's own.
        qputenv("XDG_DATA_HOME", dir.filePath(u"data"_s).toUtf8());
        QCoreApplication::setOrganizationName(u"Pelloria"_s);
        QCoreApplication::setApplicationName(u"Pelloria"_s);
        QVERIFY(svc.start());
        // The service has its address only once it has started, and the Api calls further down
        // need that address, so this stays between the two.
        config::setServiceOrigin(svc.origin());
        theme::install();
        Downloads::setFolder(dir.filePath(u"downloads"_s));
        // Records the address and reports success, so a click on the web page button can be
        // checked without a browser opening.
        link_screens::setLauncher([this](const QUrl& url) {
            launched << url;
            return true;
        });
        const QString o = u"olive@links.test"_s;
        svc.createAccount(o, u"pw-olive"_s, u"Olive"_s);
        const Api api(svc.signIn(o));
        svc.putFile(o, u"report.pdf"_s, "%PDF-1.4 report");
        svc.putFile(o, u"photo.jpg"_s, "not really a jpeg");
        svc.putFile(o, u"backup.zip"_s, "PK");
        // The contents of Trip decide the positions used in folderWithPassword: adding, renaming
        // or removing a file here shifts the indexes tapped there.
        svc.putFile(o, u"Trip/A.jpg"_s, "a");
        svc.putFile(o, u"Trip/b.txt"_s, "bee");
        svc.putFile(o, u"Trip/c.bin"_s, "c");
        svc.putFile(o, u"Trip/days/one/x.txt"_s, "x");
        pdf = token(runTask(api.createShareLink(itemOf(u"report.pdf"_s), 0, std::nullopt)));
        zip = token(runTask(api.createShareLink(itemOf(u"backup.zip"_s), 0, std::nullopt)));
        photo = token(runTask(api.createShareLink(itemOf(u"photo.jpg"_s), 0, std::nullopt)));
        // Trip/days/ lies inside Trip/ but gets a link and a password of its own, so each of the
        // two folders can be opened as the root of a link.
        trip = token(runTask(api.createShareLink(itemOf(u"Trip/"_s), 0, u"trip-pass"_s)));
        days = token(runTask(api.createShareLink(itemOf(u"Trip/days/"_s), 0, u"days-pass"_s)));
        // The only link made with a lifetime, 60; the others pass 0 and still open after the clock
        // has moved.
        expired = token(runTask(api.createShareLink(itemOf(u"Trip/b.txt"_s), 60, std::nullopt)));
        const ShareLink off = runTask(api.createShareLink(itemOf(u"Trip/A.jpg"_s), 0, std::nullopt));
        // The token is taken from the link as it was created; the PATCH after it names the link by
        // its id and switches it off.
        disabled = token(off);
        (void)runTask(api._call(u"PATCH"_s, u"/api/share"_s, QJsonObject{{"id", off.id}, {"enabled", false}}));
        // Moves the service's clock on by 120 seconds, past the lifetime of 60 given to the b.txt
        // link. It has to come after that link is created, since the lifetime counts from then.
        svc.admin("POST", u"/__test/clock"_s, R"({"advanceMs": 120000})");
    }
    // Qt Test calls this after each test function and after each data row. fileCard compares the
    // whole `launched` list, so an entry left from an earlier test would make it fail.
    void cleanup() {
        svc.clearRequests();
        launched.clear();
    }

    // A file the app cannot show: the card with its size, the download and the web page.
    void fileCard() {
        NavWindow w;
        auto* screen = new LinkFileScreen(pdf);
        w.nav->push(screen);
        // The title and the card depend on the service's answer, so nothing is read from the
        // screen before the item is there.
        QVERIFY(waitUntil([&] { return screen->item().has_value(); }));
        QCOMPARE(screen->title(), u"report.pdf"_s);
        auto* card = screen->findChild<ui::EmptyState*>();
        QVERIFY(card);
        QCOMPARE(card->titleText(), u"report.pdf"_s);
        // The size is the length of the uploaded text: "%PDF-1.4" has 8 characters, the space 1
        // and "report" 6, which makes 15.
        QCOMPARE(card->messageText(), u"15 B · shared with a link"_s);

        QTest::mouseClick(button(screen, u"browserButton"_s), Qt::LeftButton);
        QCOMPARE(launched, (QList<QUrl>{QUrl(svc.origin() + u"/s/"_s + pdf + u"?web=1"_s)}));

        QTest::mouseClick(button(screen, u"downloadButton"_s), Qt::LeftButton);
        std::shared_ptr<DownloadTask> task;
        // Waits for Done and not just for the task to appear, because the saved path and the full
        // contents are read right after.
        QVERIFY(waitUntil([&] {
            for (const auto& t : Downloads::list().value())
                if (t->name == "report.pdf"_L1 && t->state == DownloadState::Done) task = t;
            return task != nullptr;
        }));
        QFile saved(*task->path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("%PDF-1.4 report"));
    }

    // A file the app can show opens in the viewer in the link screen's place.
    void viewableFileOpensViewer() {
        NavWindow w;
        w.nav->push(new LinkFileScreen(photo));
        ViewerScreen* viewer = nullptr;
        QVERIFY(waitUntil([&] { return (viewer = qobject_cast<ViewerScreen*>(w.nav->top())); }));
        // The first page and the viewer make 2. Had the viewer been pushed on top of the link
        // screen, the depth would be 3 and back would return to the link screen instead of the
        // first page.
        QCOMPARE(w.nav->depth(), 2);
        QCOMPARE(viewer->items().first().name, u"photo.jpg"_s);
        QVERIFY(w.nav->back());
        QCOMPARE(w.nav->top(), w.first);

        // An archive opens in the ZIP browser the same way.
        w.nav->push(new LinkFileScreen(zip));
        QVERIFY(waitUntil([&] { return qobject_cast<ZipScreen*>(w.nav->top()) != nullptr; }));
        QCOMPARE(w.nav->depth(), 2);
    }

    // `which` is a key that refused() turns into a token, and `folder` picks the screen class and
    // the request path to count.
    void refused_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("message");
        QTest::newRow("expired file") << false << u"expired"_s << u"This link has expired"_s;
        QTest::newRow("disabled file") << false << u"disabled"_s << u"This link has been disabled"_s;
        QTest::newRow("unknown folder") << true << u"missing"_s << u"This link does not exist."_s;
    }
    // The service's text under "Couldn't open this link", and "Try again" asks once more.
    void refused() {
        QFETCH(bool, folder);
        QFETCH(QString, which);
        QFETCH(QString, message);
        // Any key other than "expired" and "disabled" becomes the literal token "missing", which
        // belongs to none of the links made in initTestCase.
        const QString tok = which == "expired"_L1 ? expired : which == "disabled"_L1 ? disabled : u"missing"_s;
        NavWindow w;
        // The cast gives both branches of the conditional the common type Page*; two unrelated
        // screen pointers would not compile.
        Page* screen = folder ? static_cast<Page*>(new LinkFolderScreen(tok)) : new LinkFileScreen(tok);
        w.nav->push(screen);
        ui::EmptyState* state = nullptr;
        QVERIFY(waitUntil([&] {
            state = screen->findChild<ui::EmptyState*>();
            return state && state->isVisibleTo(screen);
        }));
        QCOMPARE(state->titleText(), u"Couldn't open this link"_s);
        QCOMPARE(state->messageText(), message);
        // Counted just before the click, so the wait below accepts exactly one further request and
        // not the one that loaded the screen.
        const qsizetype before = svc.requests(folder ? u"/sf/"_s : u"/s/"_s).size();
        QTest::mouseClick(button(screen, u"retryButton"_s), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return svc.requests(folder ? u"/sf/"_s : u"/s/"_s).size() == before + 1; }));
        // Looks the card up again instead of using `state`, which would dangle if the retry
        // replaced the card.
        QVERIFY(waitUntil([&] {
            auto* again = screen->findChild<ui::EmptyState*>();
            return again && again->isVisibleTo(screen) && again->messageText() == message;
        }));
    }

    // The password panel, a wrong then the right password, then browsing and back.
    void folderWithPassword() {
        NavWindow w;
        auto* screen = new LinkFolderScreen(trip);
        w.nav->push(screen);
        QVERIFY(waitUntil([&] { return screen->needsPassword(); }));
        QVERIFY(!screen->wrongPassword());
        QCOMPARE(static_cast<ui::Text*>(screen->passwordMessage())->text(), u"This folder is password protected."_s);
        QLineEdit* field = screen->passwordField();
        QVERIFY(field->isVisibleTo(screen));
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(field->placeholderText(), u"Password"_s);

        // Open with an empty field sends nothing.
        const qsizetype before = svc.requests(u"/sf/"_s).size();
        QTest::mouseClick(button(screen, u"openButton"_s), Qt::LeftButton);
        // A request that is never sent gives no event to wait for, so a fixed pause leaves time
        // for an unwanted one to reach the service's log.
        QTest::qWait(200);
        QCOMPARE(svc.requests(u"/sf/"_s).size(), before);

        field->setText(u"not-it"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return screen->wrongPassword(); }));
        QVERIFY(screen->needsPassword());
        QCOMPARE(static_cast<ui::Text*>(screen->passwordMessage())->text(), u"Wrong password. Try again."_s);
        // The refused password stays in the field, where the user can correct it.
        QCOMPARE(field->text(), u"not-it"_s);

        field->setText(u"trip-pass"_s);
        QTest::mouseClick(button(screen, u"openButton"_s), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return screen->items().has_value(); }));
        QVERIFY(!screen->needsPassword());
        QCOMPARE(screen->folderName(), u"Trip"_s);
        QCOMPARE(screen->subtitle(), u"Shared with a link"_s);
        QStringList names;
        for (const DriveItem& i : *screen->items()) names << i.name;
        // The folder comes before the files. The taps below rely on this order: 0 is days, 2 is
        // b.txt and 3 is c.bin.
        QCOMPARE(names, (QStringList{u"days"_s, u"A.jpg"_s, u"b.txt"_s, u"c.bin"_s}));
        QVERIFY(screen->listView()->isVisibleTo(screen));

        // Down two folders; back goes up one at a time, then closes the screen.
        screen->_tap(screen->items()->first());
        // Both conditions matter: subPath tells which folder is open, and items must hold a value
        // before the next tap dereferences it.
        QVERIFY(waitUntil([&] { return screen->items() && screen->subPath() == u"days/"_s; }));
        screen->_tap(screen->items()->first());
        QVERIFY(waitUntil([&] { return screen->items() && screen->subPath() == u"days/one/"_s; }));
        QCOMPARE(screen->subtitle(), u"/days/one"_s);
        // back returns true here although the page stays: the screen uses it to go up one folder,
        // from days/one/ to days/.
        QVERIFY(w.nav->back());
        QVERIFY(waitUntil([&] { return screen->items() && screen->subPath() == u"days/"_s; }));
        QCOMPARE(screen->subtitle(), u"/days"_s);
        QVERIFY(w.nav->back());
        QVERIFY(waitUntil([&] { return screen->items() && screen->subPath().isEmpty(); }));
        QCOMPARE(screen->subtitle(), u"Shared with a link"_s);

        // A viewable file opens the viewer over the folder, paging through the viewable ones.
        screen->_tap(screen->items()->at(2));
        ViewerScreen* viewer = nullptr;
        QVERIFY(waitUntil([&] { return (viewer = qobject_cast<ViewerScreen*>(w.nav->top())); }));
        // Of the four entries only A.jpg and b.txt count as viewable, so b.txt, at index 2 in the
        // folder, is at index 1 in the viewer.
        QCOMPARE(viewer->items().size(), 2);
        QCOMPARE(viewer->current(), 1);
        // Its address comes through the link, with the password.
        QVERIFY(waitUntil([&] { return !svc.requests(u"/sf/"_s + trip + u"/dl/"_s).isEmpty(); }));
        QVERIFY(svc.requests(u"/sf/"_s + trip + u"/dl/"_s).first().toObject()["target"].toString().contains(
            u"password=trip-pass"_s));
        QVERIFY(w.nav->back());
        // Unlike a file link, the folder screen stays beneath the viewer, and its list is used
        // again below.
        QCOMPARE(w.nav->top(), screen);

        // Another file downloads.
        screen->_tap(screen->items()->at(3));
        QVERIFY(waitUntil([&] {
            for (const auto& t : Downloads::list().value())
                if (t->name == "c.bin"_L1 && t->state == DownloadState::Done) return true;
            return false;
        }));
        // The screen is at the link's root again, so this back has no folder left to go up to and
        // closes the screen.
        QVERIFY(w.nav->back());
        QCOMPARE(w.nav->top(), w.first);
    }

    // Too many wrong passwords shut the link for a while: the panel then says what the
    // service says, also for the right password, and opens once the wait is over.
    void lockoutShowsTheServiceMessage() {
        NavWindow w;
        // Uses the days link, which no other function opens, so the refused guesses do not count
        // against trip.
        auto* screen = new LinkFolderScreen(days);
        w.nav->push(screen);
        QVERIFY(waitUntil([&] { return screen->needsPassword(); }));
        QLineEdit* field = screen->passwordField();
        auto* message = static_cast<ui::Text*>(screen->passwordMessage());
        // Each answer is awaited before the next try: the service counts them in order.
        QSignalSpy shown(screen, &LinkFolderScreen::stateShown);
        // Types a password over the old one and returns once stateShown has fired at least twice
        // since the key press, so the first signal alone is not taken for the answer. Clearing the
        // spy first keeps signals of the previous try out of the count.
        auto enter = [&](const QString& password) {
            shown.clear();
            field->selectAll();
            QTest::keyClicks(field, password);
            QTest::keyClick(field, Qt::Key_Return);
            return waitUntil([&] { return shown.size() >= 2; });
        };
        // The five guesses, guess-0 to guess-4, are all answered as plain wrong passwords; the
        // lockout shows on the sixth try, even though that one is right.
        for (int i = 0; i < 5; ++i) QVERIFY(enter(u"guess-%1"_s.arg(i)));
        QVERIFY(waitUntil([&] { return message->text() == u"Wrong password. Try again."_s; }));
        QVERIFY(enter(u"days-pass"_s));
        const QString locked = u"Too many wrong passwords. Try again in a minute."_s;
        QVERIFY2(waitUntil([&] { return message->text() == locked; }), qPrintable(message->text()));
        QCOMPARE(message->role(), ui::Role::Danger);
        QVERIFY(!screen->items());

        // 61 seconds is just over the minute the message asks for. The field still holds days-pass
        // from the last try, so Return alone sends it again.
        svc.admin("POST", u"/__test/clock"_s, R"({"advanceMs": 61000})");
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return screen->items().has_value(); }));
        QVERIFY(!screen->needsPassword());
    }

    // Each link form reaches its screen: from the command line after the first frame, and
    // at once once the navigator exists.
    void routing() {
        NavWindow w;
        const QString host = QUrl(svc.origin()).host();
        // This link carries the web address percent-encoded, while the first argument below
        // carries it raw. Both use the host without the service's port.
        const QString fileLink = u"pelloria://open?url="_s
                                 + QString::fromLatin1(QUrl::toPercentEncoding(u"https://%1/s/%2"_s.arg(host, pdf)));
        QCOMPARE(startup_steps::initLinks({u"pelloria:?url=https://%1/sf/first"_s.arg(host), fileLink}), QString());
        // Two links were passed and the last one is kept. The depth of 2 further down confirms
        // that the first never opened a screen.
        QCOMPARE(Links::pending(), fileLink);
        startup_steps::afterFirstFrame();
        auto* file = qobject_cast<LinkFileScreen*>(w.nav->top());
        QVERIFY(file);
        QCOMPARE(file->api().id(), pdf);
        QCOMPARE(w.nav->depth(), 2);

        // A www prefix and a trailing slash are both accepted, and the slash does not end up in
        // the id. The screen is read without a wait because handle pushes it before returning.
        Links::handle(u"https://www.%1/sf/%2/"_s.arg(host, trip));
        auto* folder = qobject_cast<LinkFolderScreen*>(w.nav->top());
        QVERIFY(folder);
        QCOMPARE(folder->api().id(), trip);
        // One path segment too many after the token: the address is not taken as a link and the
        // folder screen stays on top.
        Links::handle(u"https://%1/s/%2/extra"_s.arg(host, pdf));
        QCOMPARE(w.nav->top(), folder);
        Links::_reset();
    }
};

QTEST_MAIN(TestLinkScreens)
#include "test_link_screens.moc"
