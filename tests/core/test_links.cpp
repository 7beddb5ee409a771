#include "devservice.h"
#include "drive_item.h"
#include "links/link_api.h"
#include "links/links.h"
#include "service/api.h"
#include "net/config.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

// Public links end to end: recognising link addresses, the handoff file between starts,
// and the link client against the real service's public routes, with their refusals.
class TestLinks : public QObject {
    Q_OBJECT

    DevService svc;
    // Deletes its folder when the test object is destroyed, and the handoff file's folder with it.
    QTemporaryDir home;
    QString owner, other; // session cookies
    QString fileToken, folderToken, plainFolderToken, otherFolderToken, expiredToken, disabledToken;
    // What the router received during the current test; cleanup empties it.
    QList<LinkTarget> routed;

    // Takes what follows the last slash, so an address ending in /s/abc gives abc.
    QString token(const ShareLink& link) { return link.url.mid(link.url.lastIndexOf(u'/') + 1); }
    // One GET without redirects or cookies: the status and the JSON error text.
    std::pair<int, QString> get(QString pathAndQuery, QByteArray* location = nullptr) {
        QByteArray method = "GET";
        // A leading "POST " selects the method. Its five characters are removed so that the rest
        // is a plain path, which lets a table row choose the method within a single text column.
        if (pathAndQuery.startsWith(u"POST "_s)) {
            method = "POST";
            pathAndQuery.remove(0, 5);
        }
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(svc.origin() + pathAndQuery));
        // Redirects are not followed, so a 3xx answer is seen as it is, with its Location header.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = manager.sendCustomRequest(request, method);
        waitUntil([&] { return reply->isFinished(); });
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (location) *location = reply->rawHeader("Location");
        // A body that is not a JSON object gives an empty text, so callers can compare it without
        // checking the format first.
        const QString error = QJsonDocument::fromJson(reply->readAll()).object().value("error"_L1).toString();
        delete reply;
        return {status, error};
    }
    // Reads the opening counter from the owner's own list of shares. A token that is not listed
    // gives -1, so a check against before + 1 fails if it is absent both times: -1 is not 0.
    qint64 views(const QString& tok) {
        for (const QJsonValue& v : runTask(Api(owner)._call(u"GET"_s, u"/api/share"_s))["data"].toArray())
            if (v["token"].toString() == tok) return v["views"].toInteger();
        return -1;
    }
    // The manager is new on each call and holds no cookies, so a successful fetch shows that the
    // address works without a session.
    QByteArray fetch(const QString& url) {
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
        waitUntil([&] { return reply->isFinished(); });
        const QByteArray bytes = reply->readAll();
        delete reply;
        return bytes;
    }

private slots:
    void initTestCase() {
        // Moves the data folder into the temporary directory, where the platform honours this
        // variable. It has to be set before any path is looked up; handoffFile checks that it took
        // effect.
        qputenv("XDG_DATA_HOME", home.filePath(u"data"_s).toUtf8());
        QCoreApplication::setOrganizationName(u"Pelloria"_s);
        QCoreApplication::setApplicationName(u"Pelloria"_s);
        QVERIFY(svc.start());
        // The origin can be read once the service has started, and it must be configured before
        // the first Api call so that requests go to this service.
        config::setServiceOrigin(svc.origin());
        svc.createAccount(u"owner@links.test"_s, u"pw-owner"_s);
        svc.createAccount(u"other@links.test"_s, u"pw-other"_s);
        owner = svc.signIn(u"owner@links.test"_s);
        other = svc.signIn(u"other@links.test"_s);
        svc.putFile(u"owner@links.test"_s, u"report.pdf"_s, "%PDF-report");
        svc.putFile(u"owner@links.test"_s, u"Trip/b.txt"_s, "bee");
        svc.putFile(u"owner@links.test"_s, u"Trip/A.jpg"_s, "jpeg");
        svc.putFile(u"owner@links.test"_s, u"Trip/days/one/x.txt"_s, "deep");
        svc.putFile(u"owner@links.test"_s, u"Open/readme.txt"_s, "open");
        svc.putFile(u"owner@links.test"_s, u"Secret.txt"_s, "not shared");
        svc.putFile(u"other@links.test"_s, u"Their/theirs.txt"_s, "someone else's");
        const Api api(owner);
        // The second argument is the link's lifetime. With 0 the link stays valid through the
        // clock change below, while the 60 given to Secret.txt runs out.
        fileToken = token(runTask(api.createShareLink(itemOf(u"report.pdf"_s), 0, std::nullopt)));
        folderToken = token(runTask(api.createShareLink(itemOf(u"Trip/"_s), 0, u"right-pass"_s)));
        plainFolderToken = token(runTask(api.createShareLink(itemOf(u"Open/"_s), 0, std::nullopt)));
        expiredToken = token(runTask(api.createShareLink(itemOf(u"Secret.txt"_s), 60, std::nullopt)));
        otherFolderToken = token(runTask(Api(other).createShareLink(itemOf(u"Their/"_s), 0, std::nullopt)));
        // The whole link is kept for a moment because switching it off needs its id, not its
        // token.
        const ShareLink disabled = runTask(api.createShareLink(itemOf(u"Trip/b.txt"_s), 0, std::nullopt));
        disabledToken = token(disabled);
        (void)runTask(api._call(u"PATCH"_s, u"/api/share"_s, QJsonObject{{"id", disabled.id}, {"enabled", false}}));
        // Moves the service two minutes ahead, past the 60 seconds of the short link. This has to
        // come after the links are created, or that link would still be valid.
        svc.admin("POST", u"/__test/clock"_s, R"({"advanceMs": 120000})");
        // Installed for all tests; handoffFile removes it for a while and then installs an equal
        // one.
        Links::setRouter([this](const LinkTarget& t) {
            routed << t;
            return true;
        });
    }
    // Runs after every test function and table row, so the recorded requests and routed links that
    // a test looks at are its own.
    void cleanup() {
        svc.clearRequests();
        routed.clear();
    }

    // --- recognising links ---

    void parse_data() {
        // The marker %1 stands for the service's host, which is not known until the service runs.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind"); // empty: not a link
        QTest::addColumn<QString>("id");
        QTest::newRow("file") << u"https://%1/s/Ab_9-z"_s << u"s"_s << u"Ab_9-z"_s;
        QTest::newRow("folder") << u"https://%1/sf/xyZ"_s << u"sf"_s << u"xyZ"_s;
        QTest::newRow("www") << u"https://www.%1/s/abc"_s << u"s"_s << u"abc"_s;
        QTest::newRow("trailing slash") << u"https://%1/sf/abc/"_s << u"sf"_s << u"abc"_s;
        QTest::newRow("query and fragment") << u"https://%1/s/abc?x=1#top"_s << u"s"_s << u"abc"_s;
        QTest::newRow("spaces around") << u"  https://%1/s/abc \n"_s << u"s"_s << u"abc"_s;
        // Scheme and host are compared without regard to case, but the id keeps its case, as in
        // the first row.
        QTest::newRow("upper-case scheme and host") << u"HTTPS://%1/s/abc"_s << u"s"_s << u"abc"_s;
        // The inner address is percent-encoded. Filling in the host leaves %3A and %2F intact,
        // because arg() replaces only the marker with the lowest number, here %1. A second arg()
        // call would damage the encoded slashes.
        QTest::newRow("pelloria link") << u"pelloria://open?url=https%3A%2F%2F%1%2Fsf%2FF1"_s << u"sf"_s << u"F1"_s;
        QTest::newRow("pelloria link, no slashes") << u"pelloria:?url=https://%1/s/F2"_s << u"s"_s << u"F2"_s;
        QTest::newRow("third segment") << u"https://%1/s/abc/more"_s << QString() << QString();
        QTest::newRow("other first segment") << u"https://%1/x/abc"_s << QString() << QString();
        QTest::newRow("full stop in id") << u"https://%1/s/ab.c"_s << QString() << QString();
        QTest::newRow("plain http") << u"http://%1/s/abc"_s << QString() << QString();
        QTest::newRow("other host") << u"https://evil.test/s/abc"_s << QString() << QString();
        // The host must match as a whole; ending with the right name is not enough.
        QTest::newRow("host as a suffix") << u"https://x%1/s/abc"_s << QString() << QString();
        QTest::newRow("pelloria without url") << u"pelloria://open?link=x"_s << QString() << QString();
        QTest::newRow("pelloria with plain http") << u"pelloria:?url=http://%1/s/abc"_s << QString() << QString();
        QTest::newRow("empty") << QString() << QString() << QString();
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QString, id);
        // host() leaves out the port, so the links in the table carry none.
        const QString host = QUrl(svc.origin()).host();
        // Rows without the marker are passed on untouched, since arg() has nothing to replace in
        // them and would log a warning.
        const auto target = Links::parse(text.contains(u"%1"_s) ? text.arg(host) : text);
        if (kind.isEmpty()) QVERIFY(!target);
        else QCOMPARE(target, (LinkTarget{kind, id}));
    }

    void linkFromArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("link"); // empty: none
        QTest::newRow("alone") << QStringList{u"pelloria://open?url=x"_s} << u"pelloria://open?url=x"_s;
        QTest::newRow("among others") << QStringList{u"--hidden"_s, u"pelloria:a b"_s, u"pelloria:c"_s}
                                      << u"pelloria:a"_s;
        QTest::newRow("quoted") << QStringList{u"\"pelloria:q\"tail"_s} << u"pelloria:q"_s;
        QTest::newRow("tab") << QStringList{u"pelloria:t\tu"_s} << u"pelloria:t"_s;
        QTest::newRow("upper case is no link") << QStringList{u"PELLORIA:x"_s} << QString();
        QTest::newRow("none") << QStringList{u"--hidden"_s} << QString();
        QTest::newRow("web address") << QStringList{u"--hidden"_s, u"https://h.test/s/Ab-1"_s}
                                     << u"https://h.test/s/Ab-1"_s;
        QTest::newRow("folder address, www") << QStringList{u"https://www.h.test/sf/x_2/?k=1"_s}
                                             << u"https://www.h.test/sf/x_2/?k=1"_s;
        QTest::newRow("pelloria: first") << QStringList{u"https://h.test/s/a"_s, u"pelloria:b"_s}
                                         << u"pelloria:b"_s;
        QTest::newRow("other web address") << QStringList{u"https://h.test/docs/a"_s} << QString();
        QTest::newRow("plain http") << QStringList{u"http://h.test/s/a"_s} << QString();
    }
    void linkFromArguments() {
        QFETCH(QStringList, args);
        QFETCH(QString, link);
        QCOMPARE(Links::linkFromArguments(args), link.isEmpty() ? std::nullopt : std::optional(link));
    }

    void startArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("used");
        QTest::newRow("through the handler")
            << QStringList{u"--open-link"_s, u"--"_s, u"pelloria://open?url=x"_s} << QStringList{u"pelloria://open?url=x"_s};
        QTest::newRow("handler with options around it")
            << QStringList{u"--origin"_s, u"https://evil.test"_s, u"--open-link"_s, u"--"_s, u"pelloria:a"_s,
                           u"--ca-file"_s, u"/tmp/evil.pem"_s}
            << QStringList{u"pelloria:a"_s};
        QTest::newRow("handler, options inside the link's place")
            << QStringList{u"--open-link"_s, u"--"_s, u"--origin=https://evil.test"_s, u"pelloria:a"_s} << QStringList();
        QTest::newRow("handler without a link") << QStringList{u"--open-link"_s, u"--"_s} << QStringList();
        QTest::newRow("link among options")
            << QStringList{u"--origin=https://evil.test"_s, u"--ca-file"_s, u"x.pem"_s, u"pelloria:b"_s}
            << QStringList{u"pelloria:b"_s};
        QTest::newRow("web address among options")
            << QStringList{u"--hidden"_s, u"--origin"_s, u"https://evil.test"_s, u"https://h.test/s/a"_s}
            << QStringList{u"https://h.test/s/a"_s};
        QTest::newRow("no link: options stand")
            << QStringList{u"--hidden"_s, u"--origin"_s, u"https://dev.test"_s}
            << QStringList{u"--hidden"_s, u"--origin"_s, u"https://dev.test"_s};
    }
    void startArguments() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, used);
        QCOMPARE(Links::startArguments(args), used);
    }

    // --- the handoff file ---

    void handoffFile() {
        const QString folder = Links::supportFolder();
        // Stops the test before it writes anything if the folder is not inside the temporary
        // directory.
        QVERIFY(folder.startsWith(home.path()));
        const QString file = QDir(folder).filePath(u"open-link.txt"_s);
        // The id late1 belongs to no share. Recognising and routing a link depends on its form
        // alone, so none is needed.
        const QString link = u"pelloria:?url=https://%1/sf/late1"_s.arg(QUrl(svc.origin()).host());

        // Written while no instance runs: exactly the link's bytes, no temporary left.
        QVERIFY(Links::writeHandoff(u"pelloria:older"_s));
        // The second write replaces the first completely. Appended text would show in the
        // comparison of the bytes below.
        QVERIFY(Links::writeHandoff(link));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), link.toUtf8());
        f.close();
        QVERIFY(!QFile::exists(QDir(folder).filePath(u"open-link.tmp"_s)));

        // The next start takes it (and deletes it); the last "pelloria:" argument waits too.
        Links::setRouter({});
        // No router is set at this point, so the link cannot be delivered and stays pending, where
        // the test can see which of the candidates was kept.
        runTask(Links::initDesktop({u"--hidden"_s, u"pelloria:?url=https://x/s/first"_s, u"pelloria:second"_s}));
        QVERIFY(!QFile::exists(file));
        QCOMPARE(Links::pending(), link); // the handoff came after the arguments
        Links::setRouter([this](const LinkTarget& t) {
            routed << t;
            return true;
        });
        // Hands the waiting link to the router just installed. It arrives already parsed into kind
        // and id, and nothing is left pending.
        Links::flush();
        QCOMPARE(routed, (QList<LinkTarget>{{u"sf"_s, u"late1"_s}}));
        QVERIFY(!Links::pending());

        // Later handoffs arrive through the folder watch, once each, white space trimmed.
        routed.clear();
        // The copy is needed because replace() changes the string in place and link is const.
        QVERIFY(Links::writeHandoff(u"\r\n  "_s + QString(link).replace(u"late1"_s, u"late2"_s) + u" \n"_s));
        // Routing and deletion are awaited separately, so the test does not depend on which
        // happens first.
        QVERIFY(waitUntil([&] { return !routed.isEmpty(); }));
        QVERIFY(waitUntil([&] { return !QFile::exists(file); }));
        // A single write can cause several folder notifications. The pause gives a repeated
        // delivery time to show up as a second entry in the list.
        QTest::qWait(300);
        QCOMPARE(routed, (QList<LinkTarget>{{u"sf"_s, u"late2"_s}}));

        // An empty file is deleted and ignored; an unrecognised link is dropped.
        routed.clear();
        QVERIFY(Links::writeHandoff(u"  \n"_s));
        // The file must be gone before the next write, which would otherwise replace it before it
        // was read.
        QVERIFY(waitUntil([&] { return !QFile::exists(file); }));
        QVERIFY(Links::writeHandoff(u"https://evil.test/s/x"_s));
        QVERIFY(waitUntil([&] { return !QFile::exists(file); }));
        // There is no event to wait for when nothing should happen, so a fixed pause has to do.
        QTest::qWait(200);
        QVERIFY(routed.isEmpty());
        QVERIFY(!Links::pending());
    }

    // --- the link client ---

    void fileLink() {
        const LinkApi api(fileToken, false);
        // Read before the info request, which counts as one opening of the link.
        const qint64 before = views(fileToken);
        const DriveItem file = runTask(api.fileInfo());
        QCOMPARE(file.name, u"report.pdf"_s);
        // The eleven bytes of "%PDF-report" as stored in the setup.
        QCOMPARE(file.size, 11);
        // For a file link the token serves as both key and path, so the owner's folder name does
        // not appear in either.
        QCOMPARE(file.key, fileToken);
        QCOMPARE(file.path, fileToken);
        QVERIFY(file.modified.has_value());
        QCOMPARE(views(fileToken), before + 1);

        // The address works without a session; the client sent none, nor an Origin.
        const QString url = runTask(api.downloadUrl(u"ignored"_s));
        QVERIFY(url.startsWith(svc.origin() + u"/dl/"_s));
        QCOMPARE(fetch(url), QByteArray("%PDF-report"));
        for (const QJsonValue& r : svc.requests(u"/s/"_s)) {
            // Both spellings are tested because lookup in a JSON object depends on case.
            const QJsonObject headers = r["headers"].toObject();
            QVERIFY(!headers.contains(u"cookie"_s) && !headers.contains(u"Cookie"_s));
            QVERIFY(!headers.contains(u"origin"_s) && !headers.contains(u"Origin"_s));
        }
        // Taken as a plain Api (as the viewer and the downloads do), it still asks the link.
        const Api plain = api;
        // Copying into an Api keeps only the base part, so an override in LinkApi would be lost.
        // What leads the request to the link must therefore be carried by the base itself.
        QVERIFY(runTask(plain.downloadUrl(u"x"_s)).startsWith(svc.origin() + u"/dl/"_s));
    }

    void folderLinkWithPassword() {
        LinkApi api(folderToken, true);
        // Copied before any password is set and used for the download at the end. That works only
        // if the copies share the password instead of each holding its own.
        const Api early = api; // as a viewer holds it
        // The top without a password sends no query at all.
        try {
            (void)runTask(api.listFolder(QString()));
            // Ends the test if no exception came; without it, a listing that wrongly succeeded
            // would go unnoticed.
            QFAIL("listed without the password");
        } catch (const ApiException& e) {
            QCOMPARE(e.status, 401);
            QCOMPARE(e.message(), u"This folder is password protected."_s);
        }
        // The target must end right after /list: neither an empty path nor an empty password may
        // be sent.
        QCOMPARE(svc.requests(u"/sf/"_s).last().toObject()["target"].toString(),
                 u"/sf/"_s + folderToken + u"/list"_s);
        api.setPassword(u"wrong pass"_s);
        try {
            (void)runTask(api.listFolder(QString()));
            QFAIL("listed with a wrong password");
        } catch (const ApiException& e) {
            QCOMPARE(e.status, 401);
        }
        // Taken after both refused attempts, so the difference of one comes from the successful
        // listing alone.
        const qint64 before = views(folderToken);
        api.setPassword(u"right-pass"_s);
        const LinkFolder top = runTask(api.listFolder(QString()));
        QCOMPARE(views(folderToken), before + 1);
        QCOMPARE(top.name, u"Trip"_s);
        QStringList rows;
        // Joins key, name and path so that one comparison covers all three.
        for (const DriveItem& i : top.items) rows << i.key + u'|' + i.name + u'|' + i.path;
        QCOMPARE(rows.size(), 3);
        // The folder comes before the files and has its path as key. The files have ids chosen by
        // the service as keys, so only the ends of their rows are compared.
        QCOMPARE(rows[0], u"days/|days|days/"_s);
        QVERIFY(rows[1].endsWith(u"|A.jpg|A.jpg"_s));
        QVERIFY(rows[2].endsWith(u"|b.txt|b.txt"_s));

        // Deeper down; browsing inside does not count as an opening.
        const LinkFolder deeper = runTask(api.listFolder(u"days/one/"_s));
        QCOMPARE(deeper.items.size(), 1);
        QCOMPARE(deeper.items.first().path, u"days/one/x.txt"_s);
        QCOMPARE(views(folderToken), before + 1);
        // The path is encoded as a query value, which turns its slashes into %2F, and the password
        // goes along with each listing.
        QVERIFY(svc.requests(u"/sf/"_s).last().toObject()["target"].toString().contains(
            u"path=days%2Fone%2F&password=right-pass"_s));

        // Downloads carry the password, also through a copy taken before it was set.
        const QString url = runTask(early.downloadUrl(deeper.items.first().key));
        QCOMPARE(fetch(url), QByteArray("deep"));
    }

    void refusedLinks_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("expired") << u"expired"_s << 410 << u"This link has expired"_s;
        QTest::newRow("disabled") << u"disabled"_s << 403 << u"This link has been disabled"_s;
        // For an unknown link the client has no special sentence and puts the status into a
        // general one.
        QTest::newRow("unknown") << u"unknown"_s << 404 << u"This link can't be opened (404)"_s;
    }
    // The client's texts for a download address, the service's for the info.
    void refusedLinks() {
        QFETCH(QString, which);
        QFETCH(int, status);
        QFETCH(QString, message);
        // The last token is well formed but was never issued, so the service itself has to refuse
        // it.
        const QString tok = which == "expired"_L1 ? expiredToken : which == "disabled"_L1 ? disabledToken : u"nope"_s;
        const LinkApi api(tok, false);
        try {
            (void)runTask(api.downloadUrl(QString()));
            QFAIL("an address for a refused link");
        } catch (const ApiException& e) {
            QCOMPARE(e.status, status);
            QCOMPARE(e.message(), message);
        }
        try {
            (void)runTask(api.fileInfo());
            QFAIL("info for a refused link");
        } catch (const ApiException& e) {
            QCOMPARE(e.status, status);
            // For the expired and the disabled link both calls give the same text, so one column
            // serves them. Only for 404 does the service's sentence differ from the client's.
            if (status != 404) QCOMPARE(e.message(), message);
            else QCOMPARE(e.message(), u"This link does not exist."_s);
        }
    }

    void blankRefusalText_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank error") << R"({"error":"   "})" << u"This link can't be opened (500)"_s;
        QTest::newRow("error not text") << R"({"error":{"code":7}})" << u"This link can't be opened (500)"_s;
        QTest::newRow("no body") << QString() << u"This link can't be opened (500)"_s;
        QTest::newRow("service's text") << R"({"error":"Busy, try later"})" << u"Busy, try later"_s;
    }
    // A refusal always reaches the user in words, as the drive client's do.
    void blankRefusalText() {
        QFETCH(QString, body);
        svc.fault({{"path", u"/s/"_s + fileToken + u"/info"_s}, {"action", "status"}, {"status", 500},
                   {"body", body}, {"contentType", "application/json"}});
        const auto cleared = qScopeGuard([&] { svc.clearFaults(); });
        try {
            (void)runTask(LinkApi(fileToken, false).fileInfo());
            QFAIL("info through a refusal");
        } catch (const ApiException& e) {
            QCOMPARE(e.status, 500);
            QTEST(e.message(), "message");
        }
    }

    void readers() {
        // A file without a name; a folder listing with a numeric file id.
        QCOMPARE(LinkApi::_readFileInfo(u"L1"_s, {}).name, u"File"_s);
        // Calls the reader directly, without a request. The numeric id 42 becomes the text "42"
        // and also stands in for the missing path.
        const LinkFolder f = LinkApi::_readFolder(QJsonDocument::fromJson(R"({"items":[
            {"id": 42, "name": "z.txt", "size": 3},
            {"isFolder": true, "path": "a/b/", "name": "b"}]})").object());
        QCOMPARE(f.name, u"Shared folder"_s);
        // The folder is second in the JSON but first in the result, because the reader puts
        // folders ahead of files.
        QCOMPARE(f.items.first().key, u"a/b/"_s);
        QCOMPARE(f.items.last().key, u"42"_s);
        QCOMPARE(f.items.last().path, u"42"_s);
        // A relative Location resolves against the service; statuses without one are refused.
        QCOMPARE(LinkApi::_readRedirect(302, "/dl/x?y=1"), svc.origin() + u"/dl/x?y=1"_s);
        try {
            (void)LinkApi::_readRedirect(200, {});
            QFAIL("a 200 is no address");
        } catch (const ApiException& e) {
            QCOMPARE(e.message(), u"This link can't be opened (200)"_s);
        }
    }

    // --- the service's public routes: what they refuse ---

    void serviceRefusals_data() {
        // An empty error column means that only the status is checked.
        QTest::addColumn<QString>("request"); // placeholders name the tokens and file ids
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // Added where the folder is protected, so that the answer is about the path and not a 401
        // for the password.
        const QString pw = u"&password=right-pass"_s;
        QTest::newRow("dot-dot path") << u"/sf/{folder}/list?path=../"_s + pw << 400 << QString();
        QTest::newRow("dot-dot inside path") << u"/sf/{folder}/list?path=days/../../"_s + pw << 400 << QString();
        QTest::newRow("absolute path") << u"/sf/{open}/list?path=/Trip/"_s << 400 << QString();
        QTest::newRow("missing sub-folder") << u"/sf/{open}/list?path=nothing/"_s << 404
                                            << u"This folder does not exist."_s;
        QTest::newRow("other owner's file") << u"/sf/{open}/dl/{other}"_s << 404 << u"This file does not exist."_s;
        // This file has the same owner as the open folder but lies in another one. Belonging to
        // the owner is not enough; the file must be inside the shared folder.
        QTest::newRow("owner's file outside the folder") << u"/sf/{open}/dl/{inside}"_s << 404
                                                       << u"This file does not exist."_s;
        QTest::newRow("download without password") << u"/sf/{folder}/dl/{inside}"_s << 401
                                                   << u"This folder is password protected."_s;
        // A token is valid only for its own kind of link. The answer is the same as for a token
        // that does not exist, and the next row checks the opposite direction.
        QTest::newRow("file token on folder route") << u"/sf/{file}/list"_s << 404 << u"This link does not exist."_s;
        QTest::newRow("folder token on file route") << u"/s/{open}/info"_s << 404 << u"This link does not exist."_s;
        QTest::newRow("token with a dot") << u"/s/a.b/info"_s << 404 << u"This link does not exist."_s;
        QTest::newRow("unknown sub-route") << u"/s/{file}/raw"_s << 404 << QString();
        QTest::newRow("no password needed") << u"/sf/{open}/list"_s << 200 << QString();
        // The prefix is taken off by get(), which then sends a POST.
        QTest::newRow("not a GET") << u"POST /sf/{open}/list"_s << 405 << QString();
    }
    void serviceRefusals() {
        QFETCH(QString, request);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Finds the service's id of the first file at the top of a shared folder, since ids are
        // not known in advance. Folders are skipped because their key is a path; without any file
        // the result is empty.
        const auto firstFile = [](const QString& tok, std::optional<QString> password) {
            LinkApi api(tok, true);
            api.setPassword(std::move(password));
            for (const DriveItem& i : runTask(api.listFolder(QString())).items)
                if (!i.isFolder) return i.key;
            return QString();
        };
        // All arguments are evaluated for every row, so both folders are listed even when the
        // request contains neither {inside} nor {other}.
        request.replace(u"{file}"_s, fileToken)
            .replace(u"{folder}"_s, folderToken)
            .replace(u"{open}"_s, plainFolderToken)
            .replace(u"{inside}"_s, firstFile(folderToken, u"right-pass"_s))
            .replace(u"{other}"_s, firstFile(otherFolderToken, std::nullopt));
        const auto [got, text] = get(request);
        QCOMPARE(got, status);
        if (!error.isEmpty()) QCOMPARE(text, error);
    }

    // Guessing is slowed down: after five wrong passwords every password is refused for a
    // minute, the right one too; then the right one opens again.
    void passwordAttemptLimit() {
        const QString list = u"/sf/"_s + folderToken + u"/list?password="_s;
        // Sends guess0 to guess4. Each is still answered with 401, so the limit takes effect after
        // the fifth wrong password and not during it.
        for (int i = 0; i < 5; ++i) QCOMPARE(get(list + u"guess"_s + QString::number(i)).first, 401);
        const auto [status, text] = get(list + u"right-pass"_s);
        QCOMPARE(status, 429);
        QVERIFY(!text.isEmpty());
        // The lock also covers downloads and is checked before the file is looked up: x is no file
        // id, yet the answer is 429 and not 404.
        QCOMPARE(get(u"/sf/"_s + folderToken + u"/dl/x?password=right-pass"_s).first, 429);
        // One second more than the minute of waiting, without the test having to wait in real
        // time.
        svc.admin("POST", u"/__test/clock"_s, R"({"advanceMs": 61000})");
        QCOMPARE(get(list + u"right-pass"_s).first, 200);
    }

    // Runs once after the last test. The router captures this object, so it must not be called
    // once the object is gone.
    void cleanupTestCase() { Links::_reset(); }
};

// Creates a QCoreApplication, whose event loop the network replies and the folder watch depend on;
// no display is needed.
QTEST_GUILESS_MAIN(TestLinks)
#include "test_links.moc"
