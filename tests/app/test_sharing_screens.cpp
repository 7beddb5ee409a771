/*
 * Drives the sharing screens through their own widgets and checks the result both on screen and at
 * a service process started once for the whole run. A test builds a screen on an Api with the
 * owner's or the guest's cookie, puts it in a NavWindow, waits until its data is there, acts on
 * it, then reads widgets, the toast and often the service again through a second Api. Most tests
 * begin with fresh(), which replaces the shared owner and guest with a new pair, so shares from
 * earlier tests are out of sight. Faults and recorded requests live in the service object and are
 * cleared after each test.
 */
#include "devservice.h"
#include "drive_item.h"
#include "nav/nav.h"
#include "nav_window.h"
#include "screens/files/file_list_view.h"
#include "screens/files/list_header.h"
#include "screens/sharing/elided_text.h"
#include "screens/sharing/share_screen.h"
#include "screens/sharing/shared_folder_screen.h"
#include "screens/sharing/shared_screen.h"
#include "screens/viewer/viewer_screen.h"
#include "screens/zip/zip_screen.h"
#include "net/config.h"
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
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The upload dialogs, answering at once with what the test chose.
class FakePicker : public UploadPicker {
public:
    // Local paths the next pick returns; a test fills this before it starts an upload. The folder
    // pick answers with no value, the same as no folder chosen.
    QStringList files;
    // There is nothing to await, so the task is already finished when the caller receives it and
    // no dialog has to be operated.
    QCoro::Task<QStringList> pickFiles() override { co_return files; }
    QCoro::Task<std::optional<QString>> pickFolder() override { co_return std::nullopt; }
};

// Collects the texts of the widgets of type W with this object name under root. isVisibleTo(root)
// leaves out those hidden inside root but does not ask whether root itself is on screen. Comparing
// the result with a one-element list therefore also proves that there is exactly one such widget
// showing.
template <typename W> QStringList texts(QWidget* root, const QString& name) {
    QStringList out;
    for (W* w : root->findChildren<W*>(name))
        if (w->isVisibleTo(root)) out << w->text();
    return out;
}

// Polls for up to ten seconds for an exact match with the toast showing at that moment. A toast
// left from an earlier step with the same text would match at once, so consecutive steps should
// expect different texts.
bool toastIs(const QString& text) {
    return waitUntil([&] { return util::currentToast() == text; }, 10000);
}

} // namespace

// The share screen, the Shared tab and a shared folder, driven like a user against two
// accounts of one real service.
class TestSharingScreens : public QObject {
    Q_OBJECT
    DevService svc;
    QString ownerId, owner, guest; // the owner's id; session cookies
    // Kept next to the cookie because the two are used for different things: svc.putFile names the
    // account by its address, while Api takes the session cookie.
    QString ownerEmail;
    // Number of account pairs made so far and also the suffix of the current pair's addresses.
    // Zero means that no pair exists yet, which the tests that can share one check before calling
    // fresh().
    int accounts = 0;
    // Stands in for the user's download folder, so saved files and name clashes stay inside the
    // test and vanish with it.
    QTemporaryDir downloads;

    // Raises the counter first, so the first pair is owner1 and guest1 and guestEmail() agrees
    // with it from then on. Accounts must exist before they sign in. The slashes in the file keys
    // are what give the owner the folders Plans/ and Plans/Drafts/; no folder is created
    // separately. Later tests rely on these contents, such as q1.txt being two bytes long.
    void fresh() {
        const QString o = ownerEmail = u"owner%1@screens.test"_s.arg(++accounts);
        const QString g = u"guest%1@screens.test"_s.arg(accounts);
        ownerId = svc.createAccount(o, u"pw-owner"_s, u"Olive"_s);
        svc.createAccount(g, u"pw-guest"_s, u"Gus"_s);
        owner = svc.signIn(o);
        guest = svc.signIn(g);
        svc.putFile(o, u"Plans/q1.txt"_s, "q1");
        svc.putFile(o, u"Plans/Drafts/d.txt"_s, "d");
        svc.putFile(o, u"report.pdf"_s, "pdf");
    }
    // Derived from the counter, so it names the guest of the latest fresh() and is meaningless
    // before the first one.
    QString guestEmail() const { return u"guest%1@screens.test"_s.arg(accounts); }

private slots:
    // The service has to be running before its origin can be read and handed to the configuration
    // that the screens' requests use.
    void initTestCase() {
        QVERIFY(svc.start());
        config::setServiceOrigin(svc.origin());
        theme::install();
        Downloads::setFolder(downloads.path());
    }
    // Qt Test runs this after each test function and data row, failed ones included, so a fault
    // set by a test that stopped early cannot answer requests of the next one.
    void cleanup() {
        svc.clearFaults();
        svc.clearRequests();
    }

    // --- the share screen ---

    void passwordRule_data() {
        // The two results are separate on purpose of the rule: an empty field with the switch on
        // blocks creating but shows no error yet. Six spaces are refused although six letters
        // pass, so length alone is not enough.
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("errorShown");
        QTest::addColumn<bool>("canCreate");
        QTest::newRow("switch off") << false << "" << false << true;
        QTest::newRow("on, empty") << true << "" << false << false;
        QTest::newRow("on, three characters") << true << "abc" << true << false;
        QTest::newRow("on, six spaces") << true << "      " << true << false;
        QTest::newRow("on, six characters") << true << "abcdef" << false << true;
    }
    void passwordRule() {
        QFETCH(bool, switchOn);
        QFETCH(QString, typed);
        // Nothing is created or shared in this test, so the data rows can use one pair of accounts
        // instead of signing up a new one per row.
        if (accounts == 0) fresh();
        auto* screen = new ShareScreen(Api(owner), itemOf(u"Plans/"_s));
        NavWindow w(screen, QSize(900, 760));
        QVERIFY(waitUntil([&] { return screen->links().has_value(); }));
        QCOMPARE(screen->expiresIn(), 604800); // 7 days
        QVERIFY(screen->passwordSwitch() && !screen->passwordSwitch()->isChecked());
        // The switch is clicked before typing because the field belongs to it; the row with the
        // switch off types an empty string, which sends no keys.
        if (switchOn) QTest::mouseClick(screen->passwordSwitch(), Qt::LeftButton);
        QTest::keyClicks(screen->passwordField(), typed);
        // Asks the style with the field itself as the widget, so that a style or style sheet
        // applied to this field takes part in the answer.
        QCOMPARE(screen->passwordField()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                             screen->passwordField()),
                 0x2022); // •
        QTEST(screen->passwordError()->isVisible(), "errorShown");
        QTEST(screen->createButton()->isEnabled(), "canCreate");
    }

    void fileLinkNeverExpires() {
        fresh();
        auto* screen = new ShareScreen(Api(owner), itemOf(u"report.pdf"_s));
        NavWindow w(screen, QSize(900, 760));
        QVERIFY(waitUntil([&] { return screen->links().has_value(); }));
        // A file has no password switch at all, so the getter returns null here, while for the
        // folder in passwordRule it must not.
        QVERIFY(!screen->passwordSwitch());
        screen->lifetimeChips().last()->click(); // Never
        QCOMPARE(screen->expiresIn(), 0);
        screen->createButton()->click();
        QVERIFY(toastIs(u"Link created and copied"_s));
        // The recorded request keeps its body as a string, which has to be parsed as JSON on its
        // own. Waiting for the toast comes first: before that, the last request to this path could
        // still be the one that loaded the links.
        const QJsonObject sent =
            QJsonDocument::fromJson(svc.requests(u"/api/share"_s).last().toObject()["body"].toString().toUtf8())
                .object();
        // A lifetime of 0 and a missing password are left out of the request rather than sent as 0
        // or as an empty text.
        QVERIFY(!sent.contains("expiresIn") && !sent.contains("password"));
        QCOMPARE(screen->links()->size(), 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), screen->links()->first().url);
        // links() is filled before this point; the pause lets the event loop run so that the
        // checks below read settled row widgets.
        QTest::qWait(50);
        QCOMPARE(texts<ui::Pill>(screen->linkRows(), u"linkBadge"_s), QStringList{u"0 views"_s});
        QCOMPARE(screen->linkRows()->findChild<QWidget*>(u"linkRow"_s)->layout()->contentsMargins(),
                 QMargins(14, 14, 14, 14));
        QCOMPARE(texts<ui::Text>(screen->linkRows(), u"linkExpiry"_s), QStringList{u"Never expires"_s});
        QCOMPARE(screen->expiresIn(), 0); // the choice stays

        // Deleting asks first, then removes the row.
        screen->linkRows()->findChild<ui::IconButton*>(u"deleteButton"_s)->click();
        // The assignment inside the waiting condition leaves the button in this variable once it
        // exists. The search starts at the window, not the screen, as the dialog need not be a
        // child of the screen.
        QPushButton* confirm = nullptr;
        QVERIFY(waitUntil([&] { return (confirm = w.window->findChild<QPushButton*>(u"dialogConfirm"_s)); }));
        confirm->click();
        QVERIFY(toastIs(u"Link deleted"_s));
        // First the screen's own list, then the service's: the row must not merely disappear while
        // the link lives on.
        QVERIFY(screen->links()->isEmpty());
        QVERIFY(runTask(Api(owner).allShareLinks()).isEmpty());
    }

    void linkBadges_data() {
        // Holds only the fields that differ, as a piece of JSON to be spliced into a fixed link
        // record.
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("expiryStart");
        QTest::addColumn<bool>("canCopy");
        QTest::newRow("expired") << QByteArray(R"("expiresAt":"2001-02-03T04:05:06Z","enabled":false)")
                                 << "Expired" << "Expired " << false;
        QTest::newRow("disabled with password")
            << QByteArray(R"("enabled":false,"hasPassword":true)") << "Disabled" << "Never expires" << false;
        QTest::newRow("password") << QByteArray(R"("hasPassword":true,"views":12)") << "Password"
                                  << "Never expires" << true;
        QTest::newRow("views") << QByteArray(R"("views":1,"expiresAt":"2999-01-01T00:00:00Z")") << "1 view"
                               << "Expires " << true;
    }
    // Pins which badge wins when several apply: expired before disabled, disabled before password,
    // password before the view count. The row with a password and 12 views shows "Password", and
    // the one that is both expired and disabled shows "Expired". Copying is refused for expired or
    // disabled links, while deleting stays possible in all four rows.
    void linkBadges() {
        QFETCH(QByteArray, record);
        QFETCH(QString, expiryStart);
        QFETCH(bool, canCopy);
        if (accounts == 0) fresh();
        // The fixed part ends in a comma, so record must hold at least one field and must not
        // begin with a comma of its own.
        const QByteArray body = R"({"data":[{"id":"l1","token":"tok","targetType":"folder","folderPath":"Plans/",)" +
                                record + "}]}";
        // Here the fault is a made-up success: status 200 with this body. It must be in place
        // before the screen is built, so that the screen's first load receives it. Restricting it
        // to GET leaves other calls to the path alone.
        svc.fault({{"path", "/api/share"}, {"method", "GET"}, {"action", "status"}, {"status", 200},
                   {"body", QString::fromUtf8(body)}, {"contentType", "application/json"}});
        auto* screen = new ShareScreen(Api(owner), itemOf(u"Plans/"_s));
        NavWindow w(screen, QSize(900, 760));
        QVERIFY(waitUntil([&] { return screen->links().has_value(); }));
        QTest::qWait(50);
        // value(0) gives an empty string when no badge is found, so a missing row fails the
        // comparison instead of reading past the list.
        QTEST(texts<ui::Pill>(screen->linkRows(), u"linkBadge"_s).value(0), "badge");
        // Compares the beginning alone, since the wording of the date after it is not what this
        // test settles.
        QVERIFY(texts<ui::Text>(screen->linkRows(), u"linkExpiry"_s).value(0).startsWith(expiryStart));
        QCOMPARE(screen->linkRows()->findChild<ui::IconButton*>(u"copyButton"_s)->isEnabled(), canCopy);
        QVERIFY(screen->linkRows()->findChild<ui::IconButton*>(u"deleteButton"_s)->isEnabled());
    }

    void findsAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("pasted names") << "Ann Lee <Ann@X.io>, Bob <bob@y.org>" << QStringList{"ann@x.io", "bob@y.org"};
        QTest::newRow("repeat in capitals and a semicolon")
            << "ann@x.io;ANN@X.IO; cy@z.de" << QStringList{"ann@x.io", "cy@z.de"};
        QTest::newRow("no dot in domain") << "ann@localhost" << QStringList{};
        QTest::newRow("one-letter ending") << "ann@x.i" << QStringList{};
    }
    // The search is a static function of the text, so neither accounts nor a window are needed.
    void findsAddresses() {
        QFETCH(QString, text);
        QTEST(ShareScreen::findEmails(text), "found");
    }

    void invitesAndChangesRoles() {
        fresh();
        auto* screen = new ShareScreen(Api(owner), itemOf(u"Plans/"_s));
        NavWindow w(screen, QSize(900, 760));
        QVERIFY(waitUntil([&] { return screen->people().has_value(); }));
        QVERIFY(!screen->inviteButton()->isEnabled());
        // The guest's address goes in as upper case inside a "name <address>" form, and the second
        // address has no account. The chips must show both cleaned up straight away, without
        // waiting.
        screen->emailField()->setPlainText(u"Gus <%1>, nobody@nowhere.test"_s.arg(guestEmail().toUpper()));
        QCOMPARE(screen->emailChips(), (QStringList{guestEmail(), u"nobody@nowhere.test"_s}));
        QVERIFY(screen->inviteButton()->isEnabled());
        screen->inviteButton()->click();
        QVERIFY(toastIs(u"2 people invited"_s));
        QVERIFY(screen->emailField()->toPlainText().isEmpty());
        QCOMPARE(screen->people()->size(), 2);
        QTest::qWait(50);
        QCOMPARE(texts<ui::Text>(screen->peopleRows(), u"personKind"_s),
                 (QStringList{u"Member"_s, u"Invited"_s}));

        // A refused role change springs back.
        const Collaborator gus = screen->people()->first();
        // Limited to PATCH, so the role change alone is refused and reading the list of people
        // still works.
        svc.fault({{"path", "/api/collaborations/"}, {"method", "PATCH"}, {"action", "status"},
                   {"status", 500}, {"body", R"({"error":"nope"})"}, {"contentType", "application/json"}});
        // Segment 1 is editor and segment 0 viewer; the guest was invited as a viewer, so choosing
        // 1 is a real change.
        auto* toggle = screen->peopleRows()->findChild<ui::Segmented*>(u"personRole"_s);
        toggle->choose(1);
        // Read without letting the event loop run, so this sees the role set before the service
        // has answered. After the refusal it must be back to viewer, and the guest's own view at
        // the service must never have moved.
        QCOMPARE(screen->people()->first().role, u"editor"_s); // at once
        QVERIFY(toastIs(u"Couldn't change the role"_s));
        QCOMPARE(screen->people()->first().role, u"viewer"_s);
        QCOMPARE(runTask(Api(guest).sharedWithMe()).first().role, u"viewer"_s);
        svc.clearFaults();
        // Looked up again instead of reusing toggle, because the rows may have been rebuilt when
        // the role sprang back.
        screen->peopleRows()->findChild<ui::Segmented*>(u"personRole"_s)->choose(1);
        // Polls the service as the guest, since this step waits for the stored role and not just
        // for the one shown by the owner's screen.
        QVERIFY(waitUntil([&] { return runTask(Api(guest).sharedWithMe()).first().role == u"editor"_s; }));

        // Removing asks nothing.
        screen->peopleRows()->findChild<ui::IconButton*>(u"removeButton"_s)->click();
        // gus is a copy taken before the removal, so its address can still be read after the row
        // and its entry are gone.
        QVERIFY(toastIs(u"Removed "_s + gus.granteeEmail));
        QCOMPARE(screen->people()->size(), 1);

        // A file: one message whatever the number.
        auto* fileScreen = new ShareScreen(Api(owner), itemOf(u"report.pdf"_s));
        w.nav->push(fileScreen);
        QVERIFY(waitUntil([&] { return fileScreen->people().has_value(); }));
        fileScreen->emailField()->setPlainText(guestEmail());
        fileScreen->inviteButton()->click();
        QVERIFY(toastIs(u"Access granted"_s));
    }

    void loadFailureOffersRetry() {
        fresh();
        // Set before the screen exists so that its first load fails; the "error" text of the body
        // is what error() must hand on.
        svc.fault({{"path", "/api/collaborations"}, {"action", "status"}, {"status", 500},
                   {"body", R"({"error":"Service down"})"}, {"contentType", "application/json"}});
        auto* screen = new ShareScreen(Api(owner), itemOf(u"Plans/"_s));
        NavWindow w(screen, QSize(900, 760));
        QVERIFY(waitUntil([&] { return screen->error().has_value(); }));
        QCOMPARE(*screen->error(), u"Service down"_s);
        auto* state = screen->findChild<ui::EmptyState*>();
        QCOMPARE(state->titleText(), u"Couldn't load sharing"_s);
        // A retry has to do both: drop the old error and bring the links. Checking one alone would
        // accept a screen that merely hid the message.
        screen->findChild<QPushButton*>(u"retryButton"_s)->click();
        QVERIFY(waitUntil([&] { return !screen->error() && screen->links(); }));
    }

    // --- the Shared tab ---

    void sharedTabSegments() {
        fresh();
        // Built inactive, the tab loads nothing until setActive(true), which loads() counts. Tests
        // that pass true instead get their data without that call.
        auto* tab = new SharedScreen(Api(guest), false);
        NavWindow w(tab, QSize(900, 760));
        QCOMPARE(tab->loads(), 0);
        tab->setActive(true);
        QVERIFY(waitUntil([&] { return tab->loaded(); }));
        auto* empty = tab->findChild<ui::EmptyState*>();
        QVERIFY(empty);
        QCOMPARE(empty->titleText(), u"Nothing shared with you yet"_s);
        // Segment 0 lists what others shared with this account and segment 1 its own links. Both
        // come from one load, so choosing a segment just shows the other part.
        tab->segments()->choose(1);
        QTest::qWait(20);
        QCOMPARE(tab->findChild<ui::EmptyState*>()->titleText(), u"No links yet"_s);
        QCOMPARE(tab->loads(), 1); // switching segments never loads

        // These changes are made behind the tab's back, through the service, so they can appear
        // only after another load.
        runTask(Api(owner).invite(itemOf(u"Plans/"_s), {guestEmail()}, u"editor"_s));
        svc.putFile(guestEmail(), u"mine.txt"_s, "m");
        const ShareLink link = runTask(Api(guest).createShareLink(itemOf(u"mine.txt"_s), 0, {}));
        tab->setActive(false);
        tab->setActive(true); // back on the tab: loaded again
        // links() is tested before it is dereferenced, as it can be empty while a load is running;
        // the count of 2 rules out a match on the first load's data.
        QVERIFY(waitUntil([&] { return tab->loads() == 2 && tab->links() && tab->links()->size() == 1; }));
        QTest::qWait(20);
        QCOMPARE(texts<share_widgets::ElidedText>(tab->rows(), u"rowStatus"_s),
                 QStringList{u"0 views · never expires"_s});
        tab->segments()->choose(0);
        QTest::qWait(20);
        QCOMPARE(texts<share_widgets::ElidedText>(tab->rows(), u"rowName"_s), QStringList{u"Plans"_s});
        QCOMPARE(texts<share_widgets::ElidedText>(tab->rows(), u"rowStatus"_s), QStringList{u"From Olive"_s});
        QCOMPARE(texts<ui::Pill>(tab->rows(), u"roleBadge"_s), QStringList{u"Can edit"_s});

        // My links: deleting asks, then the row goes.
        tab->segments()->choose(1);
        QTest::qWait(20);
        tab->rows()->findChild<ui::IconButton*>(u"deleteButton"_s)->click();
        QPushButton* confirm = nullptr;
        QVERIFY(waitUntil([&] { return (confirm = w.window->findChild<QPushButton*>(u"dialogConfirm"_s)); }));
        confirm->click();
        QVERIFY(toastIs(u"Link deleted"_s));
        QVERIFY(tab->links()->isEmpty());
        QVERIFY(runTask(Api(guest).allShareLinks()).isEmpty());
        Q_UNUSED(link);
    }

    void statusLines_data() {
        // Parts are joined in a fixed order, views, password, expiry, but an expired or disabled
        // link shows that one word instead. Expired beats disabled. The first row has no "enabled"
        // field and still gets the full line, so a missing field counts as enabled.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("line");
        QTest::newRow("one view, password, never") << QByteArray(R"({"views":1,"hasPassword":true})")
                                                   << "1 view · password · never expires";
        QTest::newRow("expired and disabled")
            << QByteArray(R"({"enabled":false,"expiresAt":"2001-01-01T00:00:00Z"})") << "Expired";
        QTest::newRow("disabled") << QByteArray(R"({"enabled":false,"views":4})") << "Disabled";
    }
    void statusLines() {
        QFETCH(QByteArray, json);
        QTEST(SharedScreen::statusLine(ShareLink::fromJson(QJsonDocument::fromJson(json).object())), "line");
    }

    // A file shared on its own opens with its real size, which the share record lacks: the
    // viewer shows it, and the ZIP browser needs it to read the archive at all.
    void sharedFilesOpenWithTheirSize() {
        fresh();
        // Eleven bytes, the size the viewer must report further down.
        svc.putFile(ownerEmail, u"notes.txt"_s, "hello notes");
        // The smallest archive there is: an end record and nothing else.
        svc.putFile(ownerEmail, u"Box/empty.zip"_s, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        runTask(Api(owner).invite(itemOf(u"notes.txt"_s), {guestEmail()}, u"viewer"_s));
        runTask(Api(owner).invite(itemOf(u"Box/empty.zip"_s), {guestEmail()}, u"viewer"_s));
        auto* tab = new SharedScreen(Api(guest), true);
        NavWindow w(tab, QSize(900, 760));
        QVERIFY(waitUntil([&] { return tab->loaded() && tab->shared()->size() == 2; }));
        QTest::qWait(20);
        // Finds a row by the name shown in it, so the test does not depend on the order of the two
        // shares; null if there is none. It is called again for each click because rows may be
        // rebuilt after coming back.
        auto row = [&](const QString& name) -> QWidget* {
            for (QWidget* r : tab->rows()->findChildren<QWidget*>(u"sharedRow"_s))
                for (auto* t : r->findChildren<share_widgets::ElidedText*>(u"rowName"_s))
                    if (t->text() == name) return r;
            return nullptr;
        };
        QVERIFY(row(u"notes.txt"_s));
        QTest::mouseClick(row(u"notes.txt"_s), Qt::LeftButton);
        ViewerScreen* viewer = nullptr;
        QVERIFY(waitUntil([&] { return (viewer = qobject_cast<ViewerScreen*>(w.nav->top())); }));
        // A file shared on its own is the viewer's whole list; its neighbours in the owner's
        // folder must not come along.
        QCOMPARE(viewer->items().size(), 1);
        QCOMPARE(viewer->items().first().size, 11);
        QVERIFY(w.nav->back());

        QTest::mouseClick(row(u"empty.zip"_s), Qt::LeftButton);
        ZipScreen* zip = nullptr;
        QVERIFY(waitUntil([&] { return (zip = qobject_cast<ZipScreen*>(w.nav->top())); }));
        // Four signature bytes and 18 zero bytes make 22, the length of a ZIP end record without a
        // comment. A zero entry count makes it a valid, empty archive.
        QCOMPARE(zip->item().size, 22);
        // There is no event to wait for when nothing goes wrong, so reading the archive gets a
        // fixed time to fail before the error is checked.
        QTest::qWait(300);
        QVERIFY2(!zip->error(), qPrintable(zip->error().value_or(QString())));
    }

    // Inside a shared folder a file opens in the app, from a tap and from its sheet's
    // "Open"; "Download" keeps a lasting message from start to the name it was saved as; a
    // folder row has no menu button, and the floating "Add" never covers the last row's.
    void sharedFolderOpensAndDownloadsFiles() {
        fresh();
        // The number is padded to two digits, giving f00.bin to f13.bin. With q1.txt and Drafts
        // the folder shows 16 rows.
        for (int i = 0; i < 14; ++i) svc.putFile(ownerEmail, u"Plans/f%1.bin"_s.arg(i, 2, 10, QChar(u'0')), "b");
        runTask(Api(owner).invite(itemOf(u"Plans/"_s), {guestEmail()}, u"editor"_s));
        auto* tab = new SharedScreen(Api(guest), true);
        NavWindow w(tab, QSize(900, 760));
        QVERIFY(waitUntil([&] { return tab->loaded() && !tab->shared()->isEmpty(); }));
        QTest::qWait(20);
        QTest::mouseClick(tab->rows()->findChild<QWidget*>(u"sharedRow"_s), Qt::LeftButton);
        SharedFolderScreen* folder = nullptr;
        QVERIFY(waitUntil([&] { return (folder = qobject_cast<SharedFolderScreen*>(w.nav->top())); }));
        QVERIFY(waitUntil([&] { return folder->items().has_value(); }));
        FileListView* list = folder->listView();
        QVERIFY(waitUntil([&] { return list->isVisible(); }));
        // Uses the position in items() as the model's row, so the view must show items() in that
        // same order. An unknown name gives an invalid index.
        auto rowOf = [&](const QString& name) {
            for (int i = 0; i < folder->items()->size(); ++i)
                if (folder->items()->at(i).name == name) return list->model()->index(i, 0);
            return QModelIndex();
        };
        // Scrolls first, because visualRect is in viewport coordinates and a row outside the
        // viewport cannot be hit. The click goes to the viewport, the widget in which an item view
        // receives its mouse events.
        auto click = [&](const QModelIndex& at, bool onMore) {
            list->scrollTo(at);
            const QRect r = list->visualRect(at);
            const QPoint p = onMore ? FileRowDelegate::moreButtonRect(r).center() : r.center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
        };
        // Waits for the sheet to appear and then returns its labels; if it never does, the list is
        // empty and the caller's comparison fails.
        auto sheetRows = [&] {
            QStringList out;
            waitUntil([&] { return !w.window->findChildren<ui::MenuRow*>(u"itemAction"_s).isEmpty(); });
            for (ui::MenuRow* r : w.window->findChildren<ui::MenuRow*>(u"itemAction"_s)) out << r->label();
            return out;
        };
        // Does not wait and does nothing if the label is missing, so sheetRows() has to have seen
        // the sheet beforehand.
        auto choose = [&](const QString& label) {
            for (ui::MenuRow* r : w.window->findChildren<ui::MenuRow*>(u"itemAction"_s))
                if (r->label() == label) QTest::mouseClick(r, Qt::LeftButton);
        };

        // A tap on a text file opens the viewer on it.
        click(rowOf(u"q1.txt"_s), false);
        ViewerScreen* viewer = nullptr;
        QVERIFY(waitUntil([&] { return (viewer = qobject_cast<ViewerScreen*>(w.nav->top())); }));
        QCOMPARE(viewer->items().at(viewer->current()).key, u"Plans/q1.txt"_s);
        QCOMPARE(viewer->items().at(viewer->current()).size, 2);
        QVERIFY(w.nav->back());

        // Its sheet: Open, then Download.
        click(rowOf(u"q1.txt"_s), true);
        QCOMPARE(sheetRows(), (QStringList{u"Open"_s, u"Download"_s}));
        choose(u"Open"_s);
        QVERIFY(waitUntil([&] { return qobject_cast<ViewerScreen*>(w.nav->top()) != nullptr; }));
        QVERIFY(w.nav->back());
        // The old sheet must be gone before the next one opens, or sheetRows() would find the old
        // rows and return too early.
        QVERIFY(waitUntil([&] { return w.window->findChildren<ui::MenuRow*>(u"itemAction"_s).isEmpty(); }));

        // A file of that name is already there: the download takes a free one and says so.
        QFile taken(downloads.filePath(u"q1.txt"_s));
        // An empty file is enough to occupy the name. The download must then keep it and save as
        // "q1 (1).txt", with the number placed before the extension.
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        click(rowOf(u"q1.txt"_s), true);
        QVERIFY(waitUntil([&] { return sheetRows().contains(u"Download"_s); }));
        choose(u"Download"_s);
        // Text and action are checked together, in two stages: "Downloading" with "View" first,
        // then "Saved" with "Show in folder". The final message carries the name on disk, not the
        // name in the shared folder.
        QVERIFY(waitUntil([&] {
            return util::currentToast() == u"Downloading q1.txt"_s && util::currentToastAction() == u"View"_s;
        }));
        QVERIFY(waitUntil([&] {
            return util::currentToast() == u"Saved q1 (1).txt"_s && util::currentToastAction() == u"Show in folder"_s;
        }));
        QCOMPARE(Downloads::list().value().first()->name, u"q1 (1).txt"_s);
        QVERIFY(waitUntil([&] { return w.window->findChildren<ui::MenuRow*>(u"itemAction"_s).isEmpty(); }));

        // A file the app cannot show: a tap offers its sheet, with Download alone.
        click(rowOf(u"f00.bin"_s), false);
        QCOMPARE(sheetRows(), QStringList{u"Download"_s});
        // Sent to whichever widget has the focus, as a real key press would be, so closing also
        // depends on the sheet having taken the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return w.window->findChildren<ui::MenuRow*>(u"itemAction"_s).isEmpty(); }));

        // The last row's menu button stays clear of the floating Add button.
        const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
        list->scrollTo(last);
        QTest::qWait(20);
        const QRect more = FileRowDelegate::moreButtonRect(list->visualRect(last));
        // The button's rectangle is relative to the list's viewport and is moved into the folder
        // screen's coordinates before it is compared with the Add button's.
        const QRect moreInScreen(list->viewport()->mapTo(folder, more.topLeft()), more.size());
        // Without this the next check would pass trivially for a menu button scrolled out of
        // sight.
        QVERIFY(list->viewport()->rect().contains(more));
        QVERIFY2(!moreInScreen.intersects(folder->addButton()->geometry()), "the Add button covers the menu");

        // A folder's row ends in nothing: a click there opens it.
        click(rowOf(u"Drafts"_s), true);
        QVERIFY(waitUntil([&] { return folder->items() && folder->path() == u"Plans/Drafts/"_s; }));
        QVERIFY(w.window->findChildren<ui::MenuRow*>(u"itemAction"_s).isEmpty());
    }

    // --- a shared folder ---

    // A shared folder sorts from its header's real labels, folders first, and the next shared
    // folder opened comes in the order chosen.
    void sharedFolderSortsFromItsHeader() {
        fresh();
        // The chosen order is stored in the settings and outlives a screen, so it is removed
        // before the test for a known start and again at the end for whatever runs later.
        QSettings().remove(u"sort.shared"_s);
        svc.putFile(ownerEmail, u"Budget/small.txt"_s, "s");
        // The sizes are 1, 500 and 50 bytes, chosen so that order by size can be told from order
        // by name in one direction.
        svc.putFile(ownerEmail, u"Budget/large.txt"_s, QByteArray(500, 'l'));
        svc.putFile(ownerEmail, u"Budget/medium.txt"_s, QByteArray(50, 'm'));
        svc.putFile(ownerEmail, u"Budget/zz/inner.txt"_s, "i");
        runTask(Api(owner).invite(itemOf(u"Budget/"_s), {guestEmail()}, u"viewer"_s));
        auto* tab = new SharedScreen(Api(guest), true);
        NavWindow w(tab, QSize(1180, 760));
        QVERIFY(waitUntil([&] { return tab->loaded() && !tab->shared()->isEmpty(); }));
        // Reads the view's model row by row, which is the order the user sees, rather than
        // items().
        auto rows = [](SharedFolderScreen* f) {
            QStringList out;
            auto* m = f->listView()->fileModel();
            for (int r = 0; r < m->rowCount(); ++r) out << m->item(r).name;
            return out;
        };
        // Returns null when the folder does not open. QVERIFY cannot be used in here, since it
        // leaves with a plain return and this lambda returns a value; the callers check instead.
        auto open = [&] {
            QTest::qWait(20);
            QTest::mouseClick(tab->rows()->findChild<QWidget*>(u"sharedRow"_s), Qt::LeftButton);
            SharedFolderScreen* folder = nullptr;
            waitUntil([&] { return (folder = qobject_cast<SharedFolderScreen*>(w.nav->top())); });
            if (folder) waitUntil([&] { return folder->items().has_value() && folder->listView()->isVisible(); });
            return folder;
        };
        SharedFolderScreen* folder = open();
        QVERIFY(folder);
        QCOMPARE(rows(folder), (QStringList{u"zz"_s, u"large.txt"_s, u"medium.txt"_s, u"small.txt"_s}));
        QAbstractButton* size = folder->listHeader()->sortButton(file_sort::Key::Size);
        QVERIFY(size && size->isVisible());
        QTest::mouseClick(size, Qt::LeftButton);
        // The first click sorts by size with the largest first: 500, 50, 1. That happens to equal
        // the order by name, so it is the second click, giving 1, 50, 500, that shows sorting by
        // size. The folder zz stays on top throughout.
        QCOMPARE(rows(folder), (QStringList{u"zz"_s, u"large.txt"_s, u"medium.txt"_s, u"small.txt"_s}));
        QTest::mouseClick(size, Qt::LeftButton);
        QCOMPARE(rows(folder), (QStringList{u"zz"_s, u"small.txt"_s, u"medium.txt"_s, u"large.txt"_s}));
        QVERIFY(w.nav->back());
        folder = open();
        QVERIFY(folder);
        QCOMPARE(rows(folder), (QStringList{u"zz"_s, u"small.txt"_s, u"medium.txt"_s, u"large.txt"_s}));
        QSettings().remove(u"sort.shared"_s);
    }

    void sharedFolderAsEditorThenViewer() {
        fresh();
        // The collaboration's id is kept because the role is changed later by it, not by the
        // guest's address.
        const QString collab =
            runTask(Api(owner).invite(itemOf(u"Plans/"_s), {guestEmail()}, u"editor"_s)).first().id;
        auto* tab = new SharedScreen(Api(guest), true);
        NavWindow w(tab, QSize(900, 760));
        QVERIFY(waitUntil([&] { return tab->loaded(); }));
        spawn(tab->_openShared(tab->shared()->first()));
        SharedFolderScreen* folder = nullptr;
        QVERIFY(waitUntil([&] { return (folder = qobject_cast<SharedFolderScreen*>(w.nav->top())); }));
        QVERIFY(waitUntil([&] { return folder->items().has_value(); }));
        QCOMPARE(folder->root(), u"Plans/"_s);
        QCOMPARE(folder->_title(), u"Plans"_s);
        QCOMPARE(texts<share_widgets::ElidedText>(folder->topBar(), u"folderSubtitle"_s).value(0),
                 u"Shared by Olive"_s);
        QVERIFY(folder->addButton());
        // Folders come before files, so the first entry is Drafts although q1.txt lies in the same
        // folder; its key ends in a slash.
        QCOMPARE(folder->items()->first().key, u"Plans/Drafts/"_s);

        // Down into a subfolder; back goes up, then closes.
        folder->_go(SharedFolderScreen::_folderOf(folder->items()->first()));
        QVERIFY(waitUntil([&] { return folder->items() && folder->path() == u"Plans/Drafts/"_s; }));
        QCOMPARE(folder->_title(), u"Drafts"_s);
        QVERIFY(w.nav->back());
        QVERIFY(waitUntil([&] { return folder->items() && folder->path() == u"Plans/"_s; }));
        // Going back from a subfolder is handled inside the screen: the path changes, but the same
        // screen is still on top.
        QCOMPARE(w.nav->top(), folder);

        // Add: files through the queue into the owner's folder, and a new folder.
        QTemporaryDir dir;
        const QString local = dir.filePath(u"from-gus.txt"_s);
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("gus") == 3);
        f.close();
        auto picker = std::make_shared<FakePicker>();
        picker->files = {local};
        // The picker is held for the whole program, not per screen, so it is taken out again at
        // the end of the test.
        Desktop::setUploadPicker(picker);
        // Uploads are queued through Desktop, whose calls here take no session, so the guest's
        // cookie is set there in addition to the one inside Api(guest).
        Desktop::_setCookie(guest);
        SharedFolderScreen::setReloadDelayMs(300);
        spawn(folder->_upload(false));
        QVERIFY(toastIs(u"Uploading 1 file to Olive's folder"_s));
        // items() may be empty while the folder loads again, so that case means "not yet" rather
        // than a failure.
        QVERIFY(waitUntil([&] {
            if (!folder->items()) return false;
            for (const DriveItem& i : *folder->items())
                if (i.key == u"Plans/from-gus.txt"_s) return true;
            return false;
        }));
        spawn(folder->_newFolder());
        QLineEdit* field = nullptr;
        QVERIFY(waitUntil([&] { return (field = w.window->findChild<QLineEdit*>(u"dialogField"_s)); }));
        QTest::keyClicks(field, u"Minutes"_s);
        w.window->findChild<QPushButton*>(u"dialogConfirm"_s)->click();
        QVERIFY(toastIs(u"Folder created"_s));
        QVERIFY(runTask(Api(owner).list(u"Plans/Minutes/"_s)).isEmpty());
        // Drafts/, q1.txt, from-gus.txt and Minutes/ make four. Asking as the owner proves that
        // the guest's additions landed in the owner's storage.
        QCOMPARE(runTask(Api(owner).list(u"Plans/"_s)).size(), 4);

        // A viewer gets no Add, and the service refuses an upload all the same.
        runTask(Api(owner).setCollaboratorRole(collab, u"viewer"_s));
        QVERIFY(w.nav->back()); // at the root the screen closes
        QVERIFY(waitUntil([&] { return w.nav->top() == tab; }));
        // Leaving and re-entering the tab makes it load again; until then shared() still holds the
        // old editor role, and a folder opened from it would still offer Add.
        tab->setActive(false);
        tab->setActive(true);
        QVERIFY(waitUntil([&] { return tab->shared() && tab->shared()->first().role == u"viewer"_s; }));
        // The requests carry the guest's session but address the owner's files, and the role in
        // the share record decides whether there is an Add button.
        auto* viewer = new SharedFolderScreen(Api(guest).asOwner(ownerId), tab->shared()->first());
        w.nav->push(viewer);
        QVERIFY(waitUntil([&] { return viewer->items().has_value(); }));
        QVERIFY(!viewer->addButton());
        // Queues the file directly, past the missing button, so that the refusal comes from the
        // service. The file from the earlier upload is reused, which is why its temporary folder
        // must live until here.
        Desktop::enqueueFiles({local}, viewer->_folderArg(), {}, ownerId);
        const auto record = Desktop::transfers().last();
        QVERIFY(waitUntil([&] { return record->state == u"FAILED"_s; }));
        QCOMPARE(record->error, u"You may not change this folder."_s);
        // The queue and the picker are shared by the whole program, so the failed transfer and the
        // fake dialogs are cleared for later tests.
        Desktop::cancelAll();
        Desktop::setUploadPicker({});
    }
};

QTEST_MAIN(TestSharingScreens)
#include "test_sharing_screens.moc"
