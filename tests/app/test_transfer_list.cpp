/*
 * Checks that the transfer list's model turns a new snapshot into the smallest set of row signals,
 * and that the view paints from it cheaply. Short strings such as "a=10 b" are expanded into rows,
 * applied to the model and read back in the same notation, so a table of before and after strings
 * covers insertions, removals, moves and changes. Signal spies count what the second snapshot
 * emitted, while a subclass of the model records which rows were asked for which roles during
 * painting. The last test puts the view in a scroll area with 3000 rows and checks that the
 * current row and the scroll value survive a further snapshot.
 */
#include "screens/transfers/transfer_list_model.h"
#include "screens/transfers/transfer_list_view.h"
#include "ui/theme.h"

#include <QAbstractItemModelTester>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Upload rows keyed by the words of `keys`; a word "b=40" gives row b running at 40 %.
QList<TransferRow> rows(const QString& keys) {
    // The number gives both the text and the fraction: "b=40" becomes label "40%" and bar 0.4. A
    // word without "=" keeps its bar unset although hasBar is true, which is an indeterminate bar.
    // Extra spaces are skipped, so an empty string gives no rows.
    QList<TransferRow> out;
    for (const QString& word : keys.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(u'=');
        TransferRow r;
        r.key = parts.at(0);
        r.name = parts.at(0) + u".txt"_s;
        r.hasBar = true;
        if (parts.size() > 1) {
            r.label = parts.at(1) + u'%';
            r.bar = parts.at(1).toInt() / 100.0;
        } else {
            r.label = u"Waiting"_s;
        }
        out << r;
    }
    return out;
}

// The inverse of rows(): a row with a bar value is written as key, "=" and its label without the
// final "%", so "a=10 b" comes back as "a=10 b". This lets a test compare the model's whole state
// with the string it was built from.
QString keysOf(const TransferListModel& model) {
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.index(i).data(TransferListModel::KeyRole).toString() +
                   (model.rows().at(i).bar ? u"="_s + model.rows().at(i).label.chopped(1) : QString());
    return out.join(u' ');
}

// A model that notes which rows were asked for which roles.
class CountingModel : public TransferListModel {
public:
    using TransferListModel::TransferListModel;
    // Mutable because data() is const and still has to record the call. Sets are used because a
    // delegate may ask for the same role of a row more than once.
    mutable QHash<int, QSet<int>> asked; // role -> rows
    QVariant data(const QModelIndex& index, int role) const override {
        asked[role].insert(index.row());
        return TransferListModel::data(index, role);
    }
};

} // namespace

// The transfer list's model and view: a snapshot applied as the row changes it makes, and
// painting that asks the model only for the rows on screen.
class TestTransferList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { theme::install(); }

    void appliesSnapshotsAsRowChanges_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("inserts"); // signals, each for a run of rows
        QTest::addColumn<int>("removes");
        QTest::addColumn<int>("moves");
        QTest::addColumn<int>("changes");
        QTest::newRow("from empty") << "" << "a b c" << 1 << 0 << 0 << 0;
        QTest::newRow("appended") << "a b" << "a b c d" << 1 << 0 << 0 << 0;
        // Here a and b leave as one run and e arrives at the end, hence one removal and one
        // insertion. In the next row a, c and e are separated by rows that stay, so the same kind
        // of change costs three removals.
        QTest::newRow("finished leave the front") << "a b c d" << "c d e" << 1 << 1 << 0 << 0;
        QTest::newRow("runs leave") << "a b c d e" << "b d" << 0 << 3 << 0 << 0;
        QTest::newRow("inserted between") << "a d" << "a b c d" << 1 << 0 << 0 << 0;
        QTest::newRow("moved up") << "a b c" << "c a b" << 0 << 0 << 1 << 0;
        QTest::newRow("all new") << "a b" << "x y" << 1 << 1 << 0 << 0;
        QTest::newRow("to empty") << "a b" << "" << 0 << 1 << 0 << 0;
        // Rows 0 and 1 are adjacent, so one dataChanged covers both. In the next row b stands
        // unchanged between a and c, and two signals are expected.
        QTest::newRow("progress of neighbours") << "a=10 b=10 c" << "a=20 b=30 c" << 0 << 0 << 0 << 1;
        QTest::newRow("progress apart") << "a=10 b c=10" << "a=20 b c=30" << 0 << 0 << 0 << 2;
        QTest::newRow("started while others leave") << "a=90 b c d" << "b=0 c d" << 0 << 1 << 0 << 1;
        // Keys are normally distinct, but a repeated one must neither crash the model nor leave a
        // wrong order. The expected route is one removal and one move, ending in "a b".
        QTest::newRow("a key given twice") << "a a b" << "a b" << 0 << 1 << 1 << 0;
    }
    void appliesSnapshotsAsRowChanges() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, inserts);
        QFETCH(int, removes);
        QFETCH(int, moves);
        QFETCH(int, changes);
        TransferListModel model;
        // Attached before the first snapshot, so the model's signals and indexes are checked for
        // consistency during both calls of apply(). A violation fails the running test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.apply(rows(before));
        QCOMPARE(keysOf(model), before);
        // The spies start after the first snapshot is in place and so count what the second one
        // emits.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
        model.apply(rows(after));
        QCOMPARE(keysOf(model), after);
        QCOMPARE(inserted.size(), inserts);
        QCOMPARE(removed.size(), removes);
        QCOMPARE(moved.size(), moves);
        QCOMPARE(changed.size(), changes);
        // A reset would make a view drop its current index and selection, so not even the "all
        // new" case may use one.
        QCOMPARE(reset.size(), 0);
        QCOMPARE(layout.size(), 0);

        // The same snapshot again changes nothing.
        model.apply(rows(after));
        // Each count was compared on its own just above and a spy's count can't shrink, so an
        // equal sum means that no further signal of these four kinds came.
        QCOMPARE(inserted.size() + removed.size() + moved.size() + changed.size(),
                 inserts + removes + moves + changes);
    }

    // A row reports the roles that read differently, and the counts the view sizes itself by
    // follow the rows.
    void changedRowsNameTheirRoles() {
        TransferListModel model;
        model.apply(rows(u"a=10 b"_s));
        // Only b counts: it has a bar without a value, while a has the value 0.1.
        QCOMPARE(model.indeterminateCount(), 1);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.apply(rows(u"a=20 b"_s));
        QCOMPARE(changed.size(), 1);
        // The first two arguments of dataChanged are the top left and bottom right index. Both
        // being row 0 shows that the unchanged b is not included.
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 0);
        // Collected in a set because the order in which the roles are listed does not matter.
        QSet<int> roles;
        for (int r : changed.at(0).at(2).value<QList<int>>())
            roles.insert(r);
        QCOMPARE(roles, (QSet<int>{TransferListModel::LabelRole, TransferListModel::BarRole,
                                   Qt::ToolTipRole, Qt::AccessibleTextRole}));

        // Row a equals the previous snapshot, so the last signal belongs to b. It turns from an
        // upload with a bar into a download without one, which must move it from one shape count
        // to the other and report a changed size hint.
        QList<TransferRow> download = rows(u"a=20 b"_s);
        download[1].kind = TransferRow::Kind::Download;
        download[1].hasBar = false;
        download[1].status = u"Done · 1 KB"_s;
        model.apply(download);
        QCOMPARE(model.indeterminateCount(), 0);
        QCOMPARE(model.shapeCount(TransferRow::Kind::Upload, true), 1);
        QCOMPARE(model.shapeCount(TransferRow::Kind::Download, false), 1);
        QVERIFY(changed.last().at(2).value<QList<int>>().contains(Qt::SizeHintRole));
    }

    // With thousands of rows in a scrolling column, painting asks for the rows in sight
    // only, through the roles; the current row and the scroll position stay through
    // snapshots that remove rows above and change others.
    void paintsFromRolesOnlyWhatIsExposed() {
        constexpr int n = 3000;
        QString keys;
        for (int i = 0; i < n; ++i)
            keys += u"r%1 "_s.arg(i);
        CountingModel model;
        model.apply(rows(keys));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* area = new QScrollArea;
        area->setWidgetResizable(true);
        auto* inner = new QWidget;
        auto* col = new QVBoxLayout(inner);
        auto* view = new TransferListView(&model);
        // With uniform sizes the list view can take one item's size for all rows and need not ask
        // 3000 of them.
        view->setUniformItemSizes(true);
        col->addWidget(view);
        col->addStretch(1);
        area->setWidget(inner);
        layout->addWidget(area);
        window.resize(500, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The view is as tall as all its rows together and the outer area does the scrolling. Its
        // viewport therefore contains every row, and painting has to go by the exposed region to
        // stay cheap.
        QCOMPARE(view->height(), view->sizeHint().height());
        QCOMPARE(view->sizeHint().height(), 2 + n * ui::st::transferRow.uploadHeight);

        area->verticalScrollBar()->setValue(1500 * ui::st::transferRow.uploadHeight);
        view->setCurrentIndex(model.index(1502));
        // Cleared after scrolling and selecting, so that what is recorded from here on comes from
        // the grab.
        model.asked.clear();
        (void)window.grab();
        const QSet<int> painted = model.asked.value(TransferListModel::LabelRole);
        // The check for an empty set matters: without it the loop below would pass when nothing
        // had been painted.
        QVERIFY2(!painted.isEmpty() && painted.size() <= 8, qPrintable(QString::number(painted.size())));
        for (const int row : painted)
            QVERIFY2(row >= 1498 && row <= 1508, qPrintable(QString::number(row)));
        QCOMPARE(model.asked.value(Qt::DisplayRole), painted);
        QCOMPARE(model.asked.value(TransferListModel::BarRole), painted);

        // The first ten finish and leave; the current one starts.
        keys.clear();
        // Rows r0 to r9 disappear and r1502 gets a bar value of 0.05, so the current row must move
        // from 1502 to 1492 and keep its key.
        for (int i = 10; i < n; ++i)
            keys += i == 1502 ? u"r1502=5 "_s : u"r%1 "_s.arg(i);
        const int scrolled = area->verticalScrollBar()->value();
        model.apply(rows(keys));
        // Lets pending layout work run before the height and the scroll bar are read.
        QCoreApplication::processEvents();
        QCOMPARE(view->currentIndex().data(TransferListModel::KeyRole).toString(), u"r1502"_s);
        QCOMPARE(view->currentIndex().row(), 1492);
        QCOMPARE(view->height(), 2 + (n - 10) * ui::st::transferRow.uploadHeight);
        // The value is kept in pixels; with 2990 rows left it is still within the scroll bar's
        // range.
        QCOMPARE(area->verticalScrollBar()->value(), scrolled);
    }
};

// Supplies main() with an application object and runs the slots. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestTransferList)
#include "test_transfer_list.moc"
