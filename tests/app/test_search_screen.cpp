/*
 * Runs SearchScreen against a DevService that is started once and holds three small files in one
 * account. Each screen test opens a fresh screen with the signed-in cookie, acts through its
 * field, list or _run, and waits in the event loop. It then compares what the screen holds with
 * the requests the service recorded. Faults and recorded requests are wiped after each test, so a
 * request count covers one test alone.
 */
#include "devservice.h"
#include "screens/files/file_list_view.h"
#include "screens/search_screen.h"
#include "task_util.h"
#include "ui/theme.h"
#include "widgets/ui.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

class TestSearchScreen : public QObject {
    Q_OBJECT
    DevService m_service;
    QString m_cookie;

    std::unique_ptr<SearchScreen> open() {
        auto s = std::make_unique<SearchScreen>(Api(m_cookie));
        s->resize(800, 600);
        s->show();
        return s;
    }
    // Gives an empty string when another page is current or the page has no EmptyState, so a match
    // with a title also proves that the state page is showing.
    QString stateTitle(SearchScreen* s) {
        auto* state = s->body()->currentWidget()->findChild<ui::EmptyState*>();
        return state && s->body()->currentIndex() == SearchScreen::StatePage ? state->titleText()
                                                                             : QString();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_service.start());
        theme::install();
        m_service.createAccount(u"s@pelloria.test"_s, u"pw-123456"_s);
        // Two of the three keys contain "alpha", one of them nested, so that search must find 2
        // files; "beta" finds 1.
        for (const char* key : {"alpha.txt", "Photos/2024/alpha.png", "beta.md"})
            m_service.putFile(u"s@pelloria.test"_s, QString::fromLatin1(key), "12345");
        m_cookie = m_service.signIn(u"s@pelloria.test"_s);
    }
    void cleanup() {
        m_service.clearFaults();
        m_service.clearRequests();
    }

    void quickTypingSendsOneRequest() {
        auto s = open();
        QCOMPARE(stateTitle(s.get()), u"Search your drive"_s);
        QTest::keyClicks(s->field(), u"alpha"_s);
        // Both conditions matter: results must be there and no further search may be running, or
        // the request count below could be read too early.
        QVERIFY(
            QTest::qWaitFor([&] { return s->results().has_value() && !s->searching(); }, 10000));
        const QJsonArray sent = m_service.requests(u"/api/files/search"_s);
        QCOMPARE(sent.size(), 1);
        // Five keystrokes must end in one request that carries the whole word, not one for "a",
        // "al" and so on.
        QCOMPARE(sent.at(0).toObject().value(u"target"_s).toString(),
                 u"/api/files/search?q=alpha"_s);
        QCOMPARE(s->results()->size(), 2);
        QCOMPARE(s->findChild<ui::Text*>(u"resultCaption"_s)->text(), u"2 results"_s);
    }

    void emptiedQueryOrSpacesSendNothing_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("erase");
        QTest::newRow("only spaces") << u"   "_s << 0;
        // Three backspaces undo the three typed letters, so the field is empty again before a
        // search has gone out.
        QTest::newRow("typed then erased") << u"alp"_s << 3;
    }
    void emptiedQueryOrSpacesSendNothing() {
        QFETCH(QString, typed);
        QFETCH(int, erase);
        auto s = open();
        QTest::keyClicks(s->field(), typed);
        for (int i = 0; i < erase; ++i)
            QTest::keyClick(s->field(), Qt::Key_Backspace);
        // A request that must not happen can't be waited for, so a late one gets 600 ms to show up
        // before the count is read.
        QTest::qWait(600);
        QCOMPARE(m_service.requests(u"/api/files/search"_s).size(), 0);
        QCOMPARE(stateTitle(s.get()), u"Search your drive"_s);
    }

    void aSlowerEarlierAnswerIsDropped() {
        auto s = open();
        // The test relies on this delay falling on the first request, alpha, so that beta's answer
        // overtakes it.
        m_service.fault(
            QJsonObject{{"path", "/api/files/search"}, {"action", "delay"}, {"delayMs", 1200}});
        s->field()->setText(u"beta"_s);
        spawn(s->_run(u"alpha"_s)); // slow
        spawn(s->_run(u"beta"_s));  // fast
        QVERIFY(QTest::qWaitFor([&] { return s->results().has_value(); }, 10000));
        // The size tells the answers apart: alpha would bring 2 files, beta brings 1.
        QCOMPARE(s->results()->size(), 1);
        QCOMPARE(s->results()->first().name, u"beta.md"_s);
        // Both requests must have reached the service, otherwise an unchanged result would prove
        // nothing about the late answer.
        QVERIFY(QTest::qWaitFor(
            [&] { return m_service.requests(u"/api/files/search"_s).size() == 2; }, 5000));
        QTest::qWait(1500); // the slow answer has arrived by now
        QCOMPARE(s->results()->first().name, u"beta.md"_s);
        QVERIFY(!s->searching());
    }

    void noMatchAndFailureStates() {
        auto s = open();
        QTest::keyClicks(s->field(), u"zzz"_s);
        QVERIFY(QTest::qWaitFor([&] { return stateTitle(s.get()) == u"No results"_s; }, 10000));
        QCOMPARE(s->body()->currentWidget()->findChild<ui::EmptyState*>()->messageText(),
                 u"Nothing is named like \"zzz\"."_s);
        // Set only after the first search has been answered, so "zzz" gives a real empty result
        // first and the failure second.
        m_service.fault(QJsonObject{{"path", "/api/files/search"},
                                    {"action", "status"},
                                    {"status", 500},
                                    {"body", R"({"error":"Index broken"})"},
                                    {"contentType", "application/json"}});
        // The text is unchanged, so Return is what starts the search again.
        emit s->field()->returnPressed();
        QVERIFY(
            QTest::qWaitFor([&] { return stateTitle(s.get()) == u"Couldn't search"_s; }, 10000));
        // The screen shows its own wording, not the "Index broken" sent by the service.
        QCOMPARE(*s->error(), u"Couldn't search right now. Check your connection."_s);
    }

    void locationText_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("location");
        QTest::newRow("file at the root") << u"alpha.txt"_s << false << u"My files · 5 B"_s;
        QTest::newRow("nested file")
            << u"Photos/2024/alpha.png"_s << false << u"Photos / 2024 · 5 B"_s;
        // A folder shows its parent and no size, although the item built below has size 5 in each
        // row.
        QTest::newRow("folder") << u"Photos/2024/"_s << true << u"Photos"_s;
    }
    void locationText() {
        QFETCH(QString, path);
        QFETCH(bool, folder);
        QFETCH(QString, location);
        DriveItem item;
        item.key = path;
        item.path = path;
        item.isFolder = folder;
        item.size = 5;
        QCOMPARE(FileListModel::location(item), location);
    }

    void choosingAResultReturnsIt() {
        auto s = open();
        // Taken before a row is chosen, so the test holds the result that the choice completes.
        const auto result = s->result();
        QTest::keyClicks(s->field(), u"beta"_s);
        QVERIFY(QTest::qWaitFor(
            [&] { return s->results().has_value() && !s->results()->isEmpty(); }, 10000));
        emit s->listView()->activatedRow(0);
        // No event loop runs between the signal and this check: choosing a row must complete the
        // result at once, and the wait below then has nothing left to wait for.
        QVERIFY(result.isDone());
        const std::optional<DriveItem> chosen = QCoro::waitFor(result.wait());
        QVERIFY(chosen);
        QCOMPARE(chosen->name, u"beta.md"_s);
    }
};

QTEST_MAIN(TestSearchScreen)
#include "test_search_screen.moc"
