/*
 * Runs the pelloria-cli binary as a child process against a local DevService and checks what a
 * script would rely on: stdout, stderr and the exit code, which is 0 for success, 1 for a refusal,
 * 2 for wrong usage and 3 for a network failure. Runs go through cli(), which points the child at
 * the service and gives it the session made in initTestCase; cliOnTerminal() puts the same binary
 * behind a pseudo-terminal. Account and files are shared, and the tests change them in order:
 * listsAsJson needs the two items in work before driveCommands moves them about. Faults and the
 * request log stay in the service, so tests that set faults clear them through scope guards, and
 * the log is emptied before requests are counted.
 */
#include "build_info.h"
#include "devservice.h"
#include "net/config.h"
#include "service/session_store.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

// pelloria-cli as a user scripts it: output shapes and the exit codes that tell a refusal
// from a usage error from a network failure.
class TestCli : public QObject {
    Q_OBJECT

    DevService svc;
    // Session of the main account, handed to each child in PELLORIA_COOKIE unless a test replaces
    // or removes that variable.
    QString cookie;
    // Target of the download rows in exitCodes. It is a member because exitCodes_data() only puts
    // its path into the rows, and the folder has to exist still when they run.
    QTemporaryDir downloadsDir;

    // What one child process left behind: its exit code and the raw bytes of both streams.
    struct Run {
        int code;
        QByteArray out;
        QByteArray err;
    };

    // The CLI with its output on a terminal (a pseudo-terminal of script(1)); stdout and
    // stderr arrive together in `out`, with the terminal's line ends.
    Run cliOnTerminal(const QStringList& args) {
        // script takes one shell command line, so each argument is wrapped in single quotes. A
        // quote inside closes the string, adds an escaped quote and opens it again: it's becomes
        // 'it'\''s'.
        QString command = u"'"_s + QStringLiteral(PELLORIA_CLI_BIN) + u"'"_s;
        for (QString a : args) command += u" '"_s + a.replace(u"'"_s, u"'\\''"_s) + u"'"_s;
        // -e passes on the exit code of the command, without which r.code would say nothing about
        // the CLI; -q drops script's own messages and /dev/null takes its recording. The
        // environment is still set up by cli().
        return cli({}, {}, {u"script"_s, {u"-qec"_s, command, u"/dev/null"_s}});
    }

    // Runs the CLI, or `program` in its place, and waits for it to end. When a program is given,
    // its own argument list counts and `args` is ignored.
    Run cli(const QStringList& args, const QMap<QString, QString>& env = {},
            std::pair<QString, QStringList> program = {}) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(u"PELLORIA_SERVICE_ORIGIN"_s, svc.origin());
        e.insert(u"PELLORIA_CA_FILE"_s, svc.caFile());
        e.insert(u"PELLORIA_COOKIE"_s, cookie);
        // Overrides come after the defaults and so win over them. A null QString removes the
        // variable, while an empty but non-null one sets it to nothing; the tests without a
        // session depend on the difference.
        for (auto it = env.begin(); it != env.end(); ++it) {
            if (it.value().isNull()) e.remove(it.key());
            else e.insert(it.key(), it.value());
        }
        p.setProcessEnvironment(e);
        if (program.first.isEmpty()) p.start(QStringLiteral(PELLORIA_CLI_BIN), args);
        else p.start(program.first, program.second);
        // A child gets 30 seconds and is then killed, so a hanging command can't hold up the whole
        // run.
        if (!p.waitForFinished(30'000)) p.kill();
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

private slots:
    // Other tests count on these contents: notes.txt has 5 bytes, q1.txt 2 and top.bin 1000, which
    // makes the 1007 that driveCommands expects as the least usage. cut.bin has to be longer than
    // the 1000 bytes after which its download stalls.
    void initTestCase() {
        QVERIFY(svc.start());
        svc.createAccount(u"cli@pelloria.test"_s, u"pw-cli-1"_s, u"Cli User"_s);
        cookie = svc.signIn(u"cli@pelloria.test"_s);
        svc.putFile(u"cli@pelloria.test"_s, u"work/notes.txt"_s, "notes");
        svc.putFile(u"cli@pelloria.test"_s, u"work/Plans/q1.txt"_s, "q1");
        svc.putFile(u"cli@pelloria.test"_s, u"top.bin"_s, QByteArray(1000, 'x'));
        svc.putFile(u"cli@pelloria.test"_s, u"cut.bin"_s, QByteArray(256 * 1024, 'c'));
    }

    void listsAsJson() {
        const Run r = cli({u"--json"_s, u"ls"_s, u"work"_s});
        QCOMPARE(r.code, 0);
        const QJsonArray items = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(items.size(), 2);
        const QJsonObject folder = items[0].toObject(), file = items[1].toObject();
        // QJsonObject returns its keys sorted, so this checks which fields exist and not the order
        // in which they were printed.
        QCOMPARE(folder.keys(), QStringList({"isFolder", "key", "modified", "name", "path", "size"}));
        // The folder comes before the file, and its key ends in "/", which is how commands tell
        // the two apart.
        QCOMPARE(folder["key"].toString(), u"work/Plans/"_s);
        QVERIFY(folder["isFolder"].toBool());
        QCOMPARE(file["name"].toString(), u"notes.txt"_s);
        // The five bytes of "notes", as a plain number rather than formatted text.
        QCOMPARE(file["size"].toInt(), 5);
        QVERIFY(QDateTime::fromString(file["modified"].toString(), Qt::ISODateWithMs).isValid());
    }

    void driveCommands() {
        QCOMPARE(cli({u"mkdir"_s, u"work"_s, u"Fresh"_s}).code, 0);
        QCOMPARE(cli({u"rename"_s, u"work/Fresh/"_s, u"Renamed"_s}).code, 0);
        // The folder is called "Renamed", so the lower-case word also checks that search ignores
        // case.
        Run r = cli({u"--json"_s, u"search"_s, u"renamed"_s});
        QCOMPARE(r.code, 0);
        QCOMPARE(QJsonDocument::fromJson(r.out).array().first()["key"].toString(), u"work/Renamed/"_s);
        r = cli({u"url"_s, u"top.bin"_s});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.startsWith("https://"));
        r = cli({u"whoami"_s});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains("cli@pelloria.test"));
        r = cli({u"--json"_s, u"usage"_s});
        QCOMPARE(r.code, 0);
        // At least 5 + 2 + 1000 bytes; cut.bin counts too, so no exact number is asked for.
        QVERIFY(QJsonDocument::fromJson(r.out).object()["used"].toInteger() >= 1007);
        // Several keys: one missing key fails its batch, the folder still goes.
        r = cli({u"--json"_s, u"trash"_s, u"work/notes.txt"_s, u"nope.txt"_s, u"work/Renamed/"_s});
        // Ties the two reports together: the exit code has to be 1 exactly when the JSON counts a
        // failure, whatever the number of failed items.
        QCOMPARE(QJsonDocument::fromJson(r.out).object()["failed"].toInt() > 0, r.code == 1);
        QCOMPARE(cli({u"trash"_s, u"top.bin"_s}).code, 0);
    }

    // Several items into one folder: each refusal (a name the folder holds, a folder into
    // its own inside, a missing key) is one line on stderr and a non-zero exit; the rest move.
    void mvMovesTheRestAndReportsEachRefusal() {
        for (const char* key : {"mv/a.txt", "mv/b.txt", "mv/Sub/c.txt", "into/b.txt"})
            svc.putFile(u"cli@pelloria.test"_s, QString::fromLatin1(key), key);
        Run r = cli({u"mv"_s, u"mv/a.txt"_s, u"mv/b.txt"_s, u"mv/gone.txt"_s, u"mv/Sub/"_s, u"into/"_s});
        QCOMPARE(r.code, 1);
        // Moved items go to stdout in the order of the arguments and refusals to stderr, so a
        // script can read the results without filtering.
        QCOMPARE(r.out, QByteArray("mv/a.txt -> into/a.txt\nmv/Sub/ -> into/Sub/\n"));
        const QList<QByteArray> errors = r.err.trimmed().split('\n');
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors.at(0), QByteArray("mv/b.txt: An item with this name exists."));
        // Only the key in front is compared; the reason for a missing file may be worded
        // differently.
        QVERIFY2(errors.at(1).startsWith("mv/gone.txt: "), r.err.constData());
        r = cli({u"--json"_s, u"ls"_s, u"into"_s});
        QStringList keys;
        for (const QJsonValue& v : QJsonDocument::fromJson(r.out).array()) keys << v["key"].toString();
        // The folder first, then the files by name. into/b.txt is the one that was there before,
        // since mv/b.txt was refused.
        QCOMPARE(keys, (QStringList{u"into/Sub/"_s, u"into/a.txt"_s, u"into/b.txt"_s}));
        QCOMPARE(QJsonDocument::fromJson(cli({u"--json"_s, u"ls"_s, u"into/Sub"_s}).out).array().first()["key"].toString(),
                 u"into/Sub/c.txt"_s);
        // Only the refused mv/b.txt is left behind; a.txt and Sub have gone.
        QCOMPARE(QJsonDocument::fromJson(cli({u"--json"_s, u"ls"_s, u"mv"_s}).out).array().size(), 1);

        // Refused before anything is sent; the JSON lists every item. "/" is the top.
        r = cli({u"--json"_s, u"mv"_s, u"into/Sub/"_s, u"into/b.txt"_s, u"into/Sub/Deeper/"_s});
        QCOMPARE(r.code, 1);
        const QJsonArray rows = QJsonDocument::fromJson(r.out).array();
        // Two rows for three words: the last argument is the target and not an item.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]["error"].toString(), u"A folder can't be moved into itself or a folder inside it."_s);
        // The refusal of into/Sub/ must not stop the next item. b.txt moves into into/Sub/Deeper/,
        // a folder that nothing had created before.
        QVERIFY(rows[1]["moved"].toBool());
        QCOMPARE(rows[1]["to"].toString(), u"into/Sub/Deeper/b.txt"_s);
        r = cli({u"mv"_s, u"into/a.txt"_s, u"/"_s});
        QCOMPARE(r.code, 0);
        // At the top the key has no folder in front, so into/a.txt becomes plain a.txt.
        QCOMPARE(r.out, QByteArray("into/a.txt -> a.txt\n"));
        // Moving an item to where it already lies is a refusal with code 1, not a silent success.
        r = cli({u"mv"_s, u"a.txt"_s, u"/"_s});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, QByteArray("a.txt: It's already in that folder.\n"));
        r = cli({u"mv"_s, u"a.txt"_s, u"into"_s});
        // Without the closing slash "into" could also be meant as a new file name, so the command
        // stops as wrong usage and moves nothing.
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("ending with /"), r.err.constData());
    }

    // A folder shared from one account to another and worked in from the second one; links
    // with a password read from a file.
    void sharing() {
        svc.putFile(u"cli@pelloria.test"_s, u"shared/readme.txt"_s, "read me");
        svc.createAccount(u"pal@pelloria.test"_s, u"pw-pal-1"_s, u"Pal"_s);
        // Passed as the environment, this makes a run act as the second account; runs without it
        // stay with the owner.
        const QMap<QString, QString> asPal{{u"PELLORIA_COOKIE"_s, svc.signIn(u"pal@pelloria.test"_s)}};

        Run r = cli({u"--json"_s, u"invite"_s, u"shared/"_s, u"pal@pelloria.test"_s,
                     u"new@pelloria.test"_s, u"--role"_s, u"editor"_s});
        QCOMPARE(r.code, 0);
        const QJsonArray made = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(made.size(), 2);
        QCOMPARE(made[0].toObject().keys(), QStringList({"granteeEmail", "hasAccount", "id", "role"}));
        // pal@ was registered above and new@ was not. Both invitations are made, and hasAccount
        // tells them apart.
        QVERIFY(made[0]["hasAccount"].toBool());
        QVERIFY(!made[1]["hasAccount"].toBool());
        QCOMPARE(made[1]["role"].toString(), u"editor"_s);
        r = cli({u"people"_s, u"shared/"_s});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains("new@pelloria.test") && r.out.contains("invited"), r.out.constData());
        // Owner is not a role that can be given away, so this is wrong usage and exits 2.
        QCOMPARE(cli({u"invite"_s, u"shared/"_s, u"x@y.io"_s, u"--role"_s, u"owner"_s}).code, 2);

        // The other account finds it and works in it with --owner.
        r = cli({u"--json"_s, u"shared"_s}, asPal);
        QCOMPARE(r.code, 0);
        const QJsonObject share = QJsonDocument::fromJson(r.out).array().first().toObject();
        QCOMPARE(share["folderPath"].toString(), u"shared/"_s);
        QCOMPARE(share["ownerName"].toString(), u"Cli User"_s);
        // The --owner option wants this id: it says whose drive a key belongs to, because the same
        // key could exist in both accounts.
        const QString owner = share["ownerId"].toString();
        r = cli({u"ls"_s, u"--owner"_s, owner, u"shared"_s}, asPal);
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains("shared/readme.txt"));
        // Allowed because the invitation gave the editor role; the same account is refused further
        // down once it is a viewer.
        QCOMPARE(cli({u"mkdir"_s, u"--owner"_s, owner, u"shared"_s, u"From pal"_s}, asPal).code, 0);
        r = cli({u"url"_s, u"--owner"_s, owner, u"shared/readme.txt"_s}, asPal);
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.startsWith("https://"));
        QTemporaryDir local;
        const QString file = local.filePath(u"pal.txt"_s);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("from pal") == 8);
        f.close();
        r = cli({u"upload"_s, u"--owner"_s, owner, u"--to"_s, u"shared"_s, file}, asPal);
        QCOMPARE(r.code, 0);
        // Listed by the owner this time: what the other account uploaded and created has landed in
        // the owner's drive.
        r = cli({u"ls"_s, u"shared"_s});
        QVERIFY2(r.out.contains("shared/pal.txt") && r.out.contains("shared/From pal/"), r.out.constData());
        // The share covers shared/ only, so another folder of the same owner stays closed.
        QCOMPARE(cli({u"ls"_s, u"--owner"_s, owner, u"work"_s}, asPal).code, 1);

        // As a viewer the upload fails for good with the service's words.
        const QString palId = made[0]["id"].toString();
        // Roles are changed through the id of the invitation, not through the email address.
        QCOMPARE(cli({u"role"_s, palId, u"viewer"_s}).code, 0);
        // The earlier upload asked for an address too, so the log is emptied before counting.
        svc.clearRequests();
        r = cli({u"upload"_s, u"--owner"_s, owner, u"--to"_s, u"shared"_s, file}, asPal);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("failed: You may not change this folder."), r.err.constData());
        // A refusal is final: one upload address asked for (beside the folder's listing).
        int addresses = 0;
        // The comparison yields true or false and adds 1 or 0, so the sum is the number of POST
        // requests. The folder's listing goes to the same path by another method and adds nothing.
        for (const QJsonValue& v : svc.requests(u"/api/files"_s))
            addresses += v[u"method"_s].toString() == u"POST"_s;
        // A second try would ask for another address and raise this to 2 or more.
        QCOMPARE(addresses, 1);
        QCOMPARE(cli({u"uninvite"_s, palId}).code, 0);
        r = cli({u"ls"_s, u"--owner"_s, owner, u"shared"_s}, asPal);
        QCOMPARE(r.code, 1);
        // After the invitation is withdrawn, the folder is closed even for reading.
        QVERIFY(r.err.contains("You do not have access to this folder."));

        // Links: the password file loses one trailing line end, nothing more.
        const QString passwordFile = local.filePath(u"pw"_s);
        QFile pw(passwordFile);
        // Spaces on both sides and a line end: " pass word \n" has to arrive as " pass word ", so
        // trimming all white space would fail here.
        QVERIFY(pw.open(QIODevice::WriteOnly) && pw.write(" pass word \n") > 0);
        pw.close();
        // Leaves the link's own request as the first in the log, where it is read by index.
        svc.clearRequests();
        r = cli({u"link"_s, u"create"_s, u"shared/"_s, u"--expires"_s, u"3600"_s,
                 u"--password-file"_s, passwordFile});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.trimmed().startsWith((svc.origin() + u"/sf/"_s).toUtf8()), r.out.constData());
        // The log keeps each request's body as text, so that text is parsed as JSON once more to
        // reach the fields sent.
        const QJsonObject sent =
            QJsonDocument::fromJson(svc.requests(u"/api/share"_s)[0].toObject()["body"].toString().toUtf8())
                .object();
        QCOMPARE(sent["password"].toString(), u" pass word "_s);
        QCOMPARE(sent["expiresIn"].toInt(), 3600);
        // The same password file with a single file is wrong usage, since only folder links take a
        // password. Without the option the link is made.
        QCOMPARE(cli({u"link"_s, u"create"_s, u"shared/readme.txt"_s, u"--password-file"_s, passwordFile})
                     .code,
                 2);
        QCOMPARE(cli({u"link"_s, u"create"_s, u"shared/readme.txt"_s}).code, 0);
        r = cli({u"--json"_s, u"link"_s, u"ls"_s});
        QCOMPARE(r.code, 0);
        const QJsonArray links = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(links.size(), 2);
        // The newest link comes first, so the folder's link, made before the file's, is at index
        // 1.
        QCOMPARE(links[1]["name"].toString(), u"shared"_s);
        QVERIFY(links[1]["isFolder"].toBool() && links[1]["hasPassword"].toBool());
        QCOMPARE(links[0]["name"].toString(), u"readme.txt"_s);
        // With a key the list narrows to links of that item, which gives the id to remove.
        r = cli({u"--json"_s, u"link"_s, u"ls"_s, u"shared/readme.txt"_s});
        const QJsonArray fileLinks = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(fileLinks.size(), 1);
        QCOMPARE(cli({u"link"_s, u"rm"_s, fileLinks[0]["id"].toString()}).code, 0);
        // Only the folder's link is left, so rm took away the one it was given and no more.
        QCOMPARE(QJsonDocument::fromJson(cli({u"--json"_s, u"link"_s, u"ls"_s}).out).array().size(), 1);
    }

    // Public links read as anyone holding the address would, with no session: a file link
    // downloads, a folder link behind a password lists and gives one file; refusals exit 1
    // with the reason, and the password is never printed.
    void linkGet() {
        const QString owner = u"cli@pelloria.test"_s;
        svc.putFile(owner, u"pub/report.txt"_s, "the report");
        svc.putFile(owner, u"pub/docs/a.txt"_s, "inside a");
        svc.putFile(owner, u"pub/docs/deeper/b.txt"_s, "b");
        QTemporaryDir local;
        const QString secret = u"open-sesame"_s;
        // Writes a file into the temporary folder and returns its path, or an empty string when
        // the write fell short.
        const auto writeFile = [&](const QString& name, const QByteArray& bytes) {
            QFile f(local.filePath(name));
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return QString();
            return f.fileName();
        };
        // Ends with a line feed, as text editors and echo write it; the CLI has to drop it for the
        // password to match.
        const QString right = writeFile(u"right"_s, secret.toUtf8() + '\n');
        const QString wrong = writeFile(u"wrong"_s, "not-the-one\n");
        // Makes a link as the owner and returns the printed address. A failed command gives an
        // empty string, which the checks on the result then catch.
        const auto created = [&](const QStringList& args) {
            const Run r = cli(QStringList{u"link"_s, u"create"_s} + args);
            return r.code == 0 ? QString::fromUtf8(r.out.trimmed()) : QString();
        };
        const QString fileLink = created({u"pub/report.txt"_s});
        const QString folderLink = created({u"pub/"_s, u"--password-file"_s, right});
        // The path tells the kinds apart: /s/ for a file and /sf/ for a folder.
        QVERIFY(fileLink.contains(u"/s/"_s) && folderLink.contains(u"/sf/"_s));
        // The null value removes the cookie from the child's environment, so these runs have no
        // session to send.
        const QMap<QString, QString> anyone{{u"PELLORIA_COOKIE"_s, QString()}};
        // Nothing has made this folder yet, so the download has to create it.
        const QString out = local.filePath(u"out"_s);
        // A file that is missing or can't be opened reads as empty and fails the comparison that
        // follows.
        const auto read = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };

        // A file link: downloaded into --out, a second time beside the first.
        Run r = cli({u"link"_s, u"get"_s, fileLink, u"--out"_s, out}, anyone);
        QVERIFY2(r.code == 0, r.err.constData());
        // Stdout holds just the path of the saved file, ready for a script to use.
        QCOMPARE(QString::fromUtf8(r.out.trimmed()), QDir(out).filePath(u"report.txt"_s));
        QCOMPARE(read(QDir(out).filePath(u"report.txt"_s)), QByteArray("the report"));
        r = cli({u"--json"_s, u"link"_s, u"get"_s, fileLink, u"--out"_s, out}, anyone);
        QCOMPARE(r.code, 0);
        QJsonObject got = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(got["state"].toString(), u"done"_s);
        QCOMPARE(got["kind"].toString(), u"file"_s);
        // The 10 bytes of "the report".
        QCOMPARE(got["size"].toInt(), 10);
        // report.txt is there from the run before, so the second copy gets a free name and the
        // first stays.
        QCOMPARE(got["file"].toString(), QDir(out).filePath(u"report (1).txt"_s));

        // A folder link with a password: none, a wrong one, the right one.
        r = cli({u"link"_s, u"get"_s, folderLink}, anyone);
        QCOMPARE(r.code, 1);
        // The refusal also names the option that helps, since the CLI does not stop to ask for the
        // password.
        QVERIFY2(r.err.contains("has a password") && r.err.contains("--password-file"), r.err.constData());
        r = cli({u"link"_s, u"get"_s, folderLink, u"--password-file"_s, wrong}, anyone);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("Wrong password."), r.err.constData());
        r = cli({u"--json"_s, u"link"_s, u"get"_s, folderLink, u"--password-file"_s, right}, anyone);
        QCOMPARE(r.code, 0);
        const QJsonObject listing = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(listing["name"].toString(), u"pub"_s);
        const QJsonArray items = listing["items"].toArray();
        // Only the level directly below pub: the folder docs and report.txt. What lies deeper is
        // reached with --item.
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]["name"].toString(), u"docs"_s);
        QCOMPARE(items[0]["kind"].toString(), u"folder"_s);
        QCOMPARE(items[1]["name"].toString(), u"report.txt"_s);
        QCOMPARE(items[1]["kind"].toString(), u"file"_s);
        QCOMPARE(items[1]["size"].toInt(), 10);
        r = cli({u"link"_s, u"get"_s, folderLink, u"--password-file"_s, right, u"--item"_s, u"docs"_s},
                anyone);
        QCOMPARE(r.code, 0);
        // The 8 is the size of a.txt, whose content is "inside a".
        QVERIFY2(r.out.contains("deeper/") && r.out.contains("a.txt") && r.out.contains("8"),
                 r.out.constData());
        // One file of it, by its path inside the folder.
        r = cli({u"link"_s, u"get"_s, folderLink, u"--password-file"_s, right, u"--item"_s,
                 u"docs/a.txt"_s, u"--out"_s, out},
                anyone);
        QCOMPARE(r.code, 0);
        QCOMPARE(read(QDir(out).filePath(u"a.txt"_s)), QByteArray("inside a"));
        r = cli({u"link"_s, u"get"_s, folderLink, u"--password-file"_s, right, u"--item"_s,
                 u"docs/none.txt"_s},
                anyone);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("No docs/none.txt"), r.err.constData());
        for (const QString& text : {QString::fromUtf8(r.out), QString::fromUtf8(r.err)})
            QVERIFY(!text.contains(secret));

        // Expired, missing, not a link of this service, and --item on a file link.
        const QString shortLived = created({u"pub/docs/a.txt"_s, u"--expires"_s, u"1"_s});
        QVERIFY(!shortLived.isEmpty());
        QTest::qWait(2100);
        r = cli({u"link"_s, u"get"_s, shortLived, u"--out"_s, out}, anyone);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("This link has expired"), r.err.constData());
        r = cli({u"link"_s, u"get"_s, svc.origin() + u"/sf/NoSuchLink"_s}, anyone);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("This link does not exist."), r.err.constData());
        // An address on another host is wrong usage with code 2, while an expired or unknown link
        // of this service is a refusal with code 1.
        QCOMPARE(cli({u"link"_s, u"get"_s, u"https://elsewhere.example/s/abc"_s}, anyone).code, 2);
        // A file link has nothing inside to choose from, so --item doesn't fit it.
        QCOMPARE(cli({u"link"_s, u"get"_s, fileLink, u"--item"_s, u"x"_s}, anyone).code, 2);
        QCOMPARE(cli({u"link"_s, u"get"_s}, anyone).code, 2);
    }

    void helpAndOptionPlaces() {
        // Help asked for is output, not an error.
        Run r = cli({u"--help"_s});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains("Commands:") && r.out.contains("--cookie-file"));
        // An empty stderr matters as much as the code: help can then be piped like any other
        // output.
        QVERIFY(r.err.isEmpty());
        r = cli({u"search"_s, u"-h"_s});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.startsWith("Usage: pelloria-cli search"));
        // The version line carries the build number the self-update compares, and needs no
        // session or service.
        r = cli({u"--version"_s}, {{u"PELLORIA_COOKIE"_s, QString()}, {u"PELLORIA_SERVICE_ORIGIN"_s, QString()}});
        QCOMPARE(r.code, 0);
        // The expected text comes from the same build information that this test was built with.
        // The pattern below checks the shape on its own, which a comparison with versionLine()
        // alone would not.
        QCOMPARE(QString::fromUtf8(r.out), build_info::versionLine(u"pelloria-cli"_s) + u'\n');
        QVERIFY(QRegularExpression(u"^pelloria-cli \\d+\\.\\d+\\.\\d+ \\(build \\d+\\)\n$"_s)
                    .match(QString::fromUtf8(r.out)).hasMatch());
        // After the command name and after "--", words are the command's own.
        svc.putFile(u"cli@pelloria.test"_s, u"--json"_s, "odd");
        svc.putFile(u"cli@pelloria.test"_s, u"odd/-h.txt"_s, "h");
        // The "--" ends the options, so -h is the word to search for and finds odd/-h.txt instead
        // of printing help.
        r = cli({u"search"_s, u"--"_s, u"-h"_s});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains("odd/-h.txt"), r.out.constData());
        r = cli({u"trash"_s, u"--"_s, u"--json"_s});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.isEmpty()); // not taken for the output option
        // The file named --json is gone from the top folder, so the word did reach trash as a key.
        QVERIFY(!cli({u"ls"_s}).out.contains("--json"));
        // Options of the CLI itself come before the command.
        r = cli({u"ls"_s, u"--origin"_s, u"https://elsewhere.invalid"_s});
        // Placed after ls, --origin counts as an option of ls, which doesn't know it. The command
        // stops there instead of running against the default origin.
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("Unknown option --origin"));
        // Sizes as the app shows them; raw numbers in JSON.
        r = cli({u"usage"_s});
        QCOMPARE(r.code, 0);
        // The whole line has to match, both amounts with a unit, so raw byte counts or extra text
        // would fail.
        QVERIFY2(QRegularExpression(u"^[0-9.]+ (B|KB|MB|GB) of [0-9.]+ (B|KB|MB|GB) used\n$"_s)
                     .match(QString::fromUtf8(r.out)).hasMatch(),
                 r.out.constData());
    }

    void sessionSources() {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"cookie"_s);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Written with a line feed at the end, which must not become part of the cookie.
        f.write(cookie.toUtf8() + "\n");
        f.close();
        // cli() sets PELLORIA_COOKIE by default and that would supply a session, so it is removed
        // to leave the file as the only source.
        const QMap<QString, QString> noEnv{{u"PELLORIA_COOKIE"_s, QString()}};
        Run r = cli({u"--cookie-file"_s, file, u"whoami"_s}, noEnv);
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains("cli@pelloria.test"));
        r = cli({u"--cookie-file"_s, dir.filePath(u"missing"_s), u"whoami"_s}, noEnv);
        // A cookie file that can't be read is wrong usage; the CLI must not carry on without a
        // session.
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("cookie file"));
        r = cli({u"whoami"_s}, noEnv);
        QCOMPARE(r.code, 2);
        // With no source left, the message names both ways out: signing in once or passing a
        // cookie file.
        QVERIFY(r.err.contains("sign in once") && r.err.contains("--cookie-file"));
    }

    void aStoredSessionGoesOnlyToItsOrigin() {
        // The session the app stored for this service, as the CLI (application "Pelloria")
        // finds it. The same service is also reachable as localhost: another origin.
        const QString app = QCoreApplication::applicationName();
        // The store is looked up under the application name, so this process has to take the CLI's
        // name before it writes.
        QCoreApplication::setApplicationName(u"Pelloria"_s);
        // Set up before the write, so it also runs after a failed check or a skip. The session is
        // removed first, while the name it was stored under is still in force.
        const auto restore = qScopeGuard([&] {
            QCoro::waitFor(session_store::remove());
            QCoreApplication::setApplicationName(app);
        });
        // A machine without a running credential store can't show anything here, so the test is
        // skipped rather than failed.
        if (!QCoro::waitFor(session_store::write(cookie))) QSKIP("no credential store answers");
        const QMap<QString, QString> noEnv{{u"PELLORIA_COOKIE"_s, QString()}};
        Run r = cli({u"whoami"_s}, noEnv);
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains("cli@pelloria.test"));

        QString other = svc.origin();
        // Only the host's spelling changes; the port, and so the service that answers, stays the
        // same. Origins are compared as written, not by where they lead.
        other.replace(u"127.0.0.1"_s, u"localhost"_s);
        QVERIFY(other != svc.origin());
        svc.clearRequests();
        r = cli({u"--origin"_s, other, u"whoami"_s}, noEnv);
        // Code 2 and not 1: the CLI finds no session for this origin by itself, without being
        // refused by the service.
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("No session"));
        // Should any request have been sent all the same, it must not carry the cookie.
        for (const QJsonValue& req : svc.requests())
            QVERIFY(!req.toObject()["headers"].toObject().contains("cookie"));
    }

    // A redirect on a request that carries the session goes nowhere else: the other origin
    // (here the upload host, a second HTTPS host) sees neither the cookie nor Origin.
    void sessionStaysOnItsOriginAcrossRedirects() {
        const auto clearFaults = qScopeGuard([&] { svc.clearFaults(); });
        // Answers the usage request with a redirect to the upload host, which is the same service
        // under another origin, so its log would show a request that followed.
        svc.fault(QJsonObject{{"path"_L1, "/api/usage"_L1},
                              {"action"_L1, "status"_L1},
                              {"status"_L1, 302},
                              {"headers"_L1, QJsonObject{{"Location"_L1, svc.uploadOrigin() + u"/api/usage"_s}}}});
        svc.clearRequests();
        const Run r = cli({u"usage"_s});
        // An unfollowed redirect ends as a refusal, not as a network failure.
        QCOMPARE(r.code, 1);
        const QJsonArray seen = svc.requests();
        QVERIFY(!seen.isEmpty());
        // Host and port together, in the form in which a Host header names them.
        const QString otherHost = QUrl(svc.uploadOrigin()).authority();
        for (const QJsonValue& req : seen) {
            const QJsonObject headers = req.toObject()["headers"].toObject();
            if (headers["host"].toString() != otherHost) continue;
            QVERIFY(!headers.contains("cookie"));
            QVERIFY(!headers.contains("origin"));
        }
        // One request in all: the redirect was not followed, not even without the cookie. Checked
        // after the loop, so a leaked header would be reported first.
        QCOMPARE(seen.size(), 1);
    }

    // Hostile text from the service reaches a terminal only as visible escapes; --json on a
    // terminal stays valid JSON with the same strings.
    void hostileTextOnATerminal() {
        // U+202E turns the reading direction, so a terminal that obeys it shows this name as
        // "invexe.txt" although it ends in .exe.
        const QString name = u"inv\u202Etxt.exe"_s;
        svc.putFile(u"cli@pelloria.test"_s, u"hostile/"_s + name, "x");
        Run r = cliOnTerminal({u"--json"_s, u"ls"_s, u"hostile"_s});
        QCOMPARE(r.code, 0);
        // These three bytes are U+202E in UTF-8; the raw character must not reach the terminal.
        QVERIFY(!r.out.contains("\xE2\x80\xAE"));
        const QJsonArray items = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(items.size(), 1);
        // The JSON carries the character as an escape, and parsing turns that back into the exact
        // name, so nothing is lost for a script.
        QCOMPARE(items[0]["name"].toString(), name);

        const auto clearFaults = qScopeGuard([&] { svc.clearFaults(); });
        // The message holds control sequences as JSON escapes: ESC ]0; up to BEL sets the window
        // title, and ESC [2J clears the screen. They become real control characters when the CLI
        // parses the body.
        svc.fault(QJsonObject{{"path"_L1, "/api/usage"_L1},
                              {"action"_L1, "status"_L1},
                              {"status"_L1, 400},
                              {"contentType"_L1, "application/json"_L1},
                              {"body"_L1, u"{\"error\":\"\\u001b]0;pwned\\u0007\\u001b[2Jgone \\u202Eslip\"}"_s}});
        r = cliOnTerminal({u"usage"_s});
        QCOMPARE(r.code, 1);
        QVERIFY2(!r.out.contains('\x1b') && !r.out.contains('\x07'), r.out.constData());
        QVERIFY2(r.out.contains("\\u001b]0;pwned\\u0007\\u001b[2Jgone \\u202eslip"), r.out.constData());
        // Not a terminal: the text as it came, for scripts.
        svc.fault(QJsonObject{{"path"_L1, "/api/usage"_L1},
                              {"action"_L1, "status"_L1},
                              {"status"_L1, 400},
                              {"contentType"_L1, "application/json"_L1},
                              {"body"_L1, u"{\"error\":\"a\\u001bb\"}"_s}});
        // The literal is split because a hex escape takes in every hex digit that follows: "\x1bb"
        // would be one character and not ESC and b.
        QVERIFY(cli({u"usage"_s}).err.contains("a\x1b" "b"));
    }

    void exitCodes_data() {
        // An empty envName leaves the environment alone. FAULT as envName and CLOSED as envValue
        // are markers that exitCodes() replaces, not values the child sees.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("envName");
        QTest::addColumn<QString>("envValue");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("no command") << QStringList() << "" << "" << 2 << "Usage";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << "" << "" << 2 << "Unknown command";
        QTest::newRow("missing argument") << QStringList{"mkdir", "work"} << "" << "" << 2 << "mkdir [--owner ID] PARENT NAME";
        QTest::newRow("unknown option") << QStringList{"ls", "--fast"} << "" << "" << 2 << "Unknown option";
        // A null QString and not "", so the variable is removed instead of set to nothing.
        QTest::newRow("no session") << QStringList{"ls"} << "PELLORIA_COOKIE" << QString() << 2 << "No session";
        QTest::newRow("origin with a path") << QStringList{"ls"} << "PELLORIA_SERVICE_ORIGIN" << "https://127.0.0.1:1/x" << 2
                                            << "optional port";
        QTest::newRow("both cookie options") << QStringList{"--cookie", "a", "--cookie-file", "b", "ls"} << "" << "" << 2
                                             << "not both";
        QTest::newRow("plain http origin") << QStringList{"ls"} << "PELLORIA_SERVICE_ORIGIN" << "http://127.0.0.1:1" << 2
                                           << "https://";
        // The cookie has the right form, so the request goes out and the service refuses it with
        // 1; having no session at all stops earlier with 2.
        QTest::newRow("refused: bad session") << QStringList{"ls"} << "PELLORIA_COOKIE"
                                              << "pelloria.session_token=forged" << 1 << "";
        QTest::newRow("refused: missing file") << QStringList{"url", "no/such.txt"} << "" << "" << 1 << "";
        QTest::newRow("network: closed port") << QStringList{"ls"} << "PELLORIA_SERVICE_ORIGIN" << "CLOSED" << 3 << "";
        // Without the test service's CA file its certificate can't be verified. No connection
        // comes about, which counts as a network failure.
        QTest::newRow("network: untrusted certificate") << QStringList{"ls"} << "PELLORIA_CA_FILE" << QString() << 3 << "";
        // envName FAULT: envValue is a fault the service applies to every download address.
        const QStringList download{"download", "cut.bin", "--out", downloadsDir.path()};
        // The answer stops after 1000 of the file's 262,144 bytes, so the transfer broke off and
        // the code is 3.
        QTest::newRow("network: download cut off") << download << "FAULT"
                                                   << R"({"action": "stall", "afterBytes": 1000})" << 3
                                                   << "Download was cut off";
        // Here the service did answer, with a status that says no, so the code is 1 although the
        // command is the same.
        QTest::newRow("refused: download") << download << "FAULT" << R"({"action": "status", "status": 403})" << 1
                                           << "403";
    }
    void exitCodes() {
        QFETCH(QStringList, args);
        QFETCH(QString, envName);
        QFETCH(QString, envValue);
        QFETCH(int, code);
        QFETCH(QString, stderrHas);
        QMap<QString, QString> env;
        if (envValue == "CLOSED"_L1) {
            // The server is closed at the end of this block, so its port was valid and has nobody
            // listening when the child connects.
            QTcpServer s; // a port that was free a moment ago and is closed now
            QVERIFY(s.listen(QHostAddress::LocalHost));
            envValue = u"https://127.0.0.1:%1"_s.arg(s.serverPort());
        }
        const auto clearFaults = qScopeGuard([&] { svc.clearFaults(); });
        if (envName == "FAULT"_L1) {
            QJsonObject fault = QJsonDocument::fromJson(envValue.toUtf8()).object();
            // The rows only say what goes wrong. Path and count are the same for all of them; a
            // count of 0 keeps the fault in force, so a repeated attempt meets it too.
            fault.insert("path"_L1, "/dl/"_L1);
            fault.insert("count"_L1, 0);
            svc.fault(fault);
        } else if (!envName.isEmpty()) {
            // The value may be null here, which cli() takes as removing the variable.
            env.insert(envName, envValue);
        }
        const Run r = cli(args, env);
        QCOMPARE(r.code, code);
        if (code != 0) QVERIFY2(!r.err.trimmed().isEmpty(), "an error says why on stderr");
        // Rows without an expected text pass, since an empty string is contained in any output;
        // the line above still asks them for a message.
        QVERIFY2(r.err.contains(stderrHas.toUtf8()), r.err.constData());
    }

    // download --recursive: folders with their trees, empty folders too, into folders of
    // their names ("name (1)" when taken), files beside them; the saved files' paths on stdout
    // or as JSON rows; the exit codes of a refused and of an unreachable listing.
    void downloadsFoldersRecursively() {
        const QString me = u"cli@pelloria.test"_s;
        svc.putFile(me, u"tree/a.txt"_s, "a");
        svc.putFile(me, u"tree/sub/b.txt"_s, "bb");
        svc.putFile(me, u"tree/sub/deeper/c.txt"_s, "ccc");
        svc.putFile(me, u"loose.txt"_s, "l");
        // The service is otherwise filled with files, so the empty folder has to be made by a
        // command.
        QCOMPARE(cli({u"mkdir"_s, u"tree"_s, u"Empty"_s}).code, 0);
        QTemporaryDir out;
        const QDir dir(out.path());

        Run r = cli({u"download"_s, u"--recursive"_s, u"tree/"_s, u"loose.txt"_s, u"--out"_s, out.path()});
        QCOMPARE(r.code, 0);
        QStringList printed = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
        // The files may finish in any order, so the printed paths are sorted before the
        // comparison.
        printed.sort();
        QCOMPARE(printed, (QStringList{dir.filePath(u"loose.txt"_s), dir.filePath(u"tree/a.txt"_s),
                                       dir.filePath(u"tree/sub/b.txt"_s),
                                       dir.filePath(u"tree/sub/deeper/c.txt"_s)}));
        QFile c(dir.filePath(u"tree/sub/deeper/c.txt"_s));
        QVERIFY(c.open(QIODevice::ReadOnly));
        QCOMPARE(c.readAll(), QByteArray("ccc"));
        // No file leads to this folder, so it exists only if the download creates folders for
        // their own sake.
        QVERIFY(QFileInfo(dir.filePath(u"tree/Empty"_s)).isDir());
        // Three files of the tree and loose.txt. The progress goes to stderr, which keeps stdout
        // to the saved paths.
        QVERIFY2(r.err.contains("4 of 4 files"), r.err.constData());

        // A leading slash means the same folder; the keys in the rows still come without it.
        r = cli({u"--json"_s, u"download"_s, u"--recursive"_s, u"/tree/"_s, u"--out"_s, out.path()});
        QCOMPARE(r.code, 0);
        const QJsonArray rows = QJsonDocument::fromJson(r.out).array();
        // One row for each file; the empty folder is created but gets none.
        QCOMPARE(rows.size(), 3);
        for (const QJsonValue& row : rows) {
            QCOMPARE(row["state"].toString(), u"done"_s);
            // tree is there from the first run, so the whole copy goes into "tree (1)" rather than
            // being mixed into it file by file.
            QVERIFY(row["path"].toString().startsWith(dir.filePath(u"tree (1)/"_s)));
            QVERIFY(row["key"].toString().startsWith(u"tree/"_s));
        }

        r = cli({u"download"_s, u"tree/"_s, u"--out"_s, out.path()});
        // A folder without --recursive is wrong usage and must not turn into a partial download.
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("--recursive"));
        r = cli({u"download"_s, u"--recursive"_s, u"tree/nope/"_s, u"--out"_s, out.path()});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("No such folder: tree/nope/"), r.err.constData());
        // A refused folder leaves nothing behind, not even an empty directory.
        QVERIFY(!QFileInfo::exists(dir.filePath(u"nope"_s)));

        const auto clearFaults = qScopeGuard([&] { svc.clearFaults(); });
        // The service answers, if only with an error, so the next run exits 1 and repeats its
        // words. The dropped connection further down gives no answer and exits 3.
        svc.fault(QJsonObject{{"path"_L1, "/api/files"_L1},
                              {"action"_L1, "status"_L1},
                              {"status"_L1, 500},
                              {"contentType"_L1, "application/json"_L1},
                              {"body"_L1, R"({"error":"Listing broke"})"_L1}});
        r = cli({u"download"_s, u"--recursive"_s, u"tree/sub/"_s, u"--out"_s, out.path()});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("Couldn't list tree/sub: Listing broke"), r.err.constData());
        svc.clearFaults();
        // A count of 0 drops every attempt; if a later try got through, the listing would succeed.
        svc.fault(QJsonObject{{"path"_L1, "/api/files"_L1}, {"action"_L1, "drop"_L1}, {"count"_L1, 0}});
        r = cli({u"download"_s, u"--recursive"_s, u"tree/sub/"_s, u"--out"_s, out.path()});
        QCOMPARE(r.code, 3);
    }

    // A service that answers hostile download addresses: no command prints, fetches or
    // saves anything from them, and each says why.
    void hostileDownloadAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << u"file:///etc/passwd"_s;
        QTest::newRow("smb") << u"smb://attacker/share/payload.exe"_s;
        QTest::newRow("ms-msdt") << u"ms-msdt:/id PCWDiagnostic"_s;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s;
        QTest::newRow("data") << u"data:text/plain,hi"_s;
        // Only the scheme is wrong in this one, since host, port and path have the usual form.
        QTest::newRow("http") << u"http://127.0.0.1:1/dl/x"_s;
        // Without scheme and host there is nothing to check, so the address must not be completed
        // from the service's own origin.
        QTest::newRow("relative") << u"/dl/x?sig=1"_s;
        QTest::newRow("empty host") << u"https:///dl/x"_s;
        QTest::newRow("user info") << u"https://pelloria.app@127.0.0.1:1/dl/x"_s;
    }
    void hostileDownloadAddresses() {
        QFETCH(QString, address);
        // Has the form of a regular answer and is sent with status 200, so only the check of the
        // address itself can stop the command.
        const QJsonObject answer{{"data"_L1, QJsonObject{{"url"_L1, address}}}};
        svc.fault(QJsonObject{{"path"_L1, "/api/download"_L1},
                              {"action"_L1, "status"_L1},
                              {"status"_L1, 200},
                              {"contentType"_L1, "application/json"_L1},
                              {"body"_L1, QString::fromUtf8(QJsonDocument(answer).toJson())},
                              {"count"_L1, 0}});
        const auto clearFaults = qScopeGuard([&] { svc.clearFaults(); });
        QTemporaryDir out;
        // Three commands that use such an address in their own way: url prints it, download saves
        // from it and zip ls reads an archive through it.
        for (const QStringList& args : {QStringList{u"url"_s, u"cut.bin"_s},
                                        QStringList{u"download"_s, u"cut.bin"_s, u"--out"_s, out.path()},
                                        QStringList{u"zip"_s, u"ls"_s, u"key:cut.bin"_s}}) {
            const Run r = cli(args);
            QVERIFY2(r.code == 1, qPrintable(args.join(u' ') + u": "_s + QString::number(r.code)));
            QVERIFY2(r.err.contains("only opens secure https addresses"), r.err.constData());
            // Covers url above all, whose normal output is the address itself.
            QVERIFY(!r.out.contains(address.toUtf8()));
        }
        // Neither a finished nor a partial file may be left in the target folder.
        QVERIFY(QDir(out.path()).isEmpty());
    }
};

// Runs on a QCoreApplication, which is enough for child processes, so the test needs no display.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
