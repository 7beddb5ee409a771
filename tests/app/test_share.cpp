/*
 * Tests the share sheet from both ends. Most tests play the host: they answer the sheet's "info"
 * call and record each method it calls back with, while a plain widget replaces the folder picker
 * and hands its FolderChoice to the test. One test keeps the real picker, and the last one starts
 * a second process that passes files to this one and follows them into the drive. The window is
 * rebuilt for each test and owns the sheets, so a sheet ends with its test.
 */
#include "devservice.h"
#include "method_channel.h"
#include "screens/settings/folder_picker.h"
#include "share/share_host.h"
#include "share/share_sheet.h"
#include "test_util.h"
#include "service/session.h"
#include "transfers/upload_queue.h"
#include "widgets/ui.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The share sheet: its texts, how it talks to the host over "org.pelloria/share", and the
// desktop's way in, "pelloria --share FILE..." handing files to the running instance,
// which uploads them into the folder picked in the sheet.
class TestShare : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;
    // Parent of each sheet, so resetting it deletes a sheet that is still open.
    std::unique_ptr<QWidget> window;
    // Calls in the order they arrived, as the method name followed by the folder when there are
    // arguments: "info", "cancel", "send Docs".
    QStringList calls;
    // Filled when the sheet asks for its picker; while it is empty, the sheet has not got that
    // far.
    std::optional<FolderChoice> choice;

    // Plays the host: "info" gets the given answer, other methods get an invalid QVariant. The
    // answer is captured by value, as it is needed long after this function has returned.
    void answerWith(QVariant info) {
        MethodChannel::setHandler(QString::fromLatin1(ShareSheet::channelName),
                                  [this, info](const QString& method, const QVariant& args) -> QVariant {
                                      calls << method + (args.isValid() ? u" "_s + args.toMap().value(u"folder"_s).toString() : QString());
                                      return method == "info"_L1 ? info : QVariant();
                                  });
    }
    void installTestBrowser() {
        ShareSheet::setBrowserFactory([this](FolderChoice c) {
            choice = c;
            auto* w = new QWidget;
            w->setObjectName(u"testBrowser"_s);
            return w;
        });
    }
    // Returns null if the sheet has not opened within 5 seconds. The signal is connected after the
    // constructor has run, so it has to come later, from the event loop.
    ShareSheet* openSheet() {
        auto* sheet = new ShareSheet(window.get());
        bool opened = false;
        connect(sheet, &ShareSheet::opened, this, [&] { opened = true; });
        if (!waitUntil([&] { return opened; }, 5000)) return nullptr;
        return sheet;
    }

private slots:
    void initTestCase() {
        // Instances meet in the runtime folder: this run's own, so parallel runs stay apart.
        QVERIFY(runtime.isValid());
        // The XDG rules want the runtime folder open to its owner alone.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Processes started from here inherit the variable, so the second start looks for this
        // instance in the same folder.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    }
    void init() {
        // Installed anew for each test because drivePickerChoosesTheFolder takes it away.
        installTestBrowser();
        calls.clear();
        choice.reset();
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() {
        window.reset();
        // The handler captures this test object and the last answer, so it is removed before the
        // next test sets its own.
        MethodChannel::setHandler(QString::fromLatin1(ShareSheet::channelName), {});
    }

    void texts_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("rootLabel");
        QTest::addColumn<QString>("photosLabel");
        QTest::newRow("none") << QStringList{} << u""_s << u"Upload 0 files to My files"_s << u"Upload 0 files to /Photos"_s;
        // A single file is named by itself in the summary, and the button leaves the count out.
        QTest::newRow("one") << QStringList{u"a.pdf"_s} << u"a.pdf"_s << u"Upload to My files"_s << u"Upload to /Photos"_s;
        QTest::newRow("two") << QStringList{u"a.jpg"_s, u"b.jpg"_s} << u"2 files · a.jpg, b.jpg"_s
                             << u"Upload 2 files to My files"_s << u"Upload 2 files to /Photos"_s;
        // The first two names are listed and an ellipsis stands for the other three.
        QTest::newRow("five") << QStringList{u"a.jpg"_s, u"b.jpg"_s, u"c"_s, u"d"_s, u"e"_s}
                              << u"5 files · a.jpg, b.jpg…"_s << u"Upload 5 files to My files"_s
                              << u"Upload 5 files to /Photos"_s;
    }
    void texts() {
        QFETCH(QStringList, names);
        QFETCH(QString, summary);
        QFETCH(QString, rootLabel);
        QFETCH(QString, photosLabel);
        QCOMPARE(ShareSheet::_summary(names), summary);
        // An empty folder means the root, which the label calls "My files".
        QCOMPARE(ShareSheet::_labelFor(names, QString()), rootLabel);
        QCOMPARE(ShareSheet::_labelFor(names, u"Photos"_s), photosLabel);
    }

    // A host that is not ready keeps the spinner; cancelling works, and only once.
    void notReady_data() {
        QTest::addColumn<QVariant>("info");
        QTest::newRow("nothing") << QVariant();
        // A cookie alone is not enough: with ready false the sheet must not build its Api.
        QTest::newRow("ready false") << QVariant(QVariantMap{{u"ready"_s, false}, {u"cookie"_s, u"c=1"_s}});
        // The text "true" is not the flag true, so this host counts as not ready.
        QTest::newRow("ready not a flag") << QVariant(QVariantMap{{u"ready"_s, u"true"_s}});
    }
    void notReady() {
        QFETCH(QVariant, info);
        answerWith(info);
        ShareSheet* sheet = openSheet();
        QVERIFY(sheet);
        QTRY_COMPARE(calls, QStringList{u"info"_s});
        QVERIFY(!sheet->hasApi());
        QVERIFY(!choice);
        sheet->_cancel();
        sheet->_cancel();
        QTRY_COMPARE(calls, (QStringList{u"info"_s, u"cancel"_s}));
        // Gives a second "cancel" 350 ms to arrive before the count is taken as final.
        QTest::qWait(350);
        QCOMPARE(calls.size(), 2);
    }

    void readyPicksAndSends() {
        answerWith(QVariantMap{{u"ready"_s, true}, {u"cookie"_s, u"c=1"_s}, {u"names"_s, QStringList{u"a.pdf"_s}},
                               {u"folder"_s, u"Docs"_s}});
        ShareSheet* sheet = openSheet();
        QVERIFY(sheet);
        QTRY_VERIFY(choice.has_value());
        QCOMPARE(sheet->summaryText(), u"a.pdf"_s);
        QCOMPARE(choice->start, u"Docs"_s);
        QVERIFY(choice->enterStart);
        QVERIFY(choice->allowRoot);
        QCOMPARE(choice->title, u"Choose a folder"_s);
        QCOMPARE(choice->labelFor(QString()), std::optional(u"Upload to My files"_s));
        // Stands for the user's pick in the picker; the path goes to the host unchanged as the
        // folder of "send".
        choice->onPick(u"Docs/New"_s);
        QTRY_COMPARE(calls, (QStringList{u"info"_s, u"send Docs/New"_s}));
        QVERIFY(sheet->sending());
        // Tapping the backdrop once sending is on does nothing.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::qWait(350);
        QCOMPARE(calls.size(), 2);
    }

    // Left alone, the sheet shows the drive's own folder picker, which opens in the start
    // folder, labels its button for the shared files and sends the folder picked.
    void drivePickerChoosesTheFolder() {
        DevService svc;
        QVERIFY(svc.start());
        svc.createAccount(u"ann@pelloria.test"_s, u"pw-123456"_s);
        const QString cookie = svc.signIn(u"ann@pelloria.test"_s);
        // The empty parent puts Docs at the root, so the start folder in the host's answer exists.
        runTask(Api(cookie).createFolder(QString(), u"Docs"_s));
        // An empty factory brings back the sheet's own picker.
        ShareSheet::setBrowserFactory({});
        answerWith(QVariantMap{{u"ready"_s, true}, {u"cookie"_s, cookie},
                               {u"names"_s, QStringList{u"a.pdf"_s, u"b.pdf"_s}}, {u"folder"_s, u"Docs"_s}});
        ShareSheet* sheet = openSheet();
        QVERIFY(sheet);
        // The picker is created only after the host's answer has come in, hence the retry.
        QTRY_VERIFY(qobject_cast<FolderBrowser*>(sheet->browser()));
        auto* picker = qobject_cast<FolderBrowser*>(sheet->browser());
        QTRY_VERIFY_WITH_TIMEOUT(!picker->loading(), 15000);
        // The sheet's picker opens inside the start folder, where the settings picker opens its
        // parent, so the button already targets Docs.
        QCOMPARE(picker->currentPrefix(), u"Docs/"_s);
        QCOMPARE(picker->pickButton()->text(), u"Upload 2 files to /Docs"_s);
        QVERIFY(picker->pickButton()->isVisibleTo(sheet));
        picker->pickButton()->click();
        QTRY_COMPARE(calls, (QStringList{u"info"_s, u"send Docs"_s}));
    }

    // A second start with --share hands its files to this instance, which opens the sheet
    // and uploads them into the chosen folder.
    void shareFromSecondStart() {
        DevService svc;
        QVERIFY(svc.start());
        svc.createAccount(u"ann@pelloria.test"_s, u"pw-123456"_s);
        Desktop::_setCookie(svc.signIn(u"ann@pelloria.test"_s));
        QTemporaryDir local;
        QFile a(local.filePath(u"a.txt"_s)), b(local.filePath(u"b.jpg"_s));
        // The sizes differ, 5 and 6 bytes, so the listing at the end shows that each name got its
        // own content.
        QVERIFY(a.open(QIODevice::WriteOnly) && a.write("alpha") == 5);
        QVERIFY(b.open(QIODevice::WriteOnly) && b.write("beta!!") == 6);
        // Closing writes the buffered bytes out before another process reads the files.
        a.close();
        b.close();
        // Has to come before the second start, which needs a running instance to hand its files
        // to.
        QVERIFY(share_host::listen(window.get()));

        QProcess second;
        // The files are passed as bare names, so they can only be found from the second process's
        // own working folder.
        second.setWorkingDirectory(local.path());
        second.start(QStringLiteral(PELLORIA_HOST_BIN), {u"--share"_s, u"a.txt"_s, u"b.jpg"_s});
        // Polls instead of blocking on the process: this instance must keep handling events to
        // answer the second one.
        QVERIFY(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000));
        QCOMPARE(second.exitCode(), 0);

        // Looked up without a retry: once the second process has ended, the sheet must already
        // exist in the window.
        auto* sheet = window->findChild<ShareSheet*>();
        QVERIFY(sheet);
        QTRY_VERIFY(choice.has_value());
        QCOMPARE(sheet->names(), (QStringList{u"a.txt"_s, u"b.jpg"_s}));
        choice->onPick(u"Inbox"_s);
        QTRY_VERIFY(window->findChild<ShareSheet*>() == nullptr);
        // An empty list of visible uploads means both transfers are over, so the folder can be
        // listed.
        QVERIFY(waitUntil([] { return Desktop::visible().isEmpty(); }, 30000));
        const Api api(Desktop::cookie());
        QStringList names;
        for (const DriveItem& item : runTask(api.list(u"Inbox/"_s)))
            names << item.name + u':' + QString::number(item.size);
        QCOMPARE(names, (QStringList{u"a.txt:5"_s, u"b.jpg:6"_s}));
    }
};

QTEST_MAIN(TestShare)
#include "test_share.moc"
