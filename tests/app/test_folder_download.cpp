#include "devservice.h"
#include "format.h"
#include "nav/nav.h"
#include "screens/files/file_list_view.h"
#include "screens/files/files_screen.h"
#include "screens/transfers/folder_rows.h"
#include "screens/transfers/transfers_screen.h"
#include "service/session.h"
#include "task_util.h"
#include "test_util.h"
#include "transfers/downloads.h"
#include "transfers/folder_download.h"
#include "ui/theme.h"
#include "widgets/ui.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using transfers_screen::TransferAction;

namespace {

// What a folder holds on disk: relative paths, folders ending with "/", each file's bytes.
QMap<QString, QByteArray> localTree(const QString& root) {
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = base.relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            out.insert(rel + u'/', {});
        } else {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) out.insert(rel, f.readAll());
        }
    }
    return out;
}

// The drive's tree under `prefix`, every level listed, with each file's bytes fetched
// through its download address: what the local copy must equal.
QMap<QString, QByteArray> driveTree(const Api& api, const QString& prefix) {
    QMap<QString, QByteArray> out;
    QStringList folders{prefix};
    QNetworkAccessManager net;
    while (!folders.isEmpty()) {
        const QString folder = folders.takeFirst();
        for (const DriveItem& item : runTask(api.list(folder))) {
            const QString rel = item.key.mid(prefix.size());
            if (item.isFolder) {
                out.insert(rel, {});
                folders << item.key;
                continue;
            }
            QNetworkReply* reply = net.get(QNetworkRequest(QUrl(runTask(api.downloadUrl(item.key)))));
            waitUntil([&] { return reply->isFinished(); });
            out.insert(rel, reply->readAll());
            delete reply;
        }
    }
    return out;
}

// A drive path as it is saved: each segment made safe as a download name.
QString safePath(const QString& rel) {
    QStringList parts = rel.split(u'/');
    for (QString& p : parts)
        if (!p.isEmpty()) p = Downloads::localName(p);
    return parts.join(u'/');
}

QByteArray bytesOf(const QString& key, int size) {
    QByteArray b = key.toUtf8() + '\n';
    while (b.size() < size)
        b += b;
    return b.left(size);
}

std::shared_ptr<FolderDownload> newest() {
    const auto& all = FolderDownloads::list().value();
    return all.isEmpty() ? nullptr : all.first();
}

bool ended(const std::shared_ptr<FolderDownload>& g, int ms = 60000) {
    return waitUntil([&] { return g && g->state() != FolderDownload::State::Running; }, ms);
}

std::optional<TransferRow> folderRowOf(TransfersScreen& screen, const std::shared_ptr<FolderDownload>& g) {
    for (const TransferRow& r : screen.downloadsList()->rowsModel()->rows())
        if (r.group == g) return r;
    return std::nullopt;
}

} // namespace

// Downloading folders and selections into local copies of their trees, against a real service:
// through the files screen's own menu and selection bar, the aggregate row of the Transfers
// tab with its figures, cancel and retry, and the failures it reports.
class TestFolderDownload : public QObject {
    Q_OBJECT
    DevService m_service;
    QTemporaryDir m_local;
    QString m_cookie;
    QString m_email = u"fd@pelloria.test"_s;
    std::unique_ptr<QWidget> m_window;
    FilesScreen* m_files = nullptr;

    QString downloads() const { return m_local.filePath(u"downloads"_s); }

    void put(const QString& key, int size) { m_service.putFile(m_email, key, bytesOf(key, size)); }
    DriveItem rootItem(const QString& name) const {
        for (const DriveItem& i : runTask(Api(m_cookie).list({})))
            if (i.name == name) return i;
        return {};
    }

    FileListView* showRoot() {
        m_files->_open(QString());
        waitUntil([&] { return m_files->prefix().isEmpty() && !m_files->loading(); });
        spawn(m_files->_load());
        waitUntil([&] { return !m_files->loading() && !m_files->items().isEmpty(); });
        return m_files->listView();
    }

    // Waits until the screen has had no request answered or sent for a moment, so that a fault
    // set next meets the requests the test makes, not a listing the screen made of its own.
    void settle() {
        qsizetype seen = -1;
        for (int round = 0; round < 50; ++round) {
            const qsizetype now = m_service.requests(u"/api/"_s).size();
            if (now == seen && !m_files->loading()) return;
            seen = now;
            QTest::qWait(250);
        }
    }

    bool arrowTo(FileListView* list, const QString& name) {
        list->setFocus();
        if (!list->currentIndex().isValid()) QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i <= list->model()->rowCount(); ++i) {
            if (list->currentIndex().data(Qt::DisplayRole).toString() == name) return true;
            QTest::keyClick(list, Qt::Key_Down);
        }
        return false;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_service.start());
        theme::install();
        m_service.createAccount(m_email, u"pw-123456"_s);
        m_cookie = m_service.signIn(m_email);
        Desktop::_setCookie(m_cookie);
        Downloads::setFolder(downloads());
        const Api api(m_cookie);

        // Photos: a few hundred files over nested folders, empty folders, names that are not
        // safe as they stand, and sizes from empty to a few hundred KB.
        int n = 0;
        for (int trip = 0; trip < 6; ++trip)
            for (int i = 0; i < 40; ++i, ++n)
                put(u"Photos/2024/trip %1/img%2.jpg"_s.arg(trip).arg(i), (n * 7919) % 9000);
        for (int i = 0; i < 20; ++i)
            put(u"Photos/loose%1.txt"_s.arg(i), i * 13);
        put(u"Photos/deep/er/still/big.bin"_s, 300 * 1024);
        put(u"Photos/  padded.txt"_s, 10);
        put(u"Photos/tab\u202Egnp.exe"_s, 20);
        put(u"Photos/turn\u2066 dir/inside.txt"_s, 30);
        put(u"Photos/empty.bin"_s, 0);
        runTask(api.createFolder(u"Photos/"_s, u"Empty"_s));
        runTask(api.createFolder(u"Photos/2024/"_s, u"Nothing"_s));

        for (int i = 0; i < 12; ++i)
            put(u"Small/s%1.bin"_s.arg(i), 64 * 1024);
        for (int i = 0; i < 5; ++i) {
            put(u"A/a%1.txt"_s.arg(i), 100 + i);
            put(u"B/sub/b%1.txt"_s.arg(i), 200 + i);
        }
        put(u"note.txt"_s, 42);

        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 760);
        auto* nav = new Navigator(m_window.get());
        nav->resize(1000, 760);
        m_files = new FilesScreen(api, [] {});
        nav->push(m_files);
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanup() {
        m_service.clearFaults();
        for (const auto& g : FolderDownloads::list().value())
            if (g->state() == FolderDownload::State::Running) FolderDownloads::cancel(g);
        QVERIFY(waitUntil([] {
            for (const auto& g : FolderDownloads::list().value())
                if (g->state() == FolderDownload::State::Running) return false;
            return true;
        }));
        FolderDownloads::clearFinished();
        Downloads::list().publish({});
        QDir(downloads()).removeRecursively();
    }

    // The whole tree from the item menu by keys: the copy equals the drive byte for byte,
    // names made safe, empty folders kept, nothing half-written left; the row adds it up.
    void aFolderFromTheMenuByKeys() {
        FileListView* list = showRoot();
        QVERIFY(arrowTo(list, u"Photos"_s));
        QTest::keyClick(list, Qt::Key_Menu);
        QWidget* sheet = nullptr;
        QVERIFY(waitUntil([&] {
            return (sheet = m_window->findChild<QWidget*>(u"menuSheet"_s)) && sheet->isVisible();
        }, 5000));
        bool onDownload = false;
        for (int i = 0; i < 12 && !onDownload; ++i) {
            auto* row = qobject_cast<ui::MenuRow*>(QApplication::focusWidget());
            onDownload = row && sheet->isAncestorOf(row) && row->label() == u"Download"_s;
            if (!onDownload) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QVERIFY2(onDownload, "Download is a row of the folder's menu");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

        QVERIFY(waitUntil([] { return newest() != nullptr; }, 5000));
        const auto g = newest();
        QVERIFY(ended(g));
        QCOMPARE(g->state(), FolderDownload::State::Done);
        QCOMPARE(g->name, u"Photos"_s);
        QCOMPARE(g->localPath, QDir(downloads()).filePath(u"Photos"_s));

        QMap<QString, QByteArray> expected;
        const QMap<QString, QByteArray> drive = driveTree(Api(m_cookie), u"Photos/"_s);
        for (auto it = drive.cbegin(); it != drive.cend(); ++it)
            expected.insert(safePath(it.key()), it.value());
        const int files = 6 * 40 + 20 + 5;
        QCOMPARE(drive.size(), files + 13); // and 2024, its 6 trips and Nothing, 3 deep, 1 odd, Empty
        QVERIFY(expected.contains(u"padded.txt"_s));
        QVERIFY(expected.contains(u"turn dir/inside.txt"_s));
        QVERIFY(expected.contains(u"tabgnp.exe"_s));
        QVERIFY(expected.contains(u"Empty/"_s) && expected.contains(u"2024/Nothing/"_s));
        const QMap<QString, QByteArray> local = localTree(g->localPath);
        QCOMPARE(local.keys(), expected.keys());
        QVERIFY(local == expected);

        TransfersScreen screen{Api(m_cookie)};
        const auto row = folderRowOf(screen, g);
        QVERIFY(row);
        QCOMPARE(row->kind, TransferRow::Kind::Folder);
        QCOMPARE(row->name, u"Photos — %1 of %1 files"_s.arg(files));
        qint64 bytes = 0;
        for (const QByteArray& b : expected)
            bytes += b.size();
        QCOMPARE(row->status, u"Done · "_s + util::formatBytes(bytes));
        QCOMPARE(row->actions, (QList<TransferAction>{TransferAction::ShowInFolder, TransferAction::Remove}));
        // The row comes just before its own files.
        const auto& rows = screen.downloadsList()->rowsModel()->rows();
        QCOMPARE(rows.size(), files + 1);
        QCOMPARE(rows.first().group, g);
        QVERIFY(rows.at(1).task && rows.at(1).task->group == g->id);
    }

    // A folder or a file of that name in the download folder: the copy takes "name (1)" and
    // what was there is left alone.
    void aClashAtTheTopTakesAFreeName_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("a folder of that name") << true;
        QTest::newRow("a file of that name") << false;
    }
    void aClashAtTheTopTakesAFreeName() {
        QFETCH(bool, folder);
        QDir().mkpath(downloads());
        const QString there = QDir(downloads()).filePath(u"Small"_s);
        if (folder) {
            QDir().mkpath(there);
            QFile f(there + u"/s0.bin"_s);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("mine");
        } else {
            QFile f(there);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("mine");
        }
        const auto g = FolderDownloads::start({}, Api(m_cookie), {rootItem(u"Small"_s)});
        QCOMPARE(g->name, u"Small (1)"_s);
        QVERIFY(ended(g));
        QCOMPARE(g->state(), FolderDownload::State::Done);
        QCOMPARE(localTree(g->localPath).size(), 12);
        QCOMPARE(localTree(g->localPath).value(u"s3.bin"_s), bytesOf(u"Small/s3.bin"_s, 64 * 1024));
        QFile kept(folder ? there + u"/s0.bin"_s : there);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("mine"));
    }

    // While it runs, the row counts files and bytes of the whole, no more than a few files
    // move at once, and its one Cancel stops every file; Try again brings the rest.
    void theRowFollowsTheWholeAndCancelsIt() {
        m_service.fault(QJsonObject{{"path", "/dl/"}, {"action", "delay"}, {"delayMs", 300}, {"count", 0}});
        TransfersScreen screen{Api(m_cookie)};
        screen.resize(1000, 700);
        screen.show();
        const DriveItem small = rootItem(u"Small"_s);
        QCOMPARE(small.key, u"Small/"_s);
        const auto g = FolderDownloads::start({}, Api(m_cookie), {small});
        int mostAtOnce = 0;
        QVERIFY(waitUntil([&] {
            int running = 0;
            for (const auto& t : g->tasks)
                running += t->state == DownloadState::Running;
            mostAtOnce = std::max(mostAtOnce, running);
            const auto shown = folderRowOf(screen, g);
            return g->doneCount() >= 2 && g->doneCount() < 12 && shown &&
                   shown->name == u"Small — %1 of 12 files"_s.arg(g->doneCount());
        }));
        const auto row = folderRowOf(screen, g);
        QVERIFY(row);
        QVERIFY2(row->status.contains(u" of "_s + util::formatBytes(12 * 64 * 1024)), qPrintable(row->status));
        QVERIFY(row->hasBar && row->bar && *row->bar > 0 && *row->bar < 1);
        QCOMPARE(row->actions, QList<TransferAction>{TransferAction::Cancel});
        QVERIFY2(mostAtOnce <= FolderDownloads::kFiles, qPrintable(QString::number(mostAtOnce)));

        // The row's own button, by mouse.
        TransferListView* list = screen.downloadsList();
        const int at = list->rowsModel()->rowOf(u"g:"_s + g->id);
        QVERIFY(at >= 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->buttonRects(at).first().center());
        QVERIFY(ended(g, 10000));
        QCOMPARE(g->state(), FolderDownload::State::Cancelled);
        QVERIFY(g->doneCount() < 12);
        for (const auto& t : g->tasks)
            QVERIFY(t->state == DownloadState::Done || t->state == DownloadState::Cancelled);
        for (const QString& name : localTree(g->localPath).keys())
            QVERIFY2(!name.endsWith(u".part"_s), qPrintable(name));
        QCOMPARE(folderRowOf(screen, g)->status, u"Cancelled"_s);

        m_service.clearFaults();
        // One file tried again on its own row: its row follows it to the end.
        std::shared_ptr<DownloadTask> one;
        for (const auto& t : g->tasks)
            if (!one && t->state == DownloadState::Cancelled) one = t;
        QVERIFY(one);
        Downloads::retry(one);
        QVERIFY(waitUntil([&] {
            for (const TransferRow& r : list->rowsModel()->rows())
                if (r.task == one) return r.status.startsWith(u"Done · "_s);
            return false;
        }, 10000));
        const int tryAgain = list->rowsModel()->rowOf(u"g:"_s + g->id);
        QCOMPARE(folderRowOf(screen, g)->actions,
                 (QList<TransferAction>{TransferAction::TryAgain, TransferAction::Remove}));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->buttonRects(tryAgain).first().center());
        QVERIFY(ended(g));
        QCOMPARE(g->state(), FolderDownload::State::Done);
        QCOMPARE(localTree(g->localPath).size(), 12);
    }

    // Thousands of files with the Transfers tab on screen: all of them come, a few at a
    // time, and the tab keeps one row per file plus the row of the whole.
    void aTreeOfThousands() {
        const int folders = 40, each = 75;
        for (int f = 0; f < folders; ++f)
            for (int i = 0; i < each; ++i)
                put(u"Many/d%1/f%2.txt"_s.arg(f).arg(i), 16 + i);
        TransfersScreen screen{Api(m_cookie)};
        screen.resize(1000, 700);
        screen.show();
        QElapsedTimer clock;
        clock.start();
        const auto g = FolderDownloads::start({}, Api(m_cookie), {rootItem(u"Many"_s)});
        int mostAtOnce = 0;
        QVERIFY(waitUntil([&] {
            int running = 0;
            for (const auto& t : g->tasks)
                running += t->state == DownloadState::Running;
            mostAtOnce = std::max(mostAtOnce, running);
            return g->state() != FolderDownload::State::Running;
        }, 180000));
        qInfo("%d files in %lld ms", folders * each, qint64(clock.elapsed()));
        QCOMPARE(g->state(), FolderDownload::State::Done);
        QVERIFY(mostAtOnce <= FolderDownloads::kFiles);
        const QMap<QString, QByteArray> local = localTree(g->localPath);
        QCOMPARE(local.size(), folders * each + folders);
        QCOMPARE(local.value(u"d39/f74.txt"_s), bytesOf(u"Many/d39/f74.txt"_s, 16 + 74));
        QCOMPARE(screen.downloadsList()->rowsModel()->rowCount(), folders * each + 1);
        QCOMPARE(folderRowOf(screen, g)->name, u"Many — 3000 of 3000 files"_s);
    }

    // A selection from the selection bar: a folder whose listing fails and a file whose
    // address is refused show on the row with their reasons, and everything else comes.
    void failuresShowOnTheRowAndTheRestComes() {
        FileListView* list = showRoot();
        QVERIFY(arrowTo(list, u"A"_s));
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(arrowTo(list, u"B"_s));
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(arrowTo(list, u"note.txt"_s));
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(m_files->selected().size(), 3);
        // A refresh of the folder on screen still on its way would take the listing fault.
        settle();

        // The first listing asked for fails, and the first address.
        m_service.fault(QJsonObject{{"path", "/api/files"},
                                    {"action", "status"},
                                    {"status", 500},
                                    {"body", R"({"error":"Listing broke"})"},
                                    {"contentType", "application/json"}});
        m_service.fault(QJsonObject{{"path", "/api/download"},
                                    {"action", "status"},
                                    {"status", 403},
                                    {"body", R"({"error":"Not yours"})"},
                                    {"contentType", "application/json"}});
        auto* button = m_window->findChild<QAbstractButton*>(u"downloadSelectedButton"_s);
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->accessibleName().isEmpty() ? button->toolTip() : button->accessibleName(),
                 u"Download"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(m_files->selected().isEmpty());

        QVERIFY(waitUntil([] { return newest() != nullptr; }, 5000));
        const auto g = newest();
        QCOMPARE(g->name, u"3 items"_s);
        QCOMPARE(g->localPath, downloads());
        QVERIFY(ended(g));
        QCOMPARE(g->state(), FolderDownload::State::Failed);
        QCOMPARE(g->listingErrors.size(), 1);
        QCOMPARE(g->failedCount(), 1);
        // The folder listed is the other one: its files came, all but the one refused.
        const bool aFailed = g->listingErrors.first().startsWith(u"Couldn't list A: "_s);
        QVERIFY2(aFailed || g->listingErrors.first().startsWith(u"Couldn't list B: "_s),
                 qPrintable(g->listingErrors.first()));
        QVERIFY(g->listingErrors.first().endsWith(u"Listing broke"_s));
        QCOMPARE(g->fileCount(), 1 + 5);
        QCOMPARE(g->doneCount(), 5);
        TransfersScreen screen{Api(m_cookie)};
        const auto row = folderRowOf(screen, g);
        QVERIFY(row);
        QCOMPARE(row->tone, transfers_screen::Tone::Failed);
        QCOMPARE(row->name, u"3 items — 5 of 6 files"_s);
        QCOMPARE(row->status, u"Failed · 2 failed · "_s + g->listingErrors.first());
        for (const auto& t : g->tasks)
            if (t->state == DownloadState::Failed) QCOMPARE(t->error.value_or(QString()), u"Not yours"_s);

        // Tried again: the folder is listed and the refused file fetched.
        FolderDownloads::retry(g);
        QVERIFY(ended(g));
        QCOMPARE(g->state(), FolderDownload::State::Done);
        QCOMPARE(g->fileCount(), 1 + 5 + 5);
        const QMap<QString, QByteArray> local = localTree(downloads());
        QCOMPARE(local.value(u"note.txt"_s), bytesOf(u"note.txt"_s, 42));
        QCOMPARE(local.value(u"A/a4.txt"_s), bytesOf(u"A/a4.txt"_s, 104));
        QCOMPARE(local.value(u"B/sub/b0.txt"_s), bytesOf(u"B/sub/b0.txt"_s, 200));
        QCOMPARE(folderRowOf(screen, g)->name, u"3 items — 11 of 11 files"_s);
    }
};

QTEST_MAIN(TestFolderDownload)
#include "test_folder_download.moc"
