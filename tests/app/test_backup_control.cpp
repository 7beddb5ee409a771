#include "desktop/desktop_sync.h"
#include "screens/settings/backup_queue_model.h"
#include "screens/settings/backup_queue_view.h"
#include "screens/settings/desktop_sync_settings.h"
#include "shell/desktop_shell.h"
#include "transfer_fixture.h"
#include "ui/theme.h"
#include "widgets/icon_button.h"
#include "widgets/ui.h"

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

void age(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) ||
        !f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime))
        throw std::runtime_error("cannot age test file");
}

} // namespace

// Backup control as a user has it: a real folder of a few thousand files, its exclusions
// and size limit typed into the settings panel's dialog, backup held and resumed from the
// real tray menu by keys, and a failed file sent again from the panel's list by mouse.
class TestBackupControl : public QObject {
    Q_OBJECT
    TransferFixture fx;
    std::unique_ptr<QWidget> m_shellWindow;
    std::unique_ptr<QWidget> m_window;
    QString m_root;
    int m_quits = 0;

    template <typename W> W* find(const QString& name) {
        W* found = nullptr;
        (void)waitUntil([&] {
            for (W* w : m_window->findChildren<W*>(name))
                if (w->isVisible()) found = w;
            return found != nullptr;
        }, 10'000);
        return found;
    }
    QString file(const QString& rel, qint64 size = 64) {
        const QString path = fx.makeFile(u"tree/"_s + rel, size, quint32(qHash(rel)));
        age(path);
        return path;
    }
    // Every file key the drive holds under `prefix` (a folder key ending in "/").
    QSet<QString> driveFiles(const QString& prefix) {
        QSet<QString> out;
        for (const DriveItem& item : TransferFixture::run(Api(fx.cookie).list(prefix))) {
            if (item.isFolder) out.unite(driveFiles(item.key.endsWith(u'/') ? item.key : item.key + u'/'));
            else out.insert(item.key);
        }
        return out;
    }
    QSet<QString> sentKeys() {
        QSet<QString> keys;
        for (const QJsonValue& r : fx.requests(u"/api/files"_s, u"POST"_s)) {
            const QJsonObject body = TransferFixture::json(r["body"].toString());
            if (body.contains("key"_L1)) keys << body.value("key"_L1).toString();
        }
        return keys;
    }
    static bool idle() {
        for (const auto& r : DesktopSync::_inFlight())
            if (!r->finished && r->state != "FAILED"_L1) return false;
        return Desktop::_runningCount() == 0;
    }
    // Opens the tray icon's real menu with a right click and chooses `label` by keys.
    void chooseFromTray(const QString& label) {
        QWidget* icon = nullptr;
        QVERIFY(waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits("QSystemTrayIconSys") && w->isVisible()) icon = w;
            return icon != nullptr;
        }, 10'000));
        QTest::mouseClick(icon, Qt::RightButton, {}, QPoint(4, 4));
        QMenu* menu = DesktopShell::instance()->menu();
        QVERIFY(menu);
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        for (int i = 0; i < 6 && (!menu->activeAction() || menu->activeAction()->text() != label); ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QVERIFY(menu->activeAction());
        QCOMPARE(menu->activeAction()->text(), label);
        QTest::keyClick(menu, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return !menu->isVisible(); }, 5'000));
    }

private slots:
    void initTestCase() {
        QVERIFY2(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 30'000),
                 "no tray host on this display");
        QVERIFY(fx.start());
        theme::install();
        TransferFixture::fastTiming();
        DesktopSync::_setTiming(std::chrono::milliseconds(300), std::chrono::seconds(3),
                                std::chrono::seconds(600));
        DesktopSync::_open(fx.dir.filePath(u"store/auto-upload.json"_s));
        m_shellWindow = std::make_unique<QWidget>();
        DesktopShell::instance()->init(m_shellWindow.get(), {u"--hidden"_s});
        DesktopShell::instance()->setQuit([this] { ++m_quits; });
        m_root = fx.dir.filePath(u"tree"_s);
    }
    void cleanupTestCase() {
        DesktopShell::instance()->_reset();
        m_window.reset();
        DesktopSync::_reset();
        TransferFixture::settle();
    }

    // A refresh keeps the rows it can: a kept row's index follows it, so the view's
    // current row and scroll stay put while uploads end; the result is always the new list.
    void rowsFollowTheQueue_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("followed"); // a row held across the refresh
        QTest::newRow("front ends") << u"abcdef"_s << u"cdef"_s << u"d"_s;
        QTest::newRow("middle ends") << u"abcdef"_s << u"abef"_s << u"e"_s;
        QTest::newRow("more queued") << u"abc"_s << u"abcxyz"_s << u"b"_s;
        QTest::newRow("both") << u"abcd"_s << u"bdxy"_s << u"d"_s;
        QTest::newRow("new order") << u"abc"_s << u"cab"_s << u""_s;
        QTest::newRow("emptied") << u"abc"_s << u""_s << u""_s;
    }
    void rowsFollowTheQueue() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, followed);
        const auto rows = [](const QString& keys) {
            QList<BackupEntry> out;
            for (const QChar c : keys) {
                BackupEntry e;
                e.key = QString(c);
                e.path = u"/x/"_s + c;
                out << e;
            }
            return out;
        };
        BackupQueueModel model;
        model.setRows(rows(before));
        QPersistentModelIndex held;
        if (!followed.isEmpty()) held = model.index(int(before.indexOf(followed)));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setRows(rows(after));
        QString keys;
        for (int r = 0; r < model.rowCount(); ++r)
            keys += model.index(r).data(BackupQueueModel::KeyRole).toString();
        QCOMPARE(keys, after);
        QVERIFY(resets.isEmpty()); // a reset would lose the view's place
        if (!followed.isEmpty()) {
            QVERIFY(held.isValid());
            QCOMPARE(held.data(BackupQueueModel::KeyRole).toString(), followed);
        }
    }

    void backupControl() {
        // 2,400 files to back up, 300 under node_modules folders at two depths, 100 editor
        // leftovers, and one file over the limit.
        QSet<QString> expected;
        for (int i = 0; i < 2400; ++i) {
            const QString rel = u"d%1/f%2.txt"_s.arg(i % 40).arg(i);
            file(rel);
            expected << u"Backup/"_s + rel;
        }
        for (int i = 0; i < 150; ++i) {
            file(u"web/node_modules/lib/m%1.js"_s.arg(i));
            file(u"web/app/node_modules/x/n%1.js"_s.arg(i));
        }
        for (int i = 0; i < 100; ++i)
            file(u"d%1/edit%2.swp"_s.arg(i % 40).arg(i));
        file(u"node_modules.txt"_s); // a file of that name is no folder: it goes
        expected << u"Backup/node_modules.txt"_s;
        file(u"video/huge.mov"_s, 3 * 1024 * 1024);

        // The folder is listed with backup held, so that nothing goes before its rules.
        DesktopSync::setPaused(true);
        DesktopSync::_setFolders({SyncFolder{m_root, u"Backup"_s}});
        m_window = std::make_unique<QWidget>();
        m_window->resize(760, 1100);
        auto* col = new QVBoxLayout(m_window.get());
        auto* panel = new DesktopSyncSettings(Api(fx.cookie));
        col->addWidget(panel);
        col->addStretch();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

        // The folder's rules, typed into the dialog.
        auto* rules = find<ui::IconButton>(u"syncFolderRules"_s);
        QVERIFY(rules);
        QTest::mouseClick(rules, Qt::LeftButton);
        auto* edit = find<QPlainTextEdit>(u"syncExclude"_s);
        QVERIFY(edit);
        edit->setFocus();
        QTest::keyClicks(edit, u"node_modules/"_s);
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, u"*.swp"_s);
        auto* size = find<QSpinBox>(u"syncMaxSize"_s);
        QVERIFY(size);
        size->setFocus();
        size->selectAll();
        QTest::keyClicks(size, u"2"_s);
        auto* save = find<ui::Button>(u"dialogConfirm"_s);
        QVERIFY(save);
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(waitUntil([] {
            return DesktopSync::folders().first().maxBytes == 2 * 1024 * 1024;
        }));
        QCOMPARE(DesktopSync::folders().first().exclude,
                 (QStringList{u"node_modules/"_s, u"*.swp"_s}));
        QTest::qWait(500);
        QVERIFY(sentKeys().isEmpty()); // still held

        // Resumed from the tray: the drive ends up with exactly the rest.
        chooseFromTray(u"Resume backup"_s);
        QVERIFY(!DesktopSync::paused());
        QVERIFY(waitUntil([&] { return DesktopSync::uploadedCount() == expected.size() && idle(); },
                          240'000));
        QCOMPARE(driveFiles(u"Backup/"_s), expected);
        QCOMPARE(sentKeys().size(), expected.size()); // none twice

        // The file over the limit is listed with the reason, without a retry.
        BackupQueueView* queue = panel->queue();
        QVERIFY(waitUntil([&] { return queue->isVisible() && queue->model()->rowCount() == 1; }));
        const QModelIndex large = queue->model()->index(0);
        QVERIFY(large.data(Qt::DisplayRole).toString().endsWith(u"huge.mov"_s));
        QVERIFY2(large.data(BackupQueueModel::ReasonRole).toString().startsWith(
                     u"Larger than the limit of 2.0 MB"_s),
                 qPrintable(large.data(BackupQueueModel::ReasonRole).toString()));
        QVERIFY(queue->retryRect(0).isEmpty());

        // Held from the tray: a new file is neither found nor sent.
        fx.service.clearRequests();
        chooseFromTray(u"Pause backup"_s);
        QVERIFY(DesktopSync::paused());
        file(u"later/new.txt"_s);
        chooseFromTray(u"Check auto-upload folders now"_s);
        TransferFixture::run(DesktopSync::scanAll());
        QTest::qWait(800); // past the quiet period of the folder's watch
        QVERIFY(sentKeys().isEmpty());
        QCOMPARE(DesktopShell::instance()->menu()->actions().at(2)->text(), u"Resume backup"_s);

        // Resumed: it goes.
        chooseFromTray(u"Resume backup"_s);
        QVERIFY(waitUntil([&] { return sentKeys() == QSet<QString>{u"Backup/later/new.txt"_s} && idle(); }));

        // A refused file is listed with the service's reason; its Retry sends it.
        fx.service.clearRequests();
        fx.service.fault(QJsonObject{{"path", "/api/files"}, {"method", "POST"}, {"action", "status"},
                                     {"status", 413}, {"body", R"({"error":"Storage quota exceeded"})"},
                                     {"contentType", "application/json"}, {"count", 0}});
        const QString refused = file(u"later/refused.txt"_s);
        TransferFixture::run(DesktopSync::scanAll());
        int row = -1;
        QVERIFY(waitUntil([&] {
            queue->refresh();
            for (int r = 0; r < queue->model()->rowCount(); ++r)
                if (queue->model()->index(r).data(BackupQueueModel::CanRetryRole).toBool()) row = r;
            return row >= 0;
        }));
        const QModelIndex failed = queue->model()->index(row);
        QCOMPARE(failed.data(BackupQueueModel::PathRole).toString(), refused);
        QVERIFY2(failed.data(BackupQueueModel::ReasonRole).toString().contains(u"Storage quota exceeded"_s),
                 qPrintable(failed.data(BackupQueueModel::ReasonRole).toString()));
        QVERIFY(find<ui::Button>(u"retryAllBackup"_s));
        fx.service.clearFaults();
        const QRect link = queue->retryRect(row);
        QVERIFY(!link.isEmpty());
        queue->list()->scrollTo(failed);
        QTest::mouseClick(queue->list()->viewport(), Qt::LeftButton, {}, queue->retryRect(row).center());
        QVERIFY(waitUntil([&] {
            return driveFiles(u"Backup/later/"_s).contains(u"Backup/later/refused.txt"_s) && idle();
        }));
        QVERIFY(waitUntil([&] { return queue->model()->rowCount() == 1; })); // the large one

        // From the keyboard: Enter on a failed row sends it.
        fx.service.fault(QJsonObject{{"path", "/api/files"}, {"method", "POST"}, {"action", "status"},
                                     {"status", 413}, {"body", R"({"error":"Storage quota exceeded"})"},
                                     {"contentType", "application/json"}, {"count", 1}});
        file(u"later/keys.txt"_s);
        TransferFixture::run(DesktopSync::scanAll());
        QVERIFY(waitUntil([&] {
            queue->refresh();
            return queue->model()->rowCount() == 2 &&
                   queue->model()->index(0).data(BackupQueueModel::CanRetryRole).toBool();
        }));
        queue->list()->setFocus();
        queue->list()->setCurrentIndex(queue->model()->index(0));
        QTest::keyClick(queue->list(), Qt::Key_Return);
        QVERIFY(waitUntil([&] {
            return driveFiles(u"Backup/later/"_s).contains(u"Backup/later/keys.txt"_s) && idle();
        }));
        QCOMPARE(m_quits, 0);
    }
};

QTEST_MAIN(TestBackupControl)
#include "test_backup_control.moc"
