/*
 * Drives the Transfers tab end to end: uploads, imports and downloads go through the real queue to
 * a local service, and the tests read the resulting rows, subtitles, buttons and stored files.
 * Faults set on the service delay, refuse or stall chosen requests, which holds a transfer in a
 * known state long enough to be looked at. The upload engine, the download list and the desktop
 * shell are shared by all tests of the process, so cleanup() brings the engine to rest after each
 * one and scope guards undo other global settings. Since the screen refreshes by polling, most
 * checks wait for a condition instead of comparing at once. The restart tests save the store, drop
 * the running state and restore from the same path.
 */
#include "devservice.h"
#include "nav/home_nav.h"
#include "nav/nav.h"
#include "screens/files/files_actions.h"
#include "screens/files/files_screen.h"
#include "screens/home/home_screen.h"
#include "screens/transfers/transfers_screen.h"
#include "shell/desktop_shell.h"
#include "task_util.h"
#include "test_util.h"
#include "service/session.h"
#include "transfers/upload_queue.h"
#include "transfers/desktop_transfer.h"
#include "transfers/downloads.h"
#include "transfers/upload_picker.h"
#include "transfers/upload_limit.h"
#include "transfers/upload_store.h"
#include "transfers/timing.h"
#include "ui/theme.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the file dialog: picking files returns the prepared list at once, and picking a
// folder answers as if the user had chosen none.
class ListPicker : public UploadPicker {
public:
    QStringList files;
    QCoro::Task<QStringList> pickFiles() override { co_return files; }
    QCoro::Task<std::optional<QString>> pickFolder() override { co_return std::nullopt; }
};

// Creates missing parent folders and returns the path so that calls can be nested in a file list.
// The path is returned even if the file could not be opened; such a failure shows later, in the
// test that uses it.
QString writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    return path;
}

// One string per row, such as "a.txt: 40%", so a whole list can be compared, or printed on
// failure, at once. Downloads keep their text in status and uploads in label, hence the choice by
// kind.
QStringList labels(const TransferListView* list) {
    QStringList out;
    for (const TransferRow& r : list->rowsModel()->rows())
        out << r.name + u": "_s + (r.kind == TransferRow::Kind::Download ? r.status : r.label);
    return out;
}

// Repeatable content that differs by seed and by position: with seed 1 the first bytes are 1, 32
// and 63, and byte 9 wraps to 280 % 251 = 29. The i / 4093 term shifts the sequence from block to
// block, so bytes stored at a wrong offset are likely to show up in a comparison.
QByteArray pattern(qint64 size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + i / 4093 + seed) % 251);
    return bytes;
}

// Blocks until the listing has arrived. Names are sorted so that the comparisons do not depend on
// the order in which the service lists them.
QStringList namesIn(const Api& api, const QString& folder) {
    QStringList names;
    for (const DriveItem& i : runTask(api.list(folder), std::chrono::seconds(30)))
        names << i.name;
    names.sort();
    return names;
}

// Null while no dialog is open, which the tests use as the sign that a question was not asked or
// has been closed.
ui::Text* dialogTitle(QWidget* window) {
    return window->findChild<ui::Text*>(u"dialogTitle"_s);
}

// Builds a download by hand, with no transfer behind it, so its state stays as set until a test or
// a row action changes it. A total of 0 means that the size is unknown.
std::shared_ptr<DownloadTask> task(DownloadState state, qint64 received = 0, qint64 total = 0) {
    auto t = std::make_shared<DownloadTask>();
    t->name = u"f.bin"_s;
    t->state = state;
    t->received = received;
    t->total = total;
    return t;
}

} // namespace

// The Transfers tab against a real service and the real engine: polling only while
// selected, the rows and counts of uploads, imports and downloads, the row actions, the
// two layouts, and a whole upload-and-download round trip through the home screen.
class TestTransfersScreen : public QObject {
    Q_OBJECT
    DevService m_service;
    // Holds the downloads folder set in initTestCase() and is deleted together with the test
    // object.
    QTemporaryDir m_local;
    QString m_cookie;

    // The prefix is broad: "/api/files" also matches "/api/files/imports". Tests that count
    // requests for an upload address therefore compare the full path and the method as well.
    QJsonArray requests(const QString& prefix) { return m_service.requests(prefix); }
    // Delays the POST that asks for an upload address by four seconds, which leaves an upload
    // started but without any bytes sent. With a count of 0 the delay applies until the faults are
    // cleared; a positive count limits it to that many requests.
    void hold(const QString& path, int count = 0) {
        m_service.fault(QJsonObject{
            {"path", path}, {"method", "POST"}, {"action", "delay"}, {"delayMs", 4000}, {"count", count}});
    }

private slots:
    // The account has to exist before signing in, and the cookie has to be set before the first
    // test queues an upload. Polling every 100 ms keeps the waits below short.
    void initTestCase() {
        QVERIFY(m_service.start());
        theme::install();
        m_service.createAccount(u"t@pelloria.test"_s, u"pw-123456"_s);
        m_cookie = m_service.signIn(u"t@pelloria.test"_s);
        Desktop::_setCookie(m_cookie);
        Downloads::setFolder(m_local.filePath(u"downloads"_s));
        TransfersScreen::setPollInterval(100);
    }
    // Runs after each test and each data row. Faults go first so that held requests can end, then
    // the transfers are cancelled and waited for. The request log is cleared last, because a
    // transfer still running could otherwise add entries to the next test's counts.
    void cleanup() {
        m_service.clearFaults();
        Desktop::cancelAll();
        Desktop::setUploadPicker(nullptr);
        QVERIFY(waitUntil([] { return Desktop::_runningCount() == 0; }, 30000));
        Downloads::list().publish({});
        m_service.clearRequests();
    }

    void rowRules_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("pct");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("determinate");
        QTest::newRow("running") << u"upload"_s << u"RUNNING"_s << 40 << u"40%"_s << true;
        QTest::newRow("waiting") << u"upload"_s << u"ENQUEUED"_s << 0 << u"Waiting"_s << false;
        QTest::newRow("blocked") << u"upload"_s << u"BLOCKED"_s << 0 << u"Waiting for network"_s
                                 << false;
        // A failed upload shows no bar even though it had reached 70 %.
        QTest::newRow("failed") << u"upload"_s << u"FAILED"_s << 70 << u"Failed"_s << false;
        // Without a state the percentage is still shown as text, but the bar stays without a
        // value.
        QTest::newRow("no state") << u"upload"_s << QString() << 12 << u"12%"_s << false;
        QTest::newRow("import of unknown size") << u"import"_s << QString() << 0 << u"Importing"_s
                                                << false;
        QTest::newRow("import half done") << u"import"_s << QString() << 50
                                          << u"512 B / 1.0 KB"_s << true;
    }
    // Uploads are built from the map form and imports field by field, then both go through the
    // same pair of checks: the text, and whether the bar has a value.
    void rowRules() {
        QFETCH(QString, kind);
        QFETCH(QString, state);
        QFETCH(int, pct);
        QFETCH(QString, label);
        QFETCH(bool, determinate);
        if (kind == u"upload"_s) {
            const Transfer t = Transfer::fromMap(QJsonObject{{"state", state}, {"pct", pct}});
            QCOMPARE(transfers_screen::uploadLabel(t), label);
            QCOMPARE(transfers_screen::uploadBar(t).has_value(), determinate);
            // The value is read only where one is expected, since dereferencing an empty optional
            // is undefined.
            if (determinate) QCOMPARE(*transfers_screen::uploadBar(t), pct / 100.0);
        } else {
            PendingImport i;
            // For imports pct is merely a switch: any non-zero value gives 512 of 1024 bytes, and
            // 0 gives an import of unknown size.
            i.total = pct ? 1024 : 0;
            i.downloaded = pct ? 512 : 0;
            QCOMPARE(transfers_screen::importLabel(i), label);
            QCOMPARE(transfers_screen::importBar(i).has_value(), determinate);
        }
    }

    void downloadLines_data() {
        QTest::addColumn<std::shared_ptr<DownloadTask>>("t");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("actions"); // the buttons' tooltips, in order
        const QStringList cancel{u"Cancel"_s};
        const QStringList again{u"Try again"_s, u"Remove from list"_s};
        // With no total there is neither a percentage nor a time left, just the received amount:
        // 1536 bytes are 1.5 KB.
        QTest::newRow("unknown size") << task(DownloadState::Running, 1536) << u"1.5 KB"_s << cancel;
        // One of 76 MB is 1.3 %, shown as 1%. The remaining 75 MB at 1 MB/s take 75 seconds, shown
        // as 1m 15s.
        auto fast = task(DownloadState::Running, 1024 * 1024, 76 * 1024 * 1024);
        fast->speed = 1024 * 1024;
        fast->samples = 2;
        QTest::newRow("known, timed") << fast << u"1% · 1.0 MB of 76.0 MB · 1.0 MB/s · 1m 15s left"_s
                                      << cancel;
        // 3700 bytes at 1.0001 bytes per second take a little under 3700 seconds, that is 1h 1m
        // with the seconds dropped.
        auto slow = task(DownloadState::Running, 0, 3700);
        slow->speed = 1.0001;
        slow->samples = 3;
        QTest::newRow("hours left") << slow << u"0% · 0 B of 3.6 KB · 1 B/s · 1h 1m left"_s << cancel;
        QTest::newRow("waiting") << task(DownloadState::Waiting) << u"Waiting"_s << cancel;
        auto failed = task(DownloadState::Failed);
        failed->error = u"Download failed (404)"_s;
        QTest::newRow("failed") << failed << u"Failed · Download failed (404)"_s << again;
        // With an empty error the separator is left out too, so the line is just "Failed".
        QTest::newRow("failed, no text") << task(DownloadState::Failed) << u"Failed"_s << again;
        QTest::newRow("cancelled") << task(DownloadState::Cancelled) << u"Cancelled"_s << again;
        auto done = task(DownloadState::Done, 2048, 2048);
        done->path = u"/tmp/f.bin"_s;
        QTest::newRow("done") << done << u"Done · 2.0 KB"_s
                              << QStringList{u"Open"_s, u"Show in folder"_s, u"Remove from list"_s};
    }
    // The actions are compared through their tooltips, which checks their order and their wording
    // together.
    void downloadLines() {
        QFETCH(std::shared_ptr<DownloadTask>, t);
        QFETCH(QString, line);
        QFETCH(QStringList, actions);
        QCOMPARE(transfers_screen::downloadStatus(*t), line);
        QStringList tips;
        for (const auto a : transfers_screen::downloadActions(*t))
            tips << transfers_screen::actionText(a);
        QCOMPARE(tips, actions);
        // 59 seconds is the last value shown without minutes.
        QCOMPARE(transfers_screen::timeLeft(59), u"59s left"_s);
    }

    // Covers the one-line summary, which is built from both lists and counts the transfers that
    // are still active.
    void progressSumsUpTheActiveTransfers() {
        auto upload = [](const char* state, int pct) {
            auto r = std::make_shared<DesktopTransfer>();
            r->state = QString::fromLatin1(state);
            r->pct = pct;
            return r;
        };
        const QList<std::shared_ptr<DesktopTransfer>> uploads{
            upload("RUNNING", 40), upload("ENQUEUED", 0), upload("FAILED", 90)};
        const DownloadList downloads{task(DownloadState::Running, 86, 100),
                                     task(DownloadState::Done, 5, 5)};
        // The failed upload and the finished download are left out, so the average is (40 + 0 +
        // 86) / 3 = 42 over three transfers. The waiting upload counts with 0 %.
        QCOMPARE(transfers_screen::progressSummary(uploads, downloads),
                 u"Pelloria — 42 % · 3 transfers"_s);
        QCOMPARE(transfers_screen::progressSummary({upload("RUNNING", 7)}, {}),
                 u"Pelloria — 7 % · 1 transfer"_s);
        // mid(1) leaves the finished download alone in the list. With nothing active the summary
        // shrinks to the bare name.
        QCOMPARE(transfers_screen::progressSummary({upload("FAILED", 0)}, downloads.mid(1)),
                 u"Pelloria"_s);
    }

    // Starts unselected and counts both the screen's own polls and the import requests that arrive
    // at the service.
    void pollsOnlyWhileSelected() {
        TransfersScreen screen{Api(m_cookie)};
        screen.resize(600, 700);
        screen.show();
        QTest::qWait(700); // several ticks of the shortened timer
        QCOMPARE(screen.statusRequests(), 0);
        QCOMPARE(requests(u"/api/files/imports"_s).size(), 0);
        QVERIFY(!screen.status());

        screen.setSelected(true); // at once: a status poll and an import fetch
        // Compared without waiting: selecting the tab must poll in the same call and not at the
        // next timer tick.
        QCOMPARE(screen.statusRequests(), 1);
        QVERIFY(waitUntil([&] { return requests(u"/api/files/imports"_s).size() == 1; }, 10000));
        QVERIFY(waitUntil([&] { return screen.status().has_value(); }));
        // Imports on every third poll only.
        QVERIFY(waitUntil([&] { return screen.statusRequests() >= 7; }, 10000));
        screen.setSelected(false);
        // Taken after deselecting, so the number must not grow any more.
        const int polls = screen.statusRequests();
        const qsizetype fetched = requests(u"/api/files/imports"_s).size();
        // With an import fetch on polls 1, 4, 7 and so on, 7 polls allow at most (7 + 2) / 3 = 3
        // fetches. The lower bound is looser because the last request may not have reached the
        // service yet.
        QVERIFY(fetched >= 2 && fetched <= (polls + 2) / 3);
        // Five poll intervals, enough for a timer left running to show itself.
        QTest::qWait(500);
        QCOMPARE(screen.statusRequests(), polls);
    }

    // Follows one screen from a mixed list of uploads and imports, through a failed upload, to the
    // empty state.
    void uploadsSectionCountsRowsAndCancelAll() {
        QTemporaryDir tmp;
        hold(u"/api/files"_s); // every upload waits for its address
        Desktop::enqueueFiles({writeFile(tmp.filePath(u"a.txt"_s), "a"),
                               writeFile(tmp.filePath(u"b.txt"_s), "b"),
                               writeFile(tmp.filePath(u"c.txt"_s), "c")},
                              {});
        // Imports the service is still fetching; failed and finished ones are left out.
        const QJsonObject pending{
            {"imports",
             QJsonArray{QJsonObject{{"filename", "big.zip"}, {"status", "downloading"},
                                    {"downloaded", 512}, {"total", 1024}},
                        QJsonObject{{"filename", "gone"}, {"status", "Completed"}},
                        QJsonObject{{"filename", "bad"}, {"status", "downloading"},
                                    {"error", "404"}}}}};
        // Replaces the service's answer with the prepared list. The count of 0 keeps it in place
        // for repeated polls, until clearFaults().
        m_service.fault(QJsonObject{
            {"path", "/api/files/imports/pending"}, {"action", "status"}, {"status", 200},
            {"body", QString::fromUtf8(QJsonDocument(pending).toJson())},
            {"contentType", "application/json"}, {"count", 0}});
        TransfersScreen screen(Api(m_cookie), true);
        screen.resize(600, 700);
        screen.show();
        // Three uploads and big.zip make four; the completed import and the one with an error are
        // not counted.
        QVERIFY(waitUntil([&] { return screen.uploadsSubtitle() == u"4 in progress"_s; }));
        // Progress is written straight into the engine's record, because the held upload makes
        // none of its own. The explicit poll makes the screen read it without waiting for the
        // timer.
        Desktop::transfers().first()->pct = 40;
        screen._poll();
        const bool rowsShown = waitUntil([&] {
            return labels(screen.uploadsList()) ==
                   QStringList{u"big.zip: 512 B / 1.0 KB"_s, u"a.txt: 40%"_s, u"b.txt: 0%"_s,
                               u"c.txt: Waiting"_s};
        });
        QVERIFY2(rowsShown, qPrintable(labels(screen.uploadsList()).join(u" | "_s)));
        // Row 0 is the import, so a.txt is row 1 and its 40 % becomes 0.4. Row 3 is c.txt, still
        // waiting and therefore without a bar value.
        QCOMPARE(*screen.uploadsList()->rowsModel()->rows().at(1).bar, 0.4);
        QVERIFY(!screen.uploadsList()->rowsModel()->rows().at(3).bar);
        QVERIFY(screen.cancelAllButton()->isVisible());
        auto* backup = screen.findChild<QWidget*>(u"backupRow"_s);
        QVERIFY(backup && backup->isVisible());

        // A failed upload stays listed until "Cancel all". The held address requests have
        // reached the service first: a late one would take the refusal meant for a.txt.
        QVERIFY(waitUntil([&] {
            // Two requests are enough to wait for: two uploads run at a time, and c.txt has not
            // asked for an address yet.
            qsizetype posts = 0;
            for (const QJsonValue& v : requests(u"/api/files"_s))
                posts += v["method"].toString() == u"POST"_s && v["path"].toString() == u"/api/files"_s;
            return posts >= 2;
        }));
        // This also removes the prepared import list, which is why big.zip is absent from the rows
        // expected below. The old uploads are cancelled before the refusal is set, so that it
        // meets the new a.txt.
        m_service.clearFaults();
        Desktop::cancelAll();
        m_service.fault(QJsonObject{{"path", "/api/files"}, {"method", "POST"},
                                    {"action", "status"}, {"status", 403},
                                    {"body", R"({"error":"Not yours"})"},
                                    {"contentType", "application/json"}});
        Desktop::enqueueFiles({tmp.filePath(u"a.txt"_s)}, {});
        QVERIFY(waitUntil([&] { return labels(screen.uploadsList()) == QStringList{u"a.txt: Failed"_s}; }));
        // The failed upload still counts in this subtitle, although the one-line summary leaves
        // failed uploads out.
        QCOMPARE(screen.uploadsSubtitle(), u"1 in progress"_s);
        screen.cancelAllButton()->click();
        // Read right after the click without waiting, so the cancel must update the section in the
        // same call. A single small file brings up no question first.
        QCOMPARE(screen.uploadsSubtitle(), u"Nothing uploading right now"_s);
        QVERIFY(!screen.cancelAllButton()->isVisible());
        auto* empty = screen.findChild<ui::EmptyState*>();
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->titleText(), u"No uploads in progress"_s);
    }

    // Thousands of uploads through the real queue with the tab open: the list follows them
    // with insertions, removals and the changed roles of changed rows, never a reset; the
    // row the user is on and the column's scroll position stay while others change.
    void thousandsOfUploadsThroughTheList() {
        constexpr int n = 2000;
        QTemporaryDir tmp;
        QStringList files;
        // Sizes run from 64 to 575 bytes and the number is padded to four digits, so the 2000
        // names sort in the order they are queued.
        for (int i = 0; i < n; ++i)
            files << writeFile(tmp.filePath(u"many-%1.txt"_s.arg(i, 4, 10, QChar(u'0'))),
                               QByteArray(64 + i % 512, char('a' + i % 26)));
        // Each upload waits for its address, long enough for the polls below to see a still
        // queue on a slow machine, until the faults go.
        m_service.fault(QJsonObject{{"path", "/api/files"}, {"method", "POST"}, {"action", "delay"},
                                    {"delayMs", 10000}, {"count", 0}});
        TransfersScreen screen(Api(m_cookie), true);
        screen.resize(600, 700);
        screen.show();
        TransferListView* list = screen.uploadsList();
        TransferListModel* model = list->rowsModel();
        // The spies are created before the files are queued, so they see the whole life of the
        // batch from the first insertion on.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        // Counts rows and not signals: a dataChanged for rows 3 to 5 adds 3. An empty role list
        // means "everything may have changed" in Qt, and withoutRoles counts such signals so that
        // they can be ruled out.
        qsizetype changedRows = 0;
        int withoutRoles = 0;
        connect(model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                    changedRows += last.row() - first.row() + 1;
                    withoutRoles += roles.isEmpty();
                });

        Desktop::enqueueFiles(files, {});
        QVERIFY(waitUntil([&] { return model->rowCount() == n; }));
        const QString lastKey = model->index(n - 1).data(TransferListModel::KeyRole).toString();
        QVERIFY(lastKey.startsWith(u"u:"_s));
        // A widget gets keyboard focus only in an active window, so activation is waited for
        // before setFocus().
        screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        list->setFocus();
        QVERIFY(list->hasFocus());
        // The last row is the upload that waits longest, so it remains in the list while those
        // ahead of it finish.
        list->setCurrentIndex(model->index(n - 1));
        // The screen contains several scroll areas; the one wanted is the one that holds the list.
        QScrollArea* column = nullptr;
        for (QScrollArea* area : screen.findChildren<QScrollArea*>())
            if (area->isAncestorOf(list)) column = area;
        QVERIFY(column);
        // Half way down, so a jump to either end would be noticed. The check for a value above 0
        // makes sure that the column scrolls at all.
        column->verticalScrollBar()->setValue(column->verticalScrollBar()->maximum() / 2);
        const int scrolled = column->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);

        // Polls while the queue waits: only the rows that changed report, if any.
        const qsizetype changedBefore = changedRows;
        // Five more polls pass while the addresses are held. At most two changed rows are
        // accepted, as many as there are uploads running at once.
        const int polls = screen.statusRequests();
        QVERIFY(waitUntil([&] { return screen.statusRequests() >= polls + 5; }));
        QVERIFY2(changedRows - changedBefore <= 2, qPrintable(QString::number(changedRows)));
        QCOMPARE(column->verticalScrollBar()->value(), scrolled);
        QCOMPARE(list->currentIndex().row(), n - 1);
        QVERIFY(list->hasFocus());

        // Released, the batch goes through; the current row follows its upload up the list.
        m_service.clearFaults();
        // Checked while the batch is still going: by now the current row has dropped from 1999 to
        // below 1000, yet its key must be the one noted at the start.
        QVERIFY(waitUntil([&] { return model->rowCount() < n / 2; }, 120'000));
        QCOMPARE(list->currentIndex().data(TransferListModel::KeyRole).toString(), lastKey);
        QCOMPARE(list->currentIndex().row(), model->rowCount() - 1);
        QVERIFY(list->hasFocus());
        QVERIFY(waitUntil([&] { return screen.uploadsSubtitle() == u"Nothing uploading right now"_s; },
                          120'000));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(layouts.size(), 0);
        QCOMPARE(withoutRoles, 0);
        // The number of signals depends on how many uploads finish between two polls, so only a
        // lower bound is checked here.
        QVERIFY(inserted.size() >= 1);
        QVERIFY(removed.size() >= 1);
        // Each upload's row changes a few times (waiting, started, progress), not once a poll.
        QVERIFY2(changedRows <= 4 * n, qPrintable(QString::number(changedRows)));
        // The engine has nothing left to list either, so the empty subtitle is not just a stale
        // screen.
        QVERIFY(!Desktop::visible().size());
    }

    // One upload among several is cancelled by its own button, by the mouse and by the
    // keys: it leaves the list at once and never reaches the service; the others go on.
    void cancelOneUploadByItsButton_data() {
        QTest::addColumn<bool>("keys");
        QTest::newRow("mouse") << false;
        QTest::newRow("keys") << true;
    }
    void cancelOneUploadByItsButton() {
        QFETCH(bool, keys);
        QTemporaryDir tmp;
        // Each data row gets its own folder, because the service keeps stored files between them
        // and the listing below has to match exactly.
        const QString folder = keys ? u"CancelByKeys"_s : u"CancelByMouse"_s;
        hold(u"/api/files"_s); // every upload waits for its address
        Desktop::enqueueFiles({writeFile(tmp.filePath(u"a.txt"_s), "a"),
                               writeFile(tmp.filePath(u"b.txt"_s), "b"),
                               writeFile(tmp.filePath(u"c.txt"_s), "c")},
                              folder);
        TransfersScreen screen(Api(m_cookie), true);
        screen.resize(600, 700);
        screen.show();
        TransferListView* list = screen.uploadsList();
        QVERIFY(waitUntil([&] { return list->rowsModel()->rowCount() == 3; }));
        // b.txt runs (it waits for its address): its one button is "Cancel".
        QCOMPARE(list->rowsModel()->rows().at(1).actions,
                 QList<transfers_screen::TransferAction>{transfers_screen::TransferAction::Cancel});
        if (keys) {
            screen.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&screen));
            list->setFocus();
            // One step down from the first row reaches b.txt, and Return presses the first button
            // of the current row.
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Return);
        } else {
            // buttonRects() gives positions within the viewport, so the click has to go to the
            // viewport and not to the list widget around it.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->buttonRects(1).first().center());
        }
        // Only the names are compared, because the text after them depends on how far each upload
        // has got.
        QVERIFY(waitUntil([&] {
            const QStringList l = labels(list);
            return l.size() == 2 && l[0].startsWith(u"a.txt"_s) && l[1].startsWith(u"c.txt"_s);
        }));
        QCOMPARE(screen.uploadsSubtitle(), u"2 in progress"_s);
        // Ends the delay so that a.txt and c.txt can finish. The folder listing then shows that
        // b.txt was never stored.
        m_service.clearFaults();
        QVERIFY(waitUntil([] { return Desktop::visible().isEmpty(); }, 60000));
        QCOMPARE(namesIn(Api(m_cookie), folder + u'/'), (QStringList{u"a.txt"_s, u"c.txt"_s}));
        // Finished uploads stay listed until "Clear finished".
        QVERIFY(waitUntil([&] {
            return labels(list) == QStringList{u"a.txt: Succeeded"_s, u"c.txt: Succeeded"_s};
        }));
        // The label keeps the state while the status line has the size: each file holds a single
        // byte.
        QCOMPARE(list->rowsModel()->rows().at(0).status, u"Done · 1 B"_s);
        QVERIFY(screen.clearFinishedUploadsButton()->isVisible());
        // Finished uploads are still listed at this point but no longer count as in progress.
        QCOMPARE(screen.uploadsSubtitle(), u"Nothing uploading right now"_s);
        QTest::mouseClick(screen.clearFinishedUploadsButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return list->rowsModel()->rowCount() == 0; }));
        QVERIFY(!screen.clearFinishedUploadsButton()->isVisible());
    }

    // A failed upload shows why (the service's own message, or the stall) under its name,
    // offers "Try again" and "Cancel", and "Try again" stores it.
    void failedUploadShowsItsReasonAndRetrySucceeds_data() {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("reason");
        // Without a count the refusal is spent on the first request. The stall below has a count
        // of 0 instead, so that repeated attempts hang as well and the upload finally gives up.
        QTest::newRow("refused") << QJsonObject{{"path", "/api/files"}, {"method", "POST"},
                                                {"action", "status"}, {"status", 403},
                                                {"body", R"({"error":"This folder is read-only"})"},
                                                {"contentType", "application/json"}}
                                 << u"This folder is read-only"_s;
        QTest::newRow("stalled") << QJsonObject{{"path", "/u/"}, {"method", "PUT"},
                                                {"action", "hang"}, {"afterBytes", 1000},
                                                {"delayMs", 8000}, {"count", 0}}
                                 << u"Upload stalled"_s;
    }
    void failedUploadShowsItsReasonAndRetrySucceeds() {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, reason);
        // The stall limit of 700 ms lies far below the eight seconds for which the service hangs,
        // so the engine's own stall check ends the attempt. The short retry unit keeps the
        // repeated attempts quick. The values are set before the file is queued.
        TransferTiming fast;
        fast.retryUnit = std::chrono::milliseconds(1);
        fast.stallTick = std::chrono::milliseconds(100);
        fast.stallLimit = std::chrono::milliseconds(700);
        TransferTiming::set(fast);
        // A failed check returns from the function at once, so the normal timing is restored by a
        // guard and not by a last statement.
        const auto restore = qScopeGuard([] { TransferTiming::set(TransferTiming::production()); });
        QTemporaryDir tmp;
        // The data tag keeps the two cases apart on the service: "Retry-refused" and
        // "Retry-stalled".
        const QString folder = u"Retry-"_s + QString::fromLatin1(QTest::currentDataTag());
        m_service.fault(fault);
        // At 256 KB the file is well above the 1000 bytes after which the stall sets in, so the
        // transfer stops part way through.
        Desktop::enqueueFiles({writeFile(tmp.filePath(u"x.bin"_s), pattern(256 * 1024, 1))}, folder);
        TransfersScreen screen(Api(m_cookie), true);
        screen.resize(640, 700);
        screen.show();
        TransferListView* list = screen.uploadsList();
        QVERIFY(waitUntil([&] { return labels(list) == QStringList{u"x.bin: Failed"_s}; }, 60000));
        // A copy, so the checks below describe one moment even if a poll replaces the model's
        // rows.
        const TransferRow row = list->rowsModel()->rows().first();
        QCOMPARE(row.status, reason);
        QVERIFY(!row.hasBar);
        // The reason must reach screen readers too, not just the painted line.
        QVERIFY(list->rowsModel()->index(0).data(Qt::AccessibleTextRole).toString().contains(reason));
        using enum transfers_screen::TransferAction;
        QCOMPARE(row.actions, (QList<transfers_screen::TransferAction>{TryAgain, Cancel}));

        // The faults have to go before the retry, or the stalled case would hang again.
        m_service.clearFaults();
        screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return); // the first button: "Try again"
        QVERIFY(waitUntil([&] { return labels(list) == QStringList{u"x.bin: Succeeded"_s}; }, 60000));
        QCOMPARE(namesIn(Api(m_cookie), folder + u'/'), QStringList{u"x.bin"_s});
    }

    // While a file goes up, its row shows the smoothed speed and the time left, measured in
    // the engine as the bytes move.
    void uploadShowsSpeedAndTimeLeft() {
        QTemporaryDir tmp;
        // 6 MB at 1 MB/s take about six seconds, long enough for a speed to be measured and
        // several polls to show it.
        Desktop::uploadLimit.setForRun(1024); // KB/s: a few seconds for the file
        // The limit applies to the whole process; 0 lifts it again, also when a check fails half
        // way.
        const auto unlimit = qScopeGuard([] { Desktop::uploadLimit.setForRun(0); });
        Desktop::enqueueFiles({writeFile(tmp.filePath(u"slow.bin"_s), pattern(6 * 1024 * 1024, 2))},
                              u"Speed"_s);
        TransfersScreen screen(Api(m_cookie), true);
        screen.resize(1180, 700);
        screen.show();
        TransferListView* list = screen.uploadsList();
        QString label;
        // The label is kept from the last try of the wait. It is empty while there is no row,
        // which simply counts as not ready yet.
        QVERIFY(waitUntil([&] {
            label = list->rowsModel()->rowCount() ? list->rowsModel()->rows().first().label : QString();
            return label.contains(u"/s · "_s) && label.endsWith(u" left"_s);
        }, 20000));
        // "NN% · S/s · T left", with a speed near the limit.
        const Transfer t = screen.status()->transfers.first();
        // The accepted range is half to double the limit of 1 MB/s, because a smoothed value
        // measured on a busy machine can't be exact. The time left is bounded just as loosely
        // around the six seconds.
        QVERIFY2(t.speed > 512 * 1024 && t.speed < 2 * 1024 * 1024, qPrintable(QString::number(t.speed)));
        QVERIFY(t.left && *t.left >= 1 && *t.left < 20);
        QVERIFY(label.startsWith(u"%1% · "_s.arg(t.pct)) || label.contains(u"% · "_s));
    }

    // "Pause all" mid-way through a multipart upload stops it with the parts the host
    // confirmed; the store says paused, so a new engine lists it paused; "Resume all" sends
    // only the parts that were not confirmed, and the stored file is the local one.
    void pauseAllKeepsConfirmedPartsAcrossARestart() {
        QTemporaryDir tmp;
        const QString store = tmp.filePath(u"uploads.json"_s);
        Desktop::useUploadStore(store);
        const auto unstore = qScopeGuard([] { Desktop::useUploadStore({}); });
        // The file is 3 * 19 + 1 = 58 MB and goes up in four parts, three of 19 MB and a last one
        // of 1 MB.
        constexpr qint64 kPart = 19LL * 1024 * 1024;
        const QByteArray bytes = pattern(3 * kPart + 1024 * 1024, 3);
        const QString file = writeFile(tmp.filePath(u"big.bin"_s), bytes);
        // The first part to arrive is held by the host; the other three are confirmed.
        m_service.fault(QJsonObject{{"path", "/u/"}, {"method", "PUT"}, {"action", "hang"},
                                    {"afterBytes", 1024 * 1024}, {"delayMs", 60000}});
        Desktop::enqueueFiles({file}, u"Paused"_s);
        // The record is shared with the engine, so its state and confirmed parts can be read
        // directly without waiting for a poll of the screen.
        std::shared_ptr<DesktopTransfer> record = Desktop::_newestRecord();
        TransfersScreen screen(Api(m_cookie), true);
        screen.resize(1180, 700);
        screen.show();
        // The tags are keyed by part number and one is added for each part the host confirms.
        // Three of four is where it settles while the fourth request hangs.
        QVERIFY(waitUntil([&] { return record->multipart && record->multipart->tags.size() == 3; },
                          120000));
        QVERIFY(waitUntil([&] { return screen.pauseAllButton()->isVisible(); }));
        QVERIFY(!screen.resumeAllButton()->isVisible());
        QTest::mouseClick(screen.pauseAllButton(), Qt::LeftButton);
        // The limit of 20 seconds is shorter than the 60 seconds for which the host holds the
        // part, so pausing has to break off that request and can't just wait for it.
        QVERIFY(waitUntil([] { return Desktop::_runningCount() == 0; }, 20000));
        QCOMPARE(record->state, u"PAUSED"_s);
        QVERIFY(waitUntil([&] { return labels(screen.uploadsList()) == QStringList{u"big.bin: Paused"_s}; }));
        // Noted now because the record is replaced by a restored one further down, while the check
        // at the end needs these numbers.
        const QList<qint64> confirmed = record->multipart->tags.keys();
        QCOMPARE(confirmed.size(), 3);
        QVERIFY(waitUntil([&] { return screen.resumeAllButton()->isVisible(); }));
        QVERIFY(!screen.pauseAllButton()->isVisible());

        // The end of the process, then a new engine over the same store.
        Desktop::saveUploadStore();
        const QJsonArray kept = Desktop::_readUploadStore(store);
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept[0]["paused"].toBool());
        // Stops the engine's transfers without cancelling them. The store is then opened again
        // from the same path and must yield the one upload.
        Desktop::suspendAll();
        Desktop::useUploadStore(store);
        QCOMPARE(Desktop::restoreUploads(), 1);
        // The restored upload has a record of its own; the old pointer would show the state from
        // before the restart.
        record = Desktop::_newestRecord();
        QCOMPARE(record->state, u"PAUSED"_s);
        // Gives a restored upload time to start by mistake; a paused one must wait for "Resume
        // all".
        QTest::qWait(300);
        QCOMPARE(Desktop::_runningCount(), 0);
        screen._poll();
        QVERIFY(waitUntil([&] { return screen.resumeAllButton()->isVisible(); }));
        QTest::mouseClick(screen.resumeAllButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return record->state == u"SUCCEEDED"_s; }, 120000));

        // Counts PUT requests by part number, which is the fourth piece of a path beginning with
        // "/u/". The log was not cleared at the restart, so it spans both runs.
        QHash<qint64, int> sent;
        for (const QJsonValue& v : requests(u"/u/"_s))
            if (v["method"].toString() == u"PUT"_s)
                ++sent[v["path"].toString().section(u'/', 4, 4).toLongLong()];
        // A confirmed part must have gone out exactly once in both runs together. The held part
        // was sent again, so for it only its presence among the four keys is checked.
        for (const qint64 n : confirmed)
            QVERIFY2(sent.value(n) == 1, qPrintable(u"part %1 sent %2 times"_s.arg(n).arg(sent.value(n))));
        QCOMPARE(sent.size(), 4);
        qint64 posts = 0;
        for (const QJsonValue& v : requests(u"/api/files"_s))
            posts += v["method"].toString() == u"POST"_s && v["path"].toString() == u"/api/files"_s;
        QCOMPARE(posts, 1); // the paused upload kept its address on the host
        const auto items = runTask(Api(m_cookie).list(u"Paused/"_s), std::chrono::seconds(30));
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().size, bytes.size());
        // Fetches the stored file again, because a matching size alone would not reveal parts
        // joined in the wrong order. The two callbacks mean "never cancel" and "ignore progress".
        const QString url = runTask(Api(m_cookie).downloadUrl(u"Paused/big.bin"_s));
        const QString back = runTask(
            Desktop::download(url, u"check.bin"_s, [] { return false; }, [](qint64, qint64) {}),
            std::chrono::seconds(60));
        QFile f(back);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == bytes);
        f.remove();
    }

    // "Pause all" keeps a download's ".part"; the stored list says paused, so a restart lists
    // it paused, and "Resume all" continues it with a range: the file is whole.
    void pausedDownloadContinuesAfterARestart() {
        QTemporaryDir tmp;
        // The seven extra bytes keep the size off a megabyte boundary, so an end cut to whole
        // blocks would show in the comparison.
        const QByteArray bytes = pattern(3 * 1024 * 1024 + 7, 4);
        m_service.putFile(u"t@pelloria.test"_s, u"dl/movie.bin"_s, bytes);
        const QString store = tmp.filePath(u"downloads.json"_s);
        Downloads::useStore(store);
        const auto unstore = qScopeGuard([] { Downloads::useStore({}); });
        const Api api(m_cookie);
        // Turns a stored source into a function that asks for a download address when called. The
        // store can hold the key but not a function, so the same resolver serves the first start
        // and restore(). Both captures are copies and outlive this call.
        const auto resolve = [api](const QJsonObject& source) -> AddressSource {
            const QString key = source.value(u"key"_s).toString();
            return [api, key] { return api.downloadUrl(key); };
        };
        const QJsonObject source{{"key", "dl/movie.bin"}};
        // The answer stops after its first megabyte and stays silent.
        m_service.fault(QJsonObject{{"path", "/dl/"}, {"action", "stall"},
                                    {"afterBytes", 1024 * 1024}, {"delayMs", 60000}});
        Downloads::start({}, u"movie.bin"_s, resolve(source), source);
        // The task pointer is shared with the download list, so its progress and state can be
        // followed directly.
        auto t = Downloads::list().value().first();
        TransfersScreen screen(api, true);
        screen.resize(1180, 700);
        screen.show();
        QVERIFY(waitUntil([&] { return t->received >= 1024 * 1024; }, 30000));
        QVERIFY(waitUntil([&] { return screen.pauseAllButton()->isVisible(); }));
        QTest::mouseClick(screen.pauseAllButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return t->state == DownloadState::Paused; }, 10000));
        const QString part = t->resume->target + u".part"_s;
        // Pausing must leave exactly the megabyte that had arrived; the range requested after the
        // restart depends on this size.
        QCOMPARE(QFileInfo(part).size(), 1024 * 1024);
        QVERIFY(waitUntil([&] {
            return labels(screen.downloadsList()) == QStringList{u"movie.bin: Paused · 1.0 MB of 3.0 MB"_s};
        }));
        // A paused download still counts as in progress.
        QCOMPARE(screen.downloadsSubtitle(), u"1 in progress"_s);

        // A new run over the same store.
        Downloads::save();
        // Emptying the list after the save plays the part of a new process. The store must still
        // hold its one entry, from which restore() builds a new task.
        Downloads::list().publish({});
        Downloads::useStore(store);
        QCOMPARE(Downloads::stored().size(), 1);
        Downloads::restore(resolve);
        // Read again because the restored task is a new object; the old one would stay paused for
        // good.
        t = Downloads::list().value().first();
        QCOMPARE(t->state, DownloadState::Paused);
        QVERIFY(QFileInfo::exists(part));
        // Forgets the request of the first run, so exactly one download request is expected after
        // resuming.
        m_service.clearRequests();
        QVERIFY(waitUntil([&] { return screen.resumeAllButton()->isVisible(); }));
        QTest::mouseClick(screen.resumeAllButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return t->state == DownloadState::Done; }, 30000));
        const QJsonArray gets = requests(u"/dl/"_s);
        QCOMPARE(gets.size(), 1);
        // The range starts at 1048576, the size of the ".part" file, so the first megabyte is not
        // fetched twice.
        QCOMPARE(gets[0]["headers"]["range"].toString(), u"bytes=1048576-"_s);
        QFile saved(*t->path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll() == bytes);
        // The partial file must be gone once the download is complete.
        QVERIFY(!QFileInfo::exists(part));
    }

    // "Cancel all" asks first when more than one file (or more than 100 MB) would be lost,
    // naming them; one small file is cancelled at once.
    void cancelAllAsksWhenMuchWouldBeLost_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("asks");
        QTest::newRow("two files") << 2 << true;
        QTest::newRow("one small file") << 1 << false;
    }
    void cancelAllAsksWhenMuchWouldBeLost() {
        QFETCH(int, files);
        QFETCH(bool, asks);
        QTemporaryDir tmp;
        // Keeps the files unfinished until "Cancel all" is clicked; they are so small that they
        // would otherwise be done too early.
        hold(u"/api/files"_s);
        QStringList paths;
        for (int i = 0; i < files; ++i)
            paths << writeFile(tmp.filePath(u"f%1.txt"_s.arg(i)), "12345");
        Desktop::enqueueFiles(paths, u"Asked"_s);
        TransfersScreen screen(Api(m_cookie), true);
        screen.resize(640, 700);
        screen.show();
        QVERIFY(waitUntil([&] { return screen.cancelAllButton()->isVisible(); }));
        QTest::mouseClick(screen.cancelAllButton(), Qt::LeftButton);
        // The list is waited for first. If a question had been asked, the upload would still be
        // there and the wait would fail.
        if (!asks) {
            QVERIFY(waitUntil([] { return Desktop::visible().isEmpty(); }));
            QVERIFY(!dialogTitle(&screen));
            return;
        }
        QVERIFY(waitUntil([&] { return dialogTitle(&screen) != nullptr; }));
        QCOMPARE(dialogTitle(&screen)->text(), u"Cancel all uploads?"_s);
        // Two files of five bytes each give the 10 B in the message.
        QCOMPARE(screen.findChild<ui::Text*>(u"dialogMessage"_s)->text(),
                 u"2 files (10 B) have not finished uploading and will not be uploaded."_s);
        // "Cancel" keeps them; then the question again, answered "Cancel all".
        QTest::mouseClick(screen.findChild<QPushButton*>(u"dialogCancel"_s), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !dialogTitle(&screen); }));
        // Answering "Cancel" closes the question and must leave both uploads in the queue.
        QCOMPARE(Desktop::visible().size(), 2);
        QTest::mouseClick(screen.cancelAllButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return dialogTitle(&screen) != nullptr; }));
        QTest::mouseClick(screen.findChild<QPushButton*>(u"dialogConfirm"_s), Qt::LeftButton);
        QVERIFY(waitUntil([] { return Desktop::visible().isEmpty(); }));
        QVERIFY(waitUntil([&] { return screen.uploadsSubtitle() == u"Nothing uploading right now"_s; }));
    }

    // Quitting by the window's shortcut with a batch running asks first: "Cancel" keeps it
    // all going, "Quit" stops the uploads without forgetting them and writes the store whole.
    // A new engine over that store continues them: the parts the host had confirmed are not
    // sent again, the waiting file asks for its first address, and each file is stored.
    void quitWithABatchRunningAsksAndTheNextStartContinues() {
        QTemporaryDir tmp;
        // The support folder does not exist yet, so writing the store has to create it.
        const QString store = tmp.filePath(u"support/uploads.json"_s);
        Desktop::useUploadStore(store);
        const auto unstore = qScopeGuard([] { Desktop::useUploadStore({}); });
        // 20 MB/s shared by the uploads that run. Each file has 39 MB, so there is time to quit
        // after a first part is confirmed and before a file is complete.
        Desktop::uploadLimit.setForRun(20 * 1024); // KB/s, shared: the quit falls inside
        const auto unlimit = qScopeGuard([] { Desktop::uploadLimit.setForRun(0); });
        constexpr qint64 kPart = 19LL * 1024 * 1024;
        QStringList files;
        QList<QByteArray> contents;
        for (int i = 0; i < 3; ++i) {
            // Each file takes three parts: two of 19 MB and one of 1 MB. The seeds differ, so no
            // two files have the same content.
            contents << pattern(2 * kPart + 1024 * 1024, 10 + i);
            files << writeFile(tmp.filePath(u"q%1.bin"_s.arg(i)), contents.last());
        }
        Desktop::enqueueFiles(files, u"Quit"_s);
        // The last three records are the ones just queued, in the order of the files.
        const auto records = Desktop::visible().mid(Desktop::visible().size() - 3);

        QWidget window;
        window.resize(900, 600);
        // The tray is declared available so that the shell behaves the same on machines without
        // one. Quitting is replaced by a counter below, since a real quit would end the test run.
        DesktopShell::_setTrayAvailable([] { return true; });
        DesktopShell::instance()->init(&window, {});
        int quits = 0;
        DesktopShell::instance()->setQuit([&] { ++quits; });
        // The shell is a single shared object that was given a local window. The guard is declared
        // after the window and so runs before the window is destroyed.
        const auto cleanShell = qScopeGuard([] {
            DesktopShell::instance()->_reset();
            DesktopShell::_setTrayAvailable({});
        });
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Zero as long as the upload has no multipart state, which is also the case for one that
        // has not started.
        const auto confirmed = [](const std::shared_ptr<DesktopTransfer>& r) {
            return r->multipart ? r->multipart->tags.size() : 0;
        };
        QVERIFY(waitUntil([&] { return confirmed(records[0]) >= 1 && confirmed(records[1]) >= 1; },
                          120000));
        // Two uploads run at a time, so the third is still waiting and has no address. That gives
        // the restart both kinds to deal with.
        QCOMPARE(records[2]->state, u"ENQUEUED"_s);

        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(waitUntil([&] { return dialogTitle(&window) != nullptr; }));
        QCOMPARE(dialogTitle(&window)->text(), u"Quit Pelloria?"_s);
        QCOMPARE(window.findChild<ui::Text*>(u"dialogMessage"_s)->text(),
                 u"3 uploads are still running. They continue at the next start."_s);
        QCOMPARE(window.findChild<QPushButton*>(u"dialogConfirm"_s)->text(), u"Quit"_s);
        QTest::mouseClick(window.findChild<QPushButton*>(u"dialogCancel"_s), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !dialogTitle(&window); }));
        // A short wait, so that a quit arriving late would be counted. Both running uploads must
        // be untouched by the question.
        QTest::qWait(200);
        QCOMPARE(quits, 0);
        QCOMPARE(Desktop::_runningCount(), 2);

        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(waitUntil([&] { return dialogTitle(&window) != nullptr; }));
        // The key goes to whichever widget has the focus, which shows that the dialog put it on
        // its confirm button.
        QTest::keyClick(window.focusWidget(), Qt::Key_Return); // "Quit" has the focus
        QVERIFY(waitUntil([&] { return quits == 1; }, 5000));
        QVERIFY(Desktop::visible().isEmpty());
        QVERIFY(waitUntil([] { return Desktop::_runningCount() == 0; }, 30000));

        // On disk: the store alone, whole, naming the three with what the host confirmed.
        QVERIFY(!QFileInfo::exists(store + u".journal"_s));
        // With no journal beside it, the store file itself must hold everything, so it is parsed
        // on its own before the entries are read.
        QFile whole(store);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QVERIFY(QJsonDocument::fromJson(whole.readAll()).isObject());
        const QJsonArray kept = Desktop::_readUploadStore(store);
        QCOMPARE(kept.size(), 3);
        // Maps each upload's id to the part numbers that the host had confirmed. The waiting file
        // has no multipart entry; a missing JSON value reads as an empty array and adds nothing,
        // which is why two ids are expected from three entries.
        QHash<QString, QSet<qint64>> held;
        for (const QJsonValue& u : kept)
            for (const QJsonValue& part : u["multipart"]["parts"].toArray())
                held[u["multipart"]["uploadId"].toString()] << qint64(part["n"].toDouble());
        QCOMPARE(held.size(), 2);

        // The next start.
        m_service.clearRequests();
        // The limit has done its work, and the remaining parts may go at full speed.
        Desktop::uploadLimit.setForRun(0);
        Desktop::useUploadStore(store);
        QCOMPARE(Desktop::restoreUploads(), 3);
        const auto again = Desktop::visible();
        QCOMPARE(again.size(), 3);
        QVERIFY(waitUntil([&] {
            return std::all_of(again.cbegin(), again.cend(),
                               [](const auto& r) { return r->state == u"SUCCEEDED"_s; });
        }, 120000));
        qint64 addresses = 0;
        // The paths carry the upload id as second piece and the part number as fourth, so the
        // parts sent now can be set against those in held under the same id.
        QHash<QString, QSet<qint64>> sent;
        for (const QJsonValue& v : requests(QString())) {
            const QString path = v["path"].toString();
            addresses += v["method"].toString() == u"POST"_s && path == u"/api/files"_s;
            if (v["method"].toString() == u"PUT"_s && path.startsWith(u"/u/"_s))
                sent[path.section(u'/', 2, 2)] << path.section(u'/', 4, 4).toLongLong();
        }
        QCOMPARE(addresses, 1); // the one that had not started
        // The parts confirmed before and those sent after the restart must not overlap and must
        // add up to three, so nothing is sent twice and nothing is left out.
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            QVERIFY(!sent.value(it.key()).intersects(it.value()));
            QCOMPARE(sent.value(it.key()).size() + it.value().size(), 3);
        }
        // All three files have the same length, so one size serves for the comparison.
        const auto items = runTask(Api(m_cookie).list(u"Quit/"_s), std::chrono::seconds(30));
        QCOMPARE(items.size(), 3);
        for (const DriveItem& i : items)
            QCOMPARE(i.size, contents.first().size());
    }

    // Works on tasks built by hand and published straight into the shared list, so no request is
    // involved and the screen's reaction can be checked at once.
    void downloadsSectionAndRowActions() {
        TransfersScreen screen(Api(m_cookie), true);
        screen.resize(600, 900);
        screen.show();
        QCOMPARE(screen.downloadsSubtitle(), u"Nothing downloading right now"_s);
        QVERIFY(!screen.clearFinishedButton()->isVisible());

        auto a = task(DownloadState::Done, 10, 10);
        auto b = task(DownloadState::Done, 20, 20);
        Downloads::list().publish({a, b});
        QCOMPARE(screen.downloadsSubtitle(), u"2 finished"_s);
        QVERIFY(screen.clearFinishedButton()->isVisible());
        // A finished download has no bar at all, unlike the running one of unknown size below,
        // which has a bar without a value.
        for (const TransferRow& r : screen.downloadsList()->rowsModel()->rows())
            QVERIFY(!r.hasBar);

        // The keyboard: Delete removes the current finished download.
        TransferListView* list = screen.downloadsList();
        list->setFocus();
        // Row 1 is b, so after Delete the list must hold a alone. The lists compare pointers, so
        // it has to be the very same task.
        list->setCurrentIndex(list->model()->index(1, 0));
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(Downloads::list().value(), (DownloadList{a}));

        // A running one: counts as in progress, and its "Cancel" button answers a click.
        auto running = task(DownloadState::Running, 100, 0);
        Downloads::list().publish({running, a});
        // As soon as one download is active the subtitle counts the active ones and no longer
        // mentions the finished one.
        QCOMPARE(screen.downloadsSubtitle(), u"1 in progress"_s);
        QVERIFY(list->rowsModel()->rows().at(0).hasBar);
        QVERIFY(!list->rowsModel()->rows().at(0).bar); // unknown size: indeterminate
        const QList<QRect> buttons = list->buttonRects(0);
        QCOMPARE(buttons.size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, buttons.first().center());
        // The click raises the task's cancel flag. With no transfer behind the task nothing acts
        // on the flag, so it remains in the running state.
        QVERIFY(running->cancelled);

        screen.clearFinishedButton()->click();
        // Clearing removes the finished a and must leave the task that is still running, even
        // though its cancel flag is set.
        QCOMPARE(Downloads::list().value(), (DownloadList{running}));
    }

    void sideBySideFrom860() {
        TransfersScreen screen{Api(m_cookie)};
        screen.show();
        // 859 and 860 are the two sides of the limit, so a comparison that is off by one would
        // fail here.
        screen.resize(859, 600);
        QTest::qWait(20);
        QVERIFY(!screen.sideBySide());
        // Finds the visible scroll area around a list, or null if there is none. Hidden areas are
        // passed over. The cast gives both return statements the same type, which the lambda needs
        // for its deduced return type.
        const auto columnOf = [&](QWidget* list) {
            for (QScrollArea* area : screen.findChildren<QScrollArea*>())
                if (area->isVisible() && area->isAncestorOf(list)) return area;
            return static_cast<QScrollArea*>(nullptr);
        };
        QVERIFY(columnOf(screen.uploadsList()));
        // In the narrow layout both lists scroll together in one area; from 860 on each must have
        // its own.
        QCOMPARE(columnOf(screen.uploadsList()), columnOf(screen.downloadsList()));
        screen.resize(860, 600);
        QTest::qWait(20);
        QVERIFY(screen.sideBySide());
        QVERIFY(screen.findChild<QWidget*>(u"transfersDivider"_s)->isVisible());
        QVERIFY(columnOf(screen.downloadsList()));
        QVERIFY(columnOf(screen.uploadsList()) != columnOf(screen.downloadsList()));
        // Shrinking the window again must bring the single column back, so the switch works in
        // both directions.
        screen.resize(500, 600);
        QTest::qWait(20);
        QVERIFY(!screen.sideBySide());
    }

    // Pick two files, follow them on the Transfers tab, find them in the folder, download
    // one and follow "View" to the tab; the saved file is the uploaded one byte for byte.
    void roundTripThroughTheHomeScreen() {
        QTemporaryDir tmp;
        // The size is just over 2 MB and not a round number, and the bytes change from block to
        // block, so a lost or displaced block would fail the final comparison.
        QByteArray bytes(2 * 1024 * 1024 + 5, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7 + i / 4096) % 256);
        auto picker = std::make_shared<ListPicker>();
        picker->files = {writeFile(tmp.filePath(u"photo.raw"_s), bytes),
                         writeFile(tmp.filePath(u"note.txt"_s), "note")};
        Desktop::setUploadPicker(picker);
        // A count of 2 delays one address request for each file. That gives the test time to see
        // both uploads on the tab and in the tooltip; later requests are not delayed.
        hold(u"/api/files"_s, 2);

        QWidget window;
        window.setWindowTitle(u"Pelloria"_s);
        window.resize(1000, 700);
        DesktopShell::_setTrayAvailable([] { return true; });
        DesktopShell::instance()->init(&window, {});
        // The shell must let go of the window before the window is destroyed; being declared
        // later, the guard runs first.
        auto cleanShell = qScopeGuard([] {
            DesktopShell::instance()->_reset();
            DesktopShell::_setTrayAvailable({});
        });
        auto* nav = new Navigator(&window);
        nav->resize(1000, 700);
        auto* home = new HomeScreen(Api(m_cookie), [] {});
        nav->push(home);
        window.show();
        FilesScreen* files = home->filesScreen();
        // The upload is started from the folder on show, so its first listing has to be in before
        // that.
        QVERIFY(waitUntil([&] { return !files->loading(); }));
        spawn(files_actions::_upload(files));
        QVERIFY(waitUntil([] { return util::currentToast() == u"Uploading 2 files in the background"_s; }));

        HomeNav::tab().set(HomeNav::Transfers);
        // Switching the tab must both show the screen and select it, since an unselected one does
        // not poll.
        auto* transfers = qobject_cast<TransfersScreen*>(home->pages()->currentWidget());
        QVERIFY(transfers && transfers->selected());
        QVERIFY(waitUntil([&] {
            const QStringList l = labels(transfers->uploadsList());
            return l.size() == 2 && l.at(0).startsWith(u"photo.raw"_s) &&
                   l.at(1).startsWith(u"note.txt"_s);
        }));
        // While they wait, the progress shows in the tray icon's tooltip; the window keeps
        // its name, by which a later start finds it.
        QVERIFY(waitUntil([] { return DesktopShell::instance()->tray()->toolTip() ==
                                      u"Pelloria — 0 % · 2 transfers"_s; }, 5000));
        QCOMPARE(window.windowTitle(), u"Pelloria"_s);
        QVERIFY(waitUntil([&] { return transfers->uploadsSubtitle() == u"Nothing uploading right now"_s; },
                          60000));

        HomeNav::tab().set(HomeNav::Files);
        // The listing was loaded before the upload, so it has to be fetched again to contain the
        // new files.
        files->refreshAfterChange();
        // A copy of the item, taken while waiting, because the list of items may be replaced by a
        // later refresh.
        std::optional<DriveItem> photo;
        QVERIFY(waitUntil([&] {
            QStringList names;
            for (const DriveItem& i : files->items()) {
                names << i.name;
                if (i.name == u"photo.raw"_s) photo = i;
            }
            return names.contains(u"note.txt"_s) && photo;
        }));
        files_actions::_download(files, *photo);
        QVERIFY(waitUntil([] { return util::currentToast() == u"Downloading photo.raw"_s; }));
        // Runs the action of the toast on show, so it has to come before "Saved photo.raw"
        // replaces it. False would mean that there was no action to run.
        QVERIFY(util::triggerToastAction()); // "View"
        QCOMPARE(HomeNav::tab().value(), int(HomeNav::Transfers));
        QVERIFY(waitUntil([] { return util::currentToast() == u"Saved photo.raw"_s; }, 30000));
        // With the download finished nothing is active, so the tooltip falls back to the bare
        // name.
        QVERIFY(waitUntil([] { return DesktopShell::instance()->tray()->toolTip() == u"Pelloria"_s; }, 5000));
        QCOMPARE(window.windowTitle(), u"Pelloria"_s);
        QVERIFY(waitUntil([&] { return transfers->downloadsSubtitle() == u"1 finished"_s; }));
        // 2097157 bytes are shown as 2.0 MB.
        QCOMPARE(labels(transfers->downloadsList()).first(), u"photo.raw: Done · 2.0 MB"_s);
        QFile saved(*Downloads::list().value().first()->path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The bytes have gone up through the picker and the queue and come back through the
        // download list, so this one comparison covers both directions.
        QVERIFY(saved.readAll() == bytes);
    }
};

// Provides main() with an application object; the moc output follows because the test class is
// declared in this source file.
QTEST_MAIN(TestTransfersScreen)
#include "test_transfers_screen.moc"
