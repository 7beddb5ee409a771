/*
 * Drives the service client and the upload queue against one running service, with Olga as the
 * owner and Ben as the second account. initTestCase starts the service, creates both accounts,
 * signs them in and fills Olga's drive; the tests then share that drive, its links and its
 * invitations. Service state therefore carries over from test to test, and linkRefusals expects
 * that linksOfAnItem has deleted its links. The service also logs the requests it gets, and
 * lastBody and lastTarget read that log to check what the client really sent, while the returned
 * values show what the service made of it.
 */
#include "service/api.h"
#include "net/config.h"
#include "devservice.h"
#include "drive_item.h"
#include "test_util.h"
#include "service/session.h"
#include "transfers/upload_queue.h"
#include "transfers/desktop_transfer.h"
#include "transfers/timing.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Sharing between two accounts of one real service: links with their lifetimes, passwords
// and switches; invitations that wait for an account; and an editor's uploads into the
// owner's folder through the upload queue, refused for a viewer.
class TestSharing : public QObject {
    Q_OBJECT

    DevService svc;
    // Holds the local file that the queue uploads; the folder goes away with the test object.
    QTemporaryDir dir;
    QString olgaId, olga, ben; // Olga's id; session cookies
    const QString olgaEmail = u"olga@share.test"_s;
    const QString benEmail = u"ben@share.test"_s;

    // Parses the logged body of the newest request under the prefix. Call it right after the
    // request in question, since a later one under the same prefix takes its place. An empty log
    // has no last entry, so a matching request must have been made since the log was last cleared.
    // A body that is not a JSON object comes back as an empty object.
    QJsonObject lastBody(const QString& prefix) {
        const QJsonArray log = svc.requests(prefix);
        return QJsonDocument::fromJson(log.last().toObject()["body"].toString().toUtf8()).object();
    }
    // The target is the path together with its query, still percent-encoded, so the tests can
    // check how a key was escaped.
    QString lastTarget(const QString& prefix) {
        return svc.requests(prefix).last().toObject()["target"].toString();
    }
    static QStringList emails(const QList<Collaborator>& people) {
        QStringList out;
        for (const Collaborator& c : people)
            out << c.granteeEmail + u' ' + c.role + (c.hasAccount ? u" member"_s : u" invited"_s);
        return out;
    }

private slots:
    // Qt runs this once before the tests and skips them if it fails. The order matters: the
    // service must run before accounts are made, and an account must exist before it signs in or
    // owns files.
    void initTestCase() {
        QVERIFY(svc.start());
        olgaId = svc.createAccount(olgaEmail, u"pw-olga"_s, u"Olga Ray"_s);
        svc.createAccount(benEmail, u"pw-ben"_s, u"Ben Ito"_s);
        olga = svc.signIn(olgaEmail);
        ben = svc.signIn(benEmail);
        // No folder is created by itself. Photos/, Photos/2024/ and Team/ exist for the tests
        // because these file keys lie beneath them.
        svc.putFile(olgaEmail, u"docs/a.txt"_s, "alpha");
        svc.putFile(olgaEmail, u"Photos/2024/x.png"_s, "png");
        svc.putFile(olgaEmail, u"Team/plan.txt"_s, "plan");
        // An Api is built from a cookie alone, so the address of the service has to be set here
        // before a test makes its first call.
        config::setServiceOrigin(svc.origin());
    }
    // Runs after each test and each data row. It empties the request log only; accounts, files,
    // links and invitations stay in the service.
    void cleanup() { svc.clearRequests(); }

    void linksOfAnItem() {
        const Api api(olga);
        const DriveItem file = itemOf(u"docs/a.txt"_s);
        const DriveItem folder = itemOf(u"Photos/2024/"_s);

        // A file never gets a password; a lifetime of 0 is left out.
        const ShareLink fileLink = runTask(api.createShareLink(file, 0, u"secret-12"_s));
        // The whole object is compared, so an extra "password" or "expiresIn" key would fail here
        // although the call above passed a password.
        QCOMPARE(lastBody(u"/api/share"_s),
                 (QJsonObject{{"targetType", "file"}, {"fileKey", "docs/a.txt"}, {"fileName", "a.txt"}}));
        QVERIFY(fileLink.url.startsWith(svc.origin() + u"/s/"_s));
        // The 3 is the length of "/s/", so the part that identifies the link must be longer than
        // 16 characters.
        QVERIFY(fileLink.url.size() > svc.origin().size() + 3 + 16);
        QVERIFY(!fileLink.hasPassword && !fileLink.expiresAt && fileLink.enabled);
        QCOMPARE(fileLink.views, 0);

        const QString password = u"Holiday-2024"_s;
        const ShareLink folderLink = runTask(api.createShareLink(folder, 3600, password));
        QCOMPARE(lastBody(u"/api/share"_s),
                 (QJsonObject{{"targetType", "folder"}, {"folderPath", "Photos/2024/"},
                              {"folderName", "2024"}, {"password", password}, {"expiresIn", 3600}}));
        // Folder links live under "/sf/" and file links under "/s/".
        QVERIFY(folderLink.url.startsWith(svc.origin() + u"/sf/"_s));
        QVERIFY(folderLink.hasPassword);
        QVERIFY(folderLink.expiresAt);
        // The moment is passed to expired(), so the lifetime is checked without waiting: a link of
        // 3600 seconds is live now and over 7200 seconds from now.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(!folderLink.expired(now));
        QVERIFY(folderLink.expired(now.addSecs(7200)));
        // Only a salted digest reaches the database.
        for (const QString& name : QDir(svc.dataDir()).entryList({u"service.db*"_s}, QDir::Files)) {
            QFile db(QDir(svc.dataDir()).filePath(name));
            QVERIFY(db.open(QIODevice::ReadOnly));
            // The name pattern also takes in files beside the database whose names begin the same
            // way, and a failure reports which file held the password.
            QVERIFY2(!db.readAll().contains(password.toUtf8()), qPrintable(name));
        }

        // Each item sees its own links; a folder given with a leading "/" and no trailing
        // one is the same folder.
        DriveItem odd = itemOf(u"/Photos/2024"_s);
        // The key lacks its trailing "/", so the folder flag has to be set by hand.
        odd.isFolder = true;
        QCOMPARE(runTask(api.shareLinks(odd)), QList<ShareLink>{folderLink});
        QCOMPARE(runTask(api.shareLinks(file)), QList<ShareLink>{fileLink});
        // A link belongs to its exact folder: Photos/ lists none although Photos/2024/ has one.
        QVERIFY(runTask(api.shareLinks(itemOf(u"Photos/"_s))).isEmpty());
        QVERIFY(runTask(Api(ben).allShareLinks()).isEmpty());

        QList<NamedShareLink> all = runTask(api.allShareLinks());
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].link, folderLink); // newest first
        QCOMPARE(all[0].name, u"2024"_s);
        QVERIFY(all[0].isFolder);
        QCOMPARE(all[1].name, u"a.txt"_s);
        QVERIFY(!all[1].isFolder);

        // Switched off, then deleted.
        runTask(api._call(u"PATCH"_s, u"/api/share"_s,
                          QJsonObject{{"id", fileLink.id}, {"enabled", false}}));
        // A link that is switched off is still listed, with enabled false; deleting is what
        // removes it from the list.
        QVERIFY(!runTask(api.shareLinks(file)).first().enabled);
        runTask(api.deleteShareLink(fileLink.id));
        QCOMPARE(lastTarget(u"/api/share"_s), u"/api/share?id="_s + fileLink.id);
        QVERIFY(runTask(api.shareLinks(file)).isEmpty());
        PELLORIA_EXPECT_THROW(runTask(api.deleteShareLink(fileLink.id)), ApiException,
                              [](const ApiException& e) { QCOMPARE(e.status, 404); });
        // linkRefusals expects Olga to have no links at all, so the folder link has to go as well.
        runTask(api.deleteShareLink(folderLink.id));
    }

    // Each row has one fault. The short password goes with a folder that exists, and the missing
    // items come without a password, so the status and message can be put down to that fault.
    void linkRefusals_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("short password") << u"Photos/"_s << u"abc"_s << 400
                                        << u"A link password needs at least 6 characters."_s;
        QTest::newRow("missing file") << u"docs/none.txt"_s << QString() << 404
                                      << u"This file does not exist."_s;
        QTest::newRow("missing folder") << u"Nope/"_s << QString() << 404
                                        << u"This folder does not exist."_s;
    }
    void linkRefusals() {
        QFETCH(QString, key);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, message);
        PELLORIA_EXPECT_THROW(runTask(Api(olga).createShareLink(itemOf(key), 0, password)),
                              ApiException, [&](const ApiException& e) {
                                  QCOMPARE(e.status, status);
                                  QCOMPARE(e.message(), message);
                              });
        // A refused request must not leave a link behind.
        QVERIFY(runTask(Api(olga).allShareLinks()).isEmpty());
    }

    void invitationWaitsForTheAccount() {
        const Api api(olga);
        DriveItem folder = itemOf(u"Photos"_s); // a folder key without its "/"
        folder.isFolder = true;
        const QList<Collaborator> made = runTask(
            api.invite(folder, {u"Carol@Share.test"_s, benEmail}, u"editor"_s));
        QCOMPARE(lastBody(u"/api/collaborations"_s),
                 (QJsonObject{{"emails", QJsonArray{"Carol@Share.test", benEmail}},
                              {"target_type", "folder"}, {"folder_path", "Photos/"},
                              {"role", "editor"}}));
        QCOMPARE(emails(made), (QStringList{u"carol@share.test editor invited"_s,
                                            u"ben@share.test editor member"_s}));
        QCOMPARE(emails(runTask(api.collaborators(folder))), emails(made));
        QCOMPARE(lastTarget(u"/api/collaborations"_s),
                 u"/api/collaborations?target_type=folder&folder_path=Photos%2F"_s);

        // Signing up turns the invitation into access.
        svc.createAccount(u"carol@share.test"_s, u"pw-carol"_s, QString());
        const QString carol = svc.signIn(u"carol@share.test"_s);
        QCOMPARE(emails(runTask(api.collaborators(folder))),
                 (QStringList{u"carol@share.test editor member"_s,
                              u"ben@share.test editor member"_s}));
        const QList<SharedWithMe> mine = runTask(Api(carol).sharedWithMe());
        QCOMPARE(mine.size(), 1);
        QVERIFY(mine[0].isFolder);
        QCOMPARE(mine[0].name(), u"Photos"_s);
        QCOMPARE(mine[0].owner(), u"Olga Ray"_s);
        QCOMPARE(mine[0].ownerId, olgaId);
        QCOMPARE(mine[0].role, u"editor"_s);
        QVERIFY(mine[0].createdAt);
        // This client keeps Carol's session but addresses Olga's drive, using the owner id from
        // the shared entry.
        const Api asOlga = Api(carol).asOwner(mine[0].ownerId);
        QCOMPARE(runTask(asOlga.list(u"Photos/"_s)).first().key, u"Photos/2024/"_s);

        // The owner changes the role and takes the access back.
        const QString carolId = made[0].id;
        // The id was handed out before Carol had an account and still names her entry after she
        // signed up.
        runTask(api.setCollaboratorRole(carolId, u"viewer"_s));
        QCOMPARE(lastTarget(u"/api/collaborations/"_s), u"/api/collaborations/"_s + carolId);
        QCOMPARE(runTask(Api(carol).sharedWithMe()).first().role, u"viewer"_s);
        runTask(api.removeCollaborator(carolId));
        QVERIFY(runTask(Api(carol).sharedWithMe()).isEmpty());
        // The same client could list this folder a moment ago, so taking the access back works on
        // a session that is already signed in.
        PELLORIA_EXPECT_THROW(runTask(asOlga.list(u"Photos/"_s)), ApiException,
                              [](const ApiException& e) { QCOMPARE(e.status, 403); });

        // A file goes by its key and name.
        const QList<Collaborator> file =
            runTask(api.invite(itemOf(u"docs/a.txt"_s), {benEmail}, u"viewer"_s));
        QCOMPARE(lastBody(u"/api/collaborations"_s)["file_id"].toString(), u"docs/a.txt"_s);
        QCOMPARE(lastBody(u"/api/collaborations"_s)["file_name"].toString(), u"a.txt"_s);
        QCOMPARE(emails(file), QStringList{u"ben@share.test viewer member"_s});
        QCOMPARE(emails(runTask(api.collaborators(itemOf(u"docs/a.txt"_s)))), emails(file));
        bool sawFile = false;
        // Ben still holds the Photos folder from the first invitation, so folders are passed over.
        // The flag makes the test fail if no file turns up and the checks inside never run.
        for (const SharedWithMe& s : runTask(Api(ben).sharedWithMe()))
            if (!s.isFolder) {
                sawFile = true;
                QCOMPARE(s.name(), u"a.txt"_s);
                QCOMPARE(s.fileId, u"docs/a.txt"_s);
            }
        QVERIFY(sawFile);
        runTask(api.removeCollaborator(file[0].id));
    }

    void refusedInvitations_data() {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("message");
        QTest::newRow("self") << QStringList{u"OLGA@share.test"_s} << u"You cannot invite yourself."_s;
        QTest::newRow("not an address") << QStringList{u"Ann <ann@x>"_s}
                                        << u"\"Ann <ann@x>\" is not an e-mail address."_s;
    }
    void refusedInvitations() {
        QFETCH(QStringList, addresses);
        QFETCH(QString, message);
        PELLORIA_EXPECT_THROW(runTask(Api(olga).invite(itemOf(u"Photos/"_s), addresses, u"viewer"_s)),
                              ApiException, [&](const ApiException& e) {
                                  QCOMPARE(e.status, 400);
                                  QCOMPARE(e.message(), message);
                              });
    }

    void editorUploadsThroughTheQueue() {
        // Copies the current timing and changes one field, so the other values stay as they are.
        // With a unit of one millisecond, a retry would follow almost at once instead of holding
        // up the test.
        TransferTiming t = TransferTiming::current();
        t.retryUnit = std::chrono::milliseconds(1);
        TransferTiming::set(t);
        // Desktop uploads with this cookie, so the queue acts as Ben while the api below acts as
        // Olga and looks at her side.
        Desktop::_setCookie(ben);
        const Api api(olga);
        const DriveItem team = itemOf(u"Team/"_s);
        const QString id = runTask(api.invite(team, {benEmail}, u"editor"_s)).first().id;

        const QString local = dir.filePath(u"from-ben.txt"_s);
        {
            // The inner block closes the file, so its bytes are on disk before the queue reads it.
            QFile f(local);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("written by ben");
        }
        // Team/Sub does not exist yet; the upload brings it into being. The last argument names
        // the drive the file goes to.
        QCOMPARE(Desktop::enqueueFiles({local}, u"Team/Sub"_s, {}, olgaId), 1);
        auto record = Desktop::transfers().last();
        // Failure ends the wait too, so a failed upload shows up at once in the state comparison
        // instead of as a timeout.
        QVERIFY(waitUntil([&] { return record->finished || record->state == u"FAILED"_s; }));
        QCOMPARE(record->state, u"SUCCEEDED"_s);
        QStringList keys;
        for (const DriveItem& i : runTask(api.list(u"Team/Sub/"_s))) keys << i.key;
        QCOMPARE(keys, QStringList{u"Team/Sub/from-ben.txt"_s});
        QVERIFY(runTask(Api(ben).list(u"Team/"_s)).isEmpty()); // nothing landed in Ben's drive

        // As a viewer the same upload is refused once, for good.
        runTask(api.setCollaboratorRole(id, u"viewer"_s));
        svc.clearRequests();
        Desktop::enqueueFiles({local}, u"Team"_s, {}, olgaId);
        record = Desktop::transfers().last();
        QVERIFY(waitUntil([&] { return record->finished || record->state == u"FAILED"_s; }));
        QCOMPARE(record->state, u"FAILED"_s);
        const QJsonArray asked = svc.requests(u"/api/files"_s);
        // One logged request means the refusal was not retried. Its body must name Olga as the
        // owner, which shows that the upload was aimed at her drive and not at Ben's.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(asked[0].toObject()["body"].toString().toUtf8())
                     .object()["owner_id"]
                     .toString(),
                 olgaId);
        QCOMPARE(runTask(api.list(u"Team/"_s)).size(), 2); // Sub/ and plan.txt
        Desktop::cancelAll();
    }
};

QTEST_GUILESS_MAIN(TestSharing)
#include "test_sharing.moc"
